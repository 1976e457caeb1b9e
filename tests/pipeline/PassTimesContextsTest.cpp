// The built plugin with "FX_PASS_TIMES" set, driven from two GL contexts:
// alternating on one thread, and one thread each at once. Every instance
// times its own passes with query objects of its own context, so no frame
// leaves a GL error and a destroyed instance leaves no query object behind.

#include <gtest/gtest.h>

#include <GL/glew.h>
#include <EGL/egl.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tools/headless/HeadlessHost.h"

namespace
{

constexpr uint32_t kW = 48;
constexpr uint32_t kH = 27;

class PassTimesContexts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Read as the library loads.
        setenv( "FX_PASS_TIMES", "1", 1 );
        std::string error;
        library = headless::PluginLibrary::Open( QIV_PLUGIN_PATH, &error );
        unsetenv( "FX_PASS_TIMES" );
        ASSERT_NE( library, nullptr ) << error;
        for( auto& context : contexts )
        {
            context = headless::GLContext::Create( &error );
            ASSERT_NE( context, nullptr ) << error;
        }
    }

    // Query names the current context holds among the first few hundred
    // (a name counts once a query has been begun with it).
    static int LiveQueries()
    {
        int live = 0;
        for( GLuint name = 1; name < 400; ++name )
            live += glIsQuery( name ) ? 1 : 0;
        return live;
    }

    std::unique_ptr< headless::PluginLibrary > library;
    std::unique_ptr< headless::GLContext > contexts[ 2 ];
};

struct Output
{
    std::unique_ptr< headless::HostDriver > host;
    std::unique_ptr< headless::InputTexture > input;
    std::unique_ptr< headless::HostFramebuffer > target;
};

void MakeOutput( Output& out, headless::PlugMainFn plugMain, headless::GLContext& gl )
{
    out.host = std::make_unique< headless::HostDriver >( plugMain, gl );
    ASSERT_TRUE( out.host->CreateInstance( kW, kH ) );
    out.input  = std::make_unique< headless::InputTexture >( kW, kH, std::vector< uint8_t >( kW * kH * 4, 160 ) );
    out.target = std::make_unique< headless::HostFramebuffer >( kW, kH );
}

void Frame( Output& out, int frame )
{
    out.host->SetHostTime( frame / 30.0 );
    EXPECT_EQ( out.host->ProcessFrame( out.input.get(), *out.target ), headless::kSuccess ) << "frame " << frame;
}

void Close( Output& out )
{
    EXPECT_TRUE( out.host->DestroyInstance() );
    EXPECT_EQ( out.host->TakeFailures(), "" );
    out.input.reset();
    out.target.reset();
}

TEST_F( PassTimesContexts, OneThreadAlternatingContextsLeavesNoQueries )
{
    Output outputs[ 2 ];
    for( int k = 0; k < 2; ++k )
    {
        ASSERT_TRUE( contexts[ k ]->MakeCurrent() );
        MakeOutput( outputs[ k ], library->PlugMain(), *contexts[ k ] );
    }
    for( int frame = 0; frame < 12; ++frame )
        for( int k = 0; k < 2; ++k )
        {
            ASSERT_TRUE( contexts[ k ]->MakeCurrent() );
            Frame( outputs[ k ], frame );
        }
    for( int k = 0; k < 2; ++k )
    {
        ASSERT_TRUE( contexts[ k ]->MakeCurrent() );
        Close( outputs[ k ] );
        EXPECT_EQ( LiveQueries(), 0 ) << "context " << k;
    }
}

TEST_F( PassTimesContexts, TwoThreadsRenderWithoutGLErrors )
{
    eglMakeCurrent( eglGetCurrentDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT );
    // The first instance of the process loads GL; made before the threads.
    ASSERT_TRUE( contexts[ 0 ]->MakeCurrent() );
    Output first;
    MakeOutput( first, library->PlugMain(), *contexts[ 0 ] );
    eglMakeCurrent( eglGetCurrentDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT );

    int live[ 2 ] = { -1, -1 };
    std::vector< std::thread > threads;
    for( int k = 0; k < 2; ++k )
        threads.emplace_back(
            [ &, k ]
            {
                contexts[ k ]->MakeCurrent();
                Output second;
                Output& out = k == 0 ? first : second;
                if( k == 1 )
                    MakeOutput( second, library->PlugMain(), *contexts[ k ] );
                for( int frame = 0; frame < 40; ++frame )
                    Frame( out, frame );
                Close( out );
                live[ k ] = LiveQueries();
                eglMakeCurrent( eglGetCurrentDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT );
            } );
    for( auto& thread : threads )
        thread.join();
    EXPECT_EQ( live[ 0 ], 0 );
    EXPECT_EQ( live[ 1 ], 0 );
}

}  // namespace
