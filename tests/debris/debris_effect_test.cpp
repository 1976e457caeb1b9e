// The debris composite of the effect itself over the walking demo figure:
// drawn from the tile lists, by the composite made for the material's shape,
// it must give exactly the picture of the composite for every shape visiting
// every piece, for every material, at a size of whole tiles and at an odd one.

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "framework/FXBase.h"
#include "host/PlugMain.h"
#include "pipeline/debris_materials.h"
#include "tests/pipeline/FXBaseProbe.h"
#include "tools/headless/HeadlessHost.h"
#include "tools/render/demo_figure.h"

namespace ffglqs
{
namespace
{

// Deterministic frames: the clock follows the host time. Read once per
// process at the first frame, so it is set before any test runs.
const bool kHostClock = [] {
    setenv( "FX_ZAZU_CLOCK", "1", 1 );
    return true;
}();

// Searches the plugin's own parameter list through plugMain: call 4 gives the count and call 5 the
// name at an index, with a null name skipped. A name not found fails the test but returns 0, so
// later calls would act on the first parameter.
uint32_t ParamIndex( const char* name )
{
    const uint64_t count = plugMain( 4, 0, 0 );
    for( uint32_t i = 0; i < count; ++i )
    {
        const uint64_t text = plugMain( 5, i, 0 );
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
            // The figure is stored top row first, so output row 0 takes source row h - 1.
            const uint8_t* s = figure.Pixel( x, h - 1 - y );
            uint8_t* d       = &px[ ( static_cast< size_t >( y ) * w + x ) * 4 ];
            // Adding 127 rounds to the nearest value: colour 201 at alpha 128 gives (25728 + 127)
            // / 255 = 101, where plain division would give 100. The product is computed as int, so
            // it cannot overflow.
            for( int c = 0; c < 3; ++c )
                d[ c ] = static_cast< uint8_t >( ( s[ c ] * s[ 3 ] + 127 ) / 255 );
            d[ 3 ] = s[ 3 ];
        }
    return px;
}

int CountLiving( const FXBase& fx )
{
    // State texture 1 carries the life in its first channel, one texel for each of the 96 pieces,
    // hence the step of four floats below.
    const std::vector< float > s1 = headless::ReadTextureRGBA32F( FXBaseProbe::DebrisState( fx, 1 ).ColourTexture(), 96, 1 );
    int living = 0;
    for( size_t i = 0; i < 96; ++i )
        living += s1[ 4 * i ] > 0.0f ? 1 : 0;
    return living;
}

// Tiles whose list names no piece.
int EmptyTiles( const FXBase& fx )
{
    const DebrisTiles& tiles = FXBaseProbe::DebrisTileLists( fx );
    // Four words per tile, as the lists are RGBA integer texels.
    std::vector< uint32_t > lists( static_cast< size_t >( tiles.Columns() * tiles.Rows() ) * 4 );
    GLint previous = 0;
    // The read binding is put back afterwards, so that counting leaves the state the next frame
    // starts from as it was.
    glGetIntegerv( GL_READ_FRAMEBUFFER_BINDING, &previous );
    glBindFramebuffer( GL_READ_FRAMEBUFFER, tiles.FramebufferId() );
    glReadPixels( 0, 0, tiles.Columns(), tiles.Rows(), GL_RGBA_INTEGER, GL_UNSIGNED_INT, lists.data() );
    glBindFramebuffer( GL_READ_FRAMEBUFFER, static_cast< GLuint >( previous ) );
    int empty = 0;
    // The 96 pieces fill three words of 32 bits, so the fourth word is not looked at.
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
        // Each size gets its own context and instance, so no pieces or textures carry over from
        // the previous size.
        auto gl = headless::GLContext::Create( &error );
        ASSERT_TRUE( gl ) << error;
        auto host = std::make_unique< headless::HostDriver >( &plugMain, *gl );
        ASSERT_TRUE( host->CreateInstance( size.w, size.h ) );
        // The instance handle is a CFFGLPlugin pointer, so it is cast to that type first and only
        // then down to FXBase. The reference is good until DestroyInstance.
        FXBase& fx = *dynamic_cast< FXBase* >( reinterpret_cast< CFFGLPlugin* >( host->Instance() ) );
        const uint32_t material = ParamIndex( "Material" );
        EXPECT_EQ( host->SetParam( ParamIndex( "Debris" ), 1.0f ), headless::kSuccess );

        headless::InputTexture input( size.w, size.h, FigureAt( size.w, size.h, 0.0 ) );
        headless::HostFramebuffer out( size.w, size.h );
        headless::HostFramebuffer everyPiece( size.w, size.h );
        int frame = 0;
        // frame is shared by all calls, so time runs on: the first call draws frames 0 to 5 and
        // the next one frames 6 and 7. A failed ASSERT in here leaves only the lambda, not the
        // test.
        auto run  = [ & ]( int frames ) {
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
        // Materials start at option 2 of the parameter, so option 2 is entry 0 of
        // kDebrisMaterials.
        for( int option = 2; option < 2 + kDebrisMaterialCount; ++option )
        {
            SCOPED_TRACE( kDebrisMaterials[ static_cast< size_t >( option - 2 ) ].label );
            EXPECT_EQ( host->SetParam( material, static_cast< float >( option ) ), headless::kSuccess );
            run( 2 );
            // Without living pieces both pictures would be the bare image and would agree whatever
            // the lists say.
            EXPECT_GT( CountLiving( fx ), 4 );
            // The comparison is about the composite made for this shape, so it must be ready by
            // now.
            EXPECT_TRUE( FXBaseProbe::DebrisShapeCompositeReady( fx, kDebrisMaterials[ static_cast< size_t >( option - 2 ) ].mShape ) );
            // The lists leave pieces out somewhere, or nothing was saved.
            EXPECT_GT( EmptyTiles( fx ), 0 );

            {
                // Compares the GL state before and after the redraw, so the bindings and the
                // viewport changed below have to be restored before Check.
                headless::HostStateGuard guard( *gl );
                GLint viewport[ 4 ], draw = 0, read = 0;
                glGetIntegerv( GL_VIEWPORT, viewport );
                glGetIntegerv( GL_DRAW_FRAMEBUFFER_BINDING, &draw );
                glGetIntegerv( GL_READ_FRAMEBUFFER_BINDING, &read );
                // Binding GL_FRAMEBUFFER replaces the draw and the read binding together, which is
                // why both were saved and are restored one by one.
                glBindFramebuffer( GL_FRAMEBUFFER, everyPiece.Id() );
                // No frame is processed between the last run and this redraw, so both pictures
                // show the same pieces at the same moment.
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
            // Counts bytes, not pixels: a pixel that is off in three channels adds 3. The largest
            // difference tells a rounding error from a missing piece.
            for( size_t i = 0; i < listed.size(); ++i )
                if( listed[ i ] != every[ i ] )
                {
                    ++differing;
                    largest = std::max( largest, std::abs( listed[ i ] - every[ i ] ) );
                }
            EXPECT_EQ( differing, 0 ) << "largest difference " << largest;
        }
        EXPECT_EQ( host->TakeFailures(), "" );
        // The instance and its driver go first. The input and the framebuffers follow at the end
        // of the scope, while gl, declared before them, still exists.
        host->DestroyInstance();
        host.reset();
    }
}

// Debris frames of the walking figure, drawn where the host's viewport lies
// in its framebuffer (the rest cleared to a marker colour beforehand).
std::vector< uint8_t > DebrisFramesAt( int w, int h, int framebufferW, int framebufferH, int x, int y, int frames )
{
    std::string error;
    auto gl = headless::GLContext::Create( &error );
    // ASSERT cannot be used in a function that returns a value, so the failure is recorded and an
    // empty result returned, which the caller's size check then stops on.
    EXPECT_TRUE( gl ) << error;
    if( !gl )
        return {};
    auto host = std::make_unique< headless::HostDriver >( &plugMain, *gl );
    EXPECT_TRUE( host->CreateInstance( static_cast< uint32_t >( w ), static_cast< uint32_t >( h ) ) );
    EXPECT_EQ( host->SetParam( ParamIndex( "Debris" ), 1.0f ), headless::kSuccess );
    EXPECT_EQ( host->SetParam( ParamIndex( "Material" ), 2.0f ), headless::kSuccess );
    headless::InputTexture input( static_cast< uint32_t >( w ), static_cast< uint32_t >( h ), FigureAt( w, h, 0.0 ) );
    headless::HostFramebuffer out( static_cast< uint32_t >( framebufferW ), static_cast< uint32_t >( framebufferH ) );
    for( int frame = 0; frame < frames; ++frame )
    {
        const double t = frame / 30.0;
        input.Upload( FigureAt( w, h, t ) );
        host->SetHostTime( t );
        // Every frame starts from the marker colour, so a stray pixel in the picture read at the
        // end comes from the last frame.
        out.Clear( 0.25f, 0.5f, 0.0f, 1.0f );
        // Bound and placed after the clear, so that the plugin finds this framebuffer and this
        // viewport current when it is called.
        glBindFramebuffer( GL_FRAMEBUFFER, out.Id() );
        glViewport( x, y, w, h );
        const headless::TextureRecordHost* inputs[ 1 ] = { &input.record };
        EXPECT_EQ( host->ProcessFrameData( { 1u, inputs, out.Id() } ), headless::kSuccess );
    }
    EXPECT_EQ( host->TakeFailures(), "" );
    // Only the last frame is returned; the earlier ones let the pieces build up.
    std::vector< uint8_t > pixels = out.Read();
    host->DestroyInstance();
    return pixels;
}

TEST( DebrisComposite, LandsInTheHostsViewportWhereverItLies )
{
    ASSERT_TRUE( kHostClock );
    // The viewport leaves a margin on each side: 29 + 160 = 189 of 203 columns and 17 + 96 = 113
    // of 131 rows. Drawing that spills over in either direction therefore hits marker pixels.
    const int w = 160, h = 96, frameW = 203, frameH = 131, x = 29, y = 17;
    // Both runs use the same figure, times and frame count in instances of their own, so only the
    // placement and the framebuffer size differ.
    const std::vector< uint8_t > alone  = DebrisFramesAt( w, h, w, h, 0, 0, 12 );
    const std::vector< uint8_t > placed = DebrisFramesAt( w, h, frameW, frameH, x, y, 12 );
    ASSERT_EQ( alone.size(), static_cast< size_t >( w * h * 4 ) );
    ASSERT_EQ( placed.size(), static_cast< size_t >( frameW * frameH * 4 ) );
    int inside = 0, outside = 0;
    for( int py = 0; py < frameH; ++py )
        for( int px = 0; px < frameW; ++px )
        {
            const uint8_t* got = &placed[ ( static_cast< size_t >( py ) * frameW + px ) * 4 ];
            const bool within  = px >= x && px < x + w && py >= y && py < y + h;
            // The clear colour in bytes: 0.25 * 255 = 63.75 becomes 64, and 0.5 * 255 = 127.5 is
            // expected as 128.
            const uint8_t marker[ 4 ] = { 64, 128, 0, 255 };
            // Shifts back by the viewport's corner: pixel (30, 18) is compared with pixel (1, 1)
            // of the frame drawn alone, at byte (160 + 1) * 4 = 644.
            const uint8_t* want = within ? &alone[ ( static_cast< size_t >( py - y ) * w + ( px - x ) ) * 4 ] : marker;
            const bool same     = std::memcmp( got, want, 4 ) == 0;
            // Counted apart, so a failure tells a picture that changed with its position from
            // drawing outside the viewport.
            inside += within && !same ? 1 : 0;
            outside += !within && !same ? 1 : 0;
        }
    EXPECT_EQ( inside, 0 ) << "pixels of the viewport unlike the frame drawn at the origin";
    EXPECT_EQ( outside, 0 ) << "pixels outside the viewport changed";
}

}  // namespace
}  // namespace ffglqs
