// qiv-bench: what a frame of the effect costs on this machine, measured
// through the headless host exactly as a video host drives the plugin, beside
// the pass-through plugin as the floor. Every measurement runs in a child
// process of its own (fresh GL context, fresh library, its own peak memory);
// the parent only collects the answers and prints Markdown tables.
//
//   qiv-bench [--quick|--full] [--no-4k] [--frames N] [--sizes WxH,...]
//             [--only frames|passes|draws|stage|setup|alone] [--case NAME] [--plugin PATH] [--floor PATH]
//
// --case picks the configuration the per-draw table uses ("defaults",
// "Studio_3D 1", "Motion_Mode Motion", "Material Auto", "Material Auto, no
// pieces"). "alone" draws the debris composite on its own (pass_alone.h).
// With QIV_BENCH_DRAW_CPU set, the per-draw table gives each draw's CPU time
// on the calling thread instead of its wall time: with LP_NUM_THREADS=0 the
// software rasteriser draws on that thread, so the figures hold on a busy
// machine.

#include <GL/glew.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/gl_watch.h"
#include "bench/pass_alone.h"
#include "host/FunctionCodes.h"
#include "pipeline/pass_timing.h"
#include "tools/headless/HeadlessHost.h"

namespace {

using headless::GLContext;
using headless::HostDriver;
using headless::PluginLibrary;

// ---------------------------------------------------------------------------
// Clocks

double WallMs()
{
    // CLOCK_MONOTONIC does not jump when the system date is changed, so the difference of two
    // readings is a duration. A single reading means nothing by itself. Seconds and nanoseconds
    // both become milliseconds: 2 s and 500,000,000 ns give 2500.0.
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

double ThreadCpuMs()
{
    timespec t{};
    // This clock counts only the CPU time of the calling thread. Time spent blocked, and work done
    // by other threads of the process, does not show up in it.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

// Takes its values by copy, so sorting leaves the caller's order alone. An even count averages the
// two middle values: {4, 1, 3, 2} gives 2.5. An empty list gives 0.
double Median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

long PeakRssKb()
{
    // RUSAGE_SELF covers the calling process alone, so this has to be called inside the child
    // whose peak is wanted. Linux reports ru_maxrss in kilobytes; the tables divide by 1024 to get
    // MiB.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// ---------------------------------------------------------------------------
// plugMain seen through a wrapper: marks the plugin's own GL calls and takes
// the host thread's CPU time of every frame request (code 17).

headless::PlugMainFn gPlugMain = nullptr;
// These three are written by WatchedPlugMain on a frame request and left alone by other codes. A
// caller has to read them after a frame returns and before the next one is drawn.
double gLastFrameCpuMs = 0.0;
double gLastFrameDrawCpuMs = 0.0;
uint64_t gLastFrameCalls = 0;

// HostDriver is given this function in place of the plugin's own entry point, so gPlugMain must be
// set before the driver makes its first call. The result is handed through unchanged.
uint64_t WatchedPlugMain(uint32_t code, uint64_t input, uint64_t instance)
{
    bench::GLWatch::SetInPlugin(true);
    // The answers of these two calls are dropped on purpose: taking them empties the tallies, so
    // that what is read after the call belongs to this call alone.
    bench::GLWatch::TakeDrawCpuMs();
    bench::GLWatch::TakeCallCount();
    const double cpu0 = ThreadCpuMs();
    const uint64_t result = gPlugMain(code, input, instance);
    if (code == ffcode::ProcessOpenGL) {
        // The clock is read before the tallies are collected, as it was started after they were
        // emptied, so the watch's own bookkeeping around the call is not charged to the frame.
        gLastFrameCpuMs = ThreadCpuMs() - cpu0;
        gLastFrameDrawCpuMs = bench::GLWatch::TakeDrawCpuMs();
        gLastFrameCalls = bench::GLWatch::TakeCallCount();
    }
    bench::GLWatch::SetInPlugin(false);
    return result;
}

// ---------------------------------------------------------------------------
// Parameters by name and option label, as a host finds them.

struct ElementAddress {
    // Parameter index first, then element within it. A pointer to this pair travels as the 64-bit
    // input of GetElementName, so the order and width of the two fields are part of the call's
    // layout.
    uint32_t index, element;
};

// Walks the parameter list and compares names exactly, answering the first match or -1. Names come
// back as pointers packed into 64-bit integers, so zero and kFailure must be ruled out before the
// cast.
int FindParam(headless::PlugMainFn plugMain, const std::string& name)
{
    const uint64_t count = plugMain(ffcode::GetNumParameters, 0, 0);
    for (uint32_t i = 0; i < count && count != headless::kFailure; ++i) {
        const uint64_t text = plugMain(ffcode::GetParameterName, i, 0);
        if (text && text != headless::kFailure && name == reinterpret_cast<const char*>(text))
            return int(i);
    }
    return -1;
}

// An option's value is the position of its label in the element list, as a float: the third label
// gives 2.0. No match gives -1, which cannot be a position, and Apply treats a negative answer as
// an error.
float OptionValue(headless::PlugMainFn plugMain, uint64_t instance, int index, const std::string& label)
{
    const uint64_t count = plugMain(ffcode::GetNumElements, uint64_t(index), instance);
    for (uint32_t e = 0; e < count && count != headless::kFailure; ++e) {
        ElementAddress address{uint32_t(index), e};
        const uint64_t text = plugMain(ffcode::GetElementName, reinterpret_cast<uint64_t>(&address), instance);
        if (text && text != headless::kFailure && label == reinterpret_cast<const char*>(text))
            return float(e);
    }
    return -1.0f;
}

// ---------------------------------------------------------------------------
// Cases

struct Setting {
    // Both strings are plain pointers that the struct does not own. The tables here fill them from
    // string literals, which live as long as the program, so settings can be copied freely.
    const char* name;
    const char* label;  // option label, or null for a number
    // Used only when label is null. Apply replaces it by the label's position otherwise, which is
    // why the labelled entries carry 0.0f.
    float value;
};

// Filled by position in Configs, MemoryJob and StageJob, so a new field belongs at the end, with a
// default. Inserting one earlier would shift the values of the existing entries.
struct Config {
    std::string name;
    bool floor = false;  // the pass-through plugin
    std::vector<Setting> settings;
    bool still = false;  // the figure stands still: no debris breaks off
    // Frames drawn before anything is measured. Debris breaks off the moving
    // figure over its first second; the frames right after the switch hold
    // few pieces and cost less than half of what a VJ's debris costs later.
    int settleFrames = 0;
};

// Two seconds at 60 frames a second: the debris scene has filled by then
// (at 1920x1080 its frames cost the same after 1, 2, 4 and 6 seconds). A
// whole number of the plugin's 30-frame pass-time windows, so that the
// sections average measured frames only.
constexpr int kDebrisSettleFrames = 120;

// The order matters. The pass-through entry comes first because FrameTables needs the floor's time
// before it works out the other ratios, and DrawTable takes index 1 as its default case. The names
// serve as table labels, as keys of the cost map and as the values --case is compared with.
std::vector<Config> Configs()
{
    return {
        {"pass-through", true, {}},
        {"defaults", false, {}},
        {"Studio_3D 1", false, {{"Studio_3D", nullptr, 1.0f}}},
        {"Motion_Mode Motion", false, {{"Motion_Mode", "Motion", 0.0f}}},
        {"Render_Scale 50%", false, {{"Render_Scale", "50%", 0.0f}}},
        {"Material Auto", false, {{"Material", "Auto", 0.0f}}, false, kDebrisSettleFrames},
        {"Material Auto, no pieces", false, {{"Material", "Auto", 0.0f}}, true},
    };
}

struct Size {
    int w = 0, h = 0;
    // Also a lookup key: FrameTables files its costs under this text and looks up "1280x720"
    // literally to get the base of the growth table.
    std::string Text() const { return std::to_string(w) + "x" + std::to_string(h); }
    // The large-size tests compare this with 4.0e6: 1920x1080 has 2,073,600 pixels and stays
    // below, 3840x2160 has 8,294,400 and is above.
    double Pixels() const { return double(w) * double(h); }
};

struct Options {
    std::string plugin, floor;
    std::vector<Size> sizes{{640, 360}, {1280, 720}, {1920, 1080}, {3840, 2160}};
    // In FrameJob the first frame, which is reported separately, counts as one of these, so 2
    // means the first frame and one more.
    int warmup = 2;
    int frames = 7;
    double budgetMs = 6000.0;  // measuring stops after this, once 2 frames are in
    // At least 30 when set from the command line, because the plugin reports its pass times once
    // per window of 30 frames and a shorter run could end without a line.
    int passFrames = 30;
    int setupRuns = 3;
    bool full = false;  // also the debris cases at 4K
    std::string only;
    std::string drawCase = "defaults";
};

// ---------------------------------------------------------------------------
// The input: a keyed figure (premultiplied, transparent around it) that walks
// across the frame, so the mask, motion and physics have something to follow.

class MovingFigure {
public:
    // Four bytes a pixel, all zero, which is fully transparent black. The factors are widened to
    // size_t first so that the product is not worked out in int.
    MovingFigure(int w, int h) : w(w), h(h), pixels(size_t(w) * size_t(h) * 4, 0) {}

    // Draws the picture for one moment from scratch, so the same time gives the same picture. The
    // reference points at the object's own buffer, which the next call overwrites; it has to be
    // used before then.
    const std::vector<uint8_t>& At(double seconds)
    {
        // Blob blends over what is already in the buffer, so without this clear the figure would
        // leave a trail of its earlier positions.
        std::fill(pixels.begin(), pixels.end(), 0);
        const float H = float(h);
        // The centre swings between 0.22 and 0.78 of the width, once in about 3.7 seconds. The
        // body parts are sized by the height alone, so the figure keeps its shape at other aspect
        // ratios.
        const float cx = float(w) * (0.5f + 0.28f * float(std::sin(seconds * 1.7)));
        const float sway = 0.03f * H * float(std::sin(seconds * 5.1));
        Blob(cx + sway, 0.40f * H, 0.10f * H, 0.28f * H, 210, 150, 120);         // body
        Blob(cx + sway * 1.5f, 0.78f * H, 0.07f * H, 0.08f * H, 230, 180, 150);  // head
        Blob(cx + 0.12f * H, 0.50f * H + 0.1f * H * float(std::sin(seconds * 3.0)), 0.16f * H, 0.03f * H, 90, 120,
             200);  // arm
        return pixels;
    }

private:
    void Blob(float cx, float cy, float rx, float ry, int r, int g, int b)
    {
        // Only the box around the ellipse, widened by 2 pixels, is visited. Cutting it to the
        // picture keeps the index below in range; for a blob wholly outside, the start lies past
        // the end and nothing is drawn.
        const int x0 = std::max(0, int(cx - rx - 2)), x1 = std::min(w - 1, int(cx + rx + 2));
        const int y0 = std::max(0, int(cy - ry - 2)), y1 = std::min(h - 1, int(cy + ry + 2));
        // Width of the soft rim, in units of the distance d below, where 1 is the outline: 1.5
        // pixels along the shorter radius. With a shorter radius of 10.8 pixels it is about 0.139.
        const float edge = 1.5f / std::min(rx, ry);
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                // The half pixel moves the sample to the pixel's centre. Dividing by the radii
                // turns the ellipse into a unit circle, so one distance serves both axes.
                const float dx = (float(x) + 0.5f - cx) / rx, dy = (float(y) + 0.5f - cy) / ry;
                const float d = std::sqrt(dx * dx + dy * dy);
                // Coverage is 0.5 on the outline and reaches 1 half a rim inside and 0 half a rim
                // outside. With a rim of 0.139, d = 1.0 gives 0.5 and d = 0.93 gives 1.
                const float a = std::clamp((1.0f - d) / edge + 0.5f, 0.0f, 1.0f);
                if (a <= 0.0f)
                    continue;
                uint8_t* p = &pixels[(size_t(y) * size_t(w) + size_t(x)) * 4];
                const float keep = 1.0f - a;  // premultiplied "over"
                // The colour is multiplied by the coverage as it is written, so it never exceeds
                // the alpha beside it. Red 210 at coverage 0.5 over an empty pixel gives 105, with
                // alpha 128.
                p[0] = uint8_t(std::lround(float(r) * a + float(p[0]) * keep));
                p[1] = uint8_t(std::lround(float(g) * a + float(p[1]) * keep));
                p[2] = uint8_t(std::lround(float(b) * a + float(p[2]) * keep));
                p[3] = uint8_t(std::lround(255.0f * a + float(p[3]) * keep));
            }
        }
    }

    int w, h;
    std::vector<uint8_t> pixels;
};

// ---------------------------------------------------------------------------
// Results travel from child to parent as "key value" lines.

using Result = std::map<std::string, std::string>;

// Rounds for the table, and also for the parent's arithmetic: numbers cross the pipe as this text
// and Num reads them back, so a ratio formed in the parent is built from the rounded values.
std::string Fmt(double v, int digits = 2)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, v);
    return text;
}

