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

struct Options {
    std::string plugin;
    uint64_t seed = 1;
    uint64_t calls = 0;   // 0: the level's default
    uint64_t frames = 0;  // 0: the level's default
    uint64_t frameEvery = 200;  // one random call in this many is a frame
    Level level = Level::Quick;
    std::string only;  // one stage by name, or all
    bool inProcess = false;  // no child processes: for debuggers and profilers
    bool help = false;
};

// Parses argv; false with the reason in *error on a bad command line.
bool ParseOptions(int argc, char** argv, Options& options, std::string* error);
const char* Usage();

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
// failures of the stage itself, host-state failures (stage 3), the summary,
// and the step it is at (kept in shared memory so a crash can name it).
struct Progress {
    uint64_t step = 0;
    char call[480] = {0};
    uint64_t callsChecked = 0;
    bool finished = false;
};

class Channel {
public:
    Channel(int fd, Progress* progress) : fd(fd), progress(progress) {}
    void Fail(const std::string& text);
    void HostStateFail(const std::string& text);
    void Summary(const std::string& text);
    // Marks the call about to be made (step number and description).
    void Step(uint64_t step, const std::string& call);
    void CountChecked();
    // Says how many failures went unlisted (each kind lists its first 200).
    void Finish();
    uint64_t failures = 0;

private:
    static constexpr uint64_t kListed = 200;
    std::mutex mutex;  // the threads stage reports from two threads
    uint64_t sent[2] = {0, 0};
    void Send(char tag, const std::string& text);
    int fd;
    Progress* progress;
};

// ---------------------------------------------------------------------------
// The host's GL state a plugin must leave as it found it.

struct HostState {
    int drawFramebuffer = 0, readFramebuffer = 0;
    int viewport[4] = {0, 0, 0, 0};
    int program = 0, activeUnit = 0;
    int textures2D[8] = {0}, texturesRect[8] = {0};
    int vertexArray = 0, arrayBuffer = 0, pixelUnpackBuffer = 0, pixelPackBuffer = 0;
    bool blend = false, scissor = false, depthTest = false, stencilTest = false, cullFace = false;
    bool colourMask[4] = {true, true, true, true};

    static HostState Read();
    // One line per difference from `before`, each starting with `call`.
    std::string Differences(const HostState& before, const std::string& call) const;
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
    {
    }
    uint64_t Call(uint32_t code, uint64_t input, uint64_t instance, const std::string& what);
    uint64_t Call(uint32_t code, const void* input, uint64_t instance, const std::string& what)
    {
        return Call(code, reinterpret_cast<uintptr_t>(input), instance, what);
    }
    uint64_t steps = 0;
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
    headless::InputTexture& Input(uint32_t width, uint32_t height, uint32_t hardwareWidth,
                                  uint32_t hardwareHeight);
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
struct LoadedPlugin {
    std::unique_ptr<headless::GLContext> context;
    std::unique_ptr<headless::PluginLibrary> library;
};
bool LoadPlugin(const Options& options, Channel& channel, LoadedPlugin& loaded);

std::string Hex(uint64_t value);

}  // namespace validate
