// The common GLSL library and the guarded maths evaluated on the GPU against
// their formulas.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "FragmentFixture.h"
#include "GLTestContext.h"
#include "GlslProbe.h"

namespace
{

using fxtest::FloatImage;
using fxtest::GlslProbe;
using fxtest::Rgba;

// Probe uniforms the cases read, so that the compiler cannot fold the
// guarded functions away.
const char* const kProbeUniforms =
    "uniform float probeNaN;\nuniform float probeInf;\nuniform float probeZero;\n"
    "uniform float probeNeg;\nuniform float probeHalf;\nuniform vec3 probeCol;\n";

// One float uniform a case sets on top of the shared environment. GlslProbe stores floats by name,
// so naming one that Prepare already set replaces its value.
struct Uniform
{
    const char* name;
    float value;
};

// One row of the tables below: a GLSL expression of type vec4 and the four channels it must give.
// It is filled by position, so a row that needs its own tolerance must also write out the empty
// uniform list and helper text before it.
struct LibraryCase
{
    const char* name;
    const char* expression;
    Rgba expected;
    std::vector< Uniform > uniforms = {};
    // GLSL functions placed ahead of main, for library calls that cannot be written as a single
    // expression.
    const char* helpers             = "";
    // Absolute difference allowed in each channel. Rows raise it to 1e-3 where the result is large
    // or sits on a steep edge.
    float tolerance                 = 1e-5f;
};

// GoogleTest finds this overload by argument lookup when it prints the parameter of a case.
// Without it a failure would show the raw bytes of the struct instead of a readable name.
void PrintTo( const LibraryCase& c, std::ostream* os )
{
    *os << c.name;
}

// A 2 x 1 input: transparent on the left, a half-covered green-yellow on the right.
FloatImage TwoTexelInput()
{
    FloatImage input = FloatImage::Filled( 2, 1, Rgba{} );
    // The colour is premultiplied, so no channel exceeds the alpha of 0.5. With two texels across,
    // the centres lie at u = 0.25 and u = 0.75, where linear filtering returns a texel unmixed.
    input.Set( 1, 0, Rgba{ 0.25f, 0.5f, 0.125f, 0.5f } );
    return input;
}

// Texel (x, y) holds (x, y, 0, 1): shows which texel a read landed on.
FloatImage CoordinateTexels( int w, int h )
{
    FloatImage image = FloatImage::Filled( w, h, Rgba{} );
    for( int y = 0; y < h; ++y )
        for( int x = 0; x < w; ++x )
            image.Set( x, y, Rgba{ float( x ), float( y ), 0.0f, 1.0f } );
    return image;
}

// Shared setup for both the table-driven cases and the free-standing tests: each one makes its own
// probe and passes it through Prepare before rendering.
class GlslLibrary : public fxtest::GLTest
{
protected:
    // Builds the effect around the expression and sets the shared
    // environment: the two-texel input, coordinate textures, four echoes.
    bool Prepare( GlslProbe& probe, const std::string& expression, const std::string& helpers = "" )
    {
        std::string log;
        // The probe uniforms go in front of the helpers, so helper functions can read them as well
        // as the expression.
        if( !probe.Build( fxtest::EffectVertexSource(),
                          fxtest::ExpressionShader( kProbeUniforms + helpers, expression ), &log ) )
        {
            // ADD_FAILURE records the failure and carries on, which a function returning bool
            // needs; the false return then lets the caller's ASSERT_TRUE end the test before it
            // renders.
            ADD_FAILURE() << expression << "\n" << log;
            return false;
        }
        // The float and vector setters only store values until Render, so a test may still
        // override any of them after Prepare returns. Uniforms that a given expression does not
        // use do no harm, because GL ignores location -1.
        probe.SetVec2( "maxUV", 1.0f, 1.0f );
        // The 16 by 9 ratio is what CoordinatesFollowTheAspect computes its expected values from.
        probe.SetVec2( "resolution", 16.0f, 9.0f );
        probe.SetVec2( "fieldTexel", 1.0f / 8.0f, 1.0f / 8.0f );
        probe.SetFloat( "Scope", 1.0f );
        probe.SetFloat( "Mask_Source", 0.0f );
        probe.SetFloat( "Luma_Key", 0.12f );
        probe.SetFloat( "Inertia", 1.0f );
        // GLSL has no literal for NaN or infinity, so both have to come in from the CPU side.
        probe.SetFloat( "probeNaN", std::numeric_limits< float >::quiet_NaN() );
        probe.SetFloat( "probeInf", std::numeric_limits< float >::infinity() );
        probe.SetFloat( "probeZero", 0.0f );
        probe.SetFloat( "probeNeg", -2.0f );
        probe.SetFloat( "probeHalf", 0.5f );
        probe.SetTexture( "inputTexture", TwoTexelInput() );
        // stateTex and preTex differ in both dimensions, so a read through the wrong texture or
        // the wrong size shows up: the top right texel is (3, 2) in one and (4, 1) in the other.
        probe.SetTexture( "stateTex", CoordinateTexels( 4, 3 ) );
        probe.SetTexture( "preTex", CoordinateTexels( 5, 2 ) );
        // The red values 0.1, 0.2, 0.3 and 0.4 identify which echo was sampled. At one texel each,
        // the position of the read has no influence.
        for( int i = 0; i < 4; ++i )
            probe.SetTexture( "echoTex" + std::to_string( i ),
                              FloatImage::Filled( 1, 1, Rgba{ 0.1f * float( i + 1 ), 0.0f, 0.0f, 1.0f } ) );
        return true;
    }
};

// Adds the table parameter to the fixture. The tests written with TEST_F stay on GlslLibrary, so
// they run once and not once per table row.
class GlslLibraryCases : public GlslLibrary, public ::testing::WithParamInterface< LibraryCase >
{
};

// Builds a shader for the row, applies its overrides, draws a single pixel and compares the four
// channels. One pixel is enough because the table expressions do not depend on the pixel position.
TEST_P( GlslLibraryCases, MatchesTheFormula )
{
    const LibraryCase& c = GetParam();
    GlslProbe probe;
    ASSERT_TRUE( Prepare( probe, c.expression, c.helpers ) );
    // This must follow Prepare, which would otherwise write its defaults over the values of the
    // row.
    for( const Uniform& u : c.uniforms )
        probe.SetFloat( u.name, u.value );
    Rgba got = probe.Render( 1, 1 ).At( 0, 0 );
    // A NaN or an infinity gets a failure of its own here, so it is not mistaken for a result that
    // is merely inaccurate.
    for( float v : { got.r, got.g, got.b, got.a } )
        EXPECT_TRUE( std::isfinite( v ) ) << c.expression;
    EXPECT_NEAR( got.r, c.expected.r, c.tolerance ) << c.expression;
    EXPECT_NEAR( got.g, c.expected.g, c.tolerance ) << c.expression;
    EXPECT_NEAR( got.b, c.expected.b, c.tolerance ) << c.expression;
    EXPECT_NEAR( got.a, c.expected.a, c.tolerance ) << c.expression;
}

// What the guarded logarithms must answer for zero or negative input, about -69.08 and -99.66.
// Floats near 100 are about 8e-6 apart, so the default tolerance would leave room for hardly more
// than one rounding step; the case using these values allows 1e-3.
const float kLog1e30  = std::log( 1e-30f );
const float kLog21e30 = std::log2( 1e-30f );

// hudOver changes the colour and alpha variables handed to it, so these wrappers supply the
// variables and return them as one vec4. In the first, alpha becomes 0.5 + 0.5 * (1 - 0.5) = 0.75,
// and red is 1.0 * 0.5 * 0.5 / 0.75 = 1/3. In the second both alphas are zero, so there is nothing
// to divide by and the colour must come back unchanged.
const char* const kHudHelper = R"(
vec4 probeHud()
{
    vec3 col    = vec3( 1.0, 0.0, 0.0 );
    float alpha = 0.5;
    hudOver( col, alpha, vec4( 0.0, 0.25, 0.0, 0.5 ) );
    return vec4( col, alpha );
}
vec4 probeHudOnNothing()
{
    vec3 col    = vec3( 0.3, 0.2, 0.1 );
    float alpha = 0.0;
    hudOver( col, alpha, vec4( 0.0 ) );
    return vec4( col, alpha );
}
)";

