// The performance log: when it switches on and off, where it writes, what
// one line says, and how the GPU timestamp slots are read without waiting.

#include "framework/PerfLog.h"
#include "platform/DocumentsFolder.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "TempEnvironment.h"

namespace
{

namespace fs = std::filesystem;
using ffglqs::FormatPerfLine;
using ffglqs::PerfLine;
using ffglqs::PerfLog;
using ffglqs::PerfSwitch;
using ffglqs::SettingsFolders;
using ffglqs::TimestampQueries;
using perftest::TempEnvironment;

// A scripted GPU: every timestamp written takes the current `gpuClock` value
// and becomes readable only when the test completes it.
class FakeQueries : public TimestampQueries
{
public:
    // Ids keep counting up and are not reused after Delete, so writing to an id from a deleted
    // batch is caught in WriteTimestamp.
    void Create( uint32_t* ids, int count ) override
    {
        ++creations;
        for( int i = 0; i < count; ++i )
        {
            ids[ i ]         = nextId++;
            live[ ids[ i ] ] = Query{};
        }
    }
    // Counts calls and not ids, so releasing a whole batch at once adds one.
    void Delete( const uint32_t* ids, int count ) override
    {
        ++deletions;
        for( int i = 0; i < count; ++i )
            live.erase( ids[ i ] );
    }
    void WriteTimestamp( uint32_t id ) override
    {
        ASSERT_TRUE( live.count( id ) ) << "timestamp into a query that does not exist";
        // Writing again replaces the old result and makes the query pending, even if it had been
        // readable before.
        live[ id ] = Query{ gpuClock, false };
        written.push_back( id );
    }
    // The count check comes first because operator[] would otherwise add an entry for an unknown
    // id.
    bool ResultAvailable( uint32_t id ) override { return live.count( id ) && live[ id ].available; }
    uint64_t Result( uint32_t id ) override
    {
        // This check runs inside the fake, so a read that comes too early fails whichever test is
        // running, without an assertion in the test itself.
        EXPECT_TRUE( ResultAvailable( id ) ) << "result read before the GPU had it (the CPU would wait)";
        return live[ id ].nanoseconds;
    }

    void CompleteAll()
    {
        for( auto& entry : live )
            entry.second.available = true;
    }

    struct Query
    {
        uint64_t nanoseconds = 0;
        bool available       = false;
    };
    std::map< uint32_t, Query > live;
    // Ids in the order their timestamps were written, begin and end of a measured frame in turn.
    // It keeps growing over the whole test and shows which slot was used.
    std::vector< uint32_t > written;
    uint64_t gpuClock = 1'000'000;
    uint32_t nextId   = 1;
    int creations     = 0;
    int deletions     = 0;
};

// One process's worth of settings folder and switch, a clock the test moves,
// and instances that share them.
struct PerfWorld
{
    // The switch is built from the folders, so the folders have to be declared before it.
    SettingsFolders folders{ platform::DocumentsFolder };
    PerfSwitch perfSwitch{ folders };
    double now = 100.0;
    FakeQueries queries;

    PerfLog MakeLog()
    {
        // The log keeps pointers into this object, and its clock reads `now` through `this`. The
        // world must therefore stay in place and outlive the logs made from it.
        return PerfLog( PerfLog::Hooks{ &perfSwitch, [ this ] { return now; }, &queries, "Qiv CurrentStone" } );
    }

    // One 60 fps frame of 2 ms CPU work, and 1 ms of GPU work completed at once
    // when `gpuDone` is set.
    void Frame( PerfLog& log, bool gpuDone = true, int width = 1920, int height = 1080, float scale = 1.0f )
    {
        log.FrameBegin();
        now += 0.002;
        queries.gpuClock += 1'000'000;
        log.FrameEnd( width, height, scale );
        if( gpuDone )
            queries.CompleteAll();
        now += 1.0 / 60.0 - 0.002;
    }

    // Checks the time before each frame, so it may run past `until` by up to one frame.
    void RunUntil( PerfLog& log, double until )
    {
        while( now < until )
            Frame( log );
    }
};

// The shape of the date and time in a line. The tests steer only the clock behind `now`, so the
// timestamp is matched by pattern and not by value.
constexpr const char* kTimestamp = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})";

