// The effect as a host sees it: a keyed disc over frames with the clock
// following the host time, read back and checked for where the smoke goes,
// how the flow bends and what each parameter's extremes do.

#include <GL/glew.h>
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "effect/ORBA_CurrentStone.h"
#include "framework/FXBase.h"
#include "host/InstanceTable.h"
#include "host/PlugMain.h"
#include "tests/pipeline/FXBaseProbe.h"
#include "tools/headless/HeadlessHost.h"

namespace ffglqs
{
namespace
{

// Deterministic frames: the clock follows the host time. Read once per
// process at the first frame, so it is set before any test runs.
const bool kHostClock = []
{
    setenv( "FX_ZAZU_CLOCK", "1", 1 );
    return true;
}();

enum Param : uint32_t
{
    kFlow        = 0,
    kDirection   = 1,
    kTurbulence  = 2,
    kSpeed       = 3,
    kHeat        = 4,
    kDensity     = 5,
    kMix         = 7,
    kStudio3D    = 12,
    kDebris      = 13,
    kMaterial    = 16,
    kEdgeSmooth  = 17,
    kInertia     = 18,
    kMaskSource  = 20,
    kRenderScale = 22,
};

struct Rgba
{
    float r, g, b, a;
};

// A keyed figure: an opaque disc of one colour on a transparent background,
// its alpha falling from 1 to 0 over `feather` pixels across the outline.
struct DiscFixture
{
    int w, h;
    float cx, cy, radius;
    Rgba colour{ 0.3f, 0.6f, 0.9f, 1.0f };
    float feather = 1.0f;
    // Fine detail: every other pixel, checkerwise, this much darker.
    float checker = 0.0f;

    std::vector< uint8_t > Picture() const
    {
        std::vector< uint8_t > px( static_cast< size_t >( w ) * h * 4, 0 );
        for( int y = 0; y < h; ++y )
            for( int x = 0; x < w; ++x )
            {
                float a     = std::clamp( ( radius - Distance( x, y ) ) / feather + 0.5f, 0.0f, 1.0f );
                float shade = ( x + y ) % 2 == 0 ? 1.0f : 1.0f - checker;
                size_t i    = ( static_cast< size_t >( y ) * w + x ) * 4;
                px[ i + 0 ] = static_cast< uint8_t >( std::lround( colour.r * shade * a * 255 ) );
                px[ i + 1 ] = static_cast< uint8_t >( std::lround( colour.g * shade * a * 255 ) );
                px[ i + 2 ] = static_cast< uint8_t >( std::lround( colour.b * shade * a * 255 ) );
                px[ i + 3 ] = static_cast< uint8_t >( std::lround( a * 255 ) );
            }
        return px;
    }
    float Distance( int x, int y ) const { return std::hypot( x + 0.5f - cx, y + 0.5f - cy ); }
};

// The palette of the smoke, straight linear RGB.
const std::array< std::array< float, 3 >, 16 > kPalette = { {
    { 0.145f, 0.026f, 0.038f },
    { 0.176f, 0.038f, 0.050f },
    { 0.220f, 0.047f, 0.064f },
    { 0.287f, 0.060f, 0.073f },
    { 0.353f, 0.077f, 0.088f },
    { 0.464f, 0.099f, 0.101f },
    { 0.562f, 0.123f, 0.127f },
    { 0.601f, 0.152f, 0.169f },
    { 0.625f, 0.181f, 0.203f },
    { 0.644f, 0.211f, 0.236f },
    { 0.653f, 0.239f, 0.279f },
    { 0.656f, 0.273f, 0.305f },
    { 0.673f, 0.304f, 0.344f },
    { 0.693f, 0.342f, 0.389f },
    { 0.661f, 0.410f, 0.501f },
    { 0.887f, 0.541f, 0.468f },
} };

// Distance of a straight colour from the palette's polyline.
float PaletteDistance( float r, float g, float b )
{
    float best = 1e9f;
    for( int i = 0; i < 15; ++i )
        for( int k = 0; k <= 32; ++k )
        {
            float t            = k / 32.0f;
            float d            = 0.0f;
            const float c[ 3 ] = { r, g, b };
            for( int ch = 0; ch < 3; ++ch )
            {
                float p = kPalette[ i ][ ch ] + ( kPalette[ i + 1 ][ ch ] - kPalette[ i ][ ch ] ) * t;
                d       = std::max( d, std::fabs( p - c[ ch ] ) );
            }
            best = std::min( best, d );
        }
    return best;
}

bool WritePng( const std::string& path, const std::vector< uint8_t >& rgba, int w, int h )
{
    FILE* file = std::fopen( path.c_str(), "wb" );
    if( !file )
        return false;
    png_structp png = png_create_write_struct( PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr );
    png_infop info  = png_create_info_struct( png );
    if( setjmp( png_jmpbuf( png ) ) )
    {
        png_destroy_write_struct( &png, &info );
        std::fclose( file );
        return false;
    }
    png_init_io( png, file );
    png_set_IHDR( png, info, w, h, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                  PNG_FILTER_TYPE_DEFAULT );
    png_write_info( png, info );
    // GL rows are bottom-up.
    for( int y = h - 1; y >= 0; --y )
        png_write_row( png, const_cast< png_bytep >( &rgba[ static_cast< size_t >( y ) * w * 4 ] ) );
    png_write_end( png, nullptr );
    png_destroy_write_struct( &png, &info );
    std::fclose( file );
    return true;
}

class EffectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE( kHostClock );
        std::string error;
        gl = headless::GLContext::Create( &error );
        ASSERT_TRUE( gl ) << error;
        host = std::make_unique< headless::HostDriver >( &plugMain, *gl );
    }
    void TearDown() override
    {
        if( host )
        {
            host->DestroyInstance();
            EXPECT_EQ( host->TakeFailures(), "" );
        }
        host.reset();
    }

