#include "tools/render/options.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>

#include "tools/render/frame_pattern.h"

namespace render {

namespace {

constexpr int kMaxDimension = 8192;
constexpr double kDefaultSeconds = 5.0;

std::string Lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Extension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return Lower(path.substr(dot));
}

bool ParseDouble(const std::string& text, double& out) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(v)) return false;
    out = v;
    return true;
}

bool ParseInt(const std::string& text, int& out) {
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-')) return false;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || end != text.c_str() + text.size() || v < -2147483647L || v > 2147483647L) return false;
    out = int(v);
    return true;
}

bool ParseSize(const std::string& text, int& w, int& h) {
    const size_t x = Lower(text).find('x');
    if (x == std::string::npos) return false;
    return ParseInt(text.substr(0, x), w) && ParseInt(text.substr(x + 1), h) && w >= 1 && h >= 1 &&
           w <= kMaxDimension && h <= kMaxDimension;
}

std::string ClassifyInput(const std::string& path, InputKind& kind) {
    if (FramePattern::LooksLikePattern(path)) {
        if (!FramePattern::Parse(path)) return "bad frame pattern in " + path + " (use one %d or %04d)";
        kind = InputKind::PngSequence;
        return "";
    }
    kind = Extension(path) == ".png" ? InputKind::StillImage : InputKind::Video;
    return "";
}

std::string ClassifyOutput(const std::string& path, OutputKind& kind) {
    const std::string ext = Extension(path);
    if (ext == ".mp4") {
        kind = OutputKind::Mp4;
    } else if (ext == ".mov") {
        kind = OutputKind::Mov;
    } else if (ext == ".png") {
        if (FramePattern::LooksLikePattern(path)) {
            if (!FramePattern::Parse(path)) return "bad frame pattern in " + path + " (use one %d or %04d)";
            kind = OutputKind::PngSequence;
        } else {
            kind = OutputKind::SinglePng;
        }
    } else {
        return "unknown output type " + path + " (use .mp4, .mov or a PNG pattern such as frame%04d.png)";
    }
    return "";
}

// Checks that need every option at once.
std::string CheckCombination(const RenderOptions& o) {
    if (o.frames && o.duration) return "give --frames or --duration, not both";
    if (!o.listParams && o.outputs.empty() && o.sheetPath.empty())
        return "nothing to write: give --out FILE and/or --sheet FILE.png (see --help)";
    for (const OutputFile& out : o.outputs) {
        if (out.kind == OutputKind::SinglePng && FrameLimit(o).value_or(0) != 1)
            return "--out " + out.path + " holds one frame: use --frames 1 or a pattern such as frame%04d.png";
        if (out.kind == OutputKind::Mp4 && o.width > 0 && (o.width % 2 != 0 || o.height % 2 != 0))
            return "H.264 needs an even width and height, got " + std::to_string(o.width) + "x" +
                   std::to_string(o.height);
    }
    return "";
}

}  // namespace

std::string UsageText() {
    return R"(usage: ffgl-render [options]

Renders frames through an FFGL 2.1 effect plugin, offline and frame-accurate.

Input (one of):
  --demo                 built-in walking figure with alpha (the default)
  --in FILE              a PNG still, a PNG sequence (frame%04d.png) or any
                         video ffmpeg reads (alpha kept where the codec has it)
Output (any number):
  --out FILE             .mp4 (H.264 over --background), .mov (ProRes 4444
                         with alpha), frame%04d.png (PNG sequence), or a
                         single .png together with --frames 1
  --sheet FILE.png       contact sheet of evenly spaced frames
  --sheet-frames N       frames on the sheet (default 12)
  --background B         black, checker or #RRGGBB (default black)
Timing:
  --size WxH             output size (default: the input's; demo 960x540)
  --frames N | --duration S
                         length (default: the whole input; demo and stills 5 s)
  --fps F                frames per second (default 30)
  --bpm B                tempo sent to the plugin (default 120)
  --start-time S         host time of the first frame (default 0)
Plugin:
  --plugin PATH          plugin library (default: Qiv_CurrentStone built beside
                         this program)
  --set NAME=VALUE       set a parameter (repeatable); NAME is its name or
                         display name in any case, VALUE is in the parameter's
                         own units, or an option's label or index
  --list-params          list the parameters as the host sees them and exit
  -h, --help             this text
)";
}

