/*
 * Runs a frame source on a worker thread and passes its pictures, ready for upload, through a
 * bounded queue.
 */
#include "tools/render/prefetch.h"

namespace render {

namespace {
constexpr size_t kFramesAhead = 3;
}

FramePrefetcher::FramePrefetcher(FrameSource& source, int limit, double start, FrameRate fps)
    : source_(source), queue_(kFramesAhead), thread_(&FramePrefetcher::Run, this, limit, start, fps)
{}

FramePrefetcher::~FramePrefetcher()
{
    // Run leaves its loop when Push answers false, so closing must precede the join.
    queue_.Close();
    if (thread_.joinable())
        thread_.join();
}

void FramePrefetcher::Run(int limit, double start, FrameRate fps)
{
    for (int i = 0; i < limit; ++i) {
        std::optional<Image> frame = source_.Next(i, start + fps.Seconds(i));
        if (!frame)
            break;
        Image upload = ToPremultiplied(*frame);
        FlipRows(upload);  // textures run bottom-up
        if (!queue_.Push(std::move(upload)))
            break;
    }
    queue_.Close();
}

std::optional<Image> FramePrefetcher::Next()
{
    return queue_.Pop();
}

}  // namespace render
