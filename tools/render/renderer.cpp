#include "tools/render/renderer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <vector>

#include "QivVersion.h"
#include "host/FunctionCodes.h"
#include "tools/headless/HeadlessHost.h"
#include "tools/render/frame_sink.h"
#include "tools/render/frame_source.h"
#include "tools/render/output_plan.h"
#include "tools/render/param_table.h"
#include "tools/render/param_timeline.h"
#include "tools/render/prefetch.h"
#include "tools/render/progress.h"
#include "tools/render/readback.h"

namespace render {

namespace {

constexpr const char* kPluginFile = "Qiv_CurrentStone.so";
constexpr int kListWidth = 320, kListHeight = 180;  // instance size for --list-params

// A failed step: the one-line message and the exit code.
struct Failure {
    std::string message;
    int code = kExitFailed;
};

// The plugin, loaded and with one instance, in a GL context of our own.
struct PluginSession {
    std::unique_ptr<headless::GLContext> gl;
    std::unique_ptr<headless::PluginLibrary> library;
    std::unique_ptr<headless::HostDriver> host;
    std::vector<ParamInfo> params;

    ~PluginSession()
    {
        host.reset();  // code 19 while the context and the library live
        // Code 2 lets the library drop what it keeps between instances
        // before it is unloaded, as a host does.
        if (library && initialised)
            library->PlugMain()(ffcode::Deinitialise, 0, 0);
        library.reset();
        gl.reset();
    }

    bool initialised = false;
};

bool SendValue(headless::HostDriver& host, const ParamValue& value)
{
    const uint64_t result =
        value.isText ? host.SetParamText(value.index, value.text.c_str()) : host.SetParam(value.index, value.number);
    return result == headless::kSuccess;
}

bool OpenPlugin(const std::string& path, int width, int height, PluginSession& session, Failure& failure)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        failure.message = "plugin not found: " + path + " (build it, or give --plugin PATH)";
        return false;
    }
    std::string error;
    session.gl = headless::GLContext::Create(&error);
    if (!session.gl) {
        failure.message = "cannot create an OpenGL context: " + error;
        return false;
    }
    session.library = headless::PluginLibrary::Open(path, &error);
    if (!session.library) {
        failure.message = "cannot load plugin " + path + ": " + error;
        return false;
    }
    session.host = std::make_unique<headless::HostDriver>(session.library->PlugMain(), *session.gl);
    if (session.host->Call(ffcode::Initialise, 0, 0, "code 34 (initialise)") != headless::kSuccess) {
        failure.message = "plugin " + path + " failed to initialise";
        return false;
    }
    session.initialised = true;
    if (!session.host->CreateInstance(uint32_t(width), uint32_t(height))) {
        failure.message = "plugin " + path + " failed to create an instance";
        return false;
    }
    static const char kHostName[] = "ffgl-render";
    static const char kHostVersion[] = "1.0";
    const headless::HostInfoHost info{kHostName, kHostVersion};
    session.host->CallInstance(ffcode::SetHostInfo, reinterpret_cast<uint64_t>(&info));
    session.params = ReadParamTable(session.library->PlugMain(), session.host->Instance());
    return true;
}

// Resolves every --set into its timeline over a clip whose last frame is at
// `clipSeconds`, and sends each parameter its value for the first frame.
bool ApplySettings(const RenderOptions& options, double clipSeconds, PluginSession& session,
                   std::vector<ParamTimeline>& timelines, std::ostream& err, Failure& failure)
{
    for (const ParamSetting& setting : options.settings) {
        ParamTimeline timeline;
        std::vector<std::string> warnings;
        if (!ResolveTimeline(session.params, setting, clipSeconds, timeline, failure.message, warnings)) {
            failure.code = kExitUsage;
            return false;
        }
        for (const std::string& warning : warnings)
            err << "ffgl-render: warning: " << warning << "\n";
        if (!SendValue(*session.host, timeline.At(0))) {
            failure.message = "plugin refused " + setting.name + " = " + setting.value;
            return false;
        }
        timelines.push_back(std::move(timeline));
    }
    return true;
}

std::string ListParams(PluginSession& session)
{
    std::vector<std::string> values;
    for (const ParamInfo& p : session.params)
        values.push_back(ReadBackValue(*session.host, p));
    return FormatParamTable(session.params, &values);
}

