/*
 * Turns the argument list into a checked RenderOptions or one error message. ParseOptions walks
 * the arguments once, hands each value to a handler that writes into the options, and stops at the
 * first failure. Checks that involve several options run after the walk, when the input kind and
 * the demo size are settled, so they do not depend on the order of the arguments. The text parsers
 * report failure with false; the handlers, classifiers and checks return a message, where an empty
 * string means success. FrameLimit and FramesForEndlessInput derive frame counts from the stored
 * length and rate.
 */
#include "tools/render/options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <numeric>

#include "tools/render/frame_pattern.h"

namespace render {

namespace {

// Bounds each side in ParseSize. The --size error message spells 8192 out by hand, so both have to
// change together.
constexpr int kMaxDimension = 8192;
constexpr double kDefaultSeconds = 5.0;
// Upper bound for decimal and fractional rates alike; the --fps message repeats the 1000 as plain
// text.
constexpr double kMaxFps = 1000.0;
constexpr double kMaxBpm = 1000.0;
// Highest start number accepted. It stays about 1.1 billion below the int maximum, which leaves
// room for adding frame indexes to it.
constexpr int kMaxFrameNumber = 999999999;
// Matched exactly, including case. The --preset error message lists the same names by hand, so a
// new entry belongs in both places.
const char* const kPresets[] = {"ultrafast", "superfast", "veryfast", "faster",   "fast",
                                "medium",    "slow",      "slower",   "veryslow", "placebo"};
// ProRes profiles as the encoder names them; the 4444 ones keep alpha.
const char* const kProresProfiles[] = {"proxy", "lt", "standard", "hq", "4444", "4444xq"};

std::string Lower(std::string text)
{
    // The cast matters: tolower is undefined for negative values, which a plain char can hold for
    // bytes above 127, as in UTF-8 names.
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Returns the suffix in lower case with its dot, or an empty string. A dot counts only after the
// last slash: "clips.v2/take" has no extension, while "out/Clip.MP4" gives ".mp4".
std::string Extension(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    return Lower(path.substr(dot));
}

// Accepts text only if the whole of it is one finite number, and leaves out untouched on failure.
bool ParseDouble(const std::string& text, double& out)
{
    // strtod skips leading white space by itself, so " 5" has to be refused before the call.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])))
        return false;
    // strtod sets errno on overflow but does not clear it on success; a stale value would make a
    // good number look bad.
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // The end check refuses trailing text such as "30fps", and isfinite refuses "inf" and "nan",
    // which strtod reads as valid numbers.
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

// Strict decimal parse with the same contract as ParseDouble: all of the text or nothing, and out
// changes only on success.
bool ParseInt(const std::string& text, int& out)
{
    // Refuses a leading space or plus sign, which strtol would take. A lone "-" gets past this
    // line but fails below, because strtol then consumes nothing.
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-'))
        return false;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // Where long has 64 bits, strtol reports no error for values beyond int, so the range is
    // tested before the narrowing cast.
    if (errno != 0 || end != text.c_str() + text.size() || v < -2147483647L || v > 2147483647L)
        return false;
    out = int(v);
    return true;
}

std::string NumberText(double v)
{
    // %g keeps six significant digits and drops trailing zeros: 86400 prints as "86400", 1e6 as
    // "1e+06".
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// Reads "960x540" or "960X540". w and h may already be overwritten when this returns false, so a
// caller must drop them on failure, as ParseOptions does by stopping.
bool ParseSize(const std::string& text, int& w, int& h)
{
    // Lower keeps the length, so the position found in the lowered copy is also valid in text.
    const size_t x = Lower(text).find('x');
    if (x == std::string::npos)
        return false;
    return ParseInt(text.substr(0, x), w) && ParseInt(text.substr(x + 1), h) && w >= 1 && h >= 1 &&
           w <= kMaxDimension && h <= kMaxDimension;
}

// Sets kind and returns an empty string, or returns a message for a malformed pattern. The pattern
// test comes first because a name such as frame%04d.png also ends in .png and would otherwise pass
// for a single still.
std::string ClassifyInput(const std::string& path, InputKind& kind)
{
    // Anything but a PNG goes to ffmpeg, which tells a still from a video.
    if (FramePattern::LooksLikePattern(path)) {
        if (!FramePattern::Parse(path))
            return "bad frame pattern in " + path + " (use one %d or %04d)";
        kind = InputKind::PngSequence;
        return "";
    }
    // "-" has no extension and so becomes Video, which is the kind RenderOptions::InputIsPipe
    // expects for standard input.
    kind = Extension(path) == ".png" ? InputKind::StillImage : InputKind::Video;
    return "";
}

// Picks the output kind from the extension, in any case; on an error kind keeps what the caller
// put there.
std::string ClassifyOutput(const std::string& path, OutputKind& kind)
{
    const std::string ext = Extension(path);
    // Tested ahead of the extensions, since "-" has none and would end up in the unknown type
    // branch.
    if (path == kPipeName) {
        kind = OutputKind::NutPipe;
    } else if (ext == ".mp4") {
        kind = OutputKind::Mp4;
    } else if (ext == ".mov") {
        kind = OutputKind::Mov;
    } else if (ext == ".webm") {
        kind = OutputKind::WebM;
    } else if (ext == ".png") {
        if (FramePattern::LooksLikePattern(path)) {
            if (!FramePattern::Parse(path))
                return "bad frame pattern in " + path + " (use one %d or %04d)";
            kind = OutputKind::PngSequence;
        } else {
            // Whether the run really yields just one frame depends on --frames and --duration, so
            // CheckCombination decides that later.
            kind = OutputKind::SinglePng;
        }
    } else {
        return "unknown output type " + path +
               " (use .mp4, .mov, .webm, a PNG pattern such as frame%04d.png, or - for standard output)";
    }
    return "";
}

// Each quality option must reach an output that takes it.
std::string CheckQualityOptions(const RenderOptions& o)
{
    // One run can write several kinds at once, so an option is accepted as soon as one output uses
    // it; the flags also select the hints added to the messages.
    const bool mp4 = o.Writes(OutputKind::Mp4), webm = o.Writes(OutputKind::WebM), mov = o.Writes(OutputKind::Mov);
    if (o.crf && !mp4 && !webm)
        return std::string("--crf sets the quality of .mp4 (H.264) and .webm (VP9) outputs, and none is written") +
               (mov ? "; for .mov choose a ProRes profile with --prores" : "");
    // The --crf handler lets through values up to 63 for VP9, so H.264 needs its own lower limit
    // here. With --crf 60, a .webm alone passes, but adding an .mp4 fails, because the one value
    // goes for both.
    if (o.crf && mp4 && *o.crf > kMaxCrfH264)
        return "--crf wants a whole number from 0 to 51 for H.264 (.mp4), got \"" + std::to_string(*o.crf) + "\"";
    if (o.preset && !mp4)
        return std::string("--preset is for .mp4 (H.264) outputs, and none is written") +
               (webm ? "; VP9 (.webm) takes its quality from --crf" : "") +
               (mov ? "; ProRes (.mov) takes a profile from --prores" : "");
    if (o.prores && !mov)
        return "--prores is for .mov (ProRes) outputs, and none is written";
    return "";
}

// Checks that need every option at once.
std::string CheckCombination(const RenderOptions& o, bool yes, bool no)
{
    // FrameLimit would silently prefer --frames, so giving both is refused before any frame count
    // is taken.
    if (o.frames && o.duration)
        return "give --frames or --duration, not both";
    if (yes && no)
        return "give -y or -n, not both";
    if (o.startNumber && o.inputKind != InputKind::PngSequence)
        return "--start-number is for a PNG sequence input (--in frame%04d.png)";
    bool sequenceOut = false;
    for (const OutputFile& out : o.outputs)
        sequenceOut |= out.kind == OutputKind::PngSequence;
    if (o.outStartNumber && !sequenceOut)
        return "--out-start-number is for a PNG sequence output (--out frame%04d.png)";
    // --list-params is a complete job by itself, so it may come without an output; otherwise a
    // sheet alone is enough.
    if (!o.listParams && o.outputs.empty() && o.sheetPath.empty())
        return "nothing to write: give --out FILE and/or --sheet FILE.png (see --help)";
    if (std::count_if(o.outputs.begin(), o.outputs.end(),
                      [](const OutputFile& out) { return out.kind == OutputKind::NutPipe; }) > 1)
        return "--out - is given twice: standard output takes one stream";
    if (std::string e = CheckQualityOptions(o); !e.empty())
        return e;
    for (const OutputFile& out : o.outputs) {
        // No limit counts as 0 and fails too, since the length of the input is not known here. A
        // short --duration can also qualify: 0.04 s at 25 fps is exactly one frame.
        if (out.kind == OutputKind::SinglePng && FrameLimit(o).value_or(0) != 1)
            return "--out " + out.path + " holds one frame: use --frames 1 or a pattern such as frame%04d.png";
        // A width of 0 means the size comes from the input and cannot be judged yet. For the demo,
        // ParseOptions has filled in 960x540 before this runs.
        if (out.kind == OutputKind::Mp4 && o.width > 0 && (o.width % 2 != 0 || o.height % 2 != 0))
            return "H.264 needs an even width and height, got " + std::to_string(o.width) + "x" +
                   std::to_string(o.height);
    }
    return "";
}

}  // namespace

// The defaults and limits in this text are typed by hand. Changing a constant such as
// kDefaultCrfH264, kDefaultSeconds or a field default in RenderOptions means changing the matching
// line here.
std::string UsageText()
{
    return R"(usage: ffgl-render [options]

Renders frames through an FFGL 2.1 effect plugin, offline and frame-accurate.

Input (one of):
  --demo                 built-in walking figure with alpha (the default)
  --in FILE              a still image (PNG, JPEG, WebP, TIFF ...), a PNG
                         sequence (frame%04d.png) or any video ffmpeg reads
                         (alpha kept where the codec has it); - reads a
                         stream (e.g. NUT) from standard input
  --start-number N       first frame of an input sequence (default: the
                         first of the numbers 0 to 4 that exists)
Output (any number):
  --out FILE             .mp4 (H.264 over --background), .mov (ProRes 4444
                         with alpha), .webm (VP9 with alpha), frame%04d.png
                         (PNG sequence), a single .png with --frames 1, or
                         - (NUT, raw RGBA with alpha, to standard output;
                         messages then all go to standard error)
  --sheet FILE.png       contact sheet of evenly spaced frames
  --sheet-frames N       frames on the sheet (default 12)
  --background B         black, checker or #RRGGBB (default black)
  --out-start-number N   first number of output sequences (default: the
                         input sequence's first number, else 0)
  --crf N                quality: H.264 (.mp4) 0 (lossless) to 51, default
                         18; VP9 (.webm) 0 to 63, default 30
  --preset NAME          H.264 (.mp4) preset, ultrafast to veryslow
                         (default medium)
  --prores PROFILE       ProRes profile of .mov: proxy, lt, standard, hq
                         (no alpha, laid over --background), 4444 (the
                         default) or 4444xq (with alpha)
  --no-audio             leave out the input's audio (by default it is
                         passed on to .mp4, .mov, .webm and - outputs)
  -y                     overwrite existing outputs without asking
  -n                     never overwrite an existing output
                         (without either: ask on a terminal, else refuse)
Size and timing:
  --size WxH             output size (default: the input's; demo 960x540)
  --fit MODE             when --size changes the aspect: pad (whole picture,
                         transparent bars; the default), crop or stretch
  --frames N | --duration S
                         length (default: the whole input; demo and stills 5 s)
  --fps F                frames per second, e.g. 25, 29.97 or 30000/1001
                         (default: a video's own rate; otherwise 30)
  --bpm B                tempo sent to the plugin (default 120)
  --start-time S         host time of the first frame (default 0)
Plugin:
  --plugin PATH          plugin library (default: Qiv_CurrentStone built beside
                         this program)
  --set NAME=VALUE       set a parameter (repeatable); NAME is its name or
                         display name in any case, VALUE is in the parameter's
                         own units, or an option's label or index
  --set NAME=A..B        move it from A on the first frame to B on the last
  --set NAME=T:V,T:V...  keyframes at T seconds into the clip (values in
                         between are interpolated; options and switches hold)
  --list-params          list the parameters as the host sees them and exit
  --version              the program's version
  -h, --help             this text
)";
}

// On failure the result carries the message, and its options are only partly filled. A repeated
// option replaces the earlier value, except --out and --set, which add to their lists.
ParseResult ParseOptions(const std::vector<std::string>& args)
{
    ParseResult result;
    RenderOptions& o = result.options;
    // These record what was typed, which the options alone cannot tell: a demo by default looks
    // the same as --demo once stored.
    bool demoGiven = false, inputGiven = false, sizeGiven = false, yes = false, no = false;

    using Handler = std::function<std::string(const std::string&)>;
    // Builds a handler for a bounded number. loOpen excludes the lower bound itself: --bpm 0 is
    // refused with "want above 0 and up to 1000", while --start-time 0 is fine. The field is held
    // by reference and must outlive the handler.
    auto number = [](double& field, const char* option, double lo, bool loOpen, double hi) {
        return [&field, option, lo, loOpen, hi](const std::string& v) -> std::string {
            double d = 0;
            if (!ParseDouble(v, d))
                return std::string(option) + " wants a number, got \"" + v + "\"";
            if ((loOpen ? d <= lo : d < lo) || d > hi)
                return std::string(option) + " is out of range: " + v + " (want " + (loOpen ? "above " : "") +
                       NumberText(lo) + (loOpen ? " and up to " : " to ") + NumberText(hi) + ")";
            field = d;
            return "";
        };
    };
    // Like number, but for whole numbers and with both bounds included. The target is optional so
    // that a given 0, as in --crf 0, stays distinct from an option left out.
    auto whole = [](std::optional<int>& field, const char* option, int lo, int hi) {
        return [&field, option, lo, hi](const std::string& v) -> std::string {
            int n = 0;
            if (!ParseInt(v, n) || n < lo || n > hi)
                return std::string(option) + " wants a whole number from " + std::to_string(lo) + " to " +
                       std::to_string(hi) + ", got \"" + v + "\"";
            field = n;
            return "";
        };
    };
    // Maps each option that needs a value to its handler. The handlers refer to locals of this
    // call, so the map must not outlive it.
    const std::map<std::string, Handler> withValue = {
        {"--in",
         [&](const std::string& v) {
             inputGiven = true;
             o.inputPath = v;
             return ClassifyInput(v, o.inputKind);
         }},
        {"--out",
         [&](const std::string& v) {
             OutputFile output{OutputKind::Mp4, v};
             std::string e = ClassifyOutput(v, output.kind);
             // Added even when the type is unknown; the returned message ends parsing, so the
             // placeholder kind is not used.
             o.outputs.push_back(output);
             return e;
         }},
        {"--sheet",
         [&](const std::string& v) {
             o.sheetPath = v;
             return Extension(v) == ".png" ? std::string() : "--sheet wants a .png file, got \"" + v + "\"";
         }},
        {"--sheet-frames",
         [&](const std::string& v) {
             int n = 0;
             if (!ParseInt(v, n) || n < 1 || n > 100)
                 return "--sheet-frames wants 1 to 100, got \"" + v + "\"";
             o.sheetFrames = n;
             // Spelled as std::string because the return type is deduced, and each return in such
             // a lambda must have the same type; a bare "" would not compile beside the message
             // above.
             return std::string();
         }},
        {"--background",
         [&](const std::string& v) {
             return ParseBackground(v, o.background)
                        ? std::string()
                        : "--background wants black, checker or #RRGGBB, got \"" + v + "\"";
         }},
        {"--size",
         [&](const std::string& v) {
             sizeGiven = true;
             return ParseSize(v, o.width, o.height) ? std::string()
                                                    : "bad size \"" + v + "\" (want WxH, 1 to 8192 each, e.g. 960x540)";
         }},
        {"--frames",
         [&](const std::string& v) {
             int n = 0;
             if (!ParseInt(v, n) || n < 1)
                 return "--frames wants a whole number of at least 1, got \"" + v + "\"";
             o.frames = n;
             return std::string();
         }},
        {"--duration",
         [&](const std::string& v) {
             double d = 0;
             // Borrows the range check through a local, because the field is optional and must
             // stay empty if the value is refused. The limit is one day, 86400 seconds.
             std::string e = number(d, "--duration", 0.0, true, 24 * 3600.0)(v);
             if (e.empty())
                 o.duration = d;
             return e;
         }},
        {"--fps",
         [&](const std::string& v) {
             o.fpsGiven = true;
             return ParseFrameRate(v, o.fps) ? std::string()
                                             : "--fps wants a rate above 0 and up to 1000, such as 25, 29.97 or "
                                               "30000/1001, got \"" +
                                                   v + "\"";
         }},
        {"--start-number", whole(o.startNumber, "--start-number", 0, kMaxFrameNumber)},
        {"--out-start-number", whole(o.outStartNumber, "--out-start-number", 0, kMaxFrameNumber)},
        {"--crf", whole(o.crf, "--crf", 0, kMaxCrfVp9)},
        {"--preset",
         [&](const std::string& v) {
             for (const char* preset : kPresets)
                 if (v == preset) {
                     o.preset = v;
                     return std::string();
                 }
             return "--preset wants one of ultrafast, superfast, veryfast, faster, fast, medium, slow, slower, "
                    "veryslow, placebo; got \"" +
                    v + "\"";
         }},
        {"--prores",
         [&](const std::string& v) {
             for (const char* profile : kProresProfiles)
                 if (Lower(v) == profile) {
                     // Stores the table's lower case spelling, not the user's, so "HQ" is kept as
                     // "hq" and later code can compare names directly.
                     o.prores = profile;
                     return std::string();
                 }
             return "--prores wants one of proxy, lt, standard, hq, 4444, 4444xq; got \"" + v + "\"";
         }},
        {"--fit",
         [&](const std::string& v) {
             const std::string mode = Lower(v);
             if (mode == "stretch")
                 o.fit = FitMode::Stretch;
             else if (mode == "pad")
                 o.fit = FitMode::Pad;
             else if (mode == "crop")
                 o.fit = FitMode::Crop;
             else
                 return "--fit wants stretch, pad or crop, got \"" + v + "\"";
             return std::string();
         }},
        {"--bpm", number(o.bpm, "--bpm", 0.0, true, kMaxBpm)},
        {"--start-time", number(o.startTime, "--start-time", 0.0, false, 1e6)},
        {"--set",
         [&](const std::string& v) {
             // Splits at the first equals sign, so the value may contain more of them. An empty
             // name is refused, an empty value is not.
             const size_t eq = v.find('=');
             if (eq == std::string::npos || eq == 0)
                 return "--set wants NAME=VALUE, got \"" + v + "\"";
             o.settings.push_back({v.substr(0, eq), v.substr(eq + 1)});
             return std::string();
         }},
        {"--plugin",
         [&](const std::string& v) {
             o.pluginPath = v;
             return std::string();
         }},
    };

    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::optional<std::string> inlineValue;
        // Only long options take the --name=value form. The cut is at the first equals sign:
        // "--set=gain=0.5" becomes "--set" with "gain=0.5", which the --set handler then splits
        // again.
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
        if (arg == "--version" || arg == "-y" || arg == "-n") {
            (arg == "--version" ? o.version : arg == "-y" ? yes : no) = true;
            continue;
        }
        if (arg == "--demo" || arg == "--list-params" || arg == "--no-audio") {
            if (inlineValue) {
                result.error = arg + " takes no value";
                return result;
            }
            (arg == "--demo" ? demoGiven : arg == "--list-params" ? o.listParams : o.noAudio) = true;
            continue;
        }
        const auto handler = withValue.find(arg);
        if (handler == withValue.end()) {
            // Quotes the untouched argument, since arg may have lost its value part. A bare file
            // name lands here as well, as there are no positional arguments.
            result.error = "unknown option \"" + args[i] + "\" (see --help)";
            return result;
        }
        std::string value;
        // Testing the optional and not the text lets "--plugin=" pass an empty value without
        // swallowing the next argument.
        if (inlineValue) {
            value = *inlineValue;
        } else if (i + 1 < args.size()) {
            // The next argument is taken whatever it looks like, which is what lets "--out -" and
            // "--in -" work. The increment keeps the loop from reading it again as an option.
            value = args[++i];
        } else {
            result.error = arg + " needs a value";
            return result;
        }
        result.error = handler->second(value);
        if (!result.Ok())
            return result;
    }
    // Leaves before the combined checks, so --help works without an output. A bad argument
    // anywhere on the line still wins, because the loop has already returned.
    if (o.help || o.version)
        return result;
    // With both flags this picks Always, but CheckCombination then refuses the pair.
    o.overwrite = yes ? OverwritePolicy::Always : no ? OverwritePolicy::Never : OverwritePolicy::Ask;
    if (demoGiven && inputGiven) {
        result.error = "give --demo or --in, not both";
        return result;
    }
    if (!inputGiven)
        o.inputKind = InputKind::Demo;
    // Has to come before CheckCombination, which reads the width and height. Other inputs keep
    // 0x0, meaning the input's own size.
    if (!sizeGiven && o.inputKind == InputKind::Demo) {
        o.width = 960;
        o.height = 540;
    }
    result.error = CheckCombination(o, yes, no);
    return result;
}

bool RenderOptions::Writes(OutputKind kind) const
{
    return std::any_of(outputs.begin(), outputs.end(), [kind](const OutputFile& out) { return out.kind == kind; });
}

bool RenderOptions::WritesToStdout() const
{
    return Writes(OutputKind::NutPipe);
}

// A prefix test, so "4444" and "4444xq" both match. It expects the lower case names that the
// --prores handler stores.
bool ProresHasAlpha(const std::string& profile)
{
    return profile.rfind("4444", 0) == 0;
}

// Uses the rate held in options at the time of the call, so a later change of fps changes the
// result for --duration.
std::optional<int> FrameLimit(const RenderOptions& options)
{
    if (options.frames)
        return *options.frames;
    // Rounds to the nearest frame: 2.5 s at 30000/1001 is 74.925, so 75 frames. The floor of 1
    // keeps a very short clip from vanishing: 0.01 s at 25 fps rounds to 0 and becomes 1.
    if (options.duration)
        return std::max(1, int(std::lround(*options.duration * options.fps.Value())));
    return std::nullopt;
}

int FramesForEndlessInput(const RenderOptions& options)
{
    // With no limit given, 5 s at 29.97 fps is 149.85 and rounds to 150 frames.
    return FrameLimit(options).value_or(int(std::lround(kDefaultSeconds * options.fps.Value())));
}

std::string FrameRate::Text() const
{
    return den == 1 ? std::to_string(num) : std::to_string(num) + "/" + std::to_string(den);
}

// Leaves out unchanged on failure and stores a fraction in lowest terms on success, so 60/2
// becomes 30/1 and Text prints it as "30".
bool ParseFrameRate(const std::string& text, FrameRate& out)
{
    // 64-bit values hold the unreduced fraction; the narrowing to int waits for the check at the
    // end.
    long long num = 0, den = 1;
    if (const size_t slash = text.find('/'); slash != std::string::npos) {
        int n = 0, d = 0;
        if (!ParseInt(text.substr(0, slash), n) || !ParseInt(text.substr(slash + 1), d) || n < 1 || d < 1)
            return false;
        num = n;
        den = d;
    } else {
        double v = 0;
        if (!ParseDouble(text, v) || v <= 0 || v > kMaxFps)
            return false;
        // A decimal rate becomes the fraction it spells: 29.97 -> 2997/100.
        while (den < 1000000 && std::abs(v * den - std::round(v * den)) > 1e-9 * den)
            den *= 10;
        // The loop multiplies den by ten until v * den is whole within a tolerance that grows with
        // den, stopping at a million. For 12.5 it ends at den 10 with num 125, reduced below to
        // 25/2. A rate too small to show, such as 0.0000001, rounds to 0 and is refused.
        num = std::llround(v * den);
        if (num < 1)
            return false;
    }
    const long long common = std::gcd(num, den);
    num /= common;
    den /= common;
    // The slash form has not met the rate limit yet: 2000000/1000 parses as two good integers but
    // reduces to 2000/1 and fails here.
    if (double(num) / double(den) > kMaxFps || num > 2147483647LL || den > 2147483647LL)
        return false;
    out = FrameRate{int(num), int(den)};
    return true;
}

}  // namespace render
