// The command line of ffgl-render.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/render/image.h"

namespace render {

enum class InputKind { Demo, StillImage, PngSequence, Video };
// "-" as an output is NUT (raw RGBA with alpha) on standard output.
enum class OutputKind { Mp4, Mov, WebM, PngSequence, SinglePng, NutPipe };

// "-" as the input or an output: standard input or output.
constexpr const char* kPipeName = "-";

// What happens to an output file that already exists: ask on a terminal
// (refuse elsewhere), overwrite (-y), or never overwrite (-n).
enum class OverwritePolicy { Ask, Always, Never };

// Frames per second as a fraction, so 30000/1001 stays exact.
struct FrameRate {
    int num = 30;
    int den = 1;
    double Value() const { return double(num) / den; }
    // Host time of a frame after the first, in seconds.
    double Seconds(int frame) const { return double(frame) * den / num; }
    // "30", or "30000/1001" for a fraction (as ffmpeg reads it).
    std::string Text() const;
};

// Reads "30", "29.97" or "30000/1001"; false unless 0 < rate <= 1000.
bool ParseFrameRate(const std::string& text, FrameRate& out);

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
    bool version = false;
    bool listParams = false;

    InputKind inputKind = InputKind::Demo;
    std::string inputPath;
    std::optional<int> startNumber;  // first frame of an input sequence

    std::vector<OutputFile> outputs;
    std::string sheetPath;
    int sheetFrames = 12;
    Background background;
    std::optional<int> outStartNumber;  // first number of output sequences
    std::optional<int> crf;             // H.264 or VP9 quality (each has its default)
    std::optional<std::string> preset;  // H.264 speed against size
    std::optional<std::string> prores;  // ProRes profile of .mov outputs
    bool noAudio = false;               // drop the input's audio
    OverwritePolicy overwrite = OverwritePolicy::Ask;

    int width = 0, height = 0;   // 0: from the input (the demo uses 960x540)
    FitMode fit = FitMode::Pad;  // when --size changes the input's aspect
    std::optional<int> frames;
    std::optional<double> duration;
    FrameRate fps;  // a video's own rate unless given
    bool fpsGiven = false;
    double bpm = 120.0;
    double startTime = 0.0;

    std::vector<ParamSetting> settings;
    std::string pluginPath;  // empty: the library built beside the program

    bool InputIsPipe() const { return inputKind == InputKind::Video && inputPath == kPipeName; }
    bool WritesToStdout() const;
    bool Writes(OutputKind kind) const;
};

// The quality settings each encoder takes, and their defaults.
constexpr int kDefaultCrfH264 = 18, kMaxCrfH264 = 51;
constexpr int kDefaultCrfVp9 = 30, kMaxCrfVp9 = 63;
constexpr const char* kDefaultPreset = "medium";
constexpr const char* kDefaultProres = "4444";
// The ProRes profiles by name, and whether the profile carries alpha.
bool ProresHasAlpha(const std::string& profile);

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