// Runs `job` in a child process; its Result comes back through a pipe.
Result InChild(const std::function<Result()>& job)
{
    // The pipe has to exist before the fork, so that both processes hold its ends: the child
    // writes to fds[1] and the parent reads from fds[0].
    int fds[2];
    if (pipe(fds) != 0)
        return {{"error", "pipe"}};
    // Text still waiting in the stdio buffers would be copied into the child by fork and printed a
    // second time when the child flushes.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    // The child's branch ends in _exit and never returns to the caller. The GL context and the
    // plugin are created by the job, inside this process, and vanish with it.
    if (pid == 0) {
        close(fds[0]);
        Result result = job();
        // Taken after the job, so that the peak includes everything the job touched. It is also in
        // the text of every child that gets this far, so an empty answer means that nothing
        // arrived.
        result["peak_rss_kb"] = std::to_string(PeakRssKb());
        std::string text;
        for (const auto& [key, value] : result) {
            std::string v = value;
            // A record is one line, so a line break inside a value would start a false record.
            // DrawTable turns the semicolons back into line breaks for its rows.
            std::replace(v.begin(), v.end(), '\n', ';');
            text += key + " " + v + "\n";
        }
        size_t written = 0;
        // write may accept only part of the text, above all when it exceeds the pipe's capacity,
        // so the loop goes on from where the last call stopped. An error ends it, and the parent
        // works with what has arrived.
        while (written < text.size()) {
            const ssize_t n = write(fds[1], text.data() + written, text.size() - written);
            if (n <= 0)
                break;
            written += size_t(n);
        }
        close(fds[1]);
        std::fflush(stdout);
        // Skips the exit handlers and static destructors, including those copied from the parent.
        // It does not flush stdio either, hence the explicit fflush before it.
        _exit(0);
    }
    // The parent must give up its own copy of the write end: read reports the end of the data only
    // once every copy is closed, and the loop below would wait forever.
    close(fds[1]);
    std::string text;
    char buffer[4096];
    // Reads to the end before waiting for the child. The other way round, a child with more text
    // than the pipe holds would block in write while the parent blocks in waitpid.
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    Result result;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // Splits at the first space, so a key must not contain one while a value may: "frame_ms
        // 12.34" gives the key frame_ms. An empty value still has its space and is kept.
        const size_t space = line.find(' ');
        if (space != std::string::npos)
            result[line.substr(0, space)] = line.substr(space + 1);
    }
    // Covers a child that was killed by a signal, left with another status or sent nothing. Values
    // that did arrive stay in the result beside the error, and the tables print both.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || result.empty())
        result["error"] = "child failed (status " + std::to_string(status) + ")";
    return result;
}

