#pragma once
// The performance log: when switched on by "FX_PERF" or a "perf_on" marker
// in the settings folder, each instance measures its frames on the CPU and,
// through GL timestamps, on the GPU, and appends one summary line to
// "perf.log" every five seconds. Off, it costs one comparison of two times
// per frame.

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "framework/SettingsFolder.h"

namespace ffglqs
{

// Process-wide switch: whether the log is on and the folder that receives it.
class PerfSwitch
{
public:
    explicit PerfSwitch( SettingsFolders& folders );

    // Re-examines "FX_PERF" and the "perf_on" markers when the last look is
    // at least 3 s old, or lies more than 10 s ahead (the clock went back).
    // A marker wins and names the folder; "FX_PERF" alone takes the first
    // candidate (none: the current directory).
    void Refresh( double now );

    bool Enabled() const;
    std::string Folder() const;

    static PerfSwitch& Process();

private:
    // Instances on several threads (a host with several outputs) refresh
    // and read the one process-wide switch.
    mutable std::mutex mutex;
    SettingsFolders& folders;
    bool enabled = false;
    std::string folder;
    double nextEnvironmentCheck = 0.0;
};

// GL timestamp queries, behind an interface so the slot logic can be driven
// by a scripted GPU in tests.
class TimestampQueries
{
public:
    virtual ~TimestampQueries()                           = default;
    virtual void Create( uint32_t* ids, int count )       = 0;
    virtual void Delete( const uint32_t* ids, int count ) = 0;
    virtual void WriteTimestamp( uint32_t id )            = 0;
    virtual bool ResultAvailable( uint32_t id )           = 0;
    virtual uint64_t Result( uint32_t id )                = 0;  // nanoseconds

    // The queries of the current GL context.
    static TimestampQueries& GL();
};

// Seconds of the process's monotonic clock.
double MonotonicSeconds();

// One "perf.log" line (with its line feed) for a window's figures.
struct PerfLine
{
    std::string localTime;   // "%Y-%m-%d %H:%M:%S"
    std::string pluginName;  // at most 16 characters are shown
    int width         = 0;
    int height        = 0;
    double scale      = 1.0;
    double fps        = 0.0;
    double gpuAverage = -1.0;  // ms, -1 when the window had no GPU sample
    double gpuMax     = 0.0;
    double cpuAverage = 0.0;
    double cpuMax     = 0.0;
};
std::string FormatPerfLine( const PerfLine& line );

// Local date and time now, as the log's first column.
std::string LocalTimeText();

class PerfLog
{
public:
    struct Hooks
    {
        PerfSwitch* perfSwitch = nullptr;
        std::function< double() > now;
        TimestampQueries* queries = nullptr;
        std::string pluginName;
    };

    // The process-wide switch, the monotonic clock, GL queries and the
    // registered plugin name.
    PerfLog();
    explicit PerfLog( Hooks hooks );

    // Start of a processed frame, after the host viewport has been read.
    void FrameBegin();
    // End of that frame: the host viewport size and the render scale.
    void FrameEnd( int width, int height, float scale );
    // Deletes the timestamp queries (GL context current).
    void ReleaseGL();

    bool Enabled() const { return enabled; }
    bool QueriesCreated() const { return queriesCreated; }

private:
    static constexpr int kSlots = 4;

    bool RefreshSwitch( double now );
    void ResetWindow( double now );
    void CollectGpuSamples();
    void WriteLine( double now, int width, int height, float scale );

    Hooks hooks;

    bool enabled        = false;
    bool queriesCreated = false;
    std::array< uint32_t, 2 * kSlots > timerQueries{};  // slot k: begin 2k, end 2k + 1
    std::array< bool, kSlots > pending{};
    int32_t slot       = 0;
    double nextCheck   = 0.0;
    double nextWrite   = 0.0;
    double windowStart = 0.0;
    double frameStart  = 0.0;
    double cpuTotal = 0.0, cpuMax = 0.0;
    double gpuTotal = 0.0, gpuMax = 0.0;
    int32_t cpuCount = 0, gpuCount = 0;
    std::string folder;
};

}  // namespace ffglqs
