// The diagnostics of the built plugin as a host sees them: with
// "FX_PASS_TIMES" set when the library is loaded, a pass-time line on
// standard error every 30 frames; with "FX_PERF" set, a "perf.log" line in
// the settings folder after five seconds of frames.

#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "TempEnvironment.h"
#include "tests/pipeline/PassLine.h"
#include "tools/headless/HeadlessHost.h"

namespace
{

namespace fs = std::filesystem;
using perftest::PassLine;
using perftest::TempEnvironment;

class PluginDiagnostics : public ::testing::Test
{
protected:
    // The switches must be in place before the library is loaded and before
    // its settings-folder list is first built, so the suite loads it once.
    static void SetUpTestSuite()
    {
        env = new TempEnvironment();
        env->Set( "HOME", env->Root().string() );
        fs::create_directories( env->Root() / "Documents" / "QivFX" );
        env->Set( "FX_PERF", "1" );
        setenv( "FX_PASS_TIMES", "1", 1 );
        gl = headless::GLContext::Create().release();
        if( gl )
            library = headless::PluginLibrary::Open( QIV_PLUGIN_PATH ).release();
        unsetenv( "FX_PASS_TIMES" );
    }

    static void TearDownTestSuite()
    {
        delete library;
        delete gl;
        delete env;
    }

    void SetUp() override
    {
        ASSERT_NE( gl, nullptr );
        ASSERT_NE( library, nullptr ) << QIV_PLUGIN_PATH;
        host = std::make_unique< headless::HostDriver >( library->PlugMain(), *gl );
        ASSERT_TRUE( host->CreateInstance( 32, 18 ) );
        input  = std::make_unique< headless::InputTexture >( 32, 18, std::vector< uint8_t >( 32 * 18 * 4, 128 ) );
        output = std::make_unique< headless::HostFramebuffer >( 32, 18 );
    }

    void TearDown() override
    {
        if( host )
        {
            host->DestroyInstance();
            EXPECT_EQ( host->TakeFailures(), "" );
        }
        host.reset();
        input.reset();
        output.reset();
    }

    void Frame()
    {
        host->SetHostTime( hostTime += 1.0 / 60.0 );
        ASSERT_EQ( host->ProcessFrame( input.get(), *output ), headless::kSuccess );
    }

    static inline TempEnvironment* env             = nullptr;
    static inline headless::GLContext* gl          = nullptr;
    static inline headless::PluginLibrary* library = nullptr;
    std::unique_ptr< headless::HostDriver > host;
    std::unique_ptr< headless::InputTexture > input;
    std::unique_ptr< headless::HostFramebuffer > output;
    double hostTime = 0.0;
};

// One run covers both switches: a frame of the plugin is slow on a software
// rasteriser, and the pass-time lines count frames across the whole process.
TEST_F( PluginDiagnostics, PassTimeLinesAndPerfLog )
{
    const fs::path log = env->Root() / "Documents" / "QivFX" / "perf.log";
    int frames         = 0;
    testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    while( ( frames < 30 || !fs::exists( log ) ) &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds( 300 ) )
    {
        Frame();
        ++frames;
    }
    const std::string captured = testing::internal::GetCapturedStderr();

    const std::string number   = "\\d+\\.\\d{3}";
    const std::string passLine = PassLine( number );
    std::string expected;
    for( int line = 0; line < frames / 30; ++line )
        expected += passLine;
    EXPECT_GE( frames, 30 );
    EXPECT_TRUE( std::regex_match( captured, std::regex( expected ) ) ) << frames << " frames:\n" << captured;

    const std::vector< std::string > lines = TempEnvironment::Lines( log );
    ASSERT_FALSE( lines.empty() );
    for( const std::string& line : lines )
        EXPECT_TRUE( std::regex_match( line, std::regex( "\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}  Qiv CurrentStone  "
                                                         "   32x18    scale 100%  +\\d+\\.\\d fps  "
                                                         "gpu +-?\\d+\\.\\d\\d ms \\(max +\\d+\\.\\d\\d\\)  "
                                                         "cpu +\\d+\\.\\d\\d ms \\(max +\\d+\\.\\d\\d\\)" ) ) )
            << line;
}

}  // namespace