// Frames the run renders at most, and how many it expects (for the contact
// sheet and the progress bar).
void PlanLength(const RenderOptions& options, const InputFacts& input, const FrameSource& source, int& limit,
                int& expected)
{
    const std::optional<int> asked = FrameLimit(options);
    const std::optional<int> length = source.Length();
    if (input.endless) {
        // The demo and stills run for the time asked (5 s by default).
        limit = expected = FramesForEndlessInput(options);
        return;
    }
    if (options.inputKind == InputKind::Video) {
        // A video ends when the decoder does; its length is only an estimate,
        // and a stream on standard input tells none (0: unknown).
        limit = asked.value_or(INT_MAX);
        expected = asked && length ? std::min(*asked, *length) : asked ? *asked : length.value_or(0);
        return;
    }
    limit = expected = asked ? std::min(*asked, *length) : *length;
}

// Output sequences are numbered like the input sequence unless told.
int OutputFirstNumber(const RenderOptions& options, const InputFacts& input)
{
    return options.outStartNumber.value_or(input.firstNumber.value_or(0));
}

// Refuses, before anything is rendered, outputs that would overwrite the
// input or each other, and existing files the user does not let go.
bool CheckOutputFiles(const RenderOptions& options, const InputFacts& input, int frames, RunContext& context,
                      Failure& failure)
{
    const std::vector<PlannedOutput> plan = PlanOutputs(options, OutputFirstNumber(options, input), frames);
    failure.message = FindOutputThatIsInput(plan, input.files);
    if (failure.message.empty())
        failure.message = FindDuplicateOutput(plan);
    if (!failure.message.empty()) {
        failure.code = kExitUsage;
        return false;
    }
    std::istringstream none;
    std::istream& answers = context.answers ? *context.answers : none;
    // Standard input that carries the stream cannot carry answers too.
    const bool ask = context.answersFromTerminal && !options.InputIsPipe();
    return ConfirmOverwrite(options.overwrite, ExistingOutputs(plan), ask, answers, context.err, failure.message);
}

bool CheckOutputSize(const RenderOptions& options, int width, int height, Failure& failure)
{
    for (const OutputFile& out : options.outputs) {
        if (out.kind == OutputKind::Mp4 && (width % 2 != 0 || height % 2 != 0)) {
            failure.message = "H.264 needs an even width and height, the input is " + std::to_string(width) + "x" +
                              std::to_string(height) + " (give --size)";
            failure.code = kExitUsage;
            return false;
        }
    }
    return true;
}

// The first frames are looked at for transparency: a clip without alpha, or
// with alpha that is opaque throughout, hides a keyed effect entirely.
constexpr int kOpaqueCheckFrames = 5;

bool IsOpaque(const Image& image)
{
    for (size_t i = 3; i < image.rgba.size(); i += 4)
        if (image.rgba[i] != 255)
            return false;
    return true;
}

// When the plugin takes the person from the picture's alpha ("Mask Source"
// "Alpha (QivAlpha)"), an opaque input makes all of it the person: the
// picture covers the effect and the output equals the input. Answers the
// warning that names the fix, or empty.
std::string OpaqueInputWarning(PluginSession& session)
{
    for (const ParamInfo& p : session.params) {
        if (p.kind != kKindOption ||
            (p.name != "Mask Source" && p.name != "Mask_Source" && p.displayName != "Mask Source"))
            continue;
        const std::string value = ReadBackValue(*session.host, p);
        if (value.rfind("Alpha", 0) != 0)
            return "";
        return "the input is opaque (no transparent pixel in its first frames), so with \"Mask Source\" \"" + value +
               "\" the picture covers the whole effect; for a clip without alpha give --set \"Mask Source=Luma Key\"";
    }
    return "";
}

// What happened to the input's audio, for the summary; empty when the
// input is not a video.
std::string AudioSummary(const RenderOptions& options, const InputFacts& input, const SinkSettings& settings)
{
    if (options.inputKind != InputKind::Video || input.endless)
        return "";
    if (options.InputIsPipe())
        return "audio: not passed on from standard input (only its video is read)";
    if (input.audioCodec.empty())
        return "audio: the input has none";
    if (options.noAudio)
        return "audio: the input's " + input.audioCodec + " left out (--no-audio)";
    if (settings.audioPath.empty() || options.outputs.empty() ||
        std::all_of(options.outputs.begin(), options.outputs.end(), [](const OutputFile& out) {
            return out.kind == OutputKind::PngSequence || out.kind == OutputKind::SinglePng;
        }))
        return "audio: the input's " + input.audioCodec + " is not written (PNG files hold none)";
    return "audio: the input's " + input.audioCodec + " passed on, cut to the rendered length";
}