// ---------------------------------------------------------------------------
// One instance, ready to render frames.

struct Rig {
    // Members are destroyed in reverse order of declaration, so the context, declared first, goes
    // last, after the library has been closed. Keep it at the top.
    std::unique_ptr<GLContext> gl;
    std::unique_ptr<PluginLibrary> lib;
    std::unique_ptr<HostDriver> host;
    std::unique_ptr<headless::InputTexture> input;
    std::unique_ptr<headless::HostFramebuffer> output;
    std::unique_ptr<MovingFigure> figure;
    // Empty as long as nothing has failed. Open and Apply return false when they set it; Frame
    // sets it and carries on, so jobs look at it again after their frames.
    std::string error;
    // Counts the frames drawn so far and is the only source of time: frame 120 is shown at 2.0 s
    // however long the drawing took, so runs on slow and fast machines see the same animation.
    int frame = 0;
    bool still = false;

    // Builds everything in order of need: context, library, instance, parameters, then the
    // pictures. It returns false with the reason in error at the first step that fails, and the
    // rig must not be used for frames then.
    bool Open(const std::string& path, const Config& config, Size size)
    {
        gl = GLContext::Create(&error);
        if (!gl)
            return false;
        lib = PluginLibrary::Open(path, &error);
        if (!lib) {
            error = "cannot load " + path + ": " + error;
            return false;
        }
        // Has to come before the driver is used, because the wrapper handed to the driver calls
        // through this global.
        gPlugMain = lib->PlugMain();
        host = std::make_unique<HostDriver>(&WatchedPlugMain, *gl);
        gPlugMain(ffcode::Initialise, 0, 0);  // library initialisation, as a host does
        if (!host->CreateInstance(uint32_t(size.w), uint32_t(size.h))) {
            error = "instance creation failed";
            return false;
        }
        // Settings go in before the first frame, so the first frame already pays for what the
        // configuration needs and first_ms describes that configuration.
        for (const Setting& s : config.settings)
            if (!Apply(s))
                return false;
        figure = std::make_unique<MovingFigure>(size.w, size.h);
        still = config.still;
        input = std::make_unique<headless::InputTexture>(uint32_t(size.w), uint32_t(size.h), figure->At(0.0));
        output = std::make_unique<headless::HostFramebuffer>(uint32_t(size.w), uint32_t(size.h));
        return true;
    }

    // Sets one parameter by name, an option by its label, as a host does.
    bool Apply(const Setting& s)
    {
        const int index = FindParam(gPlugMain, s.name);
        if (index < 0) {
            error = std::string("no parameter ") + s.name;
            return false;
        }
        float value = s.value;
        // For an option the stored number is replaced by the label's position, looked up in the
        // running plugin, so the benchmark does not depend on the order of the labels.
        if (s.label) {
            value = OptionValue(gPlugMain, host->Instance(), index, s.label);
            if (value < 0.0f) {
                error = std::string("no label ") + s.label;
                return false;
            }
        }
        host->SetParam(uint32_t(index), value);
        return true;
    }

    // Draws the configuration's settling frames, unmeasured.
    void Settle(const Config& config)
    {
        // The counter includes frames that have already been drawn: after 2 warm-up frames a
        // target of 120 draws 118 more. A configuration with 0 settling frames passes straight
        // through.
        while (frame < config.settleFrames)
            Frame();
    }

    // Renders one frame; answers its wall time including the GPU (glFinish).
    // The input upload is done and finished before the clock starts.
    double Frame()
    {
        const double t = double(frame) / 60.0;
        // A still configuration uploads the picture of time 0 each time, so the figure does not
        // move while the host time and the beat go on as usual.
        input->Upload(figure->At(still ? 0.0 : t));
        glFinish();
        host->SetHostTime(t);
        // The phase runs from 0 to 1 in two seconds, which is four beats at 120 a minute. Frame
        // 30, at 0.5 s, gets 0.25.
        host->SetBeat(120.0f, float(std::fmod(t * 0.5, 1.0)));
        const double start = WallMs();
        // A failed frame does not stop the run. The reason is kept in error, the time is still
        // returned, and the job passes the error on with its figures.
        if (host->ProcessFrame(input.get(), *output) != headless::kSuccess)
            error = "frame failed";
        // GL calls may return before the work is done. Without this wait the clock would measure
        // little more than the handing over of the commands.
        glFinish();
        ++frame;
        return WallMs() - start;
    }

    ~Rig()
    {
        // GL objects of the host go before the context.
        host.reset();
        input.reset();
        output.reset();
    }
};

std::string PathFor(const Options& options, const Config& config)
{
    return config.floor ? options.floor : options.plugin;
}

// ---------------------------------------------------------------------------
// 1, 3, 5: frame cost, host-thread CPU, object churn, target memory

Result FrameJob(const Options& options, const Config& config, Size size)
{
    Rig rig;
    if (!rig.Open(PathFor(options, config), config, size))
        return {{"error", rig.error}};
    Result r;
    // Throws away what opening the rig created, so that first_created counts the first frame only.
    bench::GLWatch::TakeCounts();
    r["first_ms"] = Fmt(rig.Frame());
    // The first frame allocates the targets: the count shows the watch sees
    // the plugin's objects at all.
    r["first_created"] = std::to_string(bench::GLWatch::TakeCounts().created);
    // Starts at 1 because the first frame, timed above, was the first warm-up frame.
    for (int i = 1; i < options.warmup; ++i)
        rig.Frame();
    rig.Settle(config);
    // Empties the counters again, so that created, deleted and tex_images cover the measured
    // frames and not the warm-up or the settling.
    bench::GLWatch::TakeCounts();

    std::vector<double> wall, cpu, drawCpu, calls;
    const double start = WallMs();
    // The first two frames run regardless of the budget; from the third on, the elapsed time is
    // checked before each one. At 4 s a frame and a budget of 6 s, two frames are measured and the
    // median is their mean.
    for (int i = 0; i < options.frames && (i < 2 || WallMs() - start < options.budgetMs); ++i) {
        wall.push_back(rig.Frame());
        cpu.push_back(gLastFrameCpuMs);
        drawCpu.push_back(gLastFrameDrawCpuMs);
        calls.push_back(double(gLastFrameCalls));
    }
    const bench::ObjectCounts counts = bench::GLWatch::TakeCounts();
    r["frame_ms"] = Fmt(Median(wall));
    r["cpu_ms"] = Fmt(Median(cpu), 3);
    r["cpu_draw_ms"] = Fmt(Median(drawCpu), 3);
    r["gl_calls"] = Fmt(Median(calls), 0);
    // The list cannot be empty here: main keeps the frame count at 1 or more, and the loop above
    // does not test the budget for the first frame.
    r["cpu_max_ms"] = Fmt(*std::max_element(cpu.begin(), cpu.end()), 3);
    r["frames"] = std::to_string(wall.size());
    r["created"] = std::to_string(counts.created);
    r["deleted"] = std::to_string(counts.deleted);
    r["tex_images"] = std::to_string(counts.textureImages);
    std::string objects;
    for (const auto& [call, n] : counts.byCall)
        objects += call + "=" + std::to_string(n) + " ";
    r["object_calls"] = objects;

    double bytes = 0;
    std::map<std::string, double> byKind;
    // Has to run while the rig is alive, since it lists the textures held at this moment. Size
    // times bytes per texel gives the sum: 1920x1080 at 8 bytes is 16,588,800 bytes, or 15.82 MiB.
    // Textures of equal size and format are added up under one heading.
    for (const bench::TextureInfo& t : bench::GLWatch::PluginTextures()) {
        const double b = double(t.width) * double(t.height) * bench::GLWatch::BytesPerTexel(t.internalFormat);
        bytes += b;
        byKind[std::to_string(t.width) + "x" + std::to_string(t.height) + " " +
               bench::GLWatch::FormatName(t.internalFormat)] += b;
    }
    r["target_bytes"] = Fmt(bytes, 0);
    std::string kinds;
    for (const auto& [kind, b] : byKind)
        kinds += kind + ": " + Fmt(b / 1048576.0, 2) + " MiB, ";
    r["targets"] = kinds;
    const std::string failures = rig.host->TakeFailures();
    if (!failures.empty())
        r["host_failures"] = failures.substr(0, 300);
    if (!rig.error.empty())
        r["error"] = rig.error;
    return r;
}

