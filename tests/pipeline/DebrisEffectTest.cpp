// The debris composite of the effect itself over the walking demo figure:
// drawn from the tile lists, by the composite made for the material's shape,
// it must give exactly the picture of the composite for every shape visiting
// every piece, for every material, at a size of whole tiles and at an odd one.
// It lands in the host's viewport wherever that lies, and what another
// instance left in the shared offscreens never shows. A host that blends
// gets the frame blended over its picture once, with debris or without. The
// materials are told apart by how much of the frame they change and by the
// colour they bring.

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FXBaseProbe.h"
#include "framework/FXBase.h"
#include "host/FunctionCodes.h"
#include "host/InstanceTable.h"
#include "host/PlugMain.h"
#include "pipeline/debris_materials.h"
#include "tools/headless/HeadlessHost.h"
#include "tools/render/demo_figure.h"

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

uint32_t ParamIndex( const char* name )
{
    const uint64_t count = plugMain( ffcode::GetNumParameters, 0, 0 );
    for( uint32_t i = 0; i < count; ++i )
    {
        const uint64_t text = plugMain( ffcode::GetParameterName, i, 0 );
        if( text != 0 && std::strcmp( reinterpret_cast< const char* >( text ), name ) == 0 )
            return i;
    }
    ADD_FAILURE() << "no parameter " << name;
    return 0;
}

// The demo figure as a host hands it over: premultiplied, rows bottom-up.
std::vector< uint8_t > FigureAt( int w, int h, double seconds )
{
    const render::Image figure = render::DrawDemoFigure( w, h, seconds );
    std::vector< uint8_t > px( figure.rgba.size() );
    for( int y = 0; y < h; ++y )
        for( int x = 0; x < w; ++x )
        {
            const uint8_t* s = figure.Pixel( x, h - 1 - y );
            uint8_t* d       = &px[ ( static_cast< size_t >( y ) * w + x ) * 4 ];
            for( int c = 0; c < 3; ++c )
                d[ c ] = static_cast< uint8_t >( ( s[ c ] * s[ 3 ] + 127 ) / 255 );
            d[ 3 ] = s[ 3 ];
        }
    return px;
}

int CountLiving( const FXBase& fx )
{
    const std::vector< float > s1 =
        headless::ReadTextureRGBA32F( FXBaseProbe::DebrisState( fx, 1 ).ColourTexture(), 96, 1 );
    int living = 0;
    for( size_t i = 0; i < 96; ++i )
        living += s1[ 4 * i ] > 0.0f ? 1 : 0;
    return living;
}

// Tiles whose list names no piece.
int EmptyTiles( const FXBase& fx )
{
    const DebrisTiles& tiles = FXBaseProbe::DebrisTileLists( fx );
    std::vector< uint32_t > lists( static_cast< size_t >( tiles.Columns() * tiles.Rows() ) * 4 );
    GLint previous = 0;
    glGetIntegerv( GL_READ_FRAMEBUFFER_BINDING, &previous );
    glBindFramebuffer( GL_READ_FRAMEBUFFER, tiles.FramebufferId() );
    glReadPixels( 0, 0, tiles.Columns(), tiles.Rows(), GL_RGBA_INTEGER, GL_UNSIGNED_INT, lists.data() );
    glBindFramebuffer( GL_READ_FRAMEBUFFER, static_cast< GLuint >( previous ) );
    int empty = 0;
    for( size_t t = 0; t < lists.size(); t += 4 )
        empty += ( lists[ t ] | lists[ t + 1 ] | lists[ t + 2 ] ) == 0 ? 1 : 0;
    return empty;
}