float BarPhase(double seconds, double bpm)
{
    const double bars = seconds * bpm / 60.0 / 4.0;
    return float(bars - std::floor(bars));
}

struct RunTotals {
    int frames = 0;
    double seconds = 0;
    double pluginSeconds = 0;
};

class RenderLoop {
public:
    RenderLoop(const RenderOptions& options, RunContext& context, PluginSession& session,
               const std::vector<ParamTimeline>& timelines, FrameSource& source,
               std::vector<std::unique_ptr<FrameSink>>& sinks, int width, int height)
        : options_(options),
          context_(context),
          session_(session),
          timelines_(timelines),
          source_(source),
          sinks_(sinks),
          input_(uint32_t(width), uint32_t(height), std::vector<uint8_t>(size_t(width) * height * 4, 0)),
          target_(uint32_t(width), uint32_t(height)),
          readback_(width, height)
    {}

    bool Run(int limit, int expected, RunTotals& totals, Failure& failure)
    {
        Progress progress(context_.err, context_.errIsTerminal, expected);
        FramePrefetcher frames(source_, limit, options_.startTime, options_.fps);
        for (int i = 0; i < limit; ++i) {
            if (context_.stop && context_.stop->load()) {
                progress.Finish();
                failure = {"interrupted", kExitInterrupted};
                return false;
            }
            std::optional<Image> frame = frames.Next();
            if (!frame)
                break;
            if (i < kOpaqueCheckFrames)
                opaqueStart_ = opaqueStart_ && IsOpaque(*frame);
            if (!RenderOne(i, *frame, totals, failure)) {
                progress.Finish();
                return false;
            }
            totals.frames = i + 1;
            progress.Update(i + 1);
        }
        while (!readback_.Empty())
            if (!Deliver(failure))
                return false;
        progress.Finish();
        totals.seconds = progress.ElapsedSeconds();
        return true;
    }

    // Whether the first frames had no transparent pixel at all.
    bool OpaqueStart() const { return opaqueStart_; }

private:
    // `upload` is premultiplied with rows bottom-up, ready for the texture.
    bool RenderOne(int index, const Image& upload, RunTotals& totals, Failure& failure)
    {
        input_.Upload(upload.rgba);

        headless::HostDriver& host = *session_.host;
        const double clipTime = options_.fps.Seconds(index);
        const double hostTime = options_.startTime + clipTime;
        for (const ParamTimeline& timeline : timelines_)
            if (timeline.Moves() && !SendValue(host, timeline.At(clipTime))) {
                failure.message = "plugin refused " + timeline.name + " at frame " + std::to_string(index);
                return false;
            }
        host.SetHostTime(hostTime);
        host.SetBeat(float(options_.bpm), BarPhase(hostTime, options_.bpm));
        target_.Clear(0, 0, 0, 0);
        // The plugin's time runs until its frame is finished, not until the
        // call returns: most of its work is still queued for the GPU then.
        const auto start = std::chrono::steady_clock::now();
        const uint64_t result = host.ProcessFrame(&input_, target_);
        WaitUntilFinished();
        totals.pluginSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (result != headless::kSuccess) {
            failure.message = "plugin failed to render frame " + std::to_string(index);
            return false;
        }
        if (readback_.Full() && !Deliver(failure))
            return false;
        readback_.Start(target_.Id(), index);
        return true;
    }

    bool Deliver(Failure& failure)
    {
        auto ready = readback_.Take(true);
        if (!ready)
            return true;
        for (auto& sink : sinks_)
            if (!sink->Write(ready->first, ready->second, failure.message))
                return false;
        return true;
    }

    const RenderOptions& options_;
    RunContext& context_;
    PluginSession& session_;
    const std::vector<ParamTimeline>& timelines_;
    FrameSource& source_;
    std::vector<std::unique_ptr<FrameSink>>& sinks_;
    headless::InputTexture input_;
    headless::HostFramebuffer target_;
    FrameReadback readback_;
    bool opaqueStart_ = true;
};

