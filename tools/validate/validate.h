// ffgl-validate: loads an FFGL 2.1 plugin into the headless host and tries
// what a host might do, stage by stage. The pieces the stages share:
// options, the seeded random source, the channel a stage reports through,
// the guarded call path and the host's own GL objects.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tools/headless/HeadlessHost.h"

namespace validate {

enum class Level { Quick, Full };

// The soak measures after every cycle of 24 frames and needs five cycles:
// two of warm-up and three to judge.
constexpr uint64_t kMinimumSoakFrames = 120;

struct Options {
    std::string plugin;
    uint64_t seed = 1;
    uint64_t calls = 0;             // 0: the level's default
    uint64_t frames = 0;            // 0: the level's default
    uint64_t frameEvery = 200;      // one random call in this many is a frame
    uint64_t frameBudgetMs = 0;     // 0: frame times are reported, none fails
    uint64_t timeoutSeconds = 300;  // a call that has not returned by then fails its stage
    Level level = Level::Quick;
    std::vector<std::string> only;  // stages by name; empty: all
    std::string jsonFile, junitFile;
    bool inProcess = false;  // no child processes: for debuggers and profilers
    bool help = false, version = false;

    bool Runs(const std::string& stage) const;
    uint64_t Calls() const;
    uint64_t Frames() const;
};

struct StageName {
    const char* name;
    const char* number;
};
// Every stage in the order they run (stage 3, the host state, is reported last).
const std::vector<StageName>& StageNames();

// Parses argv; false with the reason in *error on a bad command line.
bool ParseOptions(int argc, char** argv, Options& options, std::string* error);
const char* Usage();
const char* VersionText();

// splitmix64: the same sequence from the same seed on every machine.
class Random {
public:
    explicit Random(uint64_t seed) : state(seed) {}
    uint64_t Next();
    uint32_t Below(uint32_t n);  // 0..n-1 (0 when n is 0)
    bool Chance(double probability);
    float Between(float low, float high);
    template <typename T, size_t N>
    const T& Pick(const T (&items)[N])
    {
        return items[Below(N)];
    }

private:
    uint64_t state;
};

// What a stage tells the parent process, through a pipe, one line each:
// failures of the stage itself and host-state failures (stage 3), each with
// the number of the call it was found at, and the summary. The call the
// stage is at and how far it has come are kept in shared memory, so a crash
// or a hang can name the call and the parent can show progress.
struct Progress {
    uint64_t step = 0;
    char call[480] = {0};
    uint64_t callsChecked = 0;
    uint64_t done = 0, total = 0;  // units of the stage's work, for progress
    char unit[16] = {0};
    bool unloading = false;  // the plugin's library is being unloaded
    bool finished = false;
};

class Channel {
public:
    Channel(int fd, Progress* progress, uint64_t frameBudgetMs = 0)
        : fd(fd), progress(progress), frameBudgetMs(frameBudgetMs)
    {}
    void Fail(const std::string& text);
    // A failure found over many calls (a leak, a picture), at none of them.
    void FailOverall(const std::string& text);
    void HostStateFail(const std::string& text);
    void Summary(const std::string& text);
    // Marks the call about to be made (step number and description).
    void Step(uint64_t step, const std::string& call);
    void CountChecked();
    // The stage's work: `total` units, of which `done` are done.
    void Plan(uint64_t total, const char* unit);
    void Advance(uint64_t done);
    // A frame took `ms` from its request until its drawing was finished.
    void FrameTime(double ms);
    // Everything after this is the plugin's unloading, not a call.
    void Unloading();
    // Reports the frame times and how many failures went unlisted (each kind
    // lists its first 200).
    void Finish();
    uint64_t failures = 0;

private:
    static constexpr uint64_t kListed = 200;
    std::mutex mutex;  // the threads stage reports from two threads
    uint64_t sent[2] = {0, 0};
    void Send(char tag, const std::string& text, const char* step = nullptr);
    int fd;
    Progress* progress;
    uint64_t frameBudgetMs;
    // Frame times in bins of 1/16 of an octave from 1/64 ms: a fixed size,
    // so the measuring adds nothing to the heap the soak watches.
    static constexpr int kBins = 16 * 24;
    uint64_t frameBins[kBins] = {0};
    uint64_t framesTimed = 0;
    uint64_t slowestStep = 0;
    double slowest = 0;
};

// ---------------------------------------------------------------------------
// The host's GL state a plugin must leave as it found it.

// Every value is read with glGet: bindings, enables, the blend function and
// equation, the scissor box, depth and stencil settings, the pixel-store
// settings, and the textures and samplers on every texture unit.
struct HostState {
    std::vector<int64_t> values;  // in the order of Names()