INSTANTIATE_TEST_SUITE_P(
    Output, GlslLibraryCases,
    ::testing::Values(
        LibraryCase{ "safePM_clamps_rgb_to_alpha", "safePM( vec4( 2.0, 0.5, 0.1, 0.4 ) )", { 0.4f, 0.4f, 0.1f, 0.4f } },
        LibraryCase{ "safePM_negative", "safePM( vec4( -1.0, 0.2, 0.3, 0.25 ) )", { 0.0f, 0.2f, 0.25f, 0.25f } },
        LibraryCase{ "safePM_nan", "safePM( vec4( 0.5, probeNaN, 0.1, 0.4 ) )", { 0, 0, 0, 0 } },
        LibraryCase{ "safePM_infinite_alpha", "safePM( vec4( 0.5, 0.5, 0.1, probeInf ) )", { 0, 0, 0, 0 } },
        LibraryCase{ "safePM_negative_infinity", "safePM( vec4( -probeInf, 0.5, 0.1, 0.6 ) )", { 0, 0, 0, 0 } },
        LibraryCase{ "outPM", "outPM( vec3( 2.0, 0.5, -1.0 ), 0.5 )", { 0.5f, 0.25f, 0.0f, 0.5f } },
        LibraryCase{
            "over", "over( vec4( 0.2, 0.0, 0.0, 0.5 ), vec4( 0.0, 0.8, 0.0, 1.0 ) )", { 0.2f, 0.4f, 0.0f, 1.0f } },
        LibraryCase{ "hudOver", "probeHud()", { 1.0f / 3.0f, 1.0f / 3.0f, 0.0f, 0.75f }, {}, kHudHelper },
        LibraryCase{
            "hudOver_nothing_keeps_colour", "probeHudOnNothing()", { 0.3f, 0.2f, 0.1f, 0.0f }, {}, kHudHelper },
        LibraryCase{ "hex", "vec4( hex( 0x336699 ), 1.0 )", { 0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f, 1.0f } },
        LibraryCase{ "grad4_third_stop",
                     "vec4( grad4( 0.5, vec3( 0.0 ), vec3( 1.0, 0.0, 0.0 ), vec3( 0.0, 1.0, 0.0 ), vec3( 0.0, 0.0, 1.0 "
                     ") ), 1.0 )",
                     { 0.5f, 0.5f, 0.0f, 1.0f } },
        LibraryCase{ "grad4_clamped",
                     "vec4( grad4( 7.0, vec3( 0.0 ), vec3( 1.0, 0.0, 0.0 ), vec3( 0.0, 1.0, 0.0 ), vec3( 0.0, 0.0, 1.0 "
                     ") ), 1.0 )",
                     { 0.0f, 0.0f, 1.0f, 1.0f } } ) );