// Outputs are checked before any frame is rendered, so a mistyped folder
// does not cost a whole render.
bool CheckOutputFolder(const std::string& path, Failure& failure)
{
    std::string folder = std::filesystem::path(path).parent_path().string();
    if (folder.empty())
        folder = ".";
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        failure.message = "cannot write " + path + ": no folder " + folder;
        return false;
    }
    if (access(folder.c_str(), W_OK) != 0) {
        failure.message = "cannot write " + path + ": folder " + folder + " is not writable";
        return false;
    }
    return true;
}

bool OpenSinks(const RenderOptions& options, const SinkSettings& settings,
               std::vector<std::unique_ptr<FrameSink>>& sinks, Failure& failure)
{
    for (const OutputFile& output : options.outputs) {
        auto sink = OpenOutputSink(output, settings, failure.message);
        if (!sink)
            return false;
        sinks.push_back(std::move(sink));
    }
    if (!options.sheetPath.empty()) {
        auto sink = OpenSheetSink(options.sheetPath, settings, failure.message);
        if (!sink)
            return false;
        sinks.push_back(std::move(sink));
    }
    return true;
}

// Every sink finishes before any file takes its final name, so a failure
// anywhere leaves none of them behind.
bool CompleteAndCommit(std::vector<std::unique_ptr<FrameSink>>& sinks, Failure& failure)
{
    for (auto& sink : sinks)
        if (!sink->Complete(failure.message))
            return false;
    for (auto& sink : sinks)
        if (!sink->Commit(failure.message))
            return false;
    return true;
}

void PrintSummary(std::ostream& out, const RunTotals& totals, int width, int height,
                  const std::vector<std::unique_ptr<FrameSink>>& sinks, const std::string& audio)
{
    char line[200];
    const double perFrame = totals.frames > 0 ? 1000.0 * totals.seconds / totals.frames : 0;
    const double plugin = totals.frames > 0 ? 1000.0 * totals.pluginSeconds / totals.frames : 0;
    std::snprintf(line, sizeof line,
                  "rendered %d %s at %dx%d in %.1f s: %.1f ms per frame, of which the plugin %.1f ms "
                  "(until its frame was finished)\n",
                  totals.frames, totals.frames == 1 ? "frame" : "frames", width, height, totals.seconds, perFrame,
                  plugin);
    out << line;
    for (const auto& sink : sinks)
        out << "wrote " << sink->Describe() << "\n";
    if (!audio.empty())
        out << audio << "\n";
}

int Fail(RunContext& context, const Failure& failure)
{
    context.err << "ffgl-render: " << failure.message << "\n";
    return failure.code;
}

}  // namespace

std::string DefaultPluginPath(const std::string& programPath)
{
    std::error_code ec;
    std::filesystem::path program = std::filesystem::canonical("/proc/self/exe", ec);
    if (ec)
        program = std::filesystem::absolute(programPath, ec);
    const std::filesystem::path folder = program.parent_path();
    const std::filesystem::path built = (folder.parent_path() / "plugin" / kPluginFile).lexically_normal();
    const std::filesystem::path installed = (folder / QIV_INSTALLED_PLUGIN_DIR / kPluginFile).lexically_normal();
    // A program in a folder named "bin" is an installed one; the message
    // about a missing plugin then names the installed place.
    if (std::filesystem::exists(built, ec))
        return built.string();
    if (std::filesystem::exists(installed, ec) || folder.filename() == "bin")
        return installed.string();
    return built.string();
}