// ---- where the log goes ----

TEST( PerfLogSwitch, FxPerfWithoutMarkerLogsToFirstCandidate )
{
    TempEnvironment env;
    env.Set( "HOME", env.Root().string() );
    env.SetFolder( "PUBLIC", "public" );
    const fs::path documents = env.Root() / "Documents" / "QivFX";
    fs::create_directories( documents );
    env.Set( "FX_PERF", "1" );

    PerfWorld world;
    PerfLog log = world.MakeLog();
    // Lines are due every 5 s, so 5.1 s leaves room for exactly one.
    world.RunUntil( log, world.now + 5.1 );

    EXPECT_EQ( TempEnvironment::Lines( documents / "perf.log" ).size(), 1u );
    EXPECT_FALSE( fs::exists( env.Root() / "public" / "Documents" / "QivFX" / "perf.log" ) );
}

// With FX_PERF set but no settings folder to choose, the log goes to the current directory, which
// the test first moves into its temporary root.
TEST( PerfLogSwitch, NoCandidateLogsInCurrentDirectory )
{
    TempEnvironment env;
    env.Set( "FX_PERF", "1" );
    fs::current_path( env.Root() );

    PerfWorld world;
    // Confirms the starting condition; with a candidate present, the test would be exercising a
    // different rule.
    ASSERT_TRUE( world.folders.Candidates().empty() );
    PerfLog log = world.MakeLog();
    world.RunUntil( log, world.now + 5.1 );

    EXPECT_EQ( TempEnvironment::Lines( env.Root() / "perf.log" ).size(), 1u );
}

// All three folders exist, but only the last one holds the marker. The marker has to both switch
// the log on and choose the folder, passing over the two earlier ones.
TEST( PerfLogSwitch, MarkerOnlyInPublicIsUsedWithoutFxPerf )
{
    TempEnvironment env;
    env.Set( "HOME", env.Root().string() );
    fs::create_directories( env.Root() / "Documents" / "QivFX" );
    env.SetFolder( "USERPROFILE", "user" );
    fs::create_directories( env.Root() / "user" / "Documents" / "QivFX" );
    const fs::path publicFolder = env.SetFolder( "PUBLIC", "public" ) / "Documents" / "QivFX";
    TempEnvironment::Touch( publicFolder / "perf_on" );

    PerfWorld world;
    PerfLog log = world.MakeLog();
    world.RunUntil( log, world.now + 5.1 );

    EXPECT_EQ( TempEnvironment::Lines( publicFolder / "perf.log" ).size(), 1u );
    EXPECT_FALSE( fs::exists( env.Root() / "Documents" / "QivFX" / "perf.log" ) );
    EXPECT_FALSE( fs::exists( env.Root() / "user" / "Documents" / "QivFX" / "perf.log" ) );
}

TEST( PerfLogSwitch, OffMeasuresAllocatesAndWritesNothing )
{
    TempEnvironment env;
    env.Set( "HOME", env.Root().string() );
    fs::create_directories( env.Root() / "Documents" / "QivFX" );
    fs::current_path( env.Root() );

    PerfWorld world;
    PerfLog log = world.MakeLog();
    // Twelve seconds span two line periods, so a log that was wrongly on would have written by
    // now.
    world.RunUntil( log, world.now + 12.0 );

    EXPECT_FALSE( log.Enabled() );
    EXPECT_EQ( world.queries.creations, 0 );
    EXPECT_TRUE( world.queries.written.empty() );
    EXPECT_FALSE( fs::exists( env.Root() / "Documents" / "QivFX" / "perf.log" ) );
    // The current directory is checked too, because that is where the log goes when there is no
    // candidate folder.
    EXPECT_FALSE( fs::exists( env.Root() / "perf.log" ) );
}