ParseResult ParseOptions(const std::vector<std::string>& args) {
    ParseResult result;
    RenderOptions& o = result.options;
    bool demoGiven = false, inputGiven = false, sizeGiven = false;

    using Handler = std::function<std::string(const std::string&)>;
    auto number = [](double& field, const char* option, double lo, bool loOpen, double hi) {
        return [&field, option, lo, loOpen, hi](const std::string& v) -> std::string {
            double d = 0;
            if (!ParseDouble(v, d)) return std::string(option) + " wants a number, got \"" + v + "\"";
            if ((loOpen ? d <= lo : d < lo) || d > hi) return std::string(option) + " is out of range: " + v;
            field = d;
            return "";
        };
    };
    const std::map<std::string, Handler> withValue = {
        {"--in", [&](const std::string& v) { inputGiven = true; o.inputPath = v; return ClassifyInput(v, o.inputKind); }},
        {"--out", [&](const std::string& v) {
             OutputFile output{OutputKind::Mp4, v};
             std::string e = ClassifyOutput(v, output.kind);
             o.outputs.push_back(output);
             return e;
         }},
        {"--sheet", [&](const std::string& v) {
             o.sheetPath = v;
             return Extension(v) == ".png" ? std::string() : "--sheet wants a .png file, got \"" + v + "\"";
         }},
        {"--sheet-frames", [&](const std::string& v) {
             int n = 0;
             if (!ParseInt(v, n) || n < 1 || n > 100) return "--sheet-frames wants 1 to 100, got \"" + v + "\"";
             o.sheetFrames = n;
             return std::string();
         }},
        {"--background", [&](const std::string& v) {
             return ParseBackground(v, o.background) ? std::string()
                                                     : "--background wants black, checker or #RRGGBB, got \"" + v + "\"";
         }},
        {"--size", [&](const std::string& v) {
             sizeGiven = true;
             return ParseSize(v, o.width, o.height) ? std::string()
                                                    : "bad size \"" + v + "\" (want WxH, 1 to 8192 each, e.g. 960x540)";
         }},
        {"--frames", [&](const std::string& v) {
             int n = 0;
             if (!ParseInt(v, n) || n < 1) return "--frames wants a whole number of at least 1, got \"" + v + "\"";
             o.frames = n;
             return std::string();
         }},
        {"--duration", [&](const std::string& v) {
             double d = 0;
             std::string e = number(d, "--duration", 0.0, true, 24 * 3600.0)(v);
             if (e.empty()) o.duration = d;
             return e;
         }},
        {"--fps", number(o.fps, "--fps", 0.0, true, 1000.0)},
        {"--bpm", number(o.bpm, "--bpm", 0.0, true, 1000.0)},
        {"--start-time", number(o.startTime, "--start-time", 0.0, false, 1e6)},
        {"--set", [&](const std::string& v) {
             const size_t eq = v.find('=');
             if (eq == std::string::npos || eq == 0) return "--set wants NAME=VALUE, got \"" + v + "\"";
             o.settings.push_back({v.substr(0, eq), v.substr(eq + 1)});
             return std::string();
         }},
        {"--plugin", [&](const std::string& v) { o.pluginPath = v; return std::string(); }},
    };

    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::optional<std::string> inlineValue;
        if (arg.rfind("--", 0) == 0) {
            const size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                inlineValue = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
            }
        }
        if (arg == "-h" || arg == "--help") {
            o.help = true;
            continue;
        }
        if (arg == "--demo" || arg == "--list-params") {
            if (inlineValue) {
                result.error = arg + " takes no value";
                return result;
            }
            (arg == "--demo" ? demoGiven : o.listParams) = true;
            continue;
        }
        const auto handler = withValue.find(arg);
        if (handler == withValue.end()) {
            result.error = "unknown option \"" + args[i] + "\" (see --help)";
            return result;
        }
        std::string value;
        if (inlineValue) {
            value = *inlineValue;
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            result.error = arg + " needs a value";
            return result;
        }
        result.error = handler->second(value);
        if (!result.Ok()) return result;
    }
    if (o.help) return result;
    if (demoGiven && inputGiven) {
        result.error = "give --demo or --in, not both";
        return result;
    }
    if (!inputGiven) o.inputKind = InputKind::Demo;
    if (!sizeGiven && o.inputKind == InputKind::Demo) {
        o.width = 960;
        o.height = 540;
    }
    result.error = CheckCombination(o);
    return result;
}

std::optional<int> FrameLimit(const RenderOptions& options) {
    if (options.frames) return *options.frames;
    if (options.duration) return std::max(1, int(std::lround(*options.duration * options.fps)));
    return std::nullopt;
}

int FramesForEndlessInput(const RenderOptions& options) {
    return FrameLimit(options).value_or(int(std::lround(kDefaultSeconds * options.fps)));
}

}  // namespace render
