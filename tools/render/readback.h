// Reads rendered frames back from the host framebuffer through a ring of
// pixel buffer objects: glReadPixels only queues the copy, and the frame is
// mapped a couple of frames later, so the render loop does not wait for the
// GPU after every frame.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "tools/render/image.h"

namespace render {

// Waits until the GPU has finished every command given so far.
void WaitUntilFinished();

class FrameReadback {
public:
    // Needs a current GL context; `depth` frames may be in flight.
    FrameReadback(int width, int height, int depth = 3);
    ~FrameReadback();  // deletes the buffers (context must be current)
    FrameReadback(const FrameReadback&) = delete;
    FrameReadback& operator=(const FrameReadback&) = delete;

    // True when a frame must be taken before the next Start.
    bool Full() const { return int(pending_.size()) >= depth_; }
    bool Empty() const { return pending_.empty(); }

    // Queues the copy of colour attachment 0 of `framebuffer`. Puts back the
    // read framebuffer and pixel-pack buffer bindings.
    void Start(uint32_t framebuffer, int frameIndex);

    // The oldest queued frame (premultiplied, rows top-down) with its index.
    // Waits for it when `wait` is true; otherwise answers nothing while the
    // copy is still running.
    std::optional<std::pair<int, Image>> Take(bool wait);

private:
    struct Pending {
        int slot;
        int frameIndex;
        void* fence;  // GLsync
    };
    int width_, height_, depth_;
    std::vector<uint32_t> buffers_;
    std::deque<Pending> pending_;
    int next_ = 0;
};

}  // namespace render