TEST( DebrisTileLists, EveryMaterialOverTheDemoFigureGivesThePictureOfVisitingEveryPiece )
{
    ASSERT_TRUE( kHostClock );
    struct Size
    {
        int w, h;
    };
    const Size sizes[] = { { 640, 360 }, { 333, 187 } };
    for( const Size& size : sizes )
    {
        SCOPED_TRACE( std::to_string( size.w ) + " x " + std::to_string( size.h ) );
        std::string error;
        auto gl = headless::GLContext::Create( &error );
        ASSERT_TRUE( gl ) << error;
        auto host = std::make_unique< headless::HostDriver >( &plugMain, *gl );
        ASSERT_TRUE( host->CreateInstance( size.w, size.h ) );
        FXBase& fx              = *dynamic_cast< FXBase* >( host::FindInstance( host->Instance() ) );
        const uint32_t material = ParamIndex( "Material" );
        EXPECT_EQ( host->SetParam( ParamIndex( "Debris" ), 1.0f ), headless::kSuccess );

        headless::InputTexture input( size.w, size.h, FigureAt( size.w, size.h, 0.0 ) );
        headless::HostFramebuffer out( size.w, size.h );
        headless::HostFramebuffer everyPiece( size.w, size.h );
        int frame = 0;
        auto run  = [ & ]( int frames )
        {
            for( int f = 0; f < frames; ++f, ++frame )
            {
                const double t = frame / 30.0;
                input.Upload( FigureAt( size.w, size.h, t ) );
                host->SetHostTime( t );
                ASSERT_EQ( host->ProcessFrame( &input, out ), headless::kSuccess );
            }
        };

        // The figure walks for a while before the pieces of the first
        // material are compared; each material then adds its own pieces to
        // those still flying.
        EXPECT_EQ( host->SetParam( material, 2.0f ), headless::kSuccess );
        run( 6 );
        for( int option = 2; option < 2 + kDebrisMaterialCount; ++option )
        {
            SCOPED_TRACE( kDebrisMaterials[ static_cast< size_t >( option - 2 ) ].label );
            EXPECT_EQ( host->SetParam( material, static_cast< float >( option ) ), headless::kSuccess );
            run( 2 );
            EXPECT_GT( CountLiving( fx ), 4 );
            EXPECT_TRUE( FXBaseProbe::DebrisShapeCompositeReady(
                fx, kDebrisMaterials[ static_cast< size_t >( option - 2 ) ].mShape ) );
            // The lists leave pieces out somewhere, or nothing was saved.
            EXPECT_GT( EmptyTiles( fx ), 0 );

            {
                headless::HostStateGuard guard( *gl );
                GLint viewport[ 4 ], draw = 0, read = 0;
                glGetIntegerv( GL_VIEWPORT, viewport );
                glGetIntegerv( GL_DRAW_FRAMEBUFFER_BINDING, &draw );
                glGetIntegerv( GL_READ_FRAMEBUFFER_BINDING, &read );
                glBindFramebuffer( GL_FRAMEBUFFER, everyPiece.Id() );
                FXBaseProbe::RedrawDebrisComposite( fx, size.w, size.h, true );
                glBindFramebuffer( GL_DRAW_FRAMEBUFFER, static_cast< GLuint >( draw ) );
                glBindFramebuffer( GL_READ_FRAMEBUFFER, static_cast< GLuint >( read ) );
                glViewport( viewport[ 0 ], viewport[ 1 ], viewport[ 2 ], viewport[ 3 ] );
                EXPECT_EQ( guard.Check( "redraw" ), "" );
            }

            const std::vector< uint8_t > listed = out.Read();
            const std::vector< uint8_t > every  = everyPiece.Read();
            ASSERT_EQ( listed.size(), every.size() );
            int differing = 0, largest = 0;
            for( size_t i = 0; i < listed.size(); ++i )
                if( listed[ i ] != every[ i ] )
                {
                    ++differing;
                    largest = std::max( largest, std::abs( listed[ i ] - every[ i ] ) );
                }
            EXPECT_EQ( differing, 0 ) << "largest difference " << largest;
        }
        EXPECT_EQ( host->TakeFailures(), "" );
        host->DestroyInstance();
        host.reset();
    }
}

using ParamValues = std::vector< std::pair< const char*, float > >;

// Settings the tests below run with.
struct Settings
{
    const char* what;
    ParamValues params;
};
const Settings kDebris{ "debris", { { "Debris", 1.0f }, { "Material", 2.0f } } };
const Settings kHalfScale{ "render scale 50 %", { { "Render_Scale", 3.0f } } };

// The host's own picture under the plugin's frame, unless a test says
// otherwise (premultiplied, opaque).
constexpr std::array< float, 4 > kMarker{ 0.25f, 0.5f, 0.0f, 1.0f };

// How a host runs an instance for the tests below: the walking figure from
// `start` seconds on, drawn where the host's viewport lies in its
// framebuffer (cleared to its own picture before each frame), blending or
// not.
struct HostRun
{
    int w = 160, h = 96;
    int framebufferW = 160, framebufferH = 96, x = 0, y = 0;
    ParamValues params = kDebris.params;
    double start       = 0.0;
    int frames         = 12;
    bool blend         = false;
};

