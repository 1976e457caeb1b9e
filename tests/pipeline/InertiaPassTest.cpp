// The generic inertia low-pass on its own: a uniform spring displacement
// comes out as the shift the main pass applies, limited, gated at rest and
// scaled by "Inertia" in the block pass, and kept by the two blurs.
#include "PassHarness.h"
#include "physics_pass_glsl.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using passtest::Image;
using passtest::Pass;
using passtest::Target;

// Both field sides divide by 4 without remainder, which gives a coarse grid of 24 x 14 texels.
constexpr int kFieldW = 96, kFieldH = 56;
constexpr int kCoarseW = kFieldW / 4, kCoarseH = kFieldH / 4;
// The blur radius stays below the padding: a horizontal blur centred on the first or last of the
// 24 columns reaches 6 columns out, within the 8 spare ones.
constexpr int kPad = 8, kRadius = 6;

struct ShiftCase
{
    const char* name;
    float dx, dy;  // spring displacement, uv
    float inertia;
    float aspXY;
    float maxShift;  // picture heights
    // The shift is displacement times "Inertia", then limited. In the last case 0.015 x 2 = 0.03
    // uv, which is 0.06 heights at aspect 2; the limit of 0.04 heights leaves 0.04 / 2 = 0.02 uv.
    float ex, ey;    // expected shift, uv
};

TEST( InertiaLowPass, UniformDisplacementBecomesTheLimitedShift )
{
    std::string error;
    if( !passtest::EnsureContext( &error ) )
        GTEST_SKIP() << error;
    std::string log;
    Pass block, blur;
    ASSERT_TRUE( block.Compile( passglsl::inertia_block, &log ) ) << log;
    ASSERT_TRUE( blur.Compile( passglsl::inertia, &log ) ) << log;
    Target field, blocks, scratch, shift;
    ASSERT_TRUE( field.Create( kFieldW, kFieldH, GL_RGBA16F ) );
    // Only the width is padded, to 24 + 2 x 8 = 40 columns, because the horizontal blur is the one
    // that reads this target.
    ASSERT_TRUE( blocks.Create( kCoarseW + 2 * kPad, kCoarseH, GL_RGBA32F ) );
    ASSERT_TRUE( scratch.Create( kCoarseW, kCoarseH, GL_RGBA16F ) );
    ASSERT_TRUE( shift.Create( kCoarseW, kCoarseH, GL_RGBA16F ) );

    const ShiftCase cases[] = {
        { "follows the spring", 0.01f, -0.005f, 1.0f, 1.0f, 1.0f, 0.01f, -0.005f },
        { "scaled by inertia", 0.01f, 0.0f, 1.5f, 1.0f, 1.0f, 0.015f, 0.0f },
        { "limited to two hundredths", 0.06f, 0.0f, 1.0f, 1.0f, 1.0f, 0.02f, 0.0f },
        { "at rest no jitter", 0.001f, 0.001f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f },
        // 0.03 uv across a picture twice as wide as high is 0.06 heights.
        { "limited for a smooth slope", 0.015f, 0.0f, 2.0f, 2.0f, 0.04f, 0.02f, 0.0f },
    };
    for( const ShiftCase& c : cases )
    {
        // The displacement sits in the last two channels. The 0.3 and 0.2 in the first two match
        // no expected shift, so a pass reading the wrong pair would fail.
        Image spring( kFieldW, kFieldH );
        for( auto& t : spring.texels )
            t = { 0.3f, 0.2f, c.dx, c.dy };
        field.Upload( spring );
        block.Draw( blocks, { &field },
                    [ & ]( Pass& p )
                    {
                        p.SetSampler( "srcTex", 0 );
                        p.Set( "srcTexel", 1.0f / kFieldW, 1.0f / kFieldH );
                        p.Set( "coarseSize", float( kCoarseW ), float( kCoarseH ) );
                        p.SetInt( "pad", kPad );
                        p.Set( "inertia", c.inertia );
                        p.Set( "aspXY", c.aspXY );
                        p.Set( "maxShift", c.maxShift );
                    } );
        // The order is fixed: axis 0 reads the padded blocks and drops the padding, then axis 1
        // reads that result from scratch, which has no spare columns and so takes a pad of 0.
        for( int axis = 0; axis < 2; ++axis )
        {
            blur.Draw( axis == 0 ? scratch : shift, { axis == 0 ? &blocks : &scratch },
                       [ & ]( Pass& p )
                       {
                           p.SetSampler( "srcTex", 0 );
                           p.SetInt( "axis", axis );
                           p.SetInt( "pad", axis == 0 ? kPad : 0 );
                           p.Set( "sigma", 2.0f );
                           p.SetInt( "radius", kRadius );
                       } );
        }
        const Image out = shift.Read();
        // Corners, edge middles and centre must agree, since blurring a uniform field changes
        // nothing unless weight is lost at the border.
        for( int y : { 0, kCoarseH / 2, kCoarseH - 1 } )
            for( int x : { 0, kCoarseW / 2, kCoarseW - 1 } )
            {
                // Half floats near 0.02 are about 1.5e-5 apart, so the tolerance is little more
                // than one storage step.
                EXPECT_NEAR( out.At( x, y )[ 0 ], c.ex, 2e-5f ) << c.name << " at " << x << "," << y;
                EXPECT_NEAR( out.At( x, y )[ 1 ], c.ey, 2e-5f ) << c.name << " at " << x << "," << y;
            }
    }
    EXPECT_EQ( passtest::TakeGLErrors(), "" );
}

}  // namespace
