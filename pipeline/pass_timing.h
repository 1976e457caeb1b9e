#pragma once
// Per-pass GPU timing. When "FX_PASS_TIMES" is in the environment as the
// library loads, the frame is cut into eight sections, each measured with a
// GL time-elapsed query, and every 30 frames (counted over all instances)
// one line of average milliseconds per section goes to standard error:
//
//   passes ms: stab 0.120 fields 0.340 hist 0.000 ... debris 0.000
//
// Reading a result waits for the GPU, so this is a diagnostic switch only.
// Without the variable every call returns after testing one flag.
//
//   {
//       PassTimer::Section section( PassTimer::Main );
//       RunMainPass( in );
//   }
//   ...
//   PassTimer::FinishFrame();

#include <array>
#include <cstdint>
#include <cstdio>

namespace ffglqs
{

class PassTimer
{
public:
    enum SectionId
    {
        Stab,
        Fields,
        Hist,
        Pre,
        State,
        Main,
        Blit,
        Debris,
        SectionCount
    };

    static constexpr int kFramesPerLine = 30;

    // The process-wide timer: on when "FX_PASS_TIMES" was set at load, and
    // writing to standard error.
    static PassTimer& Process();

    // A timer of its own, for tests.
    PassTimer( bool enabled, std::FILE* out );

    PassTimer( const PassTimer& )            = delete;
    PassTimer& operator=( const PassTimer& ) = delete;

    bool Enabled() const { return enabled; }

    // Measures the GPU work issued during its lifetime as one section. A
    // section that starts while another is running ends that one first.
    class Section
    {
    public:
        explicit Section( SectionId id );
        Section( PassTimer& timer, SectionId id );
        ~Section();

        Section( const Section& )            = delete;
        Section& operator=( const Section& ) = delete;

    private:
        PassTimer& timer;
        SectionId id;
    };

    void Begin( SectionId id );
    void End( SectionId id );

    // End of a frame: ends the running section, adds every section used in
    // this frame to its total (waiting for the GPU), and on every 30th frame
    // writes the averages and starts the totals again.
    static void FinishFrame() { Process().Finish(); }
    void Finish();

private:
    void EnsureQueries();
    void WriteLine();

    bool enabled;
    std::FILE* out;
    bool queriesCreated = false;
    const void* queryContext = nullptr;  // GL context the queries belong to
    std::array< uint32_t, SectionCount > queries{};
    std::array< bool, SectionCount > used{};
    std::array< double, SectionCount > totalMs{};
    int active     = -1;  // section whose query is running, -1 none
    int frameCount = 0;
};

}  // namespace ffglqs
