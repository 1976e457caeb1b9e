// The studio 3D look and the framework's wrapper main on the GPU: the volume
// look and the outline tube on a keyed-disc mask field, the studio look
// switched by "Studio_3D", the motion reveal and the generic inertia.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "FragmentFixture.h"
#include "GLTestContext.h"
#include "GlslProbe.h"
#include "framework/ShaderAssembly.h"
#include "relief_pass_glsl.h"

namespace
{

using fxtest::FloatImage;
using fxtest::GlslProbe;
using fxtest::Rgba;

constexpr int kW = 64, kH = 36;
constexpr float kAspect = float( kW ) / float( kH );
constexpr float kRadius = 0.3f;  // disc radius in picture heights

float Smoothstep( float a, float b, float x )
{
    float t = std::clamp( ( x - a ) / ( b - a ), 0.0f, 1.0f );
    return t * t * ( 3.0f - 2.0f * t );
}

// Distance of a uv position from the picture's centre, in picture heights.
float DiscDistance( float u, float v )
{
    float dx = ( u - 0.5f ) * kAspect, dy = v - 0.5f;
    return std::sqrt( dx * dx + dy * dy );
}

float TexelU( int x, int w )
{
    return ( float( x ) + 0.5f ) / float( w );
}

// The mask field of a keyed disc in the middle: r a sharp mask, g a soft
// blur, b a wide blur (an inflated body), a a constant luma.
FloatImage DiscField()
{
    FloatImage field = FloatImage::Filled( kW, kH, Rgba{} );
    for( int y = 0; y < kH; ++y )
        for( int x = 0; x < kW; ++x )
        {
            float d = DiscDistance( TexelU( x, kW ), TexelU( y, kH ) );
            field.Set( x, y,
                       Rgba{ Smoothstep( kRadius + 0.01f, kRadius - 0.01f, d ),
                             Smoothstep( kRadius + 0.04f, kRadius - 0.04f, d ),
                             Smoothstep( kRadius + 0.15f, kRadius - 0.15f, d ), 0.5f } );
        }
    return field;
}

// The picture of that person: an opaque orange disc on a transparent ground.
FloatImage DiscPicture()
{
    FloatImage picture = FloatImage::Filled( kW, kH, Rgba{} );
    for( int y = 0; y < kH; ++y )
        for( int x = 0; x < kW; ++x )
            if( DiscDistance( TexelU( x, kW ), TexelU( y, kH ) ) < kRadius )
                picture.Set( x, y, Rgba{ 0.8f, 0.5f, 0.2f, 1.0f } );
    return picture;
}

// The relief pass's gradients of a mask field, drawn by its own program:
// the field's size and a border of three texels each way.
FloatImage ReliefOf( const FloatImage& field )
{
    GlslProbe relief;
    std::string log;
    EXPECT_TRUE( relief.Build( fxtest::EffectVertexSource(), reliefglsl::relief, &log ) ) << log;
    relief.SetTexture( "fieldTex", field );
    return relief.Render( field.width + 6, field.height + 6 );
}

float Luma( Rgba c )
{
    return 0.299f * c.r + 0.587f * c.g + 0.114f * c.b;
}

class WrapperMain : public fxtest::GLTest
{
protected:
    bool Build( GlslProbe& probe, const std::string& body )
    {
        std::string log;
        bool ok = probe.Build( fxtest::EffectVertexSource(),
                               fxtest::CompleteFragmentSource( body, fxtest::CurrentStoneParamNames() ), &log );
        EXPECT_TRUE( ok ) << log;
        if( !ok )
            return false;
        probe.SetVec2( "maxUV", 1.0f, 1.0f );
        probe.SetVec2( "resolution", float( kW ), float( kH ) );
        probe.SetVec2( "fieldTexel", 1.0f / kW, 1.0f / kH );
        probe.SetFloat( "Scope", 1.0f );
        probe.SetFloat( "Inertia", 1.0f );
        probe.SetTexture( "maskField", DiscField() );
        probe.SetTexture( "reliefField", ReliefOf( DiscField() ) );
        probe.SetTexture( "physField", FloatImage::Filled( 1, 1, Rgba{} ) );
        probe.SetTexture( "inputTexture", DiscPicture() );
        return true;
    }