int RunRender(const RenderOptions& options, RunContext& context)
{
    if (options.help) {
        context.out << UsageText();
        return kExitOk;
    }
    if (options.version) {
        context.out << "ffgl-render " << QIV_VERSION_STRING << "\n";
        return kExitOk;
    }
    // The effect's clock follows the host time sent with every frame, so the
    // output does not depend on how fast the machine renders.
    setenv("FX_ZAZU_CLOCK", "1", 1);
    const std::string pluginPath =
        options.pluginPath.empty() ? DefaultPluginPath(context.programPath) : options.pluginPath;
    Failure failure;

    if (options.listParams) {
        PluginSession session;
        std::vector<ParamTimeline> timelines;
        const int w = options.width > 0 ? options.width : kListWidth;
        const int h = options.height > 0 ? options.height : kListHeight;
        if (!OpenPlugin(pluginPath, w, h, session, failure) ||
            !ApplySettings(options, 0, session, timelines, context.err, failure))
            return Fail(context, failure);
        context.out << ListParams(session);
        return kExitOk;
    }

    // The input first: a missing file should not wait for shader compiles.
    InputFacts input;
    std::unique_ptr<FrameSource> source = OpenSource(options, input, failure.message);
    if (!source)
        return Fail(context, failure);
    RenderOptions job = options;
    job.fps = input.rate;  // a video's own rate unless --fps was given
    const int width = input.width, height = input.height;
    if (!CheckOutputSize(job, width, height, failure))
        return Fail(context, failure);

    int limit = 0, expected = 0;
    PlanLength(job, input, *source, limit, expected);
    if (!job.sheetPath.empty() && expected == 0)
        return Fail(context,
                    {"a contact sheet of a stream of unknown length needs --frames or --duration", kExitUsage});
    if (!CheckOutputFiles(job, input, limit < INT_MAX ? limit : expected, context, failure))
        return Fail(context, failure);
    for (const OutputFile& output : job.outputs)
        if (output.kind != OutputKind::NutPipe && !CheckOutputFolder(output.path, failure))
            return Fail(context, failure);
    if (!job.sheetPath.empty() && !CheckOutputFolder(job.sheetPath, failure))
        return Fail(context, failure);

    // Loading the plugin and building its shaders can take seconds.
    context.err << "setting up " << std::filesystem::path(pluginPath).filename().string() << " at " << width << "x"
                << height << " ...\n"
                << std::flush;
    PluginSession session;
    std::vector<ParamTimeline> timelines;
    if (!OpenPlugin(pluginPath, width, height, session, failure) ||
        !ApplySettings(job, job.fps.Seconds(std::max(0, expected - 1)), session, timelines, context.err, failure))
        return Fail(context, failure);

    SinkSettings settings;
    settings.width = width;
    settings.height = height;
    settings.fps = job.fps;
    settings.background = job.background;
    settings.expectedFrames = expected;
    settings.sheetFrames = job.sheetFrames;
    settings.firstNumber = OutputFirstNumber(job, input);
    settings.crf = job.crf;
    settings.preset = job.preset.value_or(kDefaultPreset);
    settings.prores = job.prores.value_or(kDefaultProres);
    if (!job.noAudio && !job.InputIsPipe() && !input.audioCodec.empty()) {
        settings.audioPath = job.inputPath;
        settings.audioCodec = input.audioCodec;
    }
    std::vector<std::unique_ptr<FrameSink>> sinks;
    if (!OpenSinks(job, settings, sinks, failure))
        return Fail(context, failure);

    RunTotals totals;
    bool opaqueStart = false;
    {
        RenderLoop loop(job, context, session, timelines, *source, sinks, width, height);
        if (!loop.Run(limit, expected, totals, failure))
            return Fail(context, failure);
        opaqueStart = loop.OpaqueStart();
    }
    if (!source->Finish(failure.message))
        return Fail(context, failure);
    if (totals.frames == 0)
        return Fail(context, {"the input holds no frames", kExitFailed});
    if (!CompleteAndCommit(sinks, failure))
        return Fail(context, failure);

    if (const std::optional<int> asked = FrameLimit(job); asked && totals.frames < *asked)
        context.err << "ffgl-render: warning: the input ended after " << totals.frames
                    << (totals.frames == 1 ? " frame; " : " frames; ") << *asked << " were asked for\n";
    if (const std::string warning = source->Warning(); !warning.empty())
        context.err << "ffgl-render: warning: " << warning << "\n";
    for (const auto& sink : sinks)
        if (const std::string warning = sink->Warning(); !warning.empty())
            context.err << "ffgl-render: warning: " << warning << "\n";
    if (opaqueStart)
        if (const std::string warning = OpaqueInputWarning(session); !warning.empty())
            context.err << "ffgl-render: warning: " << warning << "\n";
    const std::string leaks = session.host->TakeFailures();
    if (!leaks.empty())
        context.err << "ffgl-render: warning: the plugin left host state changed:\n" << leaks;
    // With the frames on standard output, the summary goes with the messages.
    PrintSummary(job.WritesToStdout() ? context.err : context.out, totals, width, height, sinks,
                 AudioSummary(job, input, settings));
    return kExitOk;
}

}  // namespace render