    static HostState Read();
    static const std::vector<std::string>& Names();
    // One line per difference from `before`, each starting with `call`. With
    // `contractResets` a value put back to GL's default where the plugin
    // contract resets it (program, texture unit, vertex array, the textures
    // on the units, clear colour) is no difference.
    std::string Differences(const HostState& before, const std::string& call, bool contractResets = false) const;
};

// Every GL error since the last call: debug-output errors of the context and
// glGetError's queue, one line each.
std::string TakeGLErrors(headless::GLContext& context, const std::string& call);

// plugMain through the host-state check: every call is numbered and
// described on the channel before it is made, and its state changes and GL
// errors are reported as stage-3 failures.
class GuardedPlugin {
public:
    GuardedPlugin(headless::PlugMainFn plugMain, headless::GLContext& context, Channel& channel)
        : plugMain(plugMain), context(context), channel(channel)
    {}
    uint64_t Call(uint32_t code, uint64_t input, uint64_t instance, const std::string& what);
    uint64_t Call(uint32_t code, const void* input, uint64_t instance, const std::string& what)
    {
        return Call(code, reinterpret_cast<uintptr_t>(input), instance, what);
    }
    uint64_t steps = 0;
    // No call is made past this many; a call then answers the failure
    // result without reaching the plugin.
    uint64_t limit = UINT64_MAX;
    bool Exhausted() const { return steps >= limit; }
    // The host has set state the plugin contract lets a plugin reset.
    bool contractResets = false;
    Channel& Report() { return channel; }

private:
    headless::PlugMainFn plugMain;
    headless::GLContext& context;
    Channel& channel;
};

// ---------------------------------------------------------------------------
// What the plugin says about its parameters (from the query requests).

struct ParamInfo {
    uint32_t kind = 0;
    std::string name;
    float min = 0, max = 1, defaultValue = 0;
    uint32_t elements = 0;
    bool IsText() const { return kind == 100 || kind == 14; }
};
struct PluginInfo {
    uint32_t type = 0;
    uint32_t minInputs = 0, maxInputs = 0;
    std::vector<ParamInfo> params;
};
// Reads the parameter table and input counts without any checking.
PluginInfo ReadPluginInfo(GuardedPlugin& plugin);

// The host's render targets and input pictures, made once per size and kept.
class HostObjects {
public:
    headless::HostFramebuffer& Framebuffer(uint32_t width, uint32_t height);
    // An input picture (a gradient with a keyed disc) of the used size inside
    // a texture of the hardware size.
    headless::InputTexture& Input(uint32_t width, uint32_t height, uint32_t hardwareWidth, uint32_t hardwareHeight);
    void Clear();

private:
    std::map<std::pair<uint32_t, uint32_t>, std::unique_ptr<headless::HostFramebuffer>> framebuffers;
    std::map<std::vector<uint32_t>, std::unique_ptr<headless::InputTexture>> inputs;
};

// Binds the framebuffer, sets the viewport to it and asks for a frame with
// `inputCount` copies of `input` (some may be null).
uint64_t RenderFrame(GuardedPlugin& plugin, uint64_t instance, headless::HostFramebuffer& target,
                     const std::vector<headless::TextureRecordHost*>& inputs, const std::string& what);

// Creates an instance with a viewport; 0 when the plugin declines.
uint64_t CreateInstance(GuardedPlugin& plugin, uint32_t width, uint32_t height, const std::string& what);

// ---------------------------------------------------------------------------
// Stages. Each runs in a child process of its own, with the plugin loaded
// afresh; it reports through the channel.

struct StageContext {
    const Options& options;
    Channel& channel;
};

void RunInterfaceStage(StageContext& stage);
void RunRandomCallStage(StageContext& stage);
void RunSoakStage(StageContext& stage);
void RunThreadStage(StageContext& stage);
void RunStatesStage(StageContext& stage);
void RunContextsStage(StageContext& stage);

// The exported symbols a shared library defines (its dynamic symbol table).
bool ReadExports(const std::string& path, std::vector<std::string>& names, std::string* error);

// Live GL objects of the current context, found by asking glIs* of every
// name up to a limit that grows while names are found near it.
struct GLObjectCount {
    std::map<std::string, uint32_t> byKind;
    uint32_t Total() const;
    std::string Describe() const;
};
GLObjectCount CountLiveGLObjects();

// Bytes the process has allocated and not freed, and its resident size.
uint64_t HeapInUse();
uint64_t ResidentBytes();

// Loads the library and makes a context; reports and answers false when
// either fails.
// The library is unloaded first, marked on the channel so a crash in it is
// blamed on the unload.
struct LoadedPlugin {
    ~LoadedPlugin();
    Channel* channel = nullptr;
    std::unique_ptr<headless::GLContext> context;
    std::unique_ptr<headless::PluginLibrary> library;
};
bool LoadPlugin(const Options& options, Channel& channel, LoadedPlugin& loaded);

std::string Hex(uint64_t value);

}  // namespace validate