    // Creates the instance and renders `frames` frames of the picture at 60
    // frames per second, starting at host time 2 s; answers the last output.
    std::vector< uint8_t > Render( const DiscFixture& fixture, const std::vector< uint8_t >& picture, int frames,
                                   const std::vector< std::pair< uint32_t, float > >& params = {} )
    {
        EXPECT_TRUE( host->CreateInstance( fixture.w, fixture.h ) );
        for( auto [ index, value ] : params )
            EXPECT_EQ( host->SetParam( index, value ), headless::kSuccess );
        input  = std::make_unique< headless::InputTexture >( fixture.w, fixture.h, picture );
        output = std::make_unique< headless::HostFramebuffer >( fixture.w, fixture.h );
        for( int f = 0; f < frames; ++f )
        {
            host->SetHostTime( 2.0 + f / 60.0 );
            EXPECT_EQ( host->ProcessFrame( input.get(), *output ), headless::kSuccess );
        }
        return output->Read();
    }

    // Plays a clip as a host does: the instance is made, then `frames`
    // frames at `fps` from host time `start`; before frame f, `knobs( f )`
    // may move parameters; `seen( f, output )` receives every output.
    void Play( const DiscFixture& fixture, const std::vector< uint8_t >& picture, double start, int frames, double fps,
               const std::function< void( int ) >& knobs,
               const std::function< void( int, const std::vector< uint8_t >& ) >& seen )
    {
        ASSERT_TRUE( host->CreateInstance( fixture.w, fixture.h ) );
        input  = std::make_unique< headless::InputTexture >( fixture.w, fixture.h, picture );
        output = std::make_unique< headless::HostFramebuffer >( fixture.w, fixture.h );
        for( int f = 0; f < frames; ++f )
        {
            knobs( f );
            host->SetHostTime( start + f / fps );
            ASSERT_EQ( host->ProcessFrame( input.get(), *output ), headless::kSuccess );
            seen( f, output->Read() );
        }
    }

    const FXBase& Instance() const { return *dynamic_cast< const FXBase* >( host::FindInstance( host->Instance() ) ); }

    static void ExpectValidPremultiplied( const std::vector< uint8_t >& px )
    {
        for( size_t i = 0; i < px.size(); i += 4 )
            for( int c = 0; c < 3; ++c )
                ASSERT_LE( px[ i + c ], px[ i + 3 ] ) << "pixel " << i / 4;
    }

    std::unique_ptr< headless::GLContext > gl;
    std::unique_ptr< headless::HostDriver > host;
    std::unique_ptr< headless::InputTexture > input;
    std::unique_ptr< headless::HostFramebuffer > output;
};

const DiscFixture kDisc{ 160, 90, 80.0f, 45.0f, 20.0f };

const uint8_t* Pixel( const std::vector< uint8_t >& px, int w, int x, int y )
{
    return &px[ ( static_cast< size_t >( y ) * w + x ) * 4 ];
}

TEST_F( EffectTest, SmokeFillsTheKeyedBackgroundAndThePictureSitsOverIt )
{
    std::vector< uint8_t > picture = kDisc.Picture();
    std::vector< uint8_t > px      = Render( kDisc, picture, 8 );
    ExpectValidPremultiplied( px );

    int outside = 0, smoky = 0;
    for( int y = 0; y < kDisc.h; ++y )
        for( int x = 0; x < kDisc.w; ++x )
        {
            float d          = kDisc.Distance( x, y );
            const uint8_t* p = Pixel( px, kDisc.w, x, y );
            if( d < kDisc.radius - 3 )
            {
                // The picture is placed over the smoke: the disc is unchanged.
                const uint8_t* q = Pixel( picture, kDisc.w, x, y );
                for( int c = 0; c < 4; ++c )
                    ASSERT_NEAR( p[ c ], q[ c ], 3 ) << x << "," << y;
            }
            else if( d > kDisc.radius + 4 )
            {
                ++outside;
                smoky += p[ 3 ] > 25 ? 1 : 0;
            }
        }
    EXPECT_GT( smoky, outside / 4 ) << smoky << " of " << outside << " background pixels carry smoke";
}

TEST_F( EffectTest, FlowSlidesAroundTheDisc )
{
    Render( kDisc, kDisc.Picture(), 4, { { kTurbulence, 0.0f }, { kFlow, 2.0f }, { kDirection, 0.0f } } );
    const RenderTarget& pre = FXBaseProbe::PreTarget( Instance() );
    ASSERT_EQ( FXBaseProbe::PreSize( Instance() ), ( TargetSize{ 160, 90 } ) );
    std::vector< float > v = headless::ReadTextureRGBA32F( pre.ColourTexture(), pre.Width(), pre.Height() );
    auto velocity          = [ & ]( int x, int y )
    {
        const float* p = &v[ ( static_cast< size_t >( y ) * 160 + x ) * 4 ];
        return std::array< float, 2 >{ p[ 0 ], p[ 1 ] };
    };
    // Far from the disc: the plain stream, 2.0 x 0.25 towards the right.
    auto far = velocity( 4, 85 );
    EXPECT_NEAR( far[ 0 ], 0.5f, 0.01f );
    EXPECT_NEAR( far[ 1 ], 0.0f, 0.01f );
    // Two pixels upstream of the outline the inflow is removed.
    auto front = velocity( 80 - 22, 45 );
    EXPECT_LT( front[ 0 ], 0.3f );
    // On the upstream diagonals the flow turns upwards above the axis and
    // downwards below it: it slides around the disc.
    auto above = velocity( 64, 60 );
    auto below = velocity( 64, 30 );
    EXPECT_GT( above[ 1 ], 0.1f );
    EXPECT_LT( below[ 1 ], -0.1f );
    // Inside the disc the flow slows down.
    auto inside = velocity( 80, 45 );
    EXPECT_LT( std::hypot( inside[ 0 ], inside[ 1 ] ), 0.1f );
}

