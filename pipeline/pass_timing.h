#pragma once
// Per-pass GPU timing. When "FX_PASS_TIMES" is in the environment as the
// library loads, the frame is cut into one section per pass, each measured
// with a GL time-elapsed query, and every 30 frames of an instance one line
// of average milliseconds per section goes to standard error:
//
//   passes ms: stab 0.120 reveal 0.000 fields 0.340 motion 0.050 ... debris 0.000
//
// "fields" is the mask field, "hist" the echo ring.
//
// Reading a result waits for the GPU, so this is a diagnostic switch only.
// Without the variable every call returns after testing one flag.
//
// Each instance has a timer of its own. Its queries are made in the GL
// context of its first timed frame and belong to it: a frame in another
// context is not timed, and ReleaseGL deletes them (in their context) with
// the instance's other GL objects. So instances in different contexts or on
// different threads never share a query.
//
//   {
//       PassTimer::Section section( passTimer, PassTimer::Physics );
//       physics.Draw( ... );
//   }
//   ...
//   passTimer.Finish();

#include <array>
#include <cstdint>
#include <cstdio>

namespace ffglqs
{

class PassTimer
{
public:
    // In the frame's order.
    enum SectionId
    {
        Stab,
        Reveal,
        Fields,
        Motion,
        Physics,
        Inertia,
        Hist,
        Pre,
        State,
        Main,
        Blit,
        Debris,
        SectionCount
    };

    static constexpr int kFramesPerLine = 30;

    // The section's name on the line.
    static const char* SectionName( SectionId id );

    // True when "FX_PASS_TIMES" was in the environment as the library loaded.
    static bool Requested();

    // An instance's timer: on when "FX_PASS_TIMES" was set at load, writing
    // to standard error.
    PassTimer();
    PassTimer( bool enabled, std::FILE* out );

    PassTimer( const PassTimer& )            = delete;
    PassTimer& operator=( const PassTimer& ) = delete;

    bool Enabled() const { return enabled; }

    // Measures the GPU work issued during its lifetime as one section. A
    // section that starts while another is running ends that one first.
    class Section
    {
    public:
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
    void Finish();

    // Deletes the queries when their context is current; in another context
    // they are left to it (deleting there would delete that context's names).
    void ReleaseGL();

private:
    // True when the current context may use the queries (made if needed).
    bool EnsureQueries();
    void WriteLine();

    bool enabled;
    std::FILE* out;
    bool queriesCreated      = false;
    const void* queryContext = nullptr;  // GL context the queries belong to
    std::array< uint32_t, SectionCount > queries{};
    std::array< bool, SectionCount > used{};
    std::array< double, SectionCount > totalMs{};
    int active     = -1;  // section whose query is running, -1 none
    int frameCount = 0;
};

}  // namespace ffglqs