// The input is transparent at uv (0.25, 0.5) and (0.25, 0.5, 0.125) over
// 0.5 at (0.75, 0.5): straight colour (0.5, 1.0, 0.25), luma 0.765.
INSTANTIATE_TEST_SUITE_P(
    Input, GlslLibraryCases,
    ::testing::Values(
        LibraryCase{ "srcRGB_of_transparent_is_black", "vec4( srcRGB( vec2( 0.25, 0.5 ) ), 1.0 )", { 0, 0, 0, 1 } },
        LibraryCase{
            "srcRGB_unpremultiplies", "vec4( srcRGB( vec2( 0.75, 0.5 ) ), 1.0 )", { 0.5f, 1.0f, 0.25f, 1.0f } },
        LibraryCase{ "srcPM_clamps_position", "srcPM( vec2( 3.0, -2.0 ) )", { 0.25f, 0.5f, 0.125f, 0.5f } },
        LibraryCase{ "luma", "vec4( luma( vec3( 0.5, 1.0, 0.25 ) ) )", { 0.765f, 0.765f, 0.765f, 0.765f } },
        LibraryCase{ "maskAt_alpha",
                     "vec4( maskAt( vec2( 0.75, 0.5 ) ), maskAt( vec2( 0.25, 0.5 ) ), 0.0, 1.0 )",
                     { 0.5f, 0.0f, 0.0f, 1.0f } },
        LibraryCase{ "maskAt_luma_key",
                     "vec4( maskAt( vec2( 0.75, 0.5 ) ), maskAt( vec2( 0.25, 0.5 ) ), 0.0, 1.0 )",
                     { 1.0f, 0.0f, 0.0f, 1.0f },
                     { { "Mask_Source", 1.0f } } },
        LibraryCase{ "maskAt_luma_key_above_threshold",
                     "vec4( maskAt( vec2( 0.75, 0.5 ) ) )",
                     { 0, 0, 0, 0 },
                     { { "Mask_Source", 1.0f }, { "Luma_Key", 0.9f } } },
        LibraryCase{ "maskAt_luma_key_soft_edge",
                     "vec4( maskAt( vec2( 0.75, 0.5 ) ) )",
                     { 0.5f, 0.5f, 0.5f, 0.5f },
                     { { "Mask_Source", 1.0f }, { "Luma_Key", 0.765f } },
                     "",
                     1e-3f },
        LibraryCase{ "maskAt_source_two_is_whole",
                     "vec4( maskAt( vec2( 0.25, 0.5 ) ) )",
                     { 1, 1, 1, 1 },
                     { { "Mask_Source", 2.0f } } },
        LibraryCase{ "maskAt_full_frame_ignores_source",
                     "vec4( maskAt( vec2( 0.25, 0.5 ) ) )",
                     { 1, 1, 1, 1 },
                     { { "Scope", 0.0f }, { "Mask_Source", 1.0f } } } ) );