TEST_F( EffectTest, ParameterExtremes )
{
    std::vector< uint8_t > picture = kDisc.Picture();

    // "Mix" 0 returns the input.
    {
        std::vector< uint8_t > px = Render( kDisc, picture, 4, { { kMix, 0.0f } } );
        for( size_t i = 0; i < px.size(); ++i )
            ASSERT_NEAR( px[ i ], picture[ i ], 2 ) << "byte " << i;
        host->DestroyInstance();
    }
    // "Density" 0 leaves only the heat glow at the outline.
    {
        std::vector< uint8_t > px = Render( kDisc, picture, 4, { { kDensity, 0.0f } } );
        ExpectValidPremultiplied( px );
        int glowing = 0;
        for( int y = 0; y < kDisc.h; ++y )
            for( int x = 0; x < kDisc.w; ++x )
            {
                float d = kDisc.Distance( x, y );
                int a   = Pixel( px, kDisc.w, x, y )[ 3 ];
                if( d > kDisc.radius + 25 )
                {
                    ASSERT_EQ( a, 0 ) << x << "," << y;
                }
                if( d > kDisc.radius + 1 && d < kDisc.radius + 4 && a > 40 )
                    ++glowing;
            }
        EXPECT_GT( glowing, 60 );
        host->DestroyInstance();
    }
    // "Heat" 0 gives pure palette colours.
    {
        std::vector< uint8_t > px = Render( kDisc, picture, 4, { { kHeat, 0.0f } } );
        ExpectValidPremultiplied( px );
        int checked = 0;
        for( int y = 0; y < kDisc.h; ++y )
            for( int x = 0; x < kDisc.w; ++x )
            {
                const uint8_t* p = Pixel( px, kDisc.w, x, y );
                if( kDisc.Distance( x, y ) < kDisc.radius + 2 || p[ 3 ] < 128 )
                    continue;
                float a = p[ 3 ] / 255.0f;
                EXPECT_LT( PaletteDistance( p[ 0 ] / 255.0f / a, p[ 1 ] / 255.0f / a, p[ 2 ] / 255.0f / a ), 0.02f )
                    << x << "," << y;
                ++checked;
            }
        EXPECT_GT( checked, 100 );
    }
}

TEST_F( EffectTest, AnOpaqueInputHidesTheSmoke )
{
    DiscFixture opaque = kDisc;
    std::vector< uint8_t > picture( static_cast< size_t >( opaque.w ) * opaque.h * 4 );
    for( size_t i = 0; i < picture.size(); i += 4 )
    {
        picture[ i + 0 ] = static_cast< uint8_t >( ( i / 4 ) % 160 );
        picture[ i + 1 ] = 90;
        picture[ i + 2 ] = 200;
        picture[ i + 3 ] = 255;
    }
    std::vector< uint8_t > px = Render( opaque, picture, 4 );
    for( size_t i = 0; i < px.size(); ++i )
        ASSERT_NEAR( px[ i ], picture[ i ], 2 ) << "byte " << i;
}

TEST_F( EffectTest, LumaKeyLaysAnOpaqueClipOverTheSmokeByItsKey )
{
    // An ordinary clip without alpha: a bright disc on a dark ground. The
    // luma key calls the dark ground background, so the smoke shows there,
    // and the disc, above the key, stays as it is.
    DiscFixture clip               = kDisc;
    clip.colour                    = { 0.9f, 0.8f, 0.7f, 1.0f };
    std::vector< uint8_t > picture = clip.Picture();
    for( size_t i = 0; i < picture.size(); i += 4 )
    {
        const float a = picture[ i + 3 ] / 255.0f;
        for( int c = 0; c < 3; ++c )
            picture[ i + c ] = static_cast< uint8_t >( std::lround( picture[ i + c ] + 0.03f * 255 * ( 1.0f - a ) ) );
        picture[ i + 3 ] = 255;
    }
    std::vector< uint8_t > px = Render( clip, picture, 8, { { kMaskSource, 1.0f } } );
    ExpectValidPremultiplied( px );

    int ground = 0, smoky = 0;
    for( int y = 0; y < clip.h; ++y )
        for( int x = 0; x < clip.w; ++x )
        {
            const float d    = clip.Distance( x, y );
            const uint8_t* p = Pixel( px, clip.w, x, y );
            const uint8_t* q = Pixel( picture, clip.w, x, y );
            if( d < clip.radius - 3 )
            {
                for( int c = 0; c < 4; ++c )
                    ASSERT_NEAR( p[ c ], q[ c ], 3 ) << x << "," << y;
            }
            else if( d > clip.radius + 4 )
            {
                ++ground;
                // Smoke: the wine-red palette, not the grey ground.
                smoky += p[ 0 ] > p[ 2 ] + 10 ? 1 : 0;
            }
        }
    EXPECT_GT( smoky, ground / 4 ) << smoky << " of " << ground << " ground pixels carry smoke";
}

