// Where the rendered frames go. A sink writes under staged temporary names;
// Complete finishes the writing (ffmpeg ends, the sheet is drawn) and Commit
// moves the files to their final names, which the renderer does only after
// every sink has completed. A sink destroyed before Commit removes its
// temporary files.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/render/image.h"
#include "tools/render/options.h"

namespace render {

class FrameSink {
public:
    virtual ~FrameSink() = default;
    // `frame` is premultiplied, rows top-down, at the output size.
    virtual bool Write(int index, const Image& frame, std::string& error) = 0;
    virtual bool Complete(std::string& error) = 0;
    virtual bool Commit(std::string& error) = 0;
    // The final names, for the summary.
    virtual std::string Describe() const = 0;
    // After Commit: what the user should know about the files (old frames
    // of a sequence left beyond its new end), or empty.
    virtual std::string Warning() const { return ""; }
};

struct SinkSettings {
    int width = 0, height = 0;
    FrameRate fps;
    Background background;
    int expectedFrames = 0;  // spacing of the contact sheet
    int sheetFrames = 12;
    int firstNumber = 0;     // of the first frame in a PNG sequence
    std::optional<int> crf;  // the encoder's own default when not given
    std::string preset = kDefaultPreset;
    std::string prores = kDefaultProres;
    // The input's audio for the video outputs: the file it is read from and
    // its codec; empty when there is none or it is left out.
    std::string audioPath, audioCodec;
};

std::unique_ptr<FrameSink> OpenOutputSink(const OutputFile& output, const SinkSettings& settings, std::string& error);
std::unique_ptr<FrameSink> OpenSheetSink(const std::string& path, const SinkSettings& settings, std::string& error);

}  // namespace render