TEST( PerfLogSwitch, UnopenableFolderIsSkippedAndTheWindowStillMoves )
{
    TempEnvironment env;
    env.Set( "HOME", env.Root().string() );  // Documents/QivFX is never created
    env.Set( "FX_PERF", "1" );

    PerfWorld world;
    PerfLog log = world.MakeLog();
    // The first line falls due at 5 s and cannot be opened. The folder then appears at about 5.1
    // s, nothing may be written up to 9.9 s, and the next line arrives at about 10 s, before the
    // run ends at 10.2 s.
    world.RunUntil( log, world.now + 5.1 );
    fs::create_directories( env.Root() / "Documents" / "QivFX" );
    world.RunUntil( log, world.now + 4.8 );  // the next line is due 5 s after the failed one
    EXPECT_FALSE( fs::exists( env.Root() / "Documents" / "QivFX" / "perf.log" ) );
    world.RunUntil( log, world.now + 0.3 );
    EXPECT_EQ( TempEnvironment::Lines( env.Root() / "Documents" / "QivFX" / "perf.log" ).size(), 1u );
}

// Two instances whose switch checks are staggered: each must stop within
// 6 s of the marker's deletion, whenever it happens, and write no more lines.
TEST( PerfLogSwitch, DeletingTheMarkerStopsEveryInstanceWithinSixSeconds )
{
    // The moments cover a deletion before the second instance has started, on either side of the 3
    // s mark, and after the first line has fallen due at 5 s.
    for( double deletedAfter : { 0.5, 2.95, 3.05, 5.5, 7.9 } )
    {
        SCOPED_TRACE( "marker deleted after " + std::to_string( deletedAfter ) + " s" );
        TempEnvironment env;
        env.Set( "HOME", env.Root().string() );
        const fs::path folder = env.Root() / "Documents" / "QivFX";
        TempEnvironment::Touch( folder / "perf_on" );

        PerfWorld world;
        const double start = world.now;
        PerfLog first      = world.MakeLog();
        PerfLog second     = world.MakeLog();
        // Once both instances run, one pass moves the shared clock by two frames, so each of them
        // sees a frame every 1/30 s.
        auto bothFrames    = [ & ]
        {
            world.Frame( first );
            if( world.now >= start + 2.9 )  // the second instance starts later
                world.Frame( second );
        };
        while( world.now < start + deletedAfter )
            bothFrames();
        fs::remove( folder / "perf_on" );
        const double deletedAt       = world.now;
        const size_t linesAtDeletion = TempEnvironment::Lines( folder / "perf.log" ).size();

        // The extra 0.1 s covers the frame steps in which the clock moves.
        while( world.now < deletedAt + 6.1 )
            bothFrames();
        EXPECT_FALSE( first.Enabled() );
        EXPECT_FALSE( second.Enabled() );

        const size_t linesAfterStop = TempEnvironment::Lines( folder / "perf.log" ).size();
        EXPECT_LE( linesAfterStop, linesAtDeletion + 2 );  // lines due before each noticed
        // Close to fourteen more seconds contain at least two line periods, so an instance that
        // had stopped only for a moment would add to the count.
        while( world.now < deletedAt + 20.0 )
            bothFrames();
        EXPECT_EQ( TempEnvironment::Lines( folder / "perf.log" ).size(), linesAfterStop );
    }
}

// Switches off in the middle of a window and on again. The second window must take its start from
// the moment of re-enabling: its line is absent 4.9 s later and present at 5.1 s.
TEST( PerfLogSwitch, ReEnabledInstanceStartsAFreshWindow )
{
    TempEnvironment env;
    env.Set( "HOME", env.Root().string() );
    const fs::path folder = env.Root() / "Documents" / "QivFX";
    TempEnvironment::Touch( folder / "perf_on" );

    PerfWorld world;
    const double start = world.now;
    PerfLog log        = world.MakeLog();
    world.RunUntil( log, start + 1.0 );  // a window has begun, its line is due at 5 s
    fs::remove( folder / "perf_on" );
    world.RunUntil( log, start + 3.1 );
    ASSERT_FALSE( log.Enabled() );

    TempEnvironment::Touch( folder / "perf_on" );
    // The time limit ends the loop if the switch does not come back on, and the assertion after it
    // then reports that.
    while( !log.Enabled() && world.now < start + 7.0 )
        world.Frame( log );
    ASSERT_TRUE( log.Enabled() );
    const double enabledAt = world.now;
    world.RunUntil( log, enabledAt + 4.9 );
    EXPECT_FALSE( fs::exists( folder / "perf.log" ) ) << "the old window's deadline was kept";
    world.RunUntil( log, enabledAt + 5.1 );

    const std::vector< std::string > lines = TempEnvironment::Lines( folder / "perf.log" );
    // About 60 frames from the first second added to 300 new ones would read as 360 / 5 = 72 fps,
    // so the rate shows whether old frames were carried over.
    ASSERT_EQ( lines.size(), 1u );
    // Frames from before the switch went off would push this towards 72.
    EXPECT_TRUE( std::regex_search( lines[ 0 ], std::regex( "  60\\.\\d fps" ) ) ) << lines[ 0 ];
}

