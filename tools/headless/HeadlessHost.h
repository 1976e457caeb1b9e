#pragma once
// The headless host: stands in for a video host so tests, the renderer and
// the benchmarks can drive a plugin exactly as a host does, on Mesa's
// llvmpipe without a display.
//
//   GLContext       an EGL surfaceless OpenGL core context (4.5 where the
//                   driver offers it, at least 4.1) created with the debug
//                   flag; a debug-output callback collects GL errors and
//                   high-severity messages. Several may exist; one is current.
//   InputTexture    an RGBA8 premultiplied picture uploaded into a 2D texture,
//                   optionally inside a larger allocated ("hardware") size.
//   HostFramebuffer the framebuffer the host renders into, with read-back.
//   PluginLibrary   dlopen(RTLD_NOW | RTLD_LOCAL) of a built plugin file
//                   (LoadLibrary of a DLL on Windows, where GLContext is a
//                   WGL context on a hidden window).
//   HostDriver      one plugin instance driven only through plugMain, with the
//                   host records laid out byte for byte as the host passes
//                   them. Every call is checked by a host-state guard: the
//                   draw and read framebuffers and the viewport must be as the
//                   host left them, program 0 current, texture unit 0 active,
//                   and no GL debug error may have arrived. Failures collect
//                   as text lines (TakeFailures) that tests assert are empty.
//
// Typical use:
//   auto gl = headless::GLContext::Create();          // current afterwards
//   auto lib = headless::PluginLibrary::Open(path);   // or link plugMain
//   headless::HostDriver host(lib->PlugMain(), *gl);
//   ASSERT_TRUE(host.CreateInstance(64, 36));
//   headless::InputTexture in(64, 36, pixels);
//   headless::HostFramebuffer out(64, 36);
//   EXPECT_EQ(host.ProcessFrame(&in, out), headless::kSuccess);
//   std::vector<uint8_t> rgba = out.Read();
//   EXPECT_EQ(host.TakeFailures(), "");
//
// Pixel buffers are RGBA8, rows bottom-up (GL's order), width * 4 bytes each.
// Pictures passed in are premultiplied (colour <= alpha).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace headless {

using PlugMainFn = uint64_t (*)(uint32_t code, uint64_t input, uint64_t instance);

constexpr uint64_t kSuccess = 0;
constexpr uint64_t kFailure = 0xFFFFFFFFull;

// Host records, as the host lays them out in its own memory (64-bit).
struct ViewportRecord {
    uint32_t x, y, width, height;
};
struct TextureRecordHost {
    uint32_t width, height, hardwareWidth, hardwareHeight, handle;
};
struct FrameDataHost {
    uint32_t inputCount;
    const TextureRecordHost* const* inputs;
    uint32_t hostFramebuffer;
};
struct ParamAssignmentHost {
    uint32_t index;
    uint64_t value;  // float bits in the low half, or a text pointer
};
struct BeatInfoHost {
    float bpm, barPhase;
};
struct HostInfoHost {
    const char* name;
    const char* version;
};
static_assert(sizeof(ViewportRecord) == 16);
static_assert(sizeof(TextureRecordHost) == 20);
static_assert(sizeof(FrameDataHost) == 24);
static_assert(sizeof(ParamAssignmentHost) == 16);
static_assert(sizeof(BeatInfoHost) == 8);

// Float <-> 64-bit value marshalling (float bits in the low half).
uint64_t FloatBits(float value);
float BitsFloat(uint64_t value);

// ---------------------------------------------------------------------------
// GL contexts

struct DebugMessage {
    uint32_t source, type, id, severity;
    std::string text;
};

class GLContext {
public:
    // Creates a context and makes it current. Before the first display is
    // opened, MESA_GL_VERSION_OVERRIDE=4.1 and MESA_GLSL_VERSION_OVERRIDE=410
    // are set unless the environment already sets them, so nothing newer than
    // the plugin's target slips in. Answers null (and the reason in *error)
    // when no context can be made.
    static std::unique_ptr<GLContext> Create(std::string* error = nullptr);
    ~GLContext();  // destroys the context (makes nothing current if it was)

    GLContext(const GLContext&) = delete;
    GLContext& operator=(const GLContext&) = delete;

    bool MakeCurrent();
    bool IsCurrent() const;
    // Leaves the calling thread with no context current.
    static void ReleaseCurrent();
    // The native context handle (what platform::CurrentContextHandle answers
    // while this context is current).
    const void* Handle() const;
    int MajorVersion() const;
    int MinorVersion() const;

    // Debug messages that count as failures (type error, or severity high)
    // since the last call; the list is emptied.
    std::vector<DebugMessage> TakeErrors();
    // Every debug message since the last call (errors included); emptied.
    std::vector<DebugMessage> TakeAllMessages();

    struct State;  // implementation detail

private:
    explicit GLContext(std::unique_ptr<State> state);
    // For the back-ends, once the native context is made: makes it current,
    // loads the GL entry points and collects its debug output. Answers null
    // (and the reason in *error, whenNotCurrent when it cannot be made
    // current) when one of them fails.
    static std::unique_ptr<GLContext> Start(std::unique_ptr<State> state, const char* whenNotCurrent,
                                            std::string* error);
    std::unique_ptr<State> state;
};