// A VJ nudges the stream late in a show: the smoke speeds up or turns from
// where it is, as it would at the show's start. The pattern's offset is the
// stream integrated frame by frame, never the stream times the clock.
TEST_F( EffectTest, NudgingTheStreamMovesTheSmokeAlikeEarlyAndLate )
{
    struct Nudge
    {
        const char* name;
        uint32_t knob;
        float from, to;
    };
    const Nudge nudges[]                 = { { "Flow", kFlow, 0.6f, 0.65f }, { "Direction", kDirection, 0.0f, 20.0f } };
    const std::vector< uint8_t > picture = kDisc.Picture();
    for( const Nudge& nudge : nudges )
    {
        double change[ 2 ];
        const double starts[ 2 ] = { 0.0, 600.0 };
        for( int k = 0; k < 2; ++k )
        {
            double sum = 0.0;
            int count  = 0;
            std::vector< uint8_t > last;
            const int frames = 24;
            Play(
                kDisc, picture, starts[ k ], frames, 30.0,
                [ & ]( int f )
                {
                    const float t = std::clamp( ( f - 8 ) / 15.0f, 0.0f, 1.0f );
                    host->SetParam( nudge.knob, nudge.from + ( nudge.to - nudge.from ) * t );
                },
                [ & ]( int f, const std::vector< uint8_t >& px )
                {
                    if( f > 8 )
                    {
                        for( size_t i = 0; i < px.size(); ++i )
                            sum += std::abs( px[ i ] - last[ i ] );
                        count += static_cast< int >( px.size() );
                    }
                    last = px;
                } );
            host->DestroyInstance();
            change[ k ] = sum / std::max( count, 1 );
        }
        SCOPED_TRACE( nudge.name );
        EXPECT_GT( change[ 0 ], 0.5 ) << "the smoke moves";
        EXPECT_LT( std::max( change[ 0 ], change[ 1 ] ) / std::min( change[ 0 ], change[ 1 ] ), 1.5 )
            << "mean change per byte at clock 0: " << change[ 0 ] << ", at 600 s: " << change[ 1 ];
    }
}

// The pattern travels by the distance the effect adds up from "Flow" and
// "Direction" every frame. With "Speed" 0 (no trace back through the flow)
// and the host's clock held, nothing else moves it: it stands at "Flow" 0,
// and where it has travelled to after a few frames depends on "Direction".
TEST_F( EffectTest, TheStreamCarriesThePatternByFlowAndDirection )
{
    struct Stream
    {
        float flow, direction;
        bool moves;
    };
    const Stream streams[] = {
        { 2.0f, 0.0f, true }, { 0.0f, 0.0f, false }, { 2.0f, 90.0f, true }, { 2.0f, 180.0f, true } };
    const std::vector< uint8_t > picture = kDisc.Picture();
    std::vector< std::vector< uint8_t > > travelled;
    for( const Stream& stream : streams )
    {
        std::vector< uint8_t > before, last;
        const int frames = 12;
        Play(
            kDisc, picture, 2.0, frames, INFINITY,
            [ & ]( int f )
            {
                if( f == 0 )
                {
                    host->SetParam( kSpeed, 0.0f );
                    host->SetParam( kFlow, stream.flow );
                    host->SetParam( kDirection, stream.direction );
                }
            },
            [ & ]( int f, const std::vector< uint8_t >& px )
            {
                if( f == frames - 2 )
                    before = px;
                last = px;
            } );
        host->DestroyInstance();
        SCOPED_TRACE( testing::Message() << "Flow " << stream.flow << ", Direction " << stream.direction );
        EXPECT_EQ( before != last, stream.moves ) << "the pattern moves between the last two frames";
        travelled.push_back( last );
    }
    // The same distance along three directions lands the pattern in three
    // different places.
    EXPECT_NE( travelled[ 0 ], travelled[ 2 ] );
    EXPECT_NE( travelled[ 0 ], travelled[ 3 ] );
    EXPECT_NE( travelled[ 2 ], travelled[ 3 ] );
}

// "Mix" crossfades premultiplied colour: halfway, every byte lies halfway
// between the input and the effect, so over black the smoke is half as
// bright and over white it does not turn grey.
TEST_F( EffectTest, MixHalfwayIsHalfTheEffect )
{
    const std::vector< uint8_t > picture = kDisc.Picture();
    const std::vector< uint8_t > full    = Render( kDisc, picture, 6, { { kMix, 1.0f } } );
    host->DestroyInstance();
    const std::vector< uint8_t > half = Render( kDisc, picture, 6, { { kMix, 0.5f } } );
    int smoky                         = 0;
    for( size_t i = 0; i < half.size(); ++i )
    {
        ASSERT_NEAR( half[ i ], ( full[ i ] + picture[ i ] ) / 2.0, 1.5 ) << "byte " << i;
        smoky += i % 4 == 3 && picture[ i ] == 0 && full[ i ] > 60 ? 1 : 0;
    }
    EXPECT_GT( smoky, 1000 ) << "the effect differs from the input";
}

