/*
 * Reports how far a run has come, with the rate averaged since construction and the time left
 * derived from it. Update either redraws a bar or prints occasional lines, and Finish closes the
 * bar after the last Update.
 */
#include "tools/render/progress.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace render {

namespace {

std::string Clock(double seconds)
{
    // Rounds to whole seconds, so 125.4 prints as "2:05".
    const long s = long(std::lround(std::max(0.0, seconds)));
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

}  // namespace

Progress::Progress(std::ostream& out, bool terminal, int total)
    : out_(out), terminal_(terminal), total_(total), start_(std::chrono::steady_clock::now())
{}

double Progress::ElapsedSeconds() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void Progress::Update(int done)
{
    const double elapsed = ElapsedSeconds();
    const double fps = elapsed > 0 ? done / elapsed : 0;
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.1f fps", fps);
    const std::string count = std::to_string(done) + (total_ > 0 ? "/" + std::to_string(total_) : "");
    const std::string eta = total_ > 0 && fps > 0 ? "  ETA " + Clock((total_ - done) / fps) : "";

    if (terminal_) {
        const auto now = std::chrono::steady_clock::now();
        // Limits redraws to one per 100 ms, but lets the first draw and the final frame through.
        if (drawn_ && done != total_ && now - lastDraw_ < std::chrono::milliseconds(100))
            return;
        lastDraw_ = now;
        drawn_ = true;
        constexpr int kWidth = 30;
        // 50 of 200 frames fill 7 of the 30 cells; the cap holds if `done` passes the total.
        const int filled = total_ > 0 ? std::min(kWidth, done * kWidth / total_) : 0;
        out_ << "\r[" << std::string(size_t(filled), '#') << std::string(size_t(kWidth - filled), '.') << "] frame "
             << count << "  " << rate << eta << "   " << std::flush;
        return;
    }
    if (total_ <= 0) {
        if (done % 100 == 0)
            out_ << "frame " << count << "  " << rate << "\n" << std::flush;
        return;
    }
    // One line for the highest tenth reached, also when a frame crosses
    // several tenths of a short run.
    const int tenth = std::min(10, int(int64_t(done) * 10 / total_));
    if (tenth < nextTenth_)
        return;
    nextTenth_ = tenth + 1;
    out_ << tenth * 10 << "%  frame " << count << "  " << rate << eta << "\n" << std::flush;
}

void Progress::Finish()
{
    if (terminal_ && drawn_)
        out_ << "\n" << std::flush;
}

}  // namespace render
