// Size rules of the pipeline, checked without GL: the analysis field, the
// render scale and the pre, state and echo targets.

#include <gtest/gtest.h>

#include "framework/FXBase.h"
#include "pipeline/size_rules.h"

namespace ffglqs
{
namespace
{

// The expected rows follow 480 * h / w, held between 16 and 4096: 1920x1080 gives 270, while 100x1
// gives 4.8 and is raised to 16. For the tallest case 480 * h exceeds a 32-bit int, so the product
// needs a wider type.
TEST( FieldHeight, FollowsTheGLInitialisationAspect )
{
    struct Case
    {
        int w, h, expected;
    } cases[] = {
        { 1920, 1080, 270 },
        { 512, 512, 480 },
        { 100, 1, 16 },  // floor of 16 rows
        { 0, 0, 480 },   // sizes below 1 count as 1
        { 640, 360, 270 },
        { 1000, 1001, 480 },  // 480.48 rounds down
        { 1000, 1003, 481 },  // 481.44
        { 1280, 1025, 384 },  // 384.375
        { 1080, 1920, 853 },  // portrait
        // Extreme aspects stop at 4096 rows, far inside any GL 4.1 driver's
        // texture limit.
        { 1, 4096, 4096 },
        { 1, 65535, 4096 },
        { 1, 100000, 4096 },
        { 1, 0x7FFFFFFF, 4096 },
    };
    // EXPECT_EQ does not stop the loop, so one run reports each failing size.
    for( const Case& c : cases )
        EXPECT_EQ( FieldHeight( c.w, c.h ), c.expected ) << c.w << "x" << c.h;
}

// The "Auto" rows agree with s = sqrt(3840 * 2160 / (W * H)): 7680x4320 gives 0.5, and 4096x2160
// gives 0.968, which is near enough to 1 to stay at full size.
TEST( RenderScale, OptionsAndAuto )
{
    struct Case
    {
        int option, W, H;
        float expected;
    } cases[] = {
        { 0, 1920, 1080, 1.0f },  { 0, 3840, 2160, 1.0f }, { 0, 4096, 2160, 1.0f },  // s about 0.968: not below 0.92
        { 0, 7680, 4320, 0.5f },  { 0, 1, 1, 1.0f },                                 // W x H not above 1
        { 1, 7680, 4320, 1.0f },                                                     // "Full"
        { 2, 1920, 1080, 0.75f }, { 3, 1920, 1080, 0.5f }, { 7, 7680, 4320, 0.5f },  // unknown option acts as "Auto"
    };
    for( const Case& c : cases )
        EXPECT_FLOAT_EQ( FXBase::RenderScaleFor( c.option, c.W, c.H ), c.expected )
            << c.option << " " << c.W << "x" << c.H;
}

// At 16:9 a budget of 262144 texels allows sqrt(262144 * 9 / 16) = 384 rows and 682.67 columns,
// cut to 682 so the area stays within it. The scale alone does not set the height: 1080 * 0.5 is
// 540, yet 720 rows are expected.
TEST( PreTargetSize, RowRuleBudgetAndFixedSize )
{
    struct Case
    {
        // Names the row in the failure message, since several rows share an expected size.
        const char* what;
        int sW, sH, h0;
        float scale;
        double budget;
        int fixedW, fixedH;
        TargetSize expected;
    } cases[] = {
        { "effect at 1920x1080", 1920, 1080, 1080, 0.25f, 262144.0, 0, 0, { 682, 384 } },
        { "effect at 640x360", 640, 360, 360, 0.25f, 262144.0, 0, 0, { 640, 360 } },
        { "effect at 3840x2160", 3840, 2160, 2160, 0.25f, 262144.0, 0, 0, { 682, 384 } },
        { "effect at 1280x720", 1280, 720, 720, 0.25f, 262144.0, 0, 0, { 682, 384 } },
        { "defaults at 1920x1080", 1920, 1080, 1080, 0.5f, 1036800.0, 0, 0, { 1280, 720 } },
        { "defaults at 3840x2160", 3840, 2160, 2160, 0.5f, 1036800.0, 0, 0, { 1357, 763 } },
        { "tiny budget is raised to 4096", 640, 360, 360, 1.0f, 10.0, 0, 0, { 85, 48 } },
        { "16x16 output", 16, 16, 0, 0.25f, 262144.0, 0, 0, { 16, 16 } },
        { "fixed size wins", 1920, 1080, 1080, 0.25f, 262144.0, 96, 1, { 96, 1 } },
    };
    for( const Case& c : cases )
        EXPECT_EQ( PreTargetSize( c.sW, c.sH, c.h0, c.scale, c.budget, c.fixedW, c.fixedH ), c.expected ) << c.what;
}

TEST( MemoryTargetSizes, StateAndEchoCappedAtFullHDArea )
{
    // The parentheses around TargetSize{ ... } are needed: the preprocessor would otherwise split
    // the macro argument at the comma inside the braces.
    EXPECT_EQ( StateTargetSize( 1920, 1080, 0.5f ), ( TargetSize{ 960, 540 } ) );
    EXPECT_EQ( StateTargetSize( 640, 360, 0.5f ), ( TargetSize{ 320, 180 } ) );
    EXPECT_EQ( StateTargetSize( 3840, 2160, 1.0f ), ( TargetSize{ 1920, 1080 } ) );
    // The cap divides both sides by 4, keeping the shape.
    EXPECT_EQ( StateTargetSize( 7680, 4320, 1.0f ), ( TargetSize{ 1920, 1080 } ) );
    // Scaling gives 2x2, which is raised to 8 on each side.
    EXPECT_EQ( StateTargetSize( 4, 4, 0.5f ), ( TargetSize{ 8, 8 } ) );
    EXPECT_EQ( EchoTargetSize( 1920, 1080, 0.5f ), ( TargetSize{ 960, 540 } ) );
    // The cap applies after scaling: half size is 3840x2160, still four times the allowed area.
    EXPECT_EQ( EchoTargetSize( 7680, 4320, 0.5f ), ( TargetSize{ 1920, 1080 } ) );
}

}  // namespace
}  // namespace ffglqs