// "Mix" 0 hands the host its own input back, byte for byte, while the
// figure moves and "Inertia" at its strongest shifts the effect and the
// edge smoothing would hold the figure's outline back.
TEST_F( EffectTest, MixZeroGivesBackTheMovingInput )
{
    ASSERT_TRUE( host->CreateInstance( kDisc.w, kDisc.h ) );
    ASSERT_EQ( host->SetParam( kMix, 0.0f ), headless::kSuccess );
    ASSERT_EQ( host->SetParam( kInertia, 2.0f ), headless::kSuccess );
    DiscFixture moving = kDisc;
    moving.cx          = 40.0f;
    input              = std::make_unique< headless::InputTexture >( moving.w, moving.h, moving.Picture() );
    output             = std::make_unique< headless::HostFramebuffer >( moving.w, moving.h );
    for( int f = 0; f < 30; ++f )
    {
        // Starts moving at 150 px/s on frame 5 and stops on frame 20.
        moving.cx += f >= 5 && f < 20 ? 2.5f : 0.0f;
        const std::vector< uint8_t > picture = moving.Picture();
        input->Upload( picture );
        host->SetHostTime( 2.0 + f / 60.0 );
        ASSERT_EQ( host->ProcessFrame( input.get(), *output ), headless::kSuccess );
        const std::vector< uint8_t > px = output->Read();
        for( size_t i = 0; i < px.size(); ++i )
            ASSERT_EQ( px[ i ], picture[ i ] ) << "frame " << f << " byte " << i;
    }
}

// The picture is laid over the smoke and the smoke is held out by the
// person once: across a soft outline the alpha runs from the smoke's to the
// picture's, a + smoke x (1 - a), without dipping below the smoke just
// outside, so no see-through ring shows over a white or a black background.
TEST_F( EffectTest, TheOutlineHasNoSeeThroughRing )
{
    DiscFixture soft = kDisc;
    soft.feather     = 6.0f;
    const std::vector< uint8_t > px =
        Render( soft, soft.Picture(), 8, { { kInertia, 0.0f }, { kEdgeSmooth, 0.0f }, { kDensity, 1.0f } } );
    ExpectValidPremultiplied( px );
    int edge = 0, dips = 0;
    for( int y = 0; y < soft.h; ++y )
        for( int x = 0; x < soft.w; ++x )
        {
            const float d = soft.Distance( x, y );
            const float a = std::clamp( ( soft.radius - d ) / soft.feather + 0.5f, 0.0f, 1.0f );
            if( a < 0.15f || a > 0.85f )
                continue;
            // The smoke on the same ray, where the picture has just ended.
            const float out = soft.radius + soft.feather / 2 + 0.5f;
            const int ox    = static_cast< int >( soft.cx + ( x + 0.5f - soft.cx ) * out / d );
            const int oy    = static_cast< int >( soft.cy + ( y + 0.5f - soft.cy ) * out / d );
            const int smoke = Pixel( px, soft.w, ox, oy )[ 3 ];
            if( smoke < 128 )
                continue;
            ++edge;
            dips += Pixel( px, soft.w, x, y )[ 3 ] < smoke - 15 ? 1 : 0;
        }
    EXPECT_GT( edge, 100 ) << "dense smoke reaches the outline";
    EXPECT_LE( dips, edge / 50 ) << dips << " of " << edge << " outline pixels dip below the smoke beside them";
}