    bool BuildExpression( GlslProbe& probe, const std::string& expression )
    {
        return Build(
            probe,
            ffglqs::AssembleMainVariant(
                "uniform vec3 probeCol;\nvoid main() { vec2 uv = i_uv / maxUV; fragColor = " + expression + "; }\n",
                false, false, false ) );
    }
};

// ---------------------------------------------------------------------------
// Volume look and outline tube

TEST_F( WrapperMain, Vol3DAtAmountZeroAndThresholdIsBitExact )
{
    for( const char* amount : { "0.0", "0.001" } )
    {
        GlslProbe probe;
        ASSERT_TRUE( BuildExpression(
            probe, std::string( "vec4( vol3D( vec3( 0.3, 0.6, 0.9 ), uv, " ) + amount + " ), 1.0 )" ) );
        FloatImage image = probe.Render( kW, kH );
        for( int y = 0; y < kH; ++y )
            for( int x = 0; x < kW; ++x )
            {
                Rgba c = image.At( x, y );
                ASSERT_EQ( c.r, 0.3f ) << amount << " at " << x << "," << y;
                ASSERT_EQ( c.g, 0.6f ) << amount << " at " << x << "," << y;
                ASSERT_EQ( c.b, 0.9f ) << amount << " at " << x << "," << y;
            }
    }
}

TEST_F( WrapperMain, Vol3DLightsTheDiscFromTheUpperLeft )
{
    GlslProbe probe;
    ASSERT_TRUE( BuildExpression( probe, "vec4( vol3D( vec3( 0.5 ), uv, 1.0 ), 1.0 )" ) );
    FloatImage image = probe.Render( kW, kH );
    // Inside the outline: brighter where the surface faces the light.
    float upperLeft = 0, lowerRight = 0, outside = 0;
    int n = 0;
    for( int y = 0; y < kH; ++y )
        for( int x = 0; x < kW; ++x )
        {
            float u = TexelU( x, kW ), v = TexelU( y, kH ), d = DiscDistance( u, v );
            if( d > kRadius - 0.1f && d < kRadius - 0.03f &&
                std::fabs( ( u - 0.5f ) * kAspect + ( v - 0.5f ) ) < 0.05f )
            {
                ( u < 0.5f ? upperLeft : lowerRight ) += Luma( image.At( x, y ) );
                ++n;
            }
            if( d > kRadius + 0.2f )
                outside = std::max( outside, std::fabs( image.At( x, y ).r - 0.5f ) );
        }
    ASSERT_GT( n, 4 );
    EXPECT_GT( upperLeft, lowerRight * 1.1f );
    EXPECT_LT( outside, 1e-6f ) << "the look must stay inside the person";
}

TEST_F( WrapperMain, Vol3DOnAFlatFullFrameFieldChangesNothing )
{
    GlslProbe probe;
    ASSERT_TRUE( BuildExpression( probe, "vec4( vol3D( vec3( 0.3, 0.6, 0.9 ), uv, 1.0 ), 1.0 )" ) );
    probe.SetTexture( "maskField", FloatImage::Filled( 4, 4, Rgba{ 1.0f, 1.0f, 1.0f, 0.4f } ) );
    FloatImage image = probe.Render( 16, 9 );
    for( int y = 0; y < 9; ++y )
        for( int x = 0; x < 16; ++x )
        {
            Rgba c = image.At( x, y );
            EXPECT_NEAR( c.r, 0.3f, 1e-5f );
            EXPECT_NEAR( c.g, 0.6f, 1e-5f );
            EXPECT_NEAR( c.b, 0.9f, 1e-5f );
        }
}

TEST_F( WrapperMain, RimTubeOfWidthZeroIsTransparent )
{
    float coverage[ 2 ]     = {};
    const char* widths[ 2 ] = { "0.0", "1.0" };
    for( int k = 0; k < 2; ++k )
    {
        GlslProbe probe;
        ASSERT_TRUE( BuildExpression( probe, std::string( "rimTube3( uv, " ) + widths[ k ] +
                                                 ", vec3( 0.2 ), vec3( 0.9 ), vec3( 1.0 ), 0.9, 0.35, 0.55 )" ) );
        FloatImage image = probe.Render( kW, kH );
        for( float t : image.texels )
            coverage[ k ] = std::max( coverage[ k ], std::fabs( t ) );
    }
    EXPECT_EQ( coverage[ 0 ], 0.0f );
    EXPECT_GT( coverage[ 1 ], 0.5f ) << "a tube of width 1 lies along the outline";
}

// ---------------------------------------------------------------------------
// The studio look as the wrapper applies it

class StudioLook : public WrapperMain
{
protected:
    FloatImage RenderWithStudio( float amount )
    {
        GlslProbe probe;
        std::string effect = "void main() { fragColor = srcPM( i_uv / maxUV ); }\n";
        if( !Build( probe, ffglqs::AssembleMainVariant( effect, false, true, false ) ) )
            return {};
        probe.SetFloat( "Studio_3D", amount );
        return probe.Render( kW, kH );
    }