// Cell reads pick one texel and the At reads filter. On the 4 x 3 state texture, (0.3, 0.5) scales
// to (1.2, 1.5) and gives texel (1, 1), while (1.0, 1.0) scales to (4, 3) and must be held at (3,
// 2). Filtering at 0.5 gives 0.5 * 4 - 0.5 = 1.5 across and 0.5 * 3 - 0.5 = 1.0 up. Echo indices
// outside 0 to 3 fall to the last echo.
INSTANTIATE_TEST_SUITE_P(
    Fields, GlslLibraryCases,
    ::testing::Values( LibraryCase{ "echoAt_0", "echoAt( 0, vec2( 0.5 ) )", { 0.1f, 0, 0, 1 } },
                       LibraryCase{ "echoAt_1", "echoAt( 1, vec2( 0.5 ) )", { 0.2f, 0, 0, 1 } },
                       LibraryCase{ "echoAt_2", "echoAt( 2, vec2( 0.5 ) )", { 0.3f, 0, 0, 1 } },
                       LibraryCase{ "echoAt_3", "echoAt( 3, vec2( 0.5 ) )", { 0.4f, 0, 0, 1 } },
                       LibraryCase{ "echoAt_7_reads_the_last", "echoAt( 7, vec2( 0.5 ) )", { 0.4f, 0, 0, 1 } },
                       LibraryCase{ "echoAt_negative_reads_the_last", "echoAt( -1, vec2( 0.5 ) )", { 0.4f, 0, 0, 1 } },
                       LibraryCase{
                           "stateCell_top_right_is_the_last_texel", "stateCell( vec2( 1.0, 1.0 ) )", { 3, 2, 0, 1 } },
                       LibraryCase{ "stateCell_origin", "stateCell( vec2( 0.0 ) )", { 0, 0, 0, 1 } },
                       LibraryCase{ "stateCell_inside", "stateCell( vec2( 0.3, 0.5 ) )", { 1, 1, 0, 1 } },
                       LibraryCase{ "stateCell_outside_clamps", "stateCell( vec2( -0.5, 2.0 ) )", { 0, 2, 0, 1 } },
                       LibraryCase{ "preCell_top_right", "preCell( vec2( 1.0 ) )", { 4, 1, 0, 1 } },
                       LibraryCase{ "stateAt_filters", "stateAt( vec2( 0.5 ) )", { 1.5f, 1.0f, 0, 1 } },
                       LibraryCase{ "stateAt_clamps", "stateAt( vec2( 5.0, -5.0 ) )", { 3, 0, 0, 1 } } ) );