// "Render Scale" 50 % draws the smoke at half size, but the person's own
// picture stays as sharp as at full size: without smoke the frame matches
// "Full", outline and all, and the picture's finest detail (a pixel
// checkerboard) is kept, for a keyed figure and for a clip the luma key cuts.
// With smoke, the smoke still fills right up to the hard outline: where the
// half-size pass held it out by the picture's softened coverage, the smoke
// behind the outline is recovered, so no see-through ring shows. With debris
// on, the debris composite draws the half-size image up and puts the picture
// back the same way.
TEST_F( EffectTest, HalfRenderScaleKeepsThePictureSharp )
{
    struct Case
    {
        const char* name;
        bool opaqueGround;  // an ordinary clip: the luma key finds the figure
        bool debris;        // "Material" "Fragment", "Debris" 1
    } cases[] = {
        { "keyed by alpha", false, false },
        { "luma key", true, false },
        { "keyed by alpha, debris", false, true },
        { "luma key, debris", true, true },
    };
    // Twice the disc test's size: the smoke's glow at the outline then
    // changes over several pixels, as it does at a show's sizes.
    DiscFixture figure{ 320, 180, 160.0f, 90.0f, 60.0f };
    figure.colour  = { 0.9f, 0.75f, 0.6f, 1.0f };
    figure.checker = 0.45f;
    // Both sizes, the smoke as given; the smoke stays in place ("Speed" 0)
    // so that both sizes draw the same smoke.
    auto bothSizes =
        [ & ]( const std::vector< uint8_t >& picture, std::vector< std::pair< uint32_t, float > > settings )
    {
        std::array< std::vector< uint8_t >, 2 > frames;
        settings.push_back( { kSpeed, 0.0f } );
        for( float scale : { 1.0f /* "Full" */, 3.0f /* "50%" */ } )
        {
            settings.push_back( { kRenderScale, scale } );
            frames[ scale == 1.0f ? 0 : 1 ] = Render( figure, picture, 6, settings );
            // With a material the frames went through the debris composite.
            const bool debris = std::any_of( settings.begin(), settings.end(),
                                             []( const auto& s ) { return s.first == kMaterial && s.second > 0.5f; } );
            EXPECT_EQ( FXBaseProbe::DebrisFrames( Instance() ) > 0, debris );
            host->DestroyInstance();
            settings.pop_back();
        }
        ExpectValidPremultiplied( frames[ 1 ] );
        return frames;
    };
    for( const Case& c : cases )
    {
        SCOPED_TRACE( c.name );
        std::vector< uint8_t > picture = figure.Picture();
        if( c.opaqueGround )
            for( size_t i = 3; i < picture.size(); i += 4 )
                picture[ i ] = 255;  // over black: the ground's luma is 0
        const float source = c.opaqueGround ? 1.0f : 0.0f;
        std::vector< std::pair< uint32_t, float > > debris;
        if( c.debris )
            debris = { { kMaterial, 2.0f }, { kDebris, 1.0f } };
        auto with = [ & ]( std::vector< std::pair< uint32_t, float > > settings )
        {
            settings.insert( settings.end(), debris.begin(), debris.end() );
            return settings;
        };

        const auto [ full, scaled ] =
            bothSizes( picture, with( { { kMaskSource, source }, { kDensity, 0.0f }, { kHeat, 0.0f } } ) );
        double squared = 0.0, detailFull = 0.0, detailScaled = 0.0;
        for( size_t i = 0; i < full.size(); ++i )
            squared += ( full[ i ] - scaled[ i ] ) * ( full[ i ] - scaled[ i ] );
        for( int y = 0; y < figure.h; ++y )
            for( int x = 0; x + 1 < figure.w; ++x )
                if( figure.Distance( x, y ) < figure.radius - 2 )
                {
                    detailFull +=
                        std::abs( Pixel( full, figure.w, x, y )[ 1 ] - Pixel( full, figure.w, x + 1, y )[ 1 ] );
                    detailScaled +=
                        std::abs( Pixel( scaled, figure.w, x, y )[ 1 ] - Pixel( scaled, figure.w, x + 1, y )[ 1 ] );
                }
        const double psnr = 10.0 * std::log10( 255.0 * 255.0 / std::max( squared / full.size(), 1e-9 ) );

        const auto [ smokyFull, smokyScaled ] =
            bothSizes( picture, with( { { kMaskSource, source }, { kDensity, 1.0f }, { kInertia, 0.0f } } ) );
        int outline = 0, dips = 0;
        for( int y = 0; y < figure.h; ++y )
            for( int x = 0; x < figure.w; ++x )
            {
                const float d = figure.Distance( x, y );
                if( d < figure.radius || d > figure.radius + 2 || Pixel( smokyFull, figure.w, x, y )[ 3 ] < 96 )
                    continue;
                ++outline;
                dips +=
                    Pixel( smokyScaled, figure.w, x, y )[ 3 ] + 24 < Pixel( smokyFull, figure.w, x, y )[ 3 ] ? 1 : 0;
            }
        std::printf(
            "[ measure  ] %s: PSNR %.1f dB against full size, detail %.0f %% of full size's; %d of %d smoky "
            "pixels just outside the outline more than 24 below full size's alpha\n",
            c.name, psnr, 100.0 * detailScaled / detailFull, dips, outline );
        EXPECT_GT( psnr, 45.0 );
        EXPECT_GT( detailScaled, 0.95 * detailFull );
        EXPECT_GT( outline, 50 );
        EXPECT_LE( dips, outline / 20 );
    }
}

// "Turbulence" curls the stream into eddies: the same frame with a straight
// stream and with the strongest swirl differs clearly, as much as the
// stream's own strength changes it.
TEST_F( EffectTest, TurbulenceCurlsTheSmokeVisibly )
{
    const std::vector< uint8_t > picture = kDisc.Picture();
    auto frameWith                       = [ & ]( float turbulence )
    {
        std::vector< uint8_t > px = Render( kDisc, picture, 6, { { kTurbulence, turbulence } } );
        host->DestroyInstance();
        return px;
    };
    auto meanChange = []( const std::vector< uint8_t >& a, const std::vector< uint8_t >& b )
    {
        double sum = 0.0;
        for( size_t i = 0; i < a.size(); ++i )
            sum += std::abs( a[ i ] - b[ i ] );
        return sum / a.size();
    };
    const std::vector< uint8_t > straight = frameWith( 0.0f );
    const std::vector< uint8_t > swirled  = frameWith( 1.0f );
    EXPECT_GT( meanChange( straight, swirled ), 12.0 ) << "mean change per byte";
}

// "Heat" at its strongest glows warm where the smoke meets the figure (over
// black, brighter beside the outline than without heat) but never drives a
// colour channel to its limit, where the glow would clip to flat blobs.
TEST_F( EffectTest, HeatGlowsWithoutClipping )
{
    const std::vector< uint8_t > picture = kDisc.Picture();
    auto glowAround                      = [ & ]( float heat, int* clipped )
    {
        std::vector< uint8_t > px = Render( kDisc, picture, 8, { { kHeat, heat }, { kDensity, 1.0f } } );
        host->DestroyInstance();
        ExpectValidPremultiplied( px );
        double sum = 0.0;
        int count  = 0;
        *clipped   = 0;
        for( int y = 0; y < kDisc.h; ++y )
            for( int x = 0; x < kDisc.w; ++x )
            {
                const uint8_t* p = Pixel( px, kDisc.w, x, y );
                const float d    = kDisc.Distance( x, y );
                if( d < kDisc.radius + 1 )
                    continue;
                if( d < kDisc.radius + 4 )
                {
                    sum += ( p[ 0 ] + p[ 1 ] + p[ 2 ] ) / ( 3.0 * 255.0 );
                    ++count;
                }
                if( p[ 3 ] < 160 )
                    continue;
                const float highest = std::max( { p[ 0 ], p[ 1 ], p[ 2 ] } ) / static_cast< float >( p[ 3 ] );
                *clipped += highest >= 0.99f ? 1 : 0;
            }
        return sum / std::max( count, 1 );
    };
    int clippedCold = 0, clippedHot = 0;
    const double cold = glowAround( 0.0f, &clippedCold );
    const double hot  = glowAround( 1.0f, &clippedHot );
    EXPECT_GT( hot, cold + 0.06 ) << "straight brightness beside the figure";
    EXPECT_EQ( clippedHot, 0 ) << "pixels with a clipped channel";
}