// An instance in the given context, run as the host run says.
class HostInstance
{
public:
    HostInstance( headless::GLContext& gl, const HostRun& run )
        : run( run ),
          host( std::make_unique< headless::HostDriver >( &plugMain, gl ) ),
          input( static_cast< uint32_t >( run.w ), static_cast< uint32_t >( run.h ),
                 FigureAt( run.w, run.h, run.start ) ),
          out( static_cast< uint32_t >( run.framebufferW ), static_cast< uint32_t >( run.framebufferH ) )
    {
        EXPECT_TRUE( host->CreateInstance( static_cast< uint32_t >( run.w ), static_cast< uint32_t >( run.h ) ) );
        for( const auto& [ name, value ] : run.params )
            EXPECT_EQ( host->SetParam( ParamIndex( name ), value ), headless::kSuccess ) << name;
    }
    ~HostInstance()
    {
        EXPECT_EQ( host->TakeFailures(), "" );
        host->DestroyInstance();
    }

    // The run's frames, each over the host's picture; the last one as the
    // host's framebuffer holds it.
    std::vector< uint8_t > Run( const std::array< float, 4 >& hostPicture = kMarker )
    {
        for( int frame = 0; frame < run.frames; ++frame )
        {
            const double t = run.start + frame / 30.0;
            input.Upload( FigureAt( run.w, run.h, t ) );
            host->SetHostTime( t );
            out.Clear( hostPicture[ 0 ], hostPicture[ 1 ], hostPicture[ 2 ], hostPicture[ 3 ] );
            glBindFramebuffer( GL_FRAMEBUFFER, out.Id() );
            glViewport( run.x, run.y, run.w, run.h );
            if( run.blend )
            {
                glEnable( GL_BLEND );
                glBlendFunc( GL_ONE, GL_ONE_MINUS_SRC_ALPHA );
            }
            const headless::TextureRecordHost* inputs[ 1 ] = { &input.record };
            EXPECT_EQ( host->ProcessFrameData( { 1u, inputs, out.Id() } ), headless::kSuccess );
            glDisable( GL_BLEND );
        }
        return out.Read();
    }

    // Pieces alive after the last frame.
    int Living() { return CountLiving( *dynamic_cast< FXBase* >( host::FindInstance( host->Instance() ) ) ); }

private:
    HostRun run;
    std::unique_ptr< headless::HostDriver > host;
    headless::InputTexture input;
    headless::HostFramebuffer out;
};

// The same in a context of its own; `living` gets the pieces alive at the
// end.
std::vector< uint8_t > RunAlone( const HostRun& run, const std::array< float, 4 >& hostPicture = kMarker,
                                 int* living = nullptr )
{
    std::string error;
    auto gl = headless::GLContext::Create( &error );
    EXPECT_TRUE( gl ) << error;
    if( !gl )
        return {};
    HostInstance instance( *gl, run );
    std::vector< uint8_t > pixels = instance.Run( hostPicture );
    if( living != nullptr )
        *living = instance.Living();
    return pixels;
}

int DifferingBytes( const std::vector< uint8_t >& a, const std::vector< uint8_t >& b )
{
    if( a.size() != b.size() )
        return -1;
    int differing = 0;
    for( size_t i = 0; i < a.size(); ++i )
        differing += a[ i ] == b[ i ] ? 0 : 1;
    return differing;
}

TEST( DebrisComposite, LandsInTheHostsViewportWhereverItLies )
{
    ASSERT_TRUE( kHostClock );
    HostRun run;
    const std::vector< uint8_t > alone  = RunAlone( run );
    run.framebufferW                    = 203;
    run.framebufferH                    = 131;
    run.x                               = 29;
    run.y                               = 17;
    const std::vector< uint8_t > placed = RunAlone( run );
    ASSERT_EQ( alone.size(), static_cast< size_t >( run.w * run.h * 4 ) );
    ASSERT_EQ( placed.size(), static_cast< size_t >( run.framebufferW * run.framebufferH * 4 ) );
    std::array< uint8_t, 4 > marker{};
    for( size_t c = 0; c < 4; ++c )
        marker[ c ] = static_cast< uint8_t >( std::lround( kMarker[ c ] * 255.0f ) );
    int inside = 0, outside = 0;
    for( int py = 0; py < run.framebufferH; ++py )
        for( int px = 0; px < run.framebufferW; ++px )
        {
            const uint8_t* got = &placed[ ( static_cast< size_t >( py ) * run.framebufferW + px ) * 4 ];
            const bool within  = px >= run.x && px < run.x + run.w && py >= run.y && py < run.y + run.h;
            const uint8_t* want =
                within ? &alone[ ( static_cast< size_t >( py - run.y ) * run.w + ( px - run.x ) ) * 4 ] : marker.data();
            const bool same = std::memcmp( got, want, 4 ) == 0;
            inside += within && !same ? 1 : 0;
            outside += !within && !same ? 1 : 0;
        }
    EXPECT_EQ( inside, 0 ) << "pixels of the viewport unlike the frame drawn at the origin";
    EXPECT_EQ( outside, 0 ) << "pixels outside the viewport changed";
}