// The guarded versions answer finite values where the built-ins have none.
INSTANTIATE_TEST_SUITE_P(
    GuardedMaths, GlslLibraryCases,
    ::testing::Values(
        LibraryCase{ "pow_sqrt_log_of_bad_arguments",
                     "vec4( pow( probeNeg, 0.5 ), sqrt( probeNeg ), log( probeZero ), log2( probeNeg ) )",
                     { 0.0f, 0.0f, kLog1e30, kLog21e30 },
                     {},
                     "",
                     1e-3f },
        LibraryCase{ "pow_of_a_negative_vector", "vec4( pow( vec3( probeNeg ), vec3( 1.5 ) ), 1.0 )", { 0, 0, 0, 1 } },
        LibraryCase{ "pow_keeps_good_arguments",
                     "vec4( pow( probeHalf, 2.0 ), sqrt( probeHalf * 0.5 ), log2( 8.0 ), 1.0 )",
                     { 0.25f, 0.5f, 3.0f, 1.0f } },
        LibraryCase{ "normalize_zero_vectors",
                     "vec4( normalize( vec3( probeZero ) ).z, normalize( vec2( probeZero ) ), normalize( vec4( "
                     "probeZero ) ).w )",
                     { 1, 0, 0, 0 } },
        LibraryCase{
            "normalize_of_a_tiny_vector", "vec4( normalize( vec3( 1e-25 * probeHalf ) ), 1.0 )", { 0, 0, 1, 1 } },
        LibraryCase{ "normalize_keeps_real_vectors",
                     "vec4( normalize( vec3( 3.0, 0.0, 4.0 ) * probeHalf ), 1.0 )",
                     { 0.6f, 0.0f, 0.8f, 1.0f } },
        LibraryCase{ "atan_of_origin",
                     "vec4( atan( probeZero, probeZero ), atan( 1.0, probeZero ), atan( probeZero ), 1.0 )",
                     { 0.0f, 1.5707964f, 0.0f, 1.0f } },
        LibraryCase{ "smoothstep_equal_edges",
                     "vec4( smoothstep( probeHalf, probeHalf, 0.4 ), smoothstep( probeHalf, probeHalf, 0.5 ), "
                     "smoothstep( probeHalf, probeHalf, 0.6 ), smoothstep( 0.2, 0.6, 0.4 ) )",
                     { 0.0f, 1.0f, 1.0f, 0.5f } },
        LibraryCase{ "smoothstep_vector_equal_edges",
                     "vec4( smoothstep( vec3( probeZero ), vec3( probeZero ), vec3( -1.0, 0.0, 1.0 ) ), 1.0 )",
                     { 0, 1, 1, 1 } },
        LibraryCase{ "smoothstep_reversed_edges",
                     "vec4( smoothstep( 1.0, probeZero, 0.25 ) )",
                     { 0.84375f, 0.84375f, 0.84375f, 0.84375f } } ) );

// ---------------------------------------------------------------------------
// Noise and hashes over a grid