// Reads back a framebuffer's colour attachment 0 as RGBA8 (bottom-up rows).
// Puts back the read framebuffer binding.
std::vector<uint8_t> ReadFramebufferRGBA8(uint32_t framebuffer, uint32_t width, uint32_t height);
// Reads back a 2D texture's level 0 (any colour format) as RGBA8 through a
// temporary framebuffer. Puts back the bindings it changes.
std::vector<uint8_t> ReadTextureRGBA8(uint32_t texture, uint32_t width, uint32_t height);
// Reads back a 2D texture's level 0 as RGBA floats (4 per pixel).
std::vector<float> ReadTextureRGBA32F(uint32_t texture, uint32_t width, uint32_t height);

// ---------------------------------------------------------------------------
// Host-owned GL objects

// A host input: `width` x `height` RGBA8 premultiplied pixels (bottom-up rows)
// stored in the lower-left corner of a texture allocated at hardwareWidth x
// hardwareHeight (0 = same as the picture). Linear filtering, edge clamp.
// The texture is deleted by the destructor (the context must be current).
class InputTexture {
public:
    InputTexture(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba, uint32_t hardwareWidth = 0,
                 uint32_t hardwareHeight = 0);
    ~InputTexture();
    InputTexture(const InputTexture&) = delete;
    InputTexture& operator=(const InputTexture&) = delete;

    // Replaces the picture (same size).
    void Upload(const std::vector<uint8_t>& rgba);
    uint32_t Handle() const { return texture; }
    // The record handed to the plugin; tests may alter it (e.g. a zero
    // hardware size) before a frame.
    TextureRecordHost record{};

private:
    uint32_t texture = 0;
};

// The framebuffer the host renders into: an RGBA8 texture attachment.
class HostFramebuffer {
public:
    HostFramebuffer(uint32_t width, uint32_t height);
    ~HostFramebuffer();
    HostFramebuffer(const HostFramebuffer&) = delete;
    HostFramebuffer& operator=(const HostFramebuffer&) = delete;

    // Clears to the premultiplied colour (0..1 each).
    void Clear(float r, float g, float b, float a);
    std::vector<uint8_t> Read() const;
    uint32_t Id() const { return framebuffer; }
    uint32_t Width() const { return width; }
    uint32_t Height() const { return height; }

private:
    uint32_t width, height;
    uint32_t framebuffer = 0;
    uint32_t texture = 0;
};

// ---------------------------------------------------------------------------
// Plugin loading

class PluginLibrary {
public:
    // dlopen(RTLD_NOW | RTLD_LOCAL); null (and dlerror's text in *error) when
    // the file cannot be loaded or has no plugMain.
    static std::unique_ptr<PluginLibrary> Open(const std::string& path, std::string* error = nullptr);
    ~PluginLibrary();  // dlclose
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    PlugMainFn PlugMain() const { return plugMain; }
    void* Symbol(const char* name) const;

private:
    PluginLibrary(void* handle, PlugMainFn plugMain);
    void* handle;
    PlugMainFn plugMain;
};

// ---------------------------------------------------------------------------
// Host-state guard

// Records the host's GL state and reports what a plugin call changed.
class HostStateGuard {
public:
    // Takes the snapshot from the current context.
    explicit HostStateGuard(GLContext& context);
    // Text lines describing every difference (draw/read framebuffer, viewport,
    // current program not 0, active unit not 0) and every debug error that
    // arrived since construction; empty when all is as the host left it.
    // `call` prefixes each line.
    std::string Check(const std::string& call) const;

private:
    GLContext& context;
    int drawFramebuffer = 0, readFramebuffer = 0;
    int viewport[4] = {0, 0, 0, 0};
};

// ---------------------------------------------------------------------------
// Driving one instance

class HostDriver {
public:
    // `context` must stay alive and current while the driver calls the plugin.
    HostDriver(PlugMainFn plugMain, GLContext& context);
    // Destroys the instance (code 19) if one is still alive.
    ~HostDriver();
    HostDriver(const HostDriver&) = delete;
    HostDriver& operator=(const HostDriver&) = delete;

    // Any code, guarded. `what` names the call in failure lines.
    uint64_t Call(uint32_t code, uint64_t input, uint64_t instance, const char* what = nullptr);
    // Any code on this driver's instance, guarded.
    uint64_t CallInstance(uint32_t code, uint64_t input);

    // Code 18 with a viewport (0, 0, width, height). True when an instance
    // was made; its identifier is Instance().
    bool CreateInstance(uint32_t width, uint32_t height);
    uint64_t Instance() const { return instance; }
    // Code 19. True on result 0.
    bool DestroyInstance();

    uint64_t SetParam(uint32_t index, float value);           // code 8
    uint64_t SetParamText(uint32_t index, const char* text);  // code 8
    float GetParam(uint32_t index);                           // code 9 (float bits)
    uint64_t SetHostTime(double seconds);                     // code 20
    uint64_t SetBeat(float bpm, float barPhase);              // code 38
    uint64_t Resize(uint32_t width, uint32_t height);         // code 23

    // Code 17: binds `target` for drawing and reading, sets the viewport to
    // its size, and hands the plugin a FrameData with `input` (or none when
    // null) and hostFramebuffer = target.Id(). Answers the plugin's result.
    uint64_t ProcessFrame(InputTexture* input, HostFramebuffer& target);
    // Code 17 with a FrameData the caller built (the framebuffer binding and
    // viewport are the caller's).
    uint64_t ProcessFrameData(const FrameDataHost& frame);

    // Guard failures since the last call, one per line; empty when clean.
    std::string TakeFailures();

private:
    PlugMainFn plugMain;
    GLContext& context;
    uint64_t instance = 0;
    std::string failures;
};

}  // namespace headless