// The debris and scaled offscreens are shared by the instances of a context.
// What another instance left in them must never show in a frame, whether the
// host blends the plugin's output or not.
TEST( SharedOffscreens, AnotherInstancesFrameNeverShowsThrough )
{
    ASSERT_TRUE( kHostClock );
    for( const Settings& c : { kDebris, kHalfScale } )
        for( const bool blend : { false, true } )
        {
            SCOPED_TRACE( std::string( c.what ) + ( blend ? ", host blending" : "" ) );
            HostRun second;
            second.params = c.params;
            second.blend  = blend;
            second.frames = 3;
            // The first instance's figure is elsewhere in its walk.
            HostRun first = second;
            first.start   = 1.7;

            // Alone first: the shared context stays current until its
            // instances are gone.
            const std::vector< uint8_t > alone = RunAlone( second );
            std::string error;
            auto gl = headless::GLContext::Create( &error );
            ASSERT_TRUE( gl ) << error;
            HostInstance firstInstance( *gl, first );
            HostInstance secondInstance( *gl, second );
            const std::vector< uint8_t > firstFrame = firstInstance.Run();
            const std::vector< uint8_t > shared     = secondInstance.Run();
            EXPECT_GT( DifferingBytes( firstFrame, alone ), 1000 )
                << "the two instances' frames must differ to show anything";
            EXPECT_EQ( DifferingBytes( shared, alone ), 0 );
        }
}

// A host that blends the plugin's output over its own picture (premultiplied
// "over") must see the frame it would get without blending, blended once:
// the offscreen passes must not blend, and the debris composite's bare image
// and blocks must not both land on a pixel (the blocks that show pieces would
// stand out as squares).
TEST( HostBlending, TheFrameIsBlendedOverTheHostsPictureOnce )
{
    ASSERT_TRUE( kHostClock );
    for( const Settings& c : { Settings{ "defaults", {} }, kDebris, kHalfScale } )
    {
        SCOPED_TRACE( c.what );
        HostRun run;
        run.w = run.framebufferW = 256;
        run.h = run.framebufferH = 144;
        run.frames               = 14;
        run.params               = c.params;
        // Thin smoke, so that much of the frame is translucent.
        run.params.push_back( { "Density", 0.15f } );
        run.params.push_back( { "Mix", 0.6f } );
        // The frame alone: a host that does not blend, over transparent black.
        const std::vector< uint8_t > alone = RunAlone( run, { 0.0f, 0.0f, 0.0f, 0.0f } );
        run.blend                          = true;
        const bool debris                  = std::string( c.what ) == kDebris.what;
        int living                         = 0;
        const std::vector< uint8_t > got   = RunAlone( run, kMarker, debris ? &living : nullptr );
        if( debris )
        {
            EXPECT_GT( living, 4 );
        }
        ASSERT_EQ( got.size(), alone.size() );
        int off = 0, translucent = 0;
        for( size_t i = 0; i < got.size(); i += 4 )
        {
            const float a = alone[ i + 3 ] / 255.0f;
            translucent += alone[ i + 3 ] > 20 && alone[ i + 3 ] < 235 ? 1 : 0;
            for( size_t k = 0; k < 4; ++k )
                off +=
                    std::abs( got[ i + k ] - ( alone[ i + k ] + kMarker[ k ] * 255.0f * ( 1.0f - a ) ) ) > 2.0f ? 1 : 0;
        }
        EXPECT_GT( translucent, 1000 ) << "the frame must be translucent somewhere for blending to show";
        EXPECT_EQ( off, 0 ) << "channel values not blended exactly once over the host's picture";
    }
}

// How a material's frame differs from the frame without debris: the share
// of pixels that changed visibly, and over those the mean change of red
// minus blue (warmth) and of brightness.
struct MaterialLook
{
    double coverage = 0.0;
    double warmth   = 0.0;
    double lift     = 0.0;
};