    static Rgba PictureAt( float u, float v ) { return DiscPicture().At( int( u * kW ), int( v * kH ) ); }
};

TEST_F( StudioLook, ZeroLeavesThePictureUnchanged )
{
    FloatImage picture = DiscPicture();
    for( float amount : { 0.0f, 0.001f } )
    {
        FloatImage image = RenderWithStudio( amount );
        ASSERT_EQ( image.texels.size(), picture.texels.size() );
        for( size_t i = 0; i < image.texels.size(); ++i )
            ASSERT_NEAR( image.texels[ i ], picture.texels[ i ], 1e-5f )
                << "Studio_3D " << amount << " texel " << i / 4;
    }
}

TEST_F( StudioLook, OneLightsTheFigureAndDropsAShadow )
{
    FloatImage image = RenderWithStudio( 1.0f );
    ASSERT_FALSE( image.texels.empty() );
    for( float t : image.texels )
        ASSERT_TRUE( std::isfinite( t ) );

    auto at = [ & ]( float dx, float dy )
    {
        float u = 0.5f + dx / kAspect, v = 0.5f + dy;
        return image.At( std::clamp( int( u * kW ), 0, kW - 1 ), std::clamp( int( v * kH ), 0, kH - 1 ) );
    };

    // The body, away from the outline, on the diagonal from upper left to
    // lower right: the key light comes from the upper left.
    float litSide = 0.0f, darkSide = 0.0f;
    for( float r = 0.08f; r <= 0.2f; r += 0.02f )
    {
        float t = r / std::sqrt( 2.0f );
        litSide += Luma( at( -t, t ) );
        darkSide += Luma( at( t, -t ) );
        EXPECT_NEAR( at( -t, t ).a, 1.0f, 1e-3f );
    }
    EXPECT_GT( litSide, darkSide * 1.15f );
    // The body is relit, not just kept: the lit side is brighter than the picture.
    EXPECT_GT( Luma( at( -0.1f, 0.1f ) ), Luma( PictureAt( 0.5f - 0.1f / kAspect, 0.6f ) ) + 0.05f );

    // Outside, down and to the right of the figure: a dark shadow over the
    // transparent ground; up and to the left much less of it.
    const float outside = ( kRadius + 0.08f ) / std::sqrt( 2.0f );
    Rgba shadow = at( outside, -outside ), away = at( -outside, outside );
    EXPECT_GT( shadow.a, 0.1f );
    EXPECT_LE( shadow.a, 0.9f );
    EXPECT_LT( std::max( { shadow.r, shadow.g, shadow.b } ), 0.05f );
    EXPECT_GT( shadow.a, away.a + 0.05f );

    // Far from the figure nothing changes.
    Rgba corner = image.At( 0, 0 );
    EXPECT_EQ( corner.a, 0.0f );
    EXPECT_EQ( corner.r, 0.0f );
}

TEST_F( StudioLook, TransparentGroundGainsTheOutlineTubeAndABoundedShadow )
{
    GlslProbe probe;
    // A transparent effect everywhere: what appears is the look's own.
    ASSERT_TRUE( BuildExpression( probe, "make3DPM( vec4( 0.0 ), uv, 0.9, 0.6, 0.7 )" ) );
    probe.SetFloat( "time", 0.0f );
    FloatImage image = probe.Render( 2 * kW, 2 * kH );
    float tubeAlpha = 0.0f, farAlpha = 0.0f;
    Rgba tube;
    for( int y = 0; y < image.height; ++y )
        for( int x = 0; x < image.width; ++x )
        {
            Rgba c  = image.At( x, y );
            float d = DiscDistance( TexelU( x, image.width ), TexelU( y, image.height ) );
            if( d > kRadius && d < kRadius + 0.03f && c.a > tubeAlpha )
            {
                tubeAlpha = c.a;
                tube      = c;
            }
            if( d > kRadius + 0.06f )
                farAlpha = std::max( farAlpha, c.a );
        }
    // Just outside the outline the tube takes the picture's orange from
    // inside it.
    EXPECT_GT( tubeAlpha, 0.3f );
    EXPECT_GT( tube.r, tube.b + 0.05f );
    // Beyond the tube only the shadow: at most 0.9 of the shadow amount.
    EXPECT_GT( farAlpha, 0.05f );
    EXPECT_LE( farAlpha, 0.9f * 0.7f + 1e-5f );
}

TEST_F( StudioLook, OneGivesValidPremultipliedColourOnEveryPicture )
{
    // Bright and saturated pictures push the tube's colour above 1 and the
    // saturation push below 0; what leaves the look must still be valid
    // premultiplied colour.
    const Rgba pictures[] = { { 1.0f, 0.95f, 0.9f, 1.0f }, { 0.05f, 0.1f, 1.0f, 1.0f }, { 1.0f, 0.0f, 0.0f, 0.6f } };
    for( const Rgba& colour : pictures )
    {
        FloatImage picture = DiscPicture();
        for( int y = 0; y < kH; ++y )
            for( int x = 0; x < kW; ++x )
                if( picture.At( x, y ).a > 0.0f )
                    picture.Set( x, y,
                                 Rgba{ colour.r * colour.a, colour.g * colour.a, colour.b * colour.a, colour.a } );
        GlslProbe probe;
        ASSERT_TRUE( Build( probe, ffglqs::AssembleMainVariant( "void main() { fragColor = srcPM( i_uv / maxUV ); }\n",
                                                                false, true, false ) ) );
        probe.SetTexture( "inputTexture", picture );
        probe.SetFloat( "Studio_3D", 1.0f );
        FloatImage image = probe.Render( 2 * kW, 2 * kH );
        for( int y = 0; y < image.height; ++y )
            for( int x = 0; x < image.width; ++x )
            {
                Rgba c = image.At( x, y );
                ASSERT_TRUE( c.a >= 0.0f && c.a <= 1.0f ) << x << "," << y;
                for( float v : { c.r, c.g, c.b } )
                    ASSERT_TRUE( v >= 0.0f && v <= c.a + 1e-6f )
                        << "picture " << colour.r << "," << colour.g << "," << colour.b << " at " << x << "," << y
                        << ": " << v << " over coverage " << c.a;
            }
    }
}

// The studio look's relief gradients from the relief pass are the four
// field reads the volume look makes, at any position between the texels and
// past the picture's edge, where a moved picture reads them.
TEST_F( StudioLook, ReliefFromThePassIsTheFieldsOwnReads )
{
    GlslProbe probe;
    ASSERT_TRUE( BuildExpression( probe,
                                  "vec4( fxReliefFromPass( uv * 1.2 - 0.1 ).gB - fxReliefAt( uv * 1.2 - 0.1 ).gB, "
                                  "fxReliefFromPass( uv * 1.2 - 0.1 ).gL - fxReliefAt( uv * 1.2 - 0.1 ).gL )" ) );
    GlslProbe direct;
    ASSERT_TRUE(
        BuildExpression( direct, "vec4( fxReliefAt( uv * 1.2 - 0.1 ).gB, fxReliefAt( uv * 1.2 - 0.1 ).gL )" ) );
    const FloatImage difference = probe.Render( 97, 61 ), gradients = direct.Render( 97, 61 );
    float worst = 0.0f, largest = 0.0f;
    for( size_t i = 0; i < difference.texels.size(); ++i )
    {
        worst   = std::max( worst, std::fabs( difference.texels[ i ] ) );
        largest = std::max( largest, std::fabs( gradients.texels[ i ] ) );
    }
    EXPECT_GT( largest, 0.1f ) << "the disc has an outline to find";
    EXPECT_LT( worst, 1e-5f );
}

TEST_F( StudioLook, RidesWithThePictureTheInertiaMoves )
{
    // A spring displacement of 0.0125 moves the picture 8 pixels to the
    // right at 640 wide; the relief, the tube and the shadow must move with
    // it, not stay on the undisplaced mask.
    const int w = 640, h = 360, shift = 8;
    FloatImage images[ 2 ];
    for( int displaced = 0; displaced < 2; ++displaced )
    {
        GlslProbe probe;
        ASSERT_TRUE( Build( probe, ffglqs::AssembleMainVariant( "void main() { fragColor = srcPM( i_uv / maxUV ); }\n",
                                                                true, true, false ) ) );
        probe.SetVec2( "resolution", float( w ), float( h ) );
        probe.SetFloat( "time", 0.0f );
        probe.SetFloat( "Studio_3D", 1.0f );
        // The same displacement from the spring and as the low-passed shift
        // the main pass applies.
        const float d = displaced ? 0.0125f : 0.0f;
        probe.SetTexture( "physField", FloatImage::Filled( 2, 2, Rgba{ 0.0f, 0.0f, d, 0.0f } ) );
        probe.SetTexture( "inertiaField", FloatImage::Filled( 2, 2, Rgba{ d, 0.0f, 0.0f, 0.0f } ) );
        probe.SetFloat( "fxInertiaPre", 1.0f );
        images[ displaced ] = probe.Render( w, h );
    }
    float worst = 0.0f;
    for( int y = 0; y < h; ++y )
        for( int x = 0; x + shift < w; ++x )
        {
            Rgba a = images[ 0 ].At( x, y ), b = images[ 1 ].At( x + shift, y );
            worst = std::max( { worst, std::fabs( a.r - b.r ), std::fabs( a.g - b.g ), std::fabs( a.b - b.b ),
                                std::fabs( a.a - b.a ) } );
        }
    EXPECT_LT( worst, 2e-3f );
}

// ---------------------------------------------------------------------------
// Motion reveal

struct RevealCase
{
    const char* name;
    float motionMode, motion;
    float stillBlue;   // blue of the effect where nothing moved
    float movingBlue;  // blue where the picture moved
};

void PrintTo( const RevealCase& c, std::ostream* os )
{
    *os << c.name;
}

class MotionReveal : public WrapperMain, public ::testing::WithParamInterface< RevealCase >
{
};

TEST_P( MotionReveal, ShowsTheEffectWhereThePictureMoved )
{
    const RevealCase& c = GetParam();
    GlslProbe probe;
    // The effect is pure blue; the input a grey with blue 0.5.
    ASSERT_TRUE( Build( probe, ffglqs::AssembleMainVariant( "void main() { fragColor = vec4( 0.0, 0.0, 1.0, 1.0 ); }",
                                                            false, false, true ) ) );
    probe.SetTexture( "inputTexture", FloatImage::Filled( 2, 2, Rgba{ 0.5f, 0.5f, 0.5f, 1.0f } ) );
    FloatImage reveal = FloatImage::Filled( 2, 1, Rgba{} );  // left still, right moving
    reveal.Set( 1, 0, Rgba{ 1.0f, 0.0f, 0.0f, 1.0f } );
    probe.SetTexture( "revealField", reveal );
    probe.SetFloat( "Motion_Mode", c.motionMode );
    probe.SetFloat( "Motion", c.motion );
    FloatImage image = probe.Render( 8, 2 );
    EXPECT_NEAR( image.At( 0, 0 ).b, c.stillBlue, 1e-4f );
    EXPECT_NEAR( image.At( 7, 0 ).b, c.movingBlue, 1e-4f );
}

INSTANTIATE_TEST_SUITE_P( Cases, MotionReveal,
                          ::testing::Values( RevealCase{ "off", 0.0f, 1.0f, 1.0f, 1.0f },
                                             RevealCase{ "full", 1.0f, 1.0f, 0.5f, 1.0f },
                                             RevealCase{ "half", 1.0f, 0.5f, 0.75f, 1.0f },
                                             RevealCase{ "motion_at_threshold", 1.0f, 0.001f, 1.0f, 1.0f } ),
                          []( const auto& info ) { return std::string( info.param.name ); } );

// ---------------------------------------------------------------------------
// Generic inertia

struct InertiaCase
{
    const char* name;
    float shift;  // low-passed shift in "inertiaField", uv units in x
    float inertia;
    bool lowPassed;  // "fxInertiaPre": the low-pass ran this frame
    float expected;  // expected shift of the read position
};

void PrintTo( const InertiaCase& c, std::ostream* os )
{
    *os << c.name;
}

class GenericInertia : public WrapperMain, public ::testing::WithParamInterface< InertiaCase >
{
};

TEST_P( GenericInertia, MovesTheReadPosition )
{
    const InertiaCase& c = GetParam();
    GlslProbe probe;
    ASSERT_TRUE( Build( probe, ffglqs::AssembleMainVariant( "void main() { fragColor = srcPM( i_uv / maxUV ); }", true,
                                                            false, false ) ) );
    // Input whose red is its own u coordinate.
    FloatImage ramp = FloatImage::Filled( kW, 1, Rgba{} );
    for( int x = 0; x < kW; ++x )
        ramp.Set( x, 0, Rgba{ TexelU( x, kW ), 0.0f, 0.0f, 1.0f } );
    probe.SetTexture( "inputTexture", ramp );
    // The raw spring displacement is not what moves the picture.
    probe.SetTexture( "physField", FloatImage::Filled( 2, 2, Rgba{ 0.0f, 0.0f, 0.03f, 0.0f } ) );
    probe.SetTexture( "inertiaField", FloatImage::Filled( 2, 2, Rgba{ c.shift, 0.0f, 0.0f, 0.0f } ) );
    probe.SetFloat( "fxInertiaPre", c.lowPassed ? 1.0f : 0.0f );
    probe.SetFloat( "Inertia", c.inertia );
    FloatImage image = probe.Render( kW, 4 );
    const int x      = kW / 2;
    EXPECT_NEAR( image.At( x, 1 ).r, TexelU( x, kW ) - c.expected, 2e-4f );
}

// The low-pass has already scaled, limited and gated the shift.
INSTANTIATE_TEST_SUITE_P( Cases, GenericInertia,
                          ::testing::Values( InertiaCase{ "lags_behind", 0.01f, 1.0f, true, 0.01f },
                                             InertiaCase{ "inertia_applied_once", 0.015f, 1.5f, true, 0.015f },
                                             InertiaCase{ "inertia_off", 0.01f, 0.0f, true, 0.0f },
                                             InertiaCase{ "no_low_pass_this_frame", 0.01f, 1.0f, false, 0.0f } ),
                          []( const auto& info ) { return std::string( info.param.name ); } );

}  // namespace