// "Studio 3D" lays its glossy tube along the figure's real outline: around
// a broad body it shows at the outline, while in the gap between two legs
// it adds nothing (no tube tinted by the smoke, no grey); the colour stays
// valid premultiplied.
TEST_F( EffectTest, StudioTubeFollowsTheOutline )
{
    // A body on two legs 10 px wide with a 10 px gap between them.
    const DiscFixture body{ 160, 90, 75.0f, 62.0f, 18.0f, { 0.85f, 0.7f, 0.55f, 1.0f } };
    std::vector< uint8_t > picture = body.Picture();
    for( int y = 4; y < 50; ++y )
        for( int x = 60; x < 90; ++x )
        {
            if( x >= 70 && x < 80 )
                continue;
            uint8_t* p = &picture[ ( static_cast< size_t >( y ) * body.w + x ) * 4 ];
            p[ 0 ] = 40, p[ 1 ] = 50, p[ 2 ] = 90, p[ 3 ] = 255;
        }
    const std::vector< std::pair< uint32_t, float > > still = { { kInertia, 0.0f } };
    const std::vector< uint8_t > flat                       = Render( body, picture, 8, still );
    host->DestroyInstance();
    const std::vector< uint8_t > studio = Render( body, picture, 8, { { kInertia, 0.0f }, { kStudio3D, 1.0f } } );
    ExpectValidPremultiplied( studio );

    for( int y = 10; y < 40; ++y )
        for( int x = 73; x < 77; ++x )
            for( int c = 0; c < 3; ++c )
                ASSERT_LE( Pixel( studio, body.w, x, y )[ c ], Pixel( flat, body.w, x, y )[ c ] + 6 ) << x << "," << y;

    double change = 0.0;
    int count     = 0;
    for( int y = 62; y < body.h; ++y )
        for( int x = 0; x < body.w; ++x )
        {
            const float d = body.Distance( x, y );
            if( d < body.radius - 2 || d > body.radius + 1 )
                continue;
            for( int c = 0; c < 3; ++c )
                change += std::abs( Pixel( studio, body.w, x, y )[ c ] - Pixel( flat, body.w, x, y )[ c ] );
            ++count;
        }
    EXPECT_GT( change / ( 3 * count ), 10.0 ) << "the tube shows along the body's outline";
}

TEST_F( EffectTest, TargetSizesOfTheEffect )
{
    DiscFixture small{ 640, 360, 320, 180, 80 };
    Render( small, small.Picture(), 1 );
    EXPECT_EQ( FXBaseProbe::PreSize( Instance() ), ( TargetSize{ 640, 360 } ) );
    EXPECT_EQ( FXBaseProbe::StateSize( Instance() ), ( TargetSize{ 320, 180 } ) );
    EXPECT_EQ( FXBaseProbe::FieldSize( Instance() ), ( TargetSize{ 480, 270 } ) );
}

// The pre and state targets keep only the components the effect reads (the
// velocity's two, the density's one). A program reading another component
// of them would read 0 or 1 there instead: the frames must be those that
// four-component targets give, bit for bit.
TEST_F( EffectTest, NarrowPassTargetsDrawWhatFullOnesDraw )
{
    const DiscFixture moving{ 160, 90, 80.0f, 45.0f, 20.0f };
    const std::vector< uint8_t > picture = moving.Picture();
    std::array< std::vector< std::vector< uint8_t > >, 2 > frames;
    for( int full = 0; full < 2; ++full )
    {
        Play(
            moving, picture, 2.0, 12, 30.0,
            [ & ]( int f )
            {
                auto* fx = dynamic_cast< FXBase* >( host::FindInstance( host->Instance() ) );
                ASSERT_NE( fx, nullptr );
                if( f == 0 && full == 1 )
                    FXBaseProbe::KeepPassChannels( *fx, 4, 4 );
                // Turbulence, speed and heat up: the trace reads the velocity often.
                if( f == 0 )
                {
                    host->SetParam( kSpeed, 3.0f );
                    host->SetParam( kTurbulence, 1.0f );
                    host->SetParam( kHeat, 1.0f );
                }
            },
            [ & ]( int, const std::vector< uint8_t >& out ) { frames[ full ].push_back( out ); } );
        EXPECT_EQ( FXBaseProbe::PreTarget( Instance() ).InternalFormat(), full ? GL_RGBA16F : GL_RG16F );
        EXPECT_EQ( FXBaseProbe::State( Instance() ).InternalFormat(), full ? GL_RGBA16F : GL_R16F );
        if( full == 0 )
            host->DestroyInstance();
    }
    ASSERT_EQ( frames[ 0 ].size(), frames[ 1 ].size() );
    for( size_t f = 0; f < frames[ 0 ].size(); ++f )
        EXPECT_TRUE( frames[ 0 ][ f ] == frames[ 1 ][ f ] ) << "frame " << f;
}

