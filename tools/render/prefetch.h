// Prepares input frames on a thread of its own while the plugin renders the
// previous one: draws or decodes the picture, premultiplies it and turns it
// bottom-up for the texture upload.
#pragma once

#include <optional>
#include <thread>

#include "tools/render/frame_queue.h"
#include "tools/render/frame_source.h"
#include "tools/render/image.h"

namespace render {

class FramePrefetcher {
public:
    // Asks the source for frames 0 .. limit-1 at start + index / fps
    // seconds (the host time the frame is rendered at).
    FramePrefetcher(FrameSource& source, int limit, double start, FrameRate fps);
    ~FramePrefetcher();  // stops the thread
    FramePrefetcher(const FramePrefetcher&) = delete;
    FramePrefetcher& operator=(const FramePrefetcher&) = delete;

    // The next frame, premultiplied with rows bottom-up; nothing at the end.
    std::optional<Image> Next();

private:
    void Run(int limit, double start, FrameRate fps);

    FrameSource& source_;
    BoundedQueue<Image> queue_;
    std::thread thread_;
};

}  // namespace render