// Target bytes of an instance with every optional target in use (motion
// reveal and debris), after its first frame and after a second one.
Result MemoryJob(const Options& options, Size size, bool second)
{
    Config config{"reveal + debris", false, {{"Motion_Mode", "Motion", 0.0f}, {"Material", "Auto", 0.0f}}};
    Rig rig;
    if (!rig.Open(options.plugin, config, size))
        return {{"error", rig.error}};
    // Asks for the texture list anew on each call, so the same lambda gives the state after the
    // first and after the second frame.
    auto bytes = [] {
        double total = 0;
        for (const bench::TextureInfo& t : bench::GLWatch::PluginTextures())
            total += double(t.width) * double(t.height) * bench::GLWatch::BytesPerTexel(t.internalFormat);
        return total;
    };
    Result r;
    rig.Frame();
    r["bytes1"] = Fmt(bytes(), 0);
    // Left out for large sizes, where another frame takes long. The key is then absent, and
    // FrameTables prints a dash in its place.
    if (second) {
        rig.Frame();
        r["bytes2"] = Fmt(bytes(), 0);
    }
    if (!rig.error.empty())
        r["error"] = rig.error;
    return r;
}

// ---------------------------------------------------------------------------
// 2: the timing sections from the plugin's own time-elapsed queries

Result PassJob(const Options& options, const Config& config, Size size)
{
    // The switch is read when the library loads; its line goes to standard
    // error, which is taken into a file for this child.
    setenv("FX_PASS_TIMES", "1", 1);
    // mkstemp writes the final name over the X's, so this has to be a writable array. The same
    // array is used below to reopen and to remove the file.
    char path[] = "/tmp/qiv-bench-passes-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return {{"error", "mkstemp"}};
    // Sends earlier text to the real standard error before descriptor 2 is pointed at the file, so
    // that it does not end up among the lines read back.
    std::fflush(stderr);
    // Keeps a second handle on the real standard error so it can be put back. Redirecting the
    // descriptor, not the stdio stream, also catches what the plugin library writes.
    const int savedErr = dup(2);
    dup2(fd, 2);

    Result r;
    {
        // The inner scope ends the rig, and with it the instance and the library, while standard
        // error still goes to the file, so a line written during shutdown is caught as well.
        Rig rig;
        if (!rig.Open(PathFor(options, config), config, size)) {
            r["error"] = rig.error;
        } else {
            rig.Settle(config);
            std::vector<double> wall;
            for (int i = 0; i < options.passFrames; ++i)
                wall.push_back(rig.Frame());
            r["frame_ms"] = Fmt(Median(wall));
        }
    }
    // Pushes buffered text into the file before the descriptor is switched back; later it would go
    // to the terminal and be absent from the file.
    std::fflush(stderr);
    dup2(savedErr, 2);
    close(savedErr);
    close(fd);

    // Opens the file by name and so reads from its start, independent of the position the writing
    // left behind. Each matching line replaces the one before, so the last window wins and the
    // line that includes the first frame is normally passed over.
    std::ifstream file(path);
    std::string line, last;
    while (std::getline(file, line))
        if (line.rfind("passes ms:", 0) == 0)
            last = line;
    unlink(path);
    // Reports an absent line only if nothing failed earlier, so that the reason the rig could not
    // be opened is not overwritten.
    if (last.empty() && !r.count("error"))
        r["error"] = "no pass-time line";
    r["line"] = last;
    return r;
}

// Per-draw wall times (glFinish before and after each draw or clear), to see
// inside a section.
Result DrawJob(const Options& options, const Config& config, Size size)
{
    Rig rig;
    if (!rig.Open(PathFor(options, config), config, size))
        return {{"error", rig.error}};
    for (int i = 0; i < options.warmup; ++i)
        rig.Frame();
    rig.Settle(config);
    const int frames = 3;
    std::vector<std::vector<bench::DrawTiming>> perFrame;
    // Switched on only after the warm-up and settling frames, because finishing the GPU around
    // each draw makes a frame slower.
    bench::GLWatch::SetDrawTiming(true);
    for (int i = 0; i < frames; ++i) {
        bench::GLWatch::TakeDrawTimings();
        rig.Frame();
        perFrame.push_back(bench::GLWatch::TakeDrawTimings());
    }
    bench::GLWatch::SetDrawTiming(false);
    Result r;
    const auto& first = perFrame.front();
    std::string rows;
    double total = 0;
    // Draws are matched by their position in the frame, with the first frame deciding how many
    // rows there are. A frame with fewer draws adds nothing to the rows it lacks.
    for (size_t d = 0; d < first.size(); ++d) {
        std::vector<double> ms;
        for (const auto& f : perFrame)
            if (d < f.size())
                ms.push_back(f[d].ms);
        // The total is the sum of these medians, so it need not equal the time of any one of the
        // three frames.
        const double m = Median(ms);
        total += m;
        // One row of four columns, such as "3|label|640x360|1.2". The line break at its end
        // crosses the pipe as a semicolon.
        rows += std::to_string(d + 1) + "|" + first[d].label + "|" + std::to_string(first[d].width) + "x" +
                std::to_string(first[d].height) + "|" + Fmt(m, 1) + "\n";
    }
    r["draws"] = rows;
    r["total_ms"] = Fmt(total, 1);
    return r;
}

// ---------------------------------------------------------------------------
// 4: set-up

