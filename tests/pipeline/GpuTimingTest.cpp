// The GL side of the timing: the performance log's timestamp queries and the
// per-pass time-elapsed sections, on a real (software) GL context.

#include "framework/PerfLog.h"
#include "pipeline/pass_timing.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "PassLine.h"
#include "platform/DocumentsFolder.h"
#include "tests/framework/TempEnvironment.h"
#include "tools/headless/HeadlessHost.h"

namespace
{

using ffglqs::PassTimer;
using ffglqs::TimestampQueries;
using perftest::PassLine;

struct GpuTiming : ::testing::Test
{
    std::unique_ptr< headless::GLContext > gl;
    std::unique_ptr< headless::HostFramebuffer > target;

    void SetUp() override
    {
        std::string error;
        gl = headless::GLContext::Create( &error );
        ASSERT_TRUE( gl ) << error;
        target = std::make_unique< headless::HostFramebuffer >( 64, 36 );
    }

    void TearDown() override
    {
        if( gl )
        {
            EXPECT_TRUE( gl->TakeErrors().empty() ) << "GL reported an error";
        }
        target.reset();
    }

    // Some GPU work to measure.
    void Work() { target->Clear( 0.2f, 0.4f, 0.6f, 1.0f ); }
};

// Reads everything written to a temporary stream.
std::string StreamText( std::FILE* stream )
{
    std::fflush( stream );
    std::rewind( stream );
    std::string text;
    char buffer[ 512 ];
    for( size_t n; ( n = std::fread( buffer, 1, sizeof( buffer ), stream ) ) > 0; )
        text.append( buffer, n );
    return text;
}

TEST_F( GpuTiming, TimestampPairIsReadableOnceTheGpuIsDone )
{
    TimestampQueries& queries = TimestampQueries::GL();
    uint32_t ids[ 2 ]         = {};
    queries.Create( ids, 2 );
    ASSERT_NE( ids[ 0 ], 0u );
    ASSERT_NE( ids[ 1 ], 0u );

    queries.WriteTimestamp( ids[ 0 ] );
    Work();
    queries.WriteTimestamp( ids[ 1 ] );
    glFinish();
    ASSERT_TRUE( queries.ResultAvailable( ids[ 1 ] ) );
    EXPECT_GT( queries.Result( ids[ 0 ] ), 0u );
    EXPECT_GE( queries.Result( ids[ 1 ] ), queries.Result( ids[ 0 ] ) );

    queries.Delete( ids, 2 );
    EXPECT_FALSE( glIsQuery( ids[ 0 ] ) );
    EXPECT_FALSE( glIsQuery( ids[ 1 ] ) );
}

// The log on real timestamps: off it takes no query name; on, a window of
// frames that each finish on the GPU yields a GPU average.
TEST_F( GpuTiming, PerfLogMeasuresWithGLTimestampsOnlyWhenOn )
{
    namespace fs = std::filesystem;
    perftest::TempEnvironment env;
    fs::current_path( env.Root() );
    ffglqs::SettingsFolders folders( platform::DocumentsFolder );
    ffglqs::PerfSwitch perfSwitch( folders );
    double now = 10.0;
    ffglqs::PerfLog log( { &perfSwitch, [ &now ] { return now; }, &TimestampQueries::GL(), "Qiv CurrentStone" } );
    auto runFor = [ & ]( double seconds )
    {
        for( const double end = now + seconds; now < end; now += 0.02 )
        {
            log.FrameBegin();
            Work();
            log.FrameEnd( 64, 36, 1.0f );
            glFinish();
        }
    };

    runFor( 6.0 );
    GLuint first = 0;
    glGenQueries( 1, &first );
    EXPECT_EQ( first, 1u ) << "the log took query names while off";
    glDeleteQueries( 1, &first );
    EXPECT_FALSE( fs::exists( env.Root() / "perf.log" ) );

    env.Set( "FX_PERF", "1" );
    runFor( 8.5 );  // the switch is seen within 3 s, a line follows 5 s later
    const std::vector< std::string > lines = perftest::TempEnvironment::Lines( env.Root() / "perf.log" );
    ASSERT_EQ( lines.size(), 1u );
    EXPECT_TRUE(
        std::regex_search( lines[ 0 ], std::regex( "    64x36    scale 100%   50\\.\\d fps  gpu +\\d+\\.\\d\\d ms" ) ) )
        << lines[ 0 ];
    log.ReleaseGL();
}

// One frame as the pipeline cuts it: every section begins, the blit and
// debris ones even with nothing to do.
void TimedFrame( PassTimer& timer, const std::function< void() >& work )
{
    for( int s = PassTimer::Stab; s < PassTimer::SectionCount; ++s )
    {
        PassTimer::Section section( timer, static_cast< PassTimer::SectionId >( s ) );
        if( s == PassTimer::Fields || s == PassTimer::Main )
            work();
    }
    timer.Finish();
}

TEST_F( GpuTiming, PassTimesLineEveryThirtyFrames )
{
    std::FILE* out = std::tmpfile();
    ASSERT_NE( out, nullptr );
    PassTimer timer( true, out );

    for( int frame = 0; frame < 29; ++frame )
        TimedFrame( timer, [ this ] { Work(); } );
    EXPECT_EQ( StreamText( out ), "" );

    TimedFrame( timer, [ this ] { Work(); } );
    const std::string number = "\\d+\\.\\d{3}";
    const std::string line   = PassLine( number );
    EXPECT_TRUE( std::regex_match( StreamText( out ), std::regex( line ) ) ) << StreamText( out );

    for( int frame = 0; frame < 30; ++frame )
        TimedFrame( timer, [ this ] { Work(); } );
    EXPECT_TRUE( std::regex_match( StreamText( out ), std::regex( line + line ) ) ) << StreamText( out );
    std::fclose( out );
}

TEST_F( GpuTiming, SectionStartedInsideAnotherEndsItFirst )
{
    std::FILE* out = std::tmpfile();
    ASSERT_NE( out, nullptr );
    PassTimer timer( true, out );
    for( int frame = 0; frame < PassTimer::kFramesPerLine; ++frame )
    {
        timer.Begin( PassTimer::Stab );
        Work();
        timer.Begin( PassTimer::Main );  // no End for Stab: only one time-elapsed query may run
        Work();
        timer.Finish();  // ends Main
    }
    EXPECT_TRUE( std::regex_match( StreamText( out ), std::regex( "passes ms: stab .* debris 0\\.000\n" ) ) )
        << StreamText( out );
    GLint running = -1;
    glGetQueryiv( GL_TIME_ELAPSED, GL_CURRENT_QUERY, &running );
    EXPECT_EQ( running, 0 );
    std::fclose( out );
}

// A timer belongs to the context of its first timed frame: frames in another
// context are not timed and use no query name there, and ReleaseGL deletes
// the queries when their context is current.
TEST_F( GpuTiming, PassTimesStayInTheirContext )
{
    std::FILE* out = std::tmpfile();
    ASSERT_NE( out, nullptr );
    PassTimer timer( true, out );
    for( int frame = 0; frame < PassTimer::kFramesPerLine; ++frame )
        TimedFrame( timer, [ this ] { Work(); } );
    GLint running = -1;
    glGetQueryiv( GL_TIME_ELAPSED, GL_CURRENT_QUERY, &running );
    EXPECT_EQ( running, 0 );

    std::string error;
    auto second = headless::GLContext::Create( &error );
    ASSERT_TRUE( second ) << error;
    {
        headless::HostFramebuffer secondTarget( 32, 18 );
        for( int frame = 0; frame < PassTimer::kFramesPerLine; ++frame )
            TimedFrame( timer, [ & ] { secondTarget.Clear( 1.0f, 0.0f, 0.0f, 1.0f ); } );
    }
    int secondNames = 0;
    for( GLuint name = 1; name < 64; ++name )
        secondNames += glIsQuery( name ) ? 1 : 0;
    EXPECT_EQ( secondNames, 0 ) << "the timer made queries in the second context";
    const std::vector< headless::DebugMessage > errors = second->TakeErrors();
    EXPECT_TRUE( errors.empty() ) << errors.front().text;
    EXPECT_TRUE( std::regex_match( StreamText( out ), std::regex( "passes ms: stab [^\\n]* debris \\d+\\.\\d{3}\n" ) ) )
        << StreamText( out );

    second.reset();
    ASSERT_TRUE( gl->MakeCurrent() );
    PassTimer own( true, out );
    TimedFrame( own, [ this ] { Work(); } );
    int names = 0;
    for( GLuint name = 1; name < 64; ++name )
        names += glIsQuery( name ) ? 1 : 0;
    EXPECT_GT( names, 0 );
    own.ReleaseGL();
    timer.ReleaseGL();
    for( GLuint name = 1; name < 64; ++name )
        EXPECT_FALSE( glIsQuery( name ) ) << "query " << name << " left behind";
    std::fclose( out );
}

TEST_F( GpuTiming, PassTimesOffMakesNoQueriesAndWritesNothing )
{
    std::FILE* out = std::tmpfile();
    ASSERT_NE( out, nullptr );
    PassTimer timer( false, out );
    for( int frame = 0; frame < 2 * PassTimer::kFramesPerLine; ++frame )
        TimedFrame( timer, [ this ] { Work(); } );
    EXPECT_EQ( StreamText( out ), "" );

    GLint running = -1;
    glGetQueryiv( GL_TIME_ELAPSED, GL_CURRENT_QUERY, &running );
    EXPECT_EQ( running, 0 );
    // A fresh context hands out query names from 1: nothing took one before.
    GLuint first = 0;
    glGenQueries( 1, &first );
    EXPECT_EQ( first, 1u );
    glDeleteQueries( 1, &first );
    std::fclose( out );
}

}  // namespace
