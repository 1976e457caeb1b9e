// Motion detection through the whole frame: the field-rate motion and the
// motion reveal ("Motion_Mode" "Motion") read back from the host's picture.
#include "PipelineRig.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace ffglqs
{
namespace
{

// A plainly visible effect: opaque red everywhere.
const char* const kRed = "void main() { fragColor = vec4( 1.0, 0.0, 0.0, 1.0 ); }\n";

constexpr double kStep = 1.0 / 60.0;
constexpr int kW = 128, kH = 32;  // a 480 x 120 field

bool IsRed( const std::vector< uint8_t >& rgba, int x, int y )
{
    const uint8_t* p = &rgba[ ( static_cast< size_t >( y ) * kW + x ) * 4 ];
    return p[ 0 ] > 200 && p[ 1 ] < 40;
}

bool IsGrey( const std::vector< uint8_t >& rgba, int x, int y, float grey )
{
    const uint8_t* p = &rgba[ ( static_cast< size_t >( y ) * kW + x ) * 4 ];
    const int g      = static_cast< int >( std::lround( grey * 255.0f ) );
    return std::abs( p[ 0 ] - g ) <= 2 && std::abs( p[ 1 ] - g ) <= 2 && std::abs( p[ 2 ] - g ) <= 2;
}

// Grey opaque ground with a white square of side 12 whose left edge is at x.
Picture Block( int x, int w = kW, int h = kH )
{
    Picture p = Uniform( w, h, 0.3f );
    for( int y = 10; y < 22; ++y )
        for( int i = x; i < x + 12; ++i )
            if( i >= 0 && i < w && y < h )
                p.Set( i, y, 1.0f, 1.0f, 1.0f, 1.0f );
    return p;
}

class MotionThroughPipeline : public PipelineRig
{
protected:
    void Start( ProbeEffect& fx, float motionMode )
    {
        ASSERT_TRUE( Acquire( fx, kW, kH ) );
        SetParameter( fx, "Motion_Mode", motionMode );
        SetParameter( fx, "Motion", 1.0f );
    }
};

TEST_F( MotionThroughPipeline, MotionModeShowsTheEffectOnlyWhereThePictureMoves )
{
    for( float mode : { 1.0f, 0.0f } )
    {
        ProbeEffect fx( kRed );
        Start( fx, mode );
        headless::HostFramebuffer out( kW, kH );
        headless::InputTexture input( kW, kH, Block( 10 ).rgba );
        int x = 10;
        for( int frame = 0; frame < 10; ++frame, x += 3 )
        {
            input.Upload( Block( x ).rgba );
            ASSERT_EQ( Frame( fx, input, out, frame * kStep ), FF_RESULT_SUCCESS );
        }
        x -= 3;
        const std::vector< uint8_t > picture = out.Read();
        // Just behind the moving square, where it left the ground, and at
        // its leading edge; far away the ground has not changed.
        const bool moving[] = { IsRed( picture, x - 2, 16 ), IsRed( picture, x + 11, 16 ) };
        const bool stillRed = IsRed( picture, 110, 4 );
        if( mode > 0.5f )
        {
            EXPECT_TRUE( moving[ 0 ] && moving[ 1 ] ) << "no effect where the square moved";
            EXPECT_FALSE( stillRed );
            EXPECT_TRUE( IsGrey( picture, 110, 4, 0.3f ) ) << "the still ground shows the input";
            EXPECT_TRUE( IsGrey( picture, 5, 28, 0.3f ) );
        }
        else
        {
            EXPECT_TRUE( moving[ 0 ] && moving[ 1 ] && stillRed ) << "\"No Motion\" shows the effect everywhere";
        }
        Release( fx );
    }
}

TEST_F( MotionThroughPipeline, RevealLinesUpWithAPictureInsideALargerAllocation )
{
    // The history covers the input's whole allocation, like the stabilised
    // copy, so the main program reads both at the same coordinate.
    ProbeEffect fx( kRed );
    Start( fx, 1.0f );
    headless::HostFramebuffer out( kW, kH );
    headless::InputTexture input( kW, kH, Block( 10 ).rgba, 160, 48 );
    int x = 10;
    for( int frame = 0; frame < 10; ++frame, x += 3 )
    {
        input.Upload( Block( x ).rgba );
        ASSERT_EQ( Frame( fx, input, out, frame * kStep ), FF_RESULT_SUCCESS );
    }
    x -= 3;
    EXPECT_EQ( FXBaseProbe::Reveal( fx ).Width(), 160u );
    EXPECT_EQ( FXBaseProbe::Reveal( fx ).Height(), 48u );
    const std::vector< uint8_t > picture = out.Read();
    EXPECT_TRUE( IsRed( picture, x - 2, 16 ) );
    EXPECT_TRUE( IsRed( picture, x + 11, 16 ) );
    EXPECT_TRUE( IsGrey( picture, 110, 4, 0.3f ) );
    EXPECT_TRUE( IsGrey( picture, x + 6, 28, 0.3f ) ) << "the ground above the square did not move";
    Release( fx );
}

TEST_F( MotionThroughPipeline, ResizedInputRestartsTheRevealWithoutFlaggingEverything )
{
    // A new input size re-creates the stabilised copy and the history; the
    // first frames after it must not count the whole picture as moving.
    ProbeEffect fx( kRed );
    Start( fx, 1.0f );
    headless::HostFramebuffer out( kW, kH );
    auto big   = std::make_unique< headless::InputTexture >( kW, kH, Block( 10 ).rgba );
    auto small = std::make_unique< headless::InputTexture >( 96, 24, Block( 40, 96, 24 ).rgba );
    for( int frame = 0; frame < 4; ++frame )
        ASSERT_EQ( Frame( fx, *big, out, frame * kStep ), FF_RESULT_SUCCESS );
    for( int frame = 4; frame < 7; ++frame )
    {
        ASSERT_EQ( Frame( fx, *small, out, frame * kStep ), FF_RESULT_SUCCESS );
        EXPECT_EQ( FXBaseProbe::Reveal( fx ).Width(), 96u );
        const std::vector< uint8_t > picture = out.Read();
        for( int y = 0; y < kH; y += 4 )
            for( int x = 0; x < kW; x += 4 )
                ASSERT_FALSE( IsRed( picture, x, y ) ) << "frame " << frame << " at " << x << "," << y;
    }
    Release( fx );
}

TEST_F( MotionThroughPipeline, SensitivityAndDecayOfTheReveal )
{
    // A uniform brightness step after four still frames, then one more still
    // frame. The reveal threshold is 0.14 at "Motion_Sens" 0 and 0.03 at 1;
    // "Motion_Decay" 0 clears the trail in the next frame.
    struct Case
    {
        float sens, step, decay;
        bool revealedAtStep, revealedAfter;
    } cases[] = {
        { 0.0f, 0.10f, 0.92f, false, false }, { 0.0f, 0.20f, 0.92f, true, true }, { 1.0f, 0.05f, 0.92f, true, true },
        { 1.0f, 0.02f, 0.92f, false, false }, { 1.0f, 0.20f, 0.0f, true, false },
    };
    for( const Case& c : cases )
    {
        ProbeEffect fx( kRed );
        Start( fx, 1.0f );
        SetParameter( fx, "Motion_Sens", c.sens );
        SetParameter( fx, "Motion_Decay", c.decay );
        headless::HostFramebuffer out( kW, kH );
        headless::InputTexture input( kW, kH, Uniform( kW, kH, 0.3f ).rgba );
        bool revealed[ 2 ] = {};
        for( int frame = 0; frame < 6; ++frame )
        {
            ASSERT_EQ( Frame( fx, input, out, frame * kStep ), FF_RESULT_SUCCESS );
            if( frame < 4 )
            {
                EXPECT_FALSE( IsRed( out.Read(), 64, 16 ) ) << "still frame " << frame;
            }
            if( frame == 3 )
                input.Upload( Uniform( kW, kH, 0.3f + c.step ).rgba );
            if( frame >= 4 )
                revealed[ frame - 4 ] = IsRed( out.Read(), 64, 16 );
        }
        SCOPED_TRACE( testing::Message() << "sens " << c.sens << " step " << c.step << " decay " << c.decay );
        EXPECT_EQ( revealed[ 0 ], c.revealedAtStep );
        EXPECT_EQ( revealed[ 1 ], c.revealedAfter );
        Release( fx );
    }
}

TEST_F( MotionThroughPipeline, NewMotionFieldReportsNoMotionDuringWarmUp )
{
    // The cleared targets hold luma 0; a bright picture must not count as
    // motion in the first two frames.
    ProbeEffect fx( kRed );
    Start( fx, 0.0f );
    headless::HostFramebuffer out( kW, kH );
    headless::InputTexture input( kW, kH, Uniform( kW, kH, 0.9f ).rgba );
    for( int frame = 0; frame < 4; ++frame )
    {
        if( frame == 3 )
            input.Upload( Uniform( kW, kH, 0.2f ).rgba );
        ASSERT_EQ( Frame( fx, input, out, frame * kStep ), FF_RESULT_SUCCESS );
        const std::vector< float > motion = Read( FXBaseProbe::Motion( fx ) );
        const float raw                   = motion[ ( 20 * 480 + 240 ) * 4 + 1 ];
        if( frame < 3 )
        {
            EXPECT_EQ( raw, 0.0f ) << "frame " << frame;
        }
        else
        {
            EXPECT_NEAR( raw, 1.0f, 1e-3f ) << "a luma drop of 0.7 is full motion";
        }
    }
    Release( fx );
}

}  // namespace
}  // namespace ffglqs