TEST_F( GlslLibrary, Fbm3StaysWithinAboutZeroToOne )
{
    GlslProbe probe;
    // Three noise functions share one draw, one per colour channel. The scale factors are
    // fractions, so the pixels land at varying places inside the noise cells and not just on their
    // corners.
    ASSERT_TRUE( Prepare( probe,
                          "vec4( fbm3( vec3( gl_FragCoord.xy * 0.37, 1.3 ) ), fbm2( gl_FragCoord.xy * 0.21 ), "
                          "vnoise( gl_FragCoord.xy * 0.43 ), 1.0 )" ) );
    FloatImage image = probe.Render( 48, 48 );
    // The starting limits lie far outside the expected range, so the first pixel replaces them.
    float lo[ 3 ] = { 1e9f, 1e9f, 1e9f }, hi[ 3 ] = { -1e9f, -1e9f, -1e9f };
    for( int y = 0; y < image.height; ++y )
        for( int x = 0; x < image.width; ++x )
        {
            Rgba c       = image.At( x, y );
            float v[ 3 ] = { c.r, c.g, c.b };
            for( int k = 0; k < 3; ++k )
            {
                lo[ k ] = std::min( lo[ k ], v[ k ] );
                hi[ k ] = std::max( hi[ k ], v[ k ] );
            }
        }
    const char* names[ 3 ] = { "fbm3", "fbm2", "vnoise" };
    for( int k = 0; k < 3; ++k )
    {
        // The bounds leave 0.02 of slack on either side of 0 to 1.
        EXPECT_GE( lo[ k ], -0.02f ) << names[ k ];
        EXPECT_LE( hi[ k ], 1.02f ) << names[ k ];
        // Real noise, not a constant: it spans a good part of the range.
        EXPECT_GT( hi[ k ] - lo[ k ], 0.3f ) << names[ k ];
    }
}

// Same definition as GLSL fract, which rounds down and not towards zero: -0.25 gives 0.75, where
// std::fmod would give -0.25. The hash inputs include negative numbers, so the difference matters.
float Fract( float x )
{
    return x - std::floor( x );
}

// The hash formulas in single precision, as the shader evaluates them.
float Hash11( float p )
{
    p = Fract( p * 0.1031f );
    p *= p + 33.33f;
    // The right side is evaluated first, so this yields twice the square of p.
    p *= p + p;
    return Fract( p );
}

// Adds the dot product of p3 and a reordered p3 + 33.33 to all three components. The indices a, b
// and c stand for the GLSL swizzle: 1, 2, 0 is yzx and 1, 0, 2 is yxz.
void Hash3Mix( float p3[ 3 ], int a, int b, int c )
{
    // The sum has to be complete before p3 is written, since the shader takes its dot product from
    // the old components.
    float d = p3[ 0 ] * ( p3[ a ] + 33.33f ) + p3[ 1 ] * ( p3[ b ] + 33.33f ) + p3[ 2 ] * ( p3[ c ] + 33.33f );
    for( int k = 0; k < 3; ++k )
        p3[ k ] += d;
}

// Here x feeds two of the three components and all use the same factor, unlike Hash22 and Hash32,
// which scale by three different factors.
float Hash21( float x, float y )
{
    float p3[ 3 ] = { Fract( x * 0.1031f ), Fract( y * 0.1031f ), Fract( x * 0.1031f ) };
    Hash3Mix( p3, 1, 2, 0 );
    return Fract( ( p3[ 0 ] + p3[ 1 ] ) * p3[ 2 ] );
}

void Hash22( float x, float y, float out[ 2 ] )
{
    float p3[ 3 ] = { Fract( x * 0.1031f ), Fract( y * 0.1030f ), Fract( x * 0.0973f ) };
    Hash3Mix( p3, 1, 2, 0 );
    out[ 0 ] = Fract( ( p3[ 0 ] + p3[ 1 ] ) * p3[ 2 ] );
    out[ 1 ] = Fract( ( p3[ 0 ] + p3[ 2 ] ) * p3[ 1 ] );
}

// Starts from the same three values as Hash22 but mixes them in yxz order, so its first two
// results are not those of Hash22 even though the closing formulas are alike.
void Hash32( float x, float y, float out[ 3 ] )
{
    float p3[ 3 ] = { Fract( x * 0.1031f ), Fract( y * 0.1030f ), Fract( x * 0.0973f ) };
    Hash3Mix( p3, 1, 0, 2 );
    out[ 0 ] = Fract( ( p3[ 0 ] + p3[ 1 ] ) * p3[ 2 ] );
    out[ 1 ] = Fract( ( p3[ 0 ] + p3[ 2 ] ) * p3[ 1 ] );
    out[ 2 ] = Fract( ( p3[ 1 ] + p3[ 2 ] ) * p3[ 0 ] );
}