// ---- the line ----

TEST( PerfLogLine, Format )
{
    struct Case
    {
        PerfLine line;
        const char* expected;
    };
    // Names are padded or cut to 16 characters. Width is right-aligned in five places and height
    // left-aligned in four, which keeps the x in one column for 1x1 as well as 7680x4320. A GPU
    // figure of -1 is printed as it stands, and values are rounded, 29.97 to 30.0 and 3.456 to
    // 3.46.
    const Case cases[] = {
        { { "2026-12-13 18:00:00", "Qiv CurrentStone", 1920, 1080, 1.0, 60.0, -1.0, 0.0, 1.25, 2.5 },
          "2026-12-13 18:00:00  Qiv CurrentStone   1920x1080  scale 100%   60.0 fps  "
          "gpu  -1.00 ms (max   0.00)  cpu  1.25 ms (max  2.50)\n" },
        { { "2026-12-13 18:00:05", "Short", 640, 360, 0.5, 29.97, 3.456, 12.5, 10.0, 33.333 },
          "2026-12-13 18:00:05  Short               640x360   scale  50%   30.0 fps  "
          "gpu   3.46 ms (max  12.50)  cpu 10.00 ms (max 33.33)\n" },
        { { "2026-12-13 18:00:10", "", 7680, 4320, 0.75, 120.0, 0.5, 0.75, 0.1, 0.2 },
          "2026-12-13 18:00:10                     7680x4320  scale  75%  120.0 fps  "
          "gpu   0.50 ms (max   0.75)  cpu  0.10 ms (max  0.20)\n" },
        { { "2026-12-13 18:00:15", "A name longer than sixteen", 1, 1, 1.0, 0.0, -1.0, 0.0, 0.0, 0.0 },
          "2026-12-13 18:00:15  A name longer th      1x1     scale 100%    0.0 fps  "
          "gpu  -1.00 ms (max   0.00)  cpu  0.00 ms (max  0.00)\n" },
    };
    for( const Case& c : cases )
        EXPECT_EQ( FormatPerfLine( c.line ), c.expected );
}

// Frames of identical cost must give the same number for a figure and its maximum, on the CPU side
// and the GPU side alike.
TEST( PerfLogLine, WindowFiguresFromTheFrames )
{
    TempEnvironment env;
    env.Set( "FX_PERF", "1" );
    fs::current_path( env.Root() );

    PerfWorld world;
    PerfLog log = world.MakeLog();
    world.RunUntil( log, world.now + 5.01 );

    const std::vector< std::string > lines = TempEnvironment::Lines( env.Root() / "perf.log" );
    ASSERT_EQ( lines.size(), 1u );
    // 301 frames of 2 ms CPU over 5.0 s; every frame's 1 ms GPU pair has been
    // read except the last one, still in flight.
    EXPECT_TRUE( std::regex_match(
        lines[ 0 ],
        std::regex( std::string( kTimestamp ) + "  Qiv CurrentStone   1920x1080  scale 100%   60.\\d fps  "
                                                "gpu   1.00 ms \\(max   1.00\\)  cpu  2.00 ms \\(max  2.00\\)" ) ) )
        << lines[ 0 ];
}

// ---- GPU slots ----