TEST( EffectConfiguration, PassesAndTheirSizesAtFullHD )
{
    ORBA_CurrentStone fx;
    EXPECT_TRUE( FXBaseProbe::IsPreEnabled( fx ) );
    EXPECT_TRUE( FXBaseProbe::IsStateEnabled( fx ) );
    EXPECT_EQ( FXBaseProbe::StateIterations( fx ), 1 );
    EXPECT_EQ( FXBaseProbe::HistoryCount( fx ), 0 );
    EXPECT_EQ( FXBaseProbe::AutoMaterial( fx ), 5 );
    EXPECT_TRUE( FXBaseProbe::MotionOwned( fx ) );
    EXPECT_TRUE( FXBaseProbe::GenericInertia( fx ) );
    // 720-row rule gives 1280 x 720, the 512 x 512 budget then 682 x 384.
    EXPECT_EQ( FXBaseProbe::PreSizeFor( fx, 1920, 1080 ), ( TargetSize{ 682, 384 } ) );
    EXPECT_EQ( FXBaseProbe::StateSizeFor( fx, 1920, 1080 ), ( TargetSize{ 960, 540 } ) );
    EXPECT_EQ( FXBaseProbe::PreSizeFor( fx, 640, 360 ), ( TargetSize{ 640, 360 } ) );
    EXPECT_EQ( FXBaseProbe::StateSizeFor( fx, 640, 360 ), ( TargetSize{ 320, 180 } ) );
}

// Roughness of the smoke: the mean absolute second difference of its
// brightness across and along the rows, over the pixels upstream of the disc
// (within 60 degrees of the stream coming from the left) whose distance from
// the outline lies in [from, to).
double UpstreamRoughness( const std::vector< uint8_t >& px, const DiscFixture& disc, float from, float to )
{
    auto luma = [ & ]( int x, int y )
    {
        const uint8_t* p = &px[ ( static_cast< size_t >( y ) * disc.w + x ) * 4 ];
        return 0.25 * p[ 0 ] + 0.6 * p[ 1 ] + 0.15 * p[ 2 ];
    };
    double sum = 0.0;
    int count  = 0;
    for( int y = 1; y + 1 < disc.h; ++y )
        for( int x = 1; x + 1 < disc.w; ++x )
        {
            const float d = disc.Distance( x, y ) - disc.radius;
            if( d < from || d >= to || disc.cx - ( x + 0.5f ) < 0.5f * ( d + disc.radius ) )
                continue;
            const double c = 2.0 * luma( x, y );
            sum += std::fabs( luma( x - 1, y ) - c + luma( x + 1, y ) ) +
                   std::fabs( luma( x, y - 1 ) - c + luma( x, y + 1 ) );
            ++count;
        }
    return count > 0 ? sum / count : 0.0;
}

// Near the figure the smoke is about as smooth as further out: where the
// flow slows down in front of it, the packed smoke leaves no dark contour or
// sawtooth along the upstream outline. A faster stream or a longer trace
// packs it more, and those rows allow a little more.
TEST_F( EffectTest, TheSmokeHasNoSeamsAlongTheOutline )
{
    struct Case
    {
        const char* name;
        std::vector< std::pair< uint32_t, float > > settings;
        double bound;  // near-outline roughness over the roughness further out
    } cases[] = {
        { "defaults", { { kHeat, 0.0f } }, 1.15 },
        { "Flow 2", { { kHeat, 0.0f }, { kFlow, 2.0f } }, 1.9 },
        { "Speed 3", { { kHeat, 0.0f }, { kSpeed, 3.0f } }, 1.4 },
    };
    const DiscFixture disc{ 960, 540, 480.0f, 270.0f, 120.0f };
    const std::vector< uint8_t > picture = disc.Picture();
    for( const Case& c : cases )
    {
        SCOPED_TRACE( c.name );
        std::vector< uint8_t > px = Render( disc, picture, 3, c.settings );
        host->DestroyInstance();
        const double near = UpstreamRoughness( px, disc, 3.0f, 13.0f );
        const double far  = UpstreamRoughness( px, disc, 30.0f, 90.0f );
        std::printf( "[ measure  ] %s: roughness 3-13 px out %.3f, 30-90 px out %.3f, ratio %.2f\n", c.name, near, far,
                     near / far );
        ASSERT_GT( far, 0.1 );
        EXPECT_LT( near / far, c.bound );
    }
}

// Writes frames of a keyed figure to PNG files in QIV_EFFECT_PNG_DIR, for a
// person to look at; skipped when the variable is not set.
TEST_F( EffectTest, RenderFramesToPng )
{
    const char* dir = std::getenv( "QIV_EFFECT_PNG_DIR" );
    if( !dir )
        GTEST_SKIP() << "set QIV_EFFECT_PNG_DIR to write the frames";
    DiscFixture figure{ 640, 360, 300, 170, 80, { 0.85f, 0.7f, 0.55f, 1.0f } };
    ASSERT_TRUE( host->CreateInstance( figure.w, figure.h ) );
    input  = std::make_unique< headless::InputTexture >( figure.w, figure.h, figure.Picture() );
    output = std::make_unique< headless::HostFramebuffer >( figure.w, figure.h );
    for( int f = 0; f < 61; ++f )
    {
        host->SetHostTime( 2.0 + f / 30.0 );
        ASSERT_EQ( host->ProcessFrame( input.get(), *output ), headless::kSuccess );
        if( f % 20 == 0 )
        {
            std::vector< uint8_t > px = output->Read();
            // Over black, as a host would show the premultiplied output.
            for( size_t i = 3; i < px.size(); i += 4 )
                px[ i ] = 255;
            ASSERT_TRUE(
                WritePng( std::string( dir ) + "/frame" + std::to_string( f ) + ".png", px, figure.w, figure.h ) );
        }
    }
}

}  // namespace
}  // namespace ffglqs