Result SetupJob(const Options& options, Size size)
{
    // Compile times without Mesa's on-disk shader cache, so every run pays
    // the real compile.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    Result r;
    // Builds its parts by hand instead of through Rig, because two instances have to share one
    // context and one loaded library, and a third needs a context of its own.
    auto gl = GLContext::Create();
    if (!gl)
        return {{"error", "no GL context"}};
    auto lib = PluginLibrary::Open(options.plugin);
    if (!lib)
        return {{"error", "cannot load plugin"}};
    gPlugMain = lib->PlugMain();
    gPlugMain(ffcode::Initialise, 0, 0);
    {
        HostDriver first(&WatchedPlugMain, *gl);
        HostDriver second(&WatchedPlugMain, *gl);
        MovingFigure figure(size.w, size.h);
        headless::InputTexture input(uint32_t(size.w), uint32_t(size.h), figure.At(0.0));
        headless::HostFramebuffer output(uint32_t(size.w), uint32_t(size.h));
        // Instance creation, then its first frame: programs made and linked
        // in each.
        auto timed = [&](const std::function<bool()>& step, const std::string& key) {
            bench::GLWatch::TakeCounts();
            // Waits for work already queued, so that the step is not charged for it. The finish
            // after the step makes sure its own work is included.
            glFinish();
            const double t0 = WallMs();
            const bool ok = step();
            glFinish();
            // Each key gives two entries, for instance first_ms and first_programs, the latter as
            // created/linked. SetupTable builds the same names from its list of keys.
            r[key + "_ms"] = Fmt(WallMs() - t0, 1);
            const bench::ObjectCounts counts = bench::GLWatch::TakeCounts();
            r[key + "_programs"] = std::to_string(counts.programs) + "/" + std::to_string(counts.links);
            return ok;
        };
        auto frame = [&](HostDriver& host) {
            host.SetHostTime(0.0);
            return host.ProcessFrame(&input, output) == headless::kSuccess;
        };
        const bool ok1 = timed([&] { return first.CreateInstance(uint32_t(size.w), uint32_t(size.h)); }, "first");
        // The frame is drawn only if the instance exists. A step that is skipped counts as failed
        // in the test below, which then replaces the whole result by an error.
        const bool ok1f = ok1 && timed([&] { return frame(first); }, "first_frame");
        const bool ok2 = timed([&] { return second.CreateInstance(uint32_t(size.w), uint32_t(size.h)); }, "second");
        const bool ok2f = ok2 && timed([&] { return frame(second); }, "second_frame");
        if (!ok1 || !ok2 || !ok1f || !ok2f)
            return {{"error", "instance creation or first frame failed"}};

        auto gl2 = GLContext::Create();
        if (!gl2)
            return {{"error", "no second GL context"}};
        {
            HostDriver other(&WatchedPlugMain, *gl2);
            double t3 = WallMs();
            const bool ok3 = other.CreateInstance(uint32_t(size.w), uint32_t(size.h));
            glFinish();
            double t4 = WallMs();
            if (!ok3)
                return {{"error", "instance in the second context failed"}};
            r["other_context_ms"] = Fmt(t4 - t3, 1);
            // Ends the instance inside this scope, while the second context it was created with
            // still exists.
            other.DestroyInstance();
        }
        // Goes back to the first context before the output, the input and the two drivers leave
        // scope, since the GL objects they hold belong to that context.
        gl->MakeCurrent();
    }
    return r;
}

// ---------------------------------------------------------------------------
// 6: the stage: a setting changed live, as a VJ does

struct StageChange {
    std::string name;
    std::vector<Setting> settings;
};

// One entry for each row of the stage table. The material and scale names serve both as the row's
// title and as the label that Apply looks up, so they must match the plugin's text exactly.
std::vector<StageChange> StageChanges()
{
    std::vector<StageChange> changes;
    for (const char* material : {"Auto", "Fragment", "Solid", "Leaf Paper", "Water", "Viscous", "Gas Fire", "Light",
                                 "Sparks", "Sand Dust", "Digital"})
        changes.push_back({std::string("Material ") + material, {{"Material", material, 0.0f}}});
    changes.push_back({"Studio_3D 1", {{"Studio_3D", nullptr, 1.0f}}});
    changes.push_back({"Motion_Mode Motion", {{"Motion_Mode", "Motion", 0.0f}}});
    changes.push_back({"Mask_Source Luma Key", {{"Mask_Source", "Luma Key", 0.0f}}});
    changes.push_back({"Scope Full Frame", {{"Scope", "Full Frame", 0.0f}}});
    changes.push_back({"Mix 0.5", {{"Mix", nullptr, 0.5f}}});
    changes.push_back({"Inertia 0", {{"Inertia", nullptr, 0.0f}}});
    changes.push_back({"Inertia 2", {{"Inertia", nullptr, 2.0f}}});
    for (const char* scale : {"Full", "75%", "50%"})
        changes.push_back({std::string("Render_Scale ") + scale, {{"Render_Scale", scale, 0.0f}}});
    return changes;
}

// Frames with the defaults, the change, the first frame after it and the
// frames after that: their wall times and what each part created.
Result StageJob(const Options& options, const StageChange& change, Size size)
{
    Rig rig;
    if (!rig.Open(options.plugin, Config{"defaults", false, {}}, size))
        return {{"error", rig.error}};
    // Three frames on either side normally, two when fewer than 7 frames are asked for, as with
    // --quick.
    const int around = options.frames < 7 ? 2 : 3;
    for (int i = 0; i < 4; ++i)
        rig.Frame();
    std::vector<double> before, after;
    for (int i = 0; i < around; ++i)
        before.push_back(rig.Frame());
    // Emptied before the settings are applied, not after, so that objects the plugin creates while
    // it receives a parameter are counted with the first frame. The time in first_ms covers the
    // frame alone.
    bench::GLWatch::TakeCounts();
    for (const Setting& s : change.settings)
        if (!rig.Apply(s))
            return {{"error", rig.error}};
    const double first = rig.Frame();
    const bench::ObjectCounts counts = bench::GLWatch::TakeCounts();
    for (int i = 0; i < around; ++i)
        after.push_back(rig.Frame());
    const bench::ObjectCounts later = bench::GLWatch::TakeCounts();

    Result r;
    r["before_ms"] = Fmt(Median(before), 1);
    r["first_ms"] = Fmt(first, 1);
    r["after_ms"] = Fmt(Median(after), 1);
    // The floor of 0.001 ms keeps the division defined if the median comes out as 0. A first frame
    // of 60 ms against 20 ms afterwards gives 3.00.
    r["ratio"] = Fmt(first / std::max(Median(after), 1e-3), 2);
    r["created"] = std::to_string(counts.created);
    r["programs"] = std::to_string(counts.programs);
    r["compiles"] = std::to_string(counts.compiles) + "/" + std::to_string(counts.links);
    r["tex_images"] = std::to_string(counts.textureImages);
    // One sum over everything the later frames created, specified, compiled or linked. Zero means
    // that the whole cost of the change fell on the first frame.
    r["later"] = std::to_string(later.created + later.textureImages + later.compiles + later.links);
    r["calls"] = std::to_string(gLastFrameCalls);
    const std::string failures = rig.host->TakeFailures();
    if (!failures.empty())
        r["host_failures"] = failures.substr(0, 300);
    if (!rig.error.empty())
        r["error"] = rig.error;
    return r;
}

// The GL calls of one steady frame, by entry point.
Result CallsJob(const Options& options, const Config& config, Size size)
{
    Rig rig;
    if (!rig.Open(options.plugin, config, size))
        return {{"error", rig.error}};
    for (int i = 0; i < 4; ++i)
        rig.Frame();
    // Drops the calls of the four frames before, so the list below describes the fifth frame
    // alone.
    bench::GLWatch::TakeCallsByName();
    rig.Frame();
    // The count comes first in the pair so that sorting orders by it. Sorting through reverse
    // iterators puts the most frequent call at the front.
    std::vector<std::pair<uint64_t, std::string>> calls;
    for (const auto& [name, n] : bench::GLWatch::TakeCallsByName())
        calls.emplace_back(n, name);
    std::sort(calls.rbegin(), calls.rend());
    std::string text;
    for (const auto& [n, name] : calls)
        text += name + " " + std::to_string(n) + ", ";
    return {{"total", std::to_string(gLastFrameCalls)}, {"calls", text}};
}

