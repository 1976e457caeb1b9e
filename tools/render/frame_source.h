// Where the frames come from: the built-in demo figure, a still PNG, a PNG
// sequence or a video decoded by ffmpeg. Every source hands out straight-alpha
// pictures at the output size.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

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
    // After Finish: problems that did not stop the input (a decoder that
    // complained about a damaged file), or empty.
    virtual std::string Warning() const { return ""; }
};

// What opening the input found out.
struct InputFacts {
    int width = 0, height = 0;       // the output size
    FrameRate rate;                  // the rate frames are taken at
    std::optional<int> firstNumber;  // a sequence's first frame number
    std::vector<std::string> files;  // every file the input reads
    bool endless = false;            // the demo and stills run for the time asked
    std::string audioCodec;          // the input's first audio stream, empty for none
};

// Opens the input the options name. The output size is taken from the
// options, or from the input when the options leave it at 0; the rate is
// --fps, else a video's own rate, else 30.
std::unique_ptr<FrameSource> OpenSource(const RenderOptions& options, InputFacts& facts, std::string& error);

}  // namespace render
