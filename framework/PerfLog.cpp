/*
 * Measures each frame's CPU time and GPU time and appends averages and maxima to a text log about
 * every five seconds. One process-wide switch, guarded by a mutex, decides whether and where to
 * log; each instance copies its answer and keeps its own window of totals and ring of GPU
 * timestamp pairs. FrameBegin and FrameEnd must bracket the drawing with the GL context current.
 * GPU results are collected in later frames, so measuring does not stall the pipeline.
 */
#include "framework/PerfLog.h"

#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/FileAccess.h"

namespace ffglqs
{

namespace
{

constexpr double kSwitchInterval  = 3.0;   // s between two looks at the switch
constexpr double kClockWentBack   = 10.0;  // a next look further ahead than this is stale
constexpr double kWindowSeconds   = 5.0;   // one log line per window
constexpr const char* kMarkerName = "perf_on";
constexpr const char* kLogName    = "perf.log";

// Needs a current GL context for each call. Result would wait for the GPU if asked too early, so
// callers ask ResultAvailable first.
class GLTimestampQueries final : public TimestampQueries
{
public:
    void Create( uint32_t* ids, int count ) override { glGenQueries( count, ids ); }
    void Delete( const uint32_t* ids, int count ) override { glDeleteQueries( count, ids ); }
    void WriteTimestamp( uint32_t id ) override { glQueryCounter( id, GL_TIMESTAMP ); }
    bool ResultAvailable( uint32_t id ) override
    {
        GLint available = 0;
        glGetQueryObjectiv( id, GL_QUERY_RESULT_AVAILABLE, &available );
        return available != 0;
    }
    uint64_t Result( uint32_t id ) override
    {
        GLuint64 nanoseconds = 0;
        glGetQueryObjectui64v( id, GL_QUERY_RESULT, &nanoseconds );
        return nanoseconds;
    }
};

}  // namespace

// ---- settings switch ----

PerfSwitch::PerfSwitch( SettingsFolders& settingsFolders ) : folders( settingsFolders ) {}

PerfSwitch& PerfSwitch::Process()
{
    static PerfSwitch perfSwitch( SettingsFolders::Process() );
    return perfSwitch;
}

void PerfSwitch::Refresh( double now )
{
    std::lock_guard< std::mutex > lock( mutex );
    // Instances share this time, so many of them together cause one look per interval. A next look
    // at 100 s holds while now is 97, but if the clock restarts at 5 the gap of 95 s exceeds the
    // limit and the switch is read again.
    if( now < nextEnvironmentCheck && nextEnvironmentCheck - now <= kClockWentBack )
        return;
    nextEnvironmentCheck = now + kSwitchInterval;
    enabled              = std::getenv( "FX_PERF" ) != nullptr;
    folder.clear();
    const std::vector< std::string >& candidates = folders.Candidates();
    for( const std::string& candidate : candidates )
    {
        // The names are joined without a separator, so a candidate folder has to end in one.
        if( platform::PathExists( candidate + kMarkerName ) )
        {
            // The first folder holding the marker wins and turns the log on even without the
            // environment variable. With the variable alone, the log goes to the first candidate.
            enabled = true;
            folder  = candidate;
            return;
        }
    }
    if( enabled && !candidates.empty() )
        folder = candidates.front();
}

bool PerfSwitch::Enabled() const
{
    std::lock_guard< std::mutex > lock( mutex );
    return enabled;
}

std::string PerfSwitch::Folder() const
{
    std::lock_guard< std::mutex > lock( mutex );
    return folder;
}

// ---- helpers ----

TimestampQueries& TimestampQueries::GL()
{
    static GLTimestampQueries queries;
    return queries;
}

double MonotonicSeconds()
{
    // Counts from an arbitrary start, so only differences mean anything; changes to the wall clock
    // don't disturb them.
    const auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration< double >( sinceStart ).count();
}

std::string LocalTimeText()
{
    const std::time_t now = std::time( nullptr );
    std::tm local{};
#ifdef _WIN32
    // The two platforms take the arguments in opposite order. Both variants fill the caller's
    // struct instead of a shared static one.
    localtime_s( &local, &now );
#else
    localtime_r( &now, &local );
#endif
    char text[ 32 ] = {};
    std::strftime( text, sizeof( text ), "%Y-%m-%d %H:%M:%S", &local );
    return text;
}

std::string FormatPerfLine( const PerfLine& line )
{
    const std::string name = line.pluginName.substr( 0, 16 );
    char text[ 256 ];
    const int length = std::snprintf(
        text, sizeof( text ),
        "%s  %-16s  %5dx%-5d scale %3.0f%%  %5.1f fps  gpu %6.2f ms (max %6.2f)  cpu %5.2f ms (max %5.2f)\n",
        line.localTime.c_str(), name.c_str(), line.width, line.height, line.scale * 100.0, line.fps, line.gpuAverage,
        line.gpuMax, line.cpuAverage, line.cpuMax );
    if( length < 0 )
        return {};
    // snprintf returns the length the full text would have had. For 300 characters only 255 are in
    // the buffer, so the length is capped there.
    return std::string( text, std::min( static_cast< size_t >( length ), sizeof( text ) - 1 ) );
}

// ---- per instance ----

PerfLog::PerfLog( Hooks h ) : hooks( std::move( h ) ) {}

void PerfLog::FrameBegin()
{
    const double now = hooks.now();
    // Between checks a switched-off instance costs one clock read and a comparison.
    if( now >= nextCheck )
    {
        nextCheck = now + kSwitchInterval;
        if( !RefreshSwitch( now ) )
            return;
    }
    else if( !enabled )
        return;

    frameStart = now;
    if( !queriesCreated )
    {
        // Made on the first logged frame, so an instance that never logs creates no GL queries.
        hooks.queries->Create( timerQueries.data(), static_cast< int >( timerQueries.size() ) );
        queriesCreated = true;
        pending.fill( false );
    }
    CollectGpuSamples();
    // Slot k owns ids 2k and 2k+1, so slot 2 begins with id 4 and ends with id 5. Writing to a
    // pending slot would replace a timestamp not yet read. The flag stays unchanged until
    // FrameEnd, so both ends make the same choice.
    if( !pending[ slot ] )
        hooks.queries->WriteTimestamp( timerQueries[ 2 * slot ] );
}

// Copies the process-wide switch; false when the log is off for this
// instance. A newly enabled instance starts a fresh window.
bool PerfLog::RefreshSwitch( double now )
{
    hooks.perfSwitch->Refresh( now );
    folder = hooks.perfSwitch->Folder();
    if( !hooks.perfSwitch->Enabled() )
    {
        enabled = false;
        return false;
    }
    if( !enabled )
    {
        ResetWindow( now );
        enabled = true;
    }
    return true;
}

// Pending pairs are left alone: a GPU sample counts in the window that reads it, not the one that
// drew it.
void PerfLog::ResetWindow( double now )
{
    nextWrite   = now + kWindowSeconds;
    windowStart = now;
    cpuTotal = cpuMax = gpuTotal = gpuMax = 0.0;
    cpuCount = gpuCount = 0;
}

// Reads every finished begin/end pair without waiting for the GPU. A pair
// whose end is not after its begin says nothing and is dropped.
void PerfLog::CollectGpuSamples()
{
    for( int k = 0; k < kSlots; ++k )
    {
        // Testing the end timestamp is enough, because the begin was issued before it.
        if( !pending[ k ] || !hooks.queries->ResultAvailable( timerQueries[ 2 * k + 1 ] ) )
            continue;
        const uint64_t begin = hooks.queries->Result( timerQueries[ 2 * k ] );
        const uint64_t end   = hooks.queries->Result( timerQueries[ 2 * k + 1 ] );
        pending[ k ]         = false;
        if( end <= begin )
            continue;
        const double ms = static_cast< double >( end - begin ) / 1.0e6;
        gpuTotal += ms;
        gpuMax = std::max( gpuMax, ms );
        ++gpuCount;
    }
}

void PerfLog::FrameEnd( int width, int height, float scale )
{
    if( !enabled )
        return;
    // A slot still pending means the GPU is four frames behind: this frame
    // started no measurement and the slot stays where it is.
    if( !pending[ slot ] )
    {
        hooks.queries->WriteTimestamp( timerQueries[ 2 * slot + 1 ] );
        pending[ slot ] = true;
        slot            = ( slot + 1 ) % kSlots;
    }
    const double now = hooks.now();
    const double ms  = ( now - frameStart ) * 1000.0;
    cpuTotal += ms;
    cpuMax = std::max( cpuMax, ms );
    ++cpuCount;

    if( now >= nextWrite )
    {
        WriteLine( now, width, height, scale );
        ResetWindow( now );  // also when the file could not be opened
    }
}

void PerfLog::WriteLine( double now, int width, int height, float scale )
{
    PerfLine line;
    line.localTime  = LocalTimeText();
    line.pluginName = hooks.pluginName;
    line.width      = width;
    line.height     = height;
    line.scale      = scale;
    // 300 frames over 5 s give 60 fps; the floor of 1 ms prevents division by zero.
    line.fps        = cpuCount / std::max( now - windowStart, 0.001 );
    // -1 marks a window in which no GPU sample arrived, as distinct from a measured zero.
    line.gpuAverage = gpuCount > 0 ? gpuTotal / gpuCount : -1.0;
    line.gpuMax     = gpuMax;
    line.cpuAverage = cpuTotal / std::max( cpuCount, 1 );
    line.cpuMax     = cpuMax;
    platform::AppendToFile( folder + kLogName, FormatPerfLine( line ) );
}

void PerfLog::ReleaseGL()
{
    if( queriesCreated )
    {
        hooks.queries->Delete( timerQueries.data(), static_cast< int >( timerQueries.size() ) );
        timerQueries.fill( 0 );
        queriesCreated = false;
    }
    // Results still in flight are given up with their queries. The next logged frame creates new
    // ones.
    pending.fill( false );
}

}  // namespace ffglqs