// ---------------------------------------------------------------------------
// Report

std::string Get(const Result& r, const std::string& key, const std::string& fallback = "-")
{
    auto found = r.find(key);
    return found == r.end() ? fallback : found->second;
}

// An absent key or text that is not a number gives 0. The tables that divide test for a value
// above 0 first and print a dash otherwise.
double Num(const Result& r, const std::string& key)
{
    auto found = r.find(key);
    return found == r.end() ? 0.0 : std::atof(found->second.c_str());
}

std::string LoadNow()
{
    // The first three fields are the load averages over 1, 5 and 15 minutes. They are printed with
    // each section because other work on the machine changes the timings.
    std::ifstream file("/proc/loadavg");
    std::string a, b, c;
    file >> a >> b >> c;
    return a + " " + b + " " + c;
}

void Header(const char* title)
{
    std::printf("\n## %s\n\n(load average at start: %s)\n\n", title, LoadNow().c_str());
    // Shows the heading before a long measurement starts, and leaves nothing of it in the buffer.
    std::fflush(stdout);
}

void Machine(const Options& options)
{
    std::string cpu;
    std::ifstream info("/proc/cpuinfo");
    for (std::string line; std::getline(info, line);)
        if (line.rfind("model name", 0) == 0) {
            // Skips the colon and the space after it. Each logical processor has its own block in
            // the file, so the first match is enough. Where no such line exists, the name stays
            // empty.
            cpu = line.substr(line.find(':') + 2);
            break;
        }
    std::printf("# qiv-bench\n\n");
    std::printf("- CPU: %s, %ld cores online\n", cpu.c_str(), sysconf(_SC_NPROCESSORS_ONLN));
    // Asked in a child so that the parent never opens a GL context, whose driver state would
    // otherwise be carried by fork into the measurements that follow.
    Result driver = InChild([] {
        auto gl = GLContext::Create();
        if (!gl)
            return Result{{"error", "no GL context"}};
        return Result{{"renderer", reinterpret_cast<const char*>(glGetString(GL_RENDERER))},
                      {"version", reinterpret_cast<const char*>(glGetString(GL_VERSION))}};
    });
    std::printf("- GL: %s; %s\n", Get(driver, "renderer").c_str(), Get(driver, "version").c_str());
    std::printf("- plugin: %s\n- floor: %s\n", options.plugin.c_str(), options.floor.c_str());
    std::printf("- frames: %d warm-up, then the median of up to %d (measuring stops after %.0f s once 2 are in)\n",
                options.warmup, options.frames, options.budgetMs / 1000.0);
    std::printf(
        "- debris with pieces: measured after %d frames (%.0f s at 60 frames a second), once the scene has "
        "filled\n",
        kDebrisSettleFrames, kDebrisSettleFrames / 60.0);
}