MaterialLook LookAgainst( const std::vector< uint8_t >& frame, const std::vector< uint8_t >& none )
{
    MaterialLook look;
    int changed = 0;
    for( size_t i = 0; i + 3 < frame.size() && i + 3 < none.size(); i += 4 )
    {
        const int dr = frame[ i ] - none[ i ], dg = frame[ i + 1 ] - none[ i + 1 ], db = frame[ i + 2 ] - none[ i + 2 ];
        if( std::max( { std::abs( dr ), std::abs( dg ), std::abs( db ) } ) <= 24 )
            continue;
        ++changed;
        look.warmth += ( dr - db ) / 255.0;
        look.lift += ( 0.2126 * dr + 0.7152 * dg + 0.0722 * db ) / 255.0;
    }
    if( changed > 0 )
    {
        look.warmth /= changed;
        look.lift /= changed;
    }
    look.coverage =
        static_cast< double >( changed ) / static_cast< double >( std::max< size_t >( frame.size() / 4, 1 ) );
    return look;
}

// The last frame of one second of the figure walking, from a second in,
// with as much debris as there can be of the "Material" option `material`.
std::vector< uint8_t > MaterialFrame( float material, float density = 0.7f )
{
    HostRun run;
    run.w = run.framebufferW = 320;
    run.h = run.framebufferH = 180;
    run.start                = 1.0;
    run.frames               = 30;
    run.params               = { { "Debris", 1.0f }, { "Material", material }, { "Density", density } };
    return RunAlone( run, { 0.0f, 0.0f, 0.0f, 0.0f } );
}

TEST( DebrisMaterials, EachLooksLikeItsNameOverTheWalkingFigure )
{
    ASSERT_TRUE( kHostClock );
    // Each material's frame against the same frame without debris.
    const std::vector< uint8_t > none = MaterialFrame( 0.0f );

    struct Case
    {
        const char* material;
        float option;      // "Material" option index
        double coverage;   // at least this share of the frame changes visibly; where it does,
        double warmthMin;  // red rises above blue by at least
        double warmthMax;  // and at most this much,
        double lift;       // and brightness by at least this much
    };
    const Case cases[] = {
        // Fire: warm, glowing, over a good part of the frame.
        { "Gas Fire", 7.0f, 0.12, 0.15, 1.0, 0.1 },
        // Light: bright, without fire's colour; sparks: bright and warm;
        // both, and dust, seen at this small size.
        { "Light", 8.0f, 0.008, -1.0, 0.1, 0.12 },
        { "Sparks", 9.0f, 0.02, 0.05, 1.0, 0.12 },
        { "Sand Dust", 10.0f, 0.007, -1.0, 1.0, -1.0 },
        { "Solid", 3.0f, 0.015, -1.0, 1.0, -1.0 },
    };
    std::vector< uint8_t > gasFire;
    for( const Case& c : cases )
    {
        SCOPED_TRACE( c.material );
        const std::vector< uint8_t > frame = MaterialFrame( c.option );
        const MaterialLook look            = LookAgainst( frame, none );
        const std::string seen             = "coverage " + std::to_string( look.coverage ) + ", warmth " +
                                 std::to_string( look.warmth ) + ", lift " + std::to_string( look.lift );
        EXPECT_GE( look.coverage, c.coverage ) << seen;
        EXPECT_GE( look.warmth, c.warmthMin ) << seen;
        EXPECT_LE( look.warmth, c.warmthMax ) << seen;
        EXPECT_GE( look.lift, c.lift ) << seen;
        if( std::string( c.material ) == "Gas Fire" )
            gasFire = frame;
    }
    // "Auto" is this effect's "Gas Fire".
    EXPECT_EQ( DifferingBytes( MaterialFrame( 1.0f ), gasFire ), 0 );
}

// Light shines through the smoke: pieces behind the figure's plane are hidden
// by the figure, not by the smoke around it, so in the thickest smoke nearly
// as much light shows as with no smoke at all.
TEST( DebrisMaterials, LightShinesThroughThickSmoke )
{
    ASSERT_TRUE( kHostClock );
    const float light  = 8.0f;
    const double open  = LookAgainst( MaterialFrame( light, 0.0f ), MaterialFrame( 0.0f, 0.0f ) ).coverage;
    const double thick = LookAgainst( MaterialFrame( light, 1.0f ), MaterialFrame( 0.0f, 1.0f ) ).coverage;
    EXPECT_GT( open, 0.01 ) << "the pieces must show without smoke for the comparison to mean anything";
    EXPECT_GE( thick, 0.7 * open ) << "coverage " << thick << " in thick smoke, " << open << " without smoke";
}

}  // namespace
}  // namespace ffglqs
