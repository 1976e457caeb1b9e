// Progress on standard error: a bar redrawn in place on a terminal (frame,
// frames per second, time left), a short line every 10 % otherwise, so logs
// stay readable.
#pragma once

#include <chrono>
#include <ostream>

namespace render {

class Progress {
public:
    // `total` 0 means unknown (a video of unknown length).
    Progress(std::ostream& out, bool terminal, int total);

    void Update(int done);
    // Ends the bar's line on a terminal.
    void Finish();

    double ElapsedSeconds() const;

private:
    std::ostream& out_;
    bool terminal_;
    int total_;
    int nextTenth_ = 1;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDraw_{};
    bool drawn_ = false;
};

}  // namespace render