void FrameTables(const Options& options)
{
    Header("Frame cost against the pass-through floor");
    std::printf(
        "Wall time of one frame request with the GPU finished (median). Host-thread CPU time inside\n"
        "the frame request (median, max), and the part of it inside the GL driver's glDrawArrays and\n"
        "glClear; GL calls per frame. GL objects created/deleted and texture images specified over\n"
        "the measured frames; objects created by the first frame.\n\n");
    std::printf(
        "| size | case | frame ms | x floor | host CPU ms (max) | in draws ms | GL calls | created/deleted | tex "
        "images | first frame ms (objects created) | frames |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
    std::map<std::string, std::map<std::string, double>> cost;  // case -> size -> ms
    std::vector<std::pair<std::string, Result>> memory;
    for (const Size& size : options.sizes) {
        // Starts at 0 for each size and is set by the pass-through case, which Configs lists
        // first. While it is 0, the ratio column shows a dash.
        double floorMs = 0;
        for (const Config& config : Configs()) {
            // Looks at the first setting only, so a debris case must name Material first to be
            // left out above 4 million pixels. It then has no entry in the cost map, and the
            // growth table shows a dash.
            if (!options.full && size.Pixels() > 4.0e6 && !config.settings.empty() &&
                std::string(config.settings[0].name) == "Material")
                continue;  // long on a software rasteriser; --full runs it
            const Result r = InChild([&] { return FrameJob(options, config, size); });
            const double ms = Num(r, "frame_ms");
            if (config.floor)
                floorMs = ms;
            cost[config.name][size.Text()] = ms;
            std::string note = r.count("error") ? " (" + Get(r, "error") + ")" : "";
            // The check is made for the plugin under test only; the pass-through plugin is exempt,
            // since it may have no objects of its own to create.
            if (!config.floor && !r.count("error") && Num(r, "first_created") == 0)
                note += " (no object seen on the first frame: the GL watch is not working)";
            if (r.count("host_failures"))
                note += " (host check: " + Get(r, "host_failures") + ")";
            std::printf("| %s | %s%s | %s | %s | %s (%s) | %s | %s | %s/%s | %s | %s | %s |\n", size.Text().c_str(),
                        config.name.c_str(), note.c_str(), Get(r, "frame_ms").c_str(),
                        floorMs > 0 ? Fmt(ms / floorMs, 1).c_str() : "-", Get(r, "cpu_ms").c_str(),
                        Get(r, "cpu_max_ms").c_str(), Get(r, "cpu_draw_ms").c_str(), Get(r, "gl_calls").c_str(),
                        Get(r, "created").c_str(), Get(r, "deleted").c_str(), Get(r, "tex_images").c_str(),
                        (Get(r, "first_ms") + " (" + Get(r, "first_created") + ")").c_str(), Get(r, "frames").c_str());
            std::fflush(stdout);
            // The bar inside the key makes it fill two columns, size and case, when the memory
            // table prints it. The results are kept so that no measurement has to be repeated for
            // that table.
            memory.emplace_back(size.Text() + " | " + config.name, r);
        }
    }

    Header("Growth with the output size");
    std::printf(
        "Frame cost at each size divided by the cost at 1280x720; the pixel count grows by the\n"
        "factor in the first row.\n\n| case |");
    for (const Size& size : options.sizes)
        std::printf(" %s |", size.Text().c_str());
    std::printf("\n|---|");
    for (size_t i = 0; i < options.sizes.size(); ++i)
        std::printf("---|");
    std::printf("\n| (pixels) |");
    // The yardstick for the rows below: 1920x1080 has 2.25 times the pixels of 1280x720 and
    // 640x360 has 0.25 times. A case whose ratio stays under this number has a part that does not
    // grow with the size.
    for (const Size& size : options.sizes)
        std::printf(" %s |", Fmt(size.Pixels() / (1280.0 * 720.0), 2).c_str());
    std::printf("\n");
    for (const Config& config : Configs()) {
        // Looking up an absent entry adds it with the value 0, which the test below turns into a
        // dash. If 1280x720 is not among the sizes, there is no base and the whole row shows
        // dashes.
        const double base = cost[config.name]["1280x720"];
        std::printf("| %s |", config.name.c_str());
        for (const Size& size : options.sizes) {
            const double ms = cost[config.name][size.Text()];
            std::printf(" %s |", base > 0 && ms > 0 ? Fmt(ms / base, 2).c_str() : "-");
        }
        std::printf("\n");
    }

    Header("Memory");
    std::printf(
        "Bytes of every texture the instance holds after the measured frames (from sizes and formats),\n"
        "and the peak resident memory of the child process (host pictures included).\n\n");
    std::printf(
        "| size | case | render targets MiB | peak RSS MiB | targets (size, format: MiB) |\n|---|---|---|---|---|\n");
    for (const auto& [key, r] : memory)
        std::printf("| %s | %s | %s | %s |\n", key.c_str(), Fmt(Num(r, "target_bytes") / 1048576.0, 1).c_str(),
                    Fmt(Num(r, "peak_rss_kb") / 1024.0, 0).c_str(), Get(r, "targets").c_str());
    std::fflush(stdout);

    std::printf(
        "\nWith the motion reveal and debris both on (\"Motion_Mode\" \"Motion\", \"Material\" \"Auto\"),\n"
        "after the first frame (and after a second one, below 4K, to show nothing more is allocated):\n\n"
        "| size | render targets MiB (MB) | after frame 2 MiB | peak RSS MiB |\n|---|---|---|---|\n");
    for (const Size& size : options.sizes) {
        const bool large = size.Pixels() > 4.0e6;
        const Result r = InChild([&] { return MemoryJob(options, size, !large); });
        std::printf("| %s%s | %s (%s) | %s | %s |\n", size.Text().c_str(),
                    r.count("error") ? (" (" + Get(r, "error") + ")").c_str() : "",
                    Fmt(Num(r, "bytes1") / 1048576.0, 1).c_str(), Fmt(Num(r, "bytes1") / 1e6, 1).c_str(),
                    large ? "-" : Fmt(Num(r, "bytes2") / 1048576.0, 1).c_str(),
                    Fmt(Num(r, "peak_rss_kb") / 1024.0, 0).c_str());
        std::fflush(stdout);
    }
}

void PassTable(const Options& options)
{
    const Size size{1920, 1080};
    Header("Pass by pass at 1920x1080");
    std::printf(
        "Averages of the plugin's own GL time-elapsed sections (\"FX_PASS_TIMES\") over the last 30 of\n"
        "%d frames (the first line covers the first frame too).\n\n",
        options.passFrames);
    // The names come from the plugin's own timer header, in the order of its enum, so the columns
    // follow when a section is added. They are also the keys by which the values are found in the
    // line read back.
    std::vector<const char*> sections;
    for (int s = 0; s < ffglqs::PassTimer::SectionCount; ++s)
        sections.push_back(ffglqs::PassTimer::SectionName(static_cast<ffglqs::PassTimer::SectionId>(s)));
    std::printf("| case |");
    for (const char* s : sections)
        std::printf(" %s ms (%%) |", s);
    std::printf(" sum ms |\n|---|");
    // Runs one step further than the number of sections, for the sum column at the end.
    for (size_t i = 0; i <= sections.size(); ++i)
        std::printf("---|");
    std::printf("\n");
    for (const Config& config : Configs()) {
        if (config.floor)
            continue;
        const Result r = InChild([&] { return PassJob(options, config, size); });
        std::map<std::string, double> ms;
        // After the two words of the prefix the line is read as pairs of name and value, so a
        // section name must not contain a space. "passes ms: a 1.5 b 0.5" gives a = 1.5 and b =
        // 0.5, hence a sum of 2.0 and shares of 75 and 25 percent.
        std::istringstream words(Get(r, "line", ""));
        std::string word;
        words >> word >> word;  // "passes ms:"
        for (std::string name; words >> name;) {
            double v = 0;
            words >> v;
            ms[name] = v;
        }
        double sum = 0;
        for (const char* s : sections)
            sum += ms[s];
        std::printf("| %s%s |", config.name.c_str(), r.count("error") ? (" (" + Get(r, "error") + ")").c_str() : "");
        for (const char* s : sections)
            std::printf(" %s (%s) |", Fmt(ms[s], 1).c_str(), sum > 0 ? Fmt(100.0 * ms[s] / sum, 0).c_str() : "-");
        std::printf(" %s |\n", Fmt(sum, 1).c_str());
        std::fflush(stdout);
    }
}

void DrawTable(const Options& options, const std::vector<Size>& sizes)
{
    for (const Size& size : sizes) {
        Header(("Draw by draw at " + size.Text() + " (" + options.drawCase + ")").c_str());
        std::printf("Each draw and clear timed alone (glFinish before and after), median of 3 frames.\n\n");
        // Begins with the entry at index 1, the defaults, and replaces it when a name equals the
        // requested case exactly.
        Config config = Configs()[1];
        for (const Config& c : Configs())
            if (c.name == options.drawCase)
                config = c;
        const Result r = InChild([&] { return DrawJob(options, config, size); });
        if (r.count("error")) {
            std::printf("error: %s\n", Get(r, "error").c_str());
            continue;
        }
        std::printf("| # | pass (fragment shader) | viewport | ms |\n|---|---|---|---|\n");
        std::string rows = Get(r, "draws", "");
        // Undoes the replacement InChild made to carry the rows over the pipe. The rows already
        // have bars between their columns, so only the outer ones are added below.
        std::replace(rows.begin(), rows.end(), ';', '\n');
        std::istringstream lines(rows);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty())
                std::printf("| %s |\n", line.c_str());
        std::printf("| | total | | %s |\n", Get(r, "total_ms").c_str());
        std::fflush(stdout);
    }
}

void SetupTable(const Options& options)
{
    const Size size{1920, 1080};
    Header("Set-up (instance creation at 1920x1080, disk shader cache off)");
    std::printf(
        "Instance creation and the instance's first frame, GPU finished; programs created / linked\n"
        "in each step. The second instance shares the first one's context and programs.\n\n");
    std::printf(
        "| run | first instance ms (programs) | its first frame ms (programs) | second, same context ms (programs) | "
        "its first frame ms (programs) | instance in a second context ms |\n|---|---|---|---|---|---|\n");
    std::map<std::string, std::vector<double>> columns;
    // These must equal the keys that SetupJob gives to its timed steps, in the order of the
    // table's columns.
    static const char* kKeys[] = {"first", "first_frame", "second", "second_frame"};
    for (int run = 0; run < options.setupRuns; ++run) {
        const Result r = InChild([&] { return SetupJob(options, size); });
        // A failed run gets its own row but adds nothing to the columns, so the median covers the
        // successful runs only.
        if (r.count("error")) {
            std::printf("| %d | error: %s | | | | |\n", run + 1, Get(r, "error").c_str());
            continue;
        }
        std::printf("| %d |", run + 1);
        for (const char* key : kKeys) {
            columns[key].push_back(Num(r, std::string(key) + "_ms"));
            std::printf(" %s (%s) |", Get(r, std::string(key) + "_ms").c_str(),
                        Get(r, std::string(key) + "_programs").c_str());
        }
        columns["other"].push_back(Num(r, "other_context_ms"));
        std::printf(" %s |\n", Get(r, "other_context_ms").c_str());
    }
    // Empty only if no run succeeded, and then there is no median row.
    if (!columns.empty()) {
        std::printf("| median |");
        for (const char* key : kKeys)
            std::printf(" %s |", Fmt(Median(columns[key]), 1).c_str());
        std::printf(" %s |\n", Fmt(Median(columns["other"]), 1).c_str());
    }
    std::fflush(stdout);
}

