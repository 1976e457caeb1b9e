// Where the frames come from: the built-in demo figure, a still PNG, a PNG
// sequence or a video decoded by ffmpeg. Every source hands out straight-alpha
// pictures at the output size.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "tools/render/image.h"
#include "tools/render/options.h"

namespace render {

class FrameSource {
public:
    virtual ~FrameSource() = default;
    // The picture for frame `index`, shown at host time `seconds`, or nothing at
    // the end of the input (or on a read error, which Finish reports).
    virtual std::optional<Image> Next(int index, double seconds) = 0;
    // Number of frames the input holds; nothing for inputs without an end
    // (the demo, a still). A video's count is an estimate from its length.
    virtual std::optional<int> Length() const = 0;
    virtual bool Finish(std::string& error) = 0;
};

// Opens the input the options name. The output size is taken from the
// options, or from the input when the options leave it at 0.
std::unique_ptr<FrameSource> OpenSource(const RenderOptions& options, int& width, int& height, std::string& error);

}  // namespace render
