// The command line of ffgl-render.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/render/image.h"

namespace render {

enum class InputKind { Demo, StillImage, PngSequence, Video };
enum class OutputKind { Mp4, Mov, PngSequence, SinglePng };

struct ParamSetting {
    std::string name;   // name or display name, any case
    std::string value;  // number, option label or index, or text
};

struct OutputFile {
    OutputKind kind = OutputKind::Mp4;
    std::string path;
};

struct RenderOptions {
    bool help = false;
    bool listParams = false;

    InputKind inputKind = InputKind::Demo;
    std::string inputPath;

    std::vector<OutputFile> outputs;
    std::string sheetPath;
    int sheetFrames = 12;
    Background background;

    int width = 0, height = 0;  // 0: from the input (the demo uses 960x540)
    std::optional<int> frames;
    std::optional<double> duration;
    double fps = 30.0;
    double bpm = 120.0;
    double startTime = 0.0;

    std::vector<ParamSetting> settings;
    std::string pluginPath;  // empty: the library built beside the program
};

struct ParseResult {
    RenderOptions options;
    std::string error;  // empty on success
    bool Ok() const { return error.empty(); }
};

// args excludes the program name.
ParseResult ParseOptions(const std::vector<std::string>& args);

std::string UsageText();

// Number of frames to render when the input does not end by itself
// (the demo and a still image): --frames, else --duration x fps, else 5 s.
int FramesForEndlessInput(const RenderOptions& options);

// The frame limit the user gave, if any (--frames or --duration x fps).
std::optional<int> FrameLimit(const RenderOptions& options);

}  // namespace render