// Distance on the unit circle: a value just below 1 and one just above 0
// differ by a rounding step, not by a whole unit.
float WrappedDistance( float a, float b )
{
    // For 0.999 and 0.001 the plain difference is 0.998 and the way round is 0.002, which is
    // returned. Inputs from 0 to 1 give at most 0.5.
    float d = std::fabs( a - b );
    return std::min( d, 1.0f - d );
}

TEST_F( GlslLibrary, HashesMatchTheirFormulas )
{
    // Inputs from the pixel position: whole numbers scaled, negative ones too.
    const char* input = "( floor( gl_FragCoord.xy ) * vec2( 1.37, 2.11 ) - vec2( 5.0, 7.0 ) )";
    // The first program fills its four channels with hash11, hash21 and the two parts of hash22,
    // so the three parts of hash32 need a second one.
    GlslProbe pairs, triple;
    ASSERT_TRUE( Prepare(
        pairs, std::string( "vec4( hash11( " ) + input + ".x ), hash21( " + input + " ), hash22( " + input + " ) )" ) );
    ASSERT_TRUE( Prepare( triple, std::string( "vec4( hash32( " ) + input + " ), 1.0 )" ) );
    const int w = 12, h = 10;
    FloatImage a = pairs.Render( w, h );
    FloatImage b = triple.Render( w, h );

    // The hashes end in fract of products of a few hundred, so a rounding
    // step of the GPU's fused arithmetic shows as up to a few thousandths;
    // a wrong constant or swizzle gives unrelated values.
    const float tolerance = 5e-3f;
    for( int y = 0; y < h; ++y )
        for( int x = 0; x < w; ++x )
        {
            // Must repeat the GLSL input exactly. gl_FragCoord sits at pixel centres, so its floor
            // is the whole number x or y, and row 0 is the bottom row in both the shader and the
            // image read back. Over this grid px runs from -5 to 10.07 and py from -7 to 11.99.
            float px = float( x ) * 1.37f - 5.0f, py = float( y ) * 2.11f - 7.0f;
            float h22[ 2 ], h32[ 3 ];
            Hash22( px, py, h22 );
            Hash32( px, py, h32 );
            Rgba ga = a.At( x, y ), gb = b.At( x, y );
            EXPECT_LT( WrappedDistance( ga.r, Hash11( px ) ), tolerance ) << "hash11 at " << x << "," << y;
            EXPECT_LT( WrappedDistance( ga.g, Hash21( px, py ) ), tolerance ) << "hash21 at " << x << "," << y;
            EXPECT_LT( WrappedDistance( ga.b, h22[ 0 ] ), tolerance ) << "hash22.x at " << x << "," << y;
            EXPECT_LT( WrappedDistance( ga.a, h22[ 1 ] ), tolerance ) << "hash22.y at " << x << "," << y;
            EXPECT_LT( WrappedDistance( gb.r, h32[ 0 ] ), tolerance ) << "hash32.x at " << x << "," << y;
            EXPECT_LT( WrappedDistance( gb.g, h32[ 1 ] ), tolerance ) << "hash32.y at " << x << "," << y;
            EXPECT_LT( WrappedDistance( gb.b, h32[ 2 ] ), tolerance ) << "hash32.z at " << x << "," << y;
        }
}

TEST_F( GlslLibrary, CoordinatesFollowTheAspect )
{
    GlslProbe probe;
    // resolution 16 x 9.
    ASSERT_TRUE( Prepare( probe, "vec4( toP( vec2( 0.5, 0.25 ) ), toUV( vec2( 0.8888889, 0.5 ) ) )" ) );
    Rgba c = probe.Render( 1, 1 ).At( 0, 0 );
    EXPECT_NEAR( c.r, 0.5f * 16.0f / 9.0f, 1e-5f );
    EXPECT_NEAR( c.g, 0.25f, 1e-6f );
    EXPECT_NEAR( c.b, 0.5f, 1e-5f );
    EXPECT_NEAR( c.a, 0.5f, 1e-6f );
}

}  // namespace