struct GpuSlots : ::testing::Test
{
    // Members are destroyed in reverse order, so the log goes before the world whose queries and
    // clock it points to.
    TempEnvironment env;
    PerfWorld world;
    PerfLog log = world.MakeLog();

    // The world and the log already exist when this runs, so these tests rely on the switch
    // reading FX_PERF later than its own construction.
    void SetUp() override
    {
        env.Set( "FX_PERF", "1" );
        fs::current_path( env.Root() );
    }

    // Unless there is exactly one line, this answers a text with the line count, so a search in it
    // fails with a message that explains why.
    std::string OnlyLine()
    {
        const std::vector< std::string > lines = TempEnvironment::Lines( env.Root() / "perf.log" );
        return lines.size() == 1 ? lines[ 0 ] : "(" + std::to_string( lines.size() ) + " lines)";
    }
};

TEST_F( GpuSlots, PendingSlotBlocksNewMeasurementsAndKeepsItsPlace )
{
    for( int frame = 0; frame < 6; ++frame )
        world.Frame( log, /*gpuDone=*/false );
    // Four frames fill the four slots (begin, end each); the fifth and sixth
    // find slot 0 still pending and measure nothing.
    ASSERT_EQ( world.queries.written.size(), 8u );
    // The first id written belongs to the begin timestamp of slot 0, which identifies that slot
    // later.
    const uint32_t slot0Begin = world.queries.written[ 0 ];

    world.queries.CompleteAll();
    // The seventh frame finds slot 0 readable and measures into it again. Had the two skipped
    // frames moved the position on, it would have begun with slot 2.
    world.Frame( log );
    ASSERT_EQ( world.queries.written.size(), 10u );
    EXPECT_EQ( world.queries.written[ 8 ], slot0Begin ) << "the slot advanced while nothing was measured";
}

// No result ever completes here, so the line must report -1 for the GPU and must not wait for a
// value.
TEST_F( GpuSlots, ResultsAreReadOnlyOnceAvailable )
{
    const double start = world.now;
    while( world.now < start + 5.1 )
        world.Frame( log, /*gpuDone=*/false );  // FakeQueries fails any early read
    EXPECT_NE( OnlyLine().find( "gpu  -1.00 ms (max   0.00)" ), std::string::npos ) << OnlyLine();
}

// Every second frame has equal begin and end times. Counting those as 0 ms would pull the figure
// from 4.00 down to about 2.00.
TEST_F( GpuSlots, PairWhoseEndIsNotAfterItsBeginIsDropped )
{
    const double start = world.now;
    // Each frame: one real 4 ms pair... then a pair with a frozen GPU clock.
    bool frozen = false;
    while( world.now < start + 5.01 )
    {
        log.FrameBegin();
        world.now += 0.002;
        if( !frozen )
            world.queries.gpuClock += 4'000'000;
        log.FrameEnd( 1920, 1080, 1.0f );
        world.queries.CompleteAll();
        world.now += 1.0 / 60.0 - 0.002;
        frozen = !frozen;
    }
    EXPECT_NE( OnlyLine().find( "gpu   4.00 ms (max   4.00)" ), std::string::npos ) << OnlyLine();
}

// The slots are created on first use, in one call that makes all eight queries, a begin and an end
// for each of four slots. Releasing removes them in one call, and a second release must not delete
// again.
TEST_F( GpuSlots, QueriesAreDeletedAtGLReleaseAndMadeAgainWhenNeeded )
{
    world.Frame( log );
    ASSERT_EQ( world.queries.creations, 1 );
    log.ReleaseGL();
    EXPECT_EQ( world.queries.deletions, 1 );
    EXPECT_TRUE( world.queries.live.empty() );
    EXPECT_FALSE( log.QueriesCreated() );

    log.ReleaseGL();  // nothing left to delete
    EXPECT_EQ( world.queries.deletions, 1 );

    world.Frame( log );
    EXPECT_EQ( world.queries.creations, 2 );
    // Eight and not sixteen: the second batch replaces the first, with nothing left over.
    EXPECT_EQ( world.queries.live.size(), 8u );
}

}  // namespace
