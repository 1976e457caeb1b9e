#pragma once
// What the plugin asks of GL, seen from the benchmark process.
//
// The benchmark executable defines a few GL entry points itself and exports
// them, so a plugin loaded into it binds to these definitions before the GL
// library's own: glGenTextures, glDeleteTextures, glTexImage2D, glDrawArrays
// and glClear directly, and every other object-creating or -deleting entry
// point (glGen*, glCreate*, glDelete*, glFenceSync, glDeleteSync,
// glTexStorage2D) and every compile and link by answering the GL loader's look-ups
// (glXGetProcAddressARB, glXGetProcAddress, eglGetProcAddress) with
// counting wrappers; the other entry points a frame uses (binds, uniforms,
// queries, viewport, glGetIntegerv) are wrapped too, to count the GL calls of
// a frame. Each wrapper forwards to the real entry point.
//
// With this the benchmark can
//   - count the GL objects created and deleted during any stretch of calls;
//   - know the size and format of every 2D texture level 0 and which
//     textures were made inside the plugin (while InPlugin is set), so the
//     bytes of the plugin's render targets can be summed;
//   - time every draw and clear on its own (glFinish before and after),
//     labelled with the current program's fragment-shader description.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace bench {

struct ObjectCounts {
    uint64_t created = 0;
    uint64_t deleted = 0;
    uint64_t textureImages = 0;              // glTexImage2D / glTexStorage2D calls (re-allocations)
    uint64_t programs = 0;                   // glCreateProgram / glCreateShaderProgramv
    uint64_t compiles = 0;                   // glCompileShader calls
    uint64_t links = 0;                      // glLinkProgram calls
    double compileMs = 0.0;                  // wall time inside glCompileShader and glLinkProgram
    std::map<std::string, uint64_t> byCall;  // entry point -> objects (or calls)
};

struct DrawTiming {
    std::string label;  // fragment shader's first comment line, or "clear"
    uint32_t program = 0;
    int width = 0, height = 0;  // viewport of the draw
    double ms = 0;
};

struct TextureInfo {
    int width = 0, height = 0;
    uint32_t internalFormat = 0;
    bool madeInPlugin = false;
};

class GLWatch {
public:
    // Counts since the last call; the counters start again.
    static ObjectCounts TakeCounts();
    // Set while a plugMain call is running.
    static void SetInPlugin(bool inside);
    // The plugin's watched GL calls (every entry point it uses in a frame)
    // since the last call.
    static uint64_t TakeCallCount();
    // The same by entry point ("draw" and "clear" for draws and clears).
    static std::map<std::string, uint64_t> TakeCallsByName();
    // Host-thread CPU time spent inside glDrawArrays and glClear (the GL
    // driver's work for the draws) since the last call.
    static double TakeDrawCpuMs();
    // Per-draw timing on or off (costs a glFinish around every draw).
    static void SetDrawTiming(bool on);
    static std::vector<DrawTiming> TakeDrawTimings();
    // Live textures the plugin made, with the size of their level 0.
    static std::vector<TextureInfo> PluginTextures();
    // Bytes per texel of an internal format (0 when unknown).
    static int BytesPerTexel(uint32_t internalFormat);
    static const char* FormatName(uint32_t internalFormat);
    // Programs whose labels were cached; call when GL objects may have been
    // recycled (a new context or instance).
    static void ForgetPrograms();
};

}  // namespace bench