void StageTable(const Options& options)
{
    const Size size{1280, 720};
    Header("On stage: a setting changed live at 1280x720");
    std::printf(
        "Each change in a fresh instance, after 4 frames with the defaults: the median of the frames\n"
        "before it, the first frame after it, the median of the frames after that, and the first\n"
        "against those; GL objects created, programs created, shaders compiled / programs linked and\n"
        "texture images specified in the first frame after the change, and all of these together in\n"
        "the frames after it; the GL calls of the last frame.\n\n");
    std::printf(
        "| change | before ms | first after ms | after ms | first / after | objects | programs | compiles/links | tex "
        "images | later | GL calls |\n"
        "|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const StageChange& change : StageChanges()) {
        // Every change runs in a new process with a new instance, so nothing compiled or allocated
        // for one change is still there to make the next one cheaper.
        const Result r = InChild([&] { return StageJob(options, change, size); });
        std::string note = r.count("error") ? " (" + Get(r, "error") + ")" : "";
        if (r.count("host_failures"))
            note += " (host check: " + Get(r, "host_failures") + ")";
        std::printf("| %s%s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", change.name.c_str(), note.c_str(),
                    Get(r, "before_ms").c_str(), Get(r, "first_ms").c_str(), Get(r, "after_ms").c_str(),
                    Get(r, "ratio").c_str(), Get(r, "created").c_str(), Get(r, "programs").c_str(),
                    Get(r, "compiles").c_str(), Get(r, "tex_images").c_str(), Get(r, "later").c_str(),
                    Get(r, "calls").c_str());
        std::fflush(stdout);
    }

    std::printf(
        "\nThe GL calls of a steady frame (the fifth) by entry point:\n\n| case | GL calls | by entry point "
        "|\n|---|---|---|\n");
    for (const Config& config : Configs()) {
        // CallsJob loads the plugin under test whatever the configuration says, so the floor has
        // no row here. The still case has the same settings as Material Auto and is left out too.
        if (config.floor || config.still)
            continue;
        const Result r = InChild([&] { return CallsJob(options, config, size); });
        std::printf("| %s | %s | %s |\n", config.name.c_str(), Get(r, "total").c_str(), Get(r, "calls").c_str());
        std::fflush(stdout);
    }
}

void PassesAloneTables()
{
    Header("The debris composite alone at 640x360, by what the pieces do");
    std::printf(
        "One draw of the composite (material shape 0), GPU finished, median of 3: visiting every\n"
        "piece at every pixel, and visiting only the pieces each 16x16 tile lists (the tile pass\n"
        "included). If rejecting a piece saved its work, the first two rows would cost a small\n"
        "part of the third.\n\n"
        "| pieces | ms per draw |\n|---|---|\n");
    const Result d = InChild([] {
        Result out;
        int row = 0;
        // The parent gets the rows back in the text order of their keys, so this numbering keeps
        // the order for up to ten rows; row10 would sort before row2.
        for (const bench::PassCost& c : bench::MeasureDebrisComposite(3))
            out["row" + std::to_string(row++)] = c.variant + " | " + Fmt(c.ms, 1);
        return out;
    });
    // The prefix test leaves out the other entries of the result, such as peak_rss_kb, which
    // InChild adds by itself.
    for (const auto& [key, value] : d)
        if (key.rfind("row", 0) == 0)
            std::printf("| %s |\n", value.c_str());
    std::fflush(stdout);
}

// Replaces the list, defaults included. "640x360,1280x720" gives two sizes. A part that does not
// parse, a side below 16 or an empty text gives false, and the list may then be partly filled;
// main stops with the usage text in that case.
bool ParseSizes(const std::string& text, std::vector<Size>& sizes)
{
    sizes.clear();
    std::istringstream parts(text);
    for (std::string part; std::getline(parts, part, ',');) {
        Size s;
        if (std::sscanf(part.c_str(), "%dx%d", &s.w, &s.h) != 2 || s.w < 16 || s.h < 16)
            return false;
        sizes.push_back(s);
    }
    return !sizes.empty();
}

// Returns the exit status so that main can print the usage and leave in one statement.
int Usage()
{
    std::fprintf(stderr,
                 "usage: qiv-bench [--quick|--full] [--no-4k] [--frames N] [--pass-frames N] [--sizes WxH,...]\n"
                 "                 [--only frames|passes|draws|stage|setup|alone] [--case NAME] [--plugin PATH] "
                 "[--floor PATH]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    options.plugin = QIV_BENCH_PLUGIN;
    options.floor = QIV_BENCH_FLOOR;
    // Arguments act from left to right on the same options, so the later one wins: "--quick
    // --frames 9" measures up to 9 frames, the other order 3. Likewise --no-4k filters the list as
    // it stands, and a --sizes after it replaces the result.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the following argument and moves i past it, so the loop does not read it as an
        // option. At the end of the line it gives an empty text, which --frames turns into its
        // minimum of 1 and --sizes rejects.
        auto next = [&]() -> std::string {
            return i + 1 < argc ? argv[++i] : "";
        };
        if (arg == "--quick") {
            options.frames = 3;
            options.budgetMs = 2000.0;
            options.setupRuns = 1;
        } else if (arg == "--full") {
            options.full = true;
            options.passFrames = 60;
            options.budgetMs = 20000.0;
        } else if (arg == "--no-4k") {
            options.sizes.erase(std::remove_if(options.sizes.begin(), options.sizes.end(),
                                               [](const Size& s) { return s.Pixels() > 4.0e6; }),
                                options.sizes.end());
        } else if (arg == "--frames") {
            // At least one frame is kept, because FrameJob takes the maximum of the measured
            // values and needs one.
            options.frames = std::max(1, std::atoi(next().c_str()));
        } else if (arg == "--pass-frames") {
            options.passFrames = std::max(30, std::atoi(next().c_str()));
        } else if (arg == "--sizes") {
            if (!ParseSizes(next(), options.sizes))
                return Usage();
        } else if (arg == "--only") {
            options.only = next();
        } else if (arg == "--case") {
            options.drawCase = next();
        } else if (arg == "--plugin") {
            options.plugin = next();
        } else if (arg == "--floor") {
            options.floor = next();
        } else {
            return Usage();
        }
    }
    // The final 0 keeps a value the user has already set. It is done before the first child is
    // started, so all of them inherit it; the surfaceless platform lets EGL work without a window
    // system.
    setenv("EGL_PLATFORM", "surfaceless", 0);

    Machine(options);
    const std::string& only = options.only;
    if (only.empty() || only == "frames")
        FrameTables(options);
    if (only.empty() || only == "passes")
        PassTable(options);
    if (only.empty() || only == "draws") {
        // A full run shows the chosen case at 1920x1080 and the debris at the small size only, to
        // keep the time down. Asking for the draws alone gives the chosen case at every size in
        // the list.
        if (only.empty()) {
            DrawTable(options, {{1920, 1080}});
            // A copy, so that the change of case does not reach the tables printed after this one.
            Options debris = options;
            debris.drawCase = "Material Auto";
            DrawTable(debris, {{640, 360}});
        } else {
            DrawTable(options, options.sizes);
        }
    }
    if (only.empty() || only == "stage")
        StageTable(options);
    // The set-up table also belongs to the stage report, so --only stage prints both.
    if (only.empty() || only == "setup" || only == "stage")
        SetupTable(options);
    if (only.empty() || only == "alone")
        PassesAloneTables();
    std::printf("\n(load average at end: %s)\n", LoadNow().c_str());
    return 0;
}
