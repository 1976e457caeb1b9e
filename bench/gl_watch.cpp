// Counting and timing wrappers around the GL entry points a plugin uses; see
// gl_watch.h. No GL header is included here: the definitions below must be
// the plain C symbols the GL library exports, with our own types.

#include "bench/gl_watch.h"

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <unordered_map>

namespace {

using GLenum = unsigned int;
using GLuint = unsigned int;
using GLint = int;
using GLsizei = int;
using GLbitfield = unsigned int;
using GLsync = void*;
using GLchar = char;
using GLfloat = float;
using GLboolean = unsigned char;
using GLuint64 = uint64_t;
using GLubyte = unsigned char;
using Proc = void (*)();

// These values are fixed by the GL specification, so they hold for any driver; they are spelled
// out because GL's own macros are not available here.
constexpr GLenum kTexture2D = 0x0DE1;
constexpr GLenum kTextureBinding2D = 0x8069;
constexpr GLenum kCurrentProgram = 0x8B8D;
constexpr GLenum kViewport = 0x0BA2;
constexpr GLenum kFragmentShader = 0x8B30;

// The one record that the wrappers write and the GLWatch methods read. Nothing locks it, so GL
// calls and GLWatch calls must not run on two threads at once.
struct State {
    bench::ObjectCounts counts;
    // Decides whether CallScope counts a call and whether a new texture name goes into
    // pluginTextures. Created and Deleted ignore it, so object counts cover calls from both sides.
    bool inPlugin = false;
    bool drawTiming = false;
    std::vector<bench::DrawTiming> draws;
    double drawCpuMs = 0.0;                       // host-thread CPU spent inside draws and clears
    uint64_t glCalls = 0;                         // watched GL calls made by the plugin
    std::map<std::string, uint64_t> callsByName;  // the same by entry point
    // Number of CallScopes open while inPlugin is set. Only the one that finds 0 here counts,
    // which keeps a GL query made inside a wrapper out of the totals.
    int depth = 0;
    // Holds size and format for names that received a level 0 GL_TEXTURE_2D image, whoever made
    // them; pluginTextures says which of them belong to the plugin.
    std::unordered_map<GLuint, bench::TextureInfo> textures;
    std::set<GLuint> pluginTextures;
    // Filled when a labelled shader is attached. The text is copied, so it outlives the shader it
    // came from.
    std::unordered_map<GLuint, std::string> programLabels;
    std::unordered_map<GLuint, GLenum> shaderTypes;
    std::unordered_map<GLuint, std::string> shaderLabels;  // fragment shaders only
};

// A function-local static is built on first use, so a GL call made during another file's static
// initialisation still finds a constructed State.
State& S()
{
    static State state;
    return state;
}

// With n = 0, as after a failed creation, the totals stay put, but the call's name still gets an
// entry in byCall.
void Created(const char* call, uint64_t n)
{
    S().counts.created += n;
    S().counts.byCall[call] += n;
}

void Deleted(const char* call, uint64_t n)
{
    S().counts.deleted += n;
    S().counts.byCall[call] += n;
}

// GL ignores zeros in a delete list and never generates 0 as a name, so only non-zero ids are
// counted. For {5, 0, 7} the result is 2; a null array or a negative n gives 0.
uint64_t NonZero(GLsizei n, const GLuint* ids)
{
    uint64_t count = 0;
    for (GLsizei i = 0; ids && i < n; ++i)
        count += ids[i] != 0;
    return count;
}

// The real loader look-ups, found past this executable.
using LoaderFn = Proc (*)(const GLubyte*);
using EglLoaderFn = Proc (*)(const char*);

// RTLD_NEXT starts the search after this executable. A plain look-up could find the exported
// functions of the same name below, which would then call themselves without end.
LoaderFn RealGlxLoader(const char* name)
{
    void* symbol = dlsym(RTLD_NEXT, name);
    if (!symbol) {
        // Reached when no GLX library is loaded behind the executable yet. The handle is never
        // closed, so the returned pointer stays valid; if neither library has the symbol, the
        // result is null.
        for (const char* lib : {"libGLX.so.0", "libGL.so.1"}) {
            if (void* handle = dlopen(lib, RTLD_NOW | RTLD_GLOBAL)) {
                symbol = dlsym(handle, name);
                if (symbol)
                    break;
            }
        }
    }
    return reinterpret_cast<LoaderFn>(symbol);
}

Proc RealProc(const char* name)
{
    static LoaderFn loader = RealGlxLoader("glXGetProcAddressARB");
    if (loader)
        if (Proc p = loader(reinterpret_cast<const GLubyte*>(name)))
            return p;
    return reinterpret_cast<Proc>(dlsym(RTLD_NEXT, name));
}

template <typename Fn>
Fn Real(const char* name)
{
    return reinterpret_cast<Fn>(RealProc(name));
}

// Finds the library's own definition of a function that this file exports under the same name. The
// exports keep the result in a static, so the search runs once for each of them.
template <typename Fn>
Fn Next(const char* name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// Direct GL exports the benchmark itself also calls.
extern "C" void glFinish();
// Declared early because Timed and NoteTextureImage use it before its definition below. Their
// calls therefore pass through the watched version, where the CallScope already open around them
// keeps them uncounted.
extern "C" void glGetIntegerv(GLenum, GLint*);

namespace {

// The steady clock cannot jump when the system time is adjusted, so differences are never
// negative. The absolute value has no meaning by itself.
double NowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The first comment line of a source that says something describes the pass.
std::string SourceLabel(const std::string& source)
{
    size_t at = 0;
    while (at < source.size()) {
        size_t end = source.find('\n', at);
        if (end == std::string::npos)
            end = source.size();
        const std::string line = source.substr(at, end - at);
        const size_t slash = line.find("//");
        // Accepts a line only if nothing but blanks precedes the slashes; a comment trailing after
        // code, as in "int a; // note", is passed over.
        if (slash != std::string::npos && line.find_first_not_of(" \t") == slash) {
            std::string text = line.substr(slash + 2);
            // Strips leading decoration. A pure rule such as "// ------" has no other character,
            // so the search gives npos, the min turns that into the full length, and the text
            // becomes empty.
            text.erase(0, std::min(text.size(), text.find_first_not_of(" /-=")));
            // Text of eight characters or fewer is taken as saying nothing: "// blur" is skipped,
            // while "// == Gaussian blur" gives "Gaussian blur" followed by the source length.
            // Longer text is cut at 60 characters.
            if (text.size() > 8)
                return text.substr(0, 60) + " (" + std::to_string(source.size()) + " chars)";
        }
        // On a last line without a newline, end equals the size, so this steps past it and ends
        // the loop.
        at = end + 1;
    }
    return "(" + std::to_string(source.size()) + " chars, no comment)";
}

// Uses find rather than operator[] so that asking for an unknown program adds no empty label; such
// a program is shown by its number.
std::string ProgramLabel(GLuint program)
{
    auto found = S().programLabels.find(program);
    if (found != S().programLabels.end())
        return found->second;
    return "program " + std::to_string(program);
}

// CPU time of the calling thread alone: time spent blocked, or on a driver's worker threads, is
// not in it. For example, 1 s and 500000 ns give 1000.5 ms.
double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

// Around every watched GL call the plugin makes: counts it once (calls the
// wrappers make themselves are not counted). Only draws and clears are timed:
// reading the thread's CPU clock is a system call, which around every call
// would weigh more than many of the calls.
class CallScope {
public:
    // The && matters: outside the plugin depth is left alone, matching the early return in the
    // destructor. inPlugin must therefore not change while a scope is open, or depth would lose
    // its balance.
    explicit CallScope(const char* name) : counted(S().inPlugin && S().depth++ == 0)
    {
        if (counted)
            S().callsByName[name] += 1;
    }
    // The total rises here and the per-name count in the constructor, both under the same flag, so
    // they agree once the outermost call has returned.
    ~CallScope()
    {
        if (!S().inPlugin)
            return;
        --S().depth;
        if (counted)
            S().glCalls += 1;
    }

private:
    bool counted;
};

// Runs a draw or clear in one of two modes. Normally it adds the CPU time of the call to
// drawCpuMs; with draw timing on it records a DrawTiming instead and leaves drawCpuMs unchanged. A
// null name means that the current program labels the draw, while the call is counted under
// "draw".
template <typename Body>
void Timed(const char* what, Body body)
{
    CallScope scope(what ? what : "draw");
    if (!S().drawTiming) {
        const double cpu0 = ThreadCpuMs();
        body();
        S().drawCpuMs += ThreadCpuMs() - cpu0;
        return;
    }
    // Read once for each kind of body passed in, at its first timed draw; changing the variable
    // after that has no effect. When set, the figure is thread CPU time instead of elapsed time.
    static const bool cpuClock = std::getenv("QIV_BENCH_DRAW_CPU") != nullptr;
    // GL queues work, so earlier commands must be finished before the clock starts, or their cost
    // would land on this draw. The second glFinish waits for the draw itself, so the span covers
    // its execution and not just its submission.
    glFinish();
    const double start = cpuClock ? ThreadCpuMs() : NowMs();
    body();
    glFinish();
    bench::DrawTiming timing;
    // The clock is read before the queries below, which keeps their cost out of the result.
    timing.ms = (cpuClock ? ThreadCpuMs() : NowMs()) - start;
    GLint program = 0, viewport[4] = {};
    glGetIntegerv(kCurrentProgram, &program);
    glGetIntegerv(kViewport, viewport);
    timing.program = GLuint(program);
    timing.label = what ? std::string(what) : ProgramLabel(GLuint(program));
    // GL returns the viewport as x, y, width, height, so the size is in elements 2 and 3. It is
    // the viewport's size, not that of the render target.
    timing.width = viewport[2];
    timing.height = viewport[3];
    S().draws.push_back(timing);
}

// --- wrappers handed out by the loader look-ups -----------------------------

#define QIV_GEN(name)                            \
    using name##Fn = void (*)(GLsizei, GLuint*); \
    name##Fn real_##name = nullptr;              \
    void wrap_##name(GLsizei n, GLuint* ids)     \
    {                                            \
        CallScope scope(#name);                  \
        real_##name(n, ids);                     \
        Created(#name, NonZero(n, ids));         \
    }
// The same for creation calls that take a target first. In both forms the real call must come
// before NonZero, because the driver fills ids during it.
#define QIV_GEN_T(name)                                     \
    using name##Fn = void (*)(GLenum, GLsizei, GLuint*);    \
    name##Fn real_##name = nullptr;                         \
    void wrap_##name(GLenum target, GLsizei n, GLuint* ids) \
    {                                                       \
        CallScope scope(#name);                             \
        real_##name(target, n, ids);                        \
        Created(#name, NonZero(n, ids));                    \
    }
// Here the ids are input, so they can be counted before the call. The real pointer is null until
// Lookup stores it, and the wrapper is handed out only after that.
#define QIV_DEL(name)                                  \
    using name##Fn = void (*)(GLsizei, const GLuint*); \
    name##Fn real_##name = nullptr;                    \
    void wrap_##name(GLsizei n, const GLuint* ids)     \
    {                                                  \
        CallScope scope(#name);                        \
        Deleted(#name, NonZero(n, ids));               \
        real_##name(n, ids);                           \
    }
#define QIV_DEL1(name)                 \
    using name##Fn = void (*)(GLuint); \
    name##Fn real_##name = nullptr;    \
    void wrap_##name(GLuint id)        \
    {                                  \
        CallScope scope(#name);        \
        Deleted(#name, id != 0);       \
        real_##name(id);               \
    }

// Each line produces a function type, a pointer to the real function and a wrapper. A name added
// here also needs a QIV_ENTRY in kWrapped, or Lookup will never hand out its wrapper.
QIV_GEN(glGenFramebuffers)
QIV_GEN(glGenRenderbuffers)
QIV_GEN(glGenBuffers)
QIV_GEN(glGenVertexArrays)
QIV_GEN(glGenQueries)
QIV_GEN(glGenSamplers)
QIV_GEN(glGenProgramPipelines)
QIV_GEN(glGenTransformFeedbacks)
QIV_GEN(glCreateFramebuffers)
QIV_GEN(glCreateRenderbuffers)
QIV_GEN(glCreateBuffers)
QIV_GEN(glCreateVertexArrays)
QIV_GEN(glCreateSamplers)
QIV_GEN(glCreateProgramPipelines)
QIV_GEN(glCreateTransformFeedbacks)
QIV_GEN_T(glCreateTextures)
QIV_GEN_T(glCreateQueries)
QIV_DEL(glDeleteFramebuffers)
QIV_DEL(glDeleteRenderbuffers)
QIV_DEL(glDeleteBuffers)
QIV_DEL(glDeleteVertexArrays)
QIV_DEL(glDeleteQueries)
QIV_DEL(glDeleteSamplers)
QIV_DEL(glDeleteProgramPipelines)
QIV_DEL(glDeleteTransformFeedbacks)
QIV_DEL1(glDeleteProgram)
QIV_DEL1(glDeleteShader)

// Calls a frame makes, watched only for their count and their CPU time.
#define QIV_CALL(name, R, params, args) \
    using name##Fn = R(*) params;       \
    name##Fn real_##name = nullptr;     \
    R wrap_##name params                \
    {                                   \
        CallScope scope(#name);         \
        return real_##name args;        \
    }

QIV_CALL(glActiveTexture, void, (GLenum a), (a))
QIV_CALL(glBindFramebuffer, void, (GLenum a, GLuint b), (a, b))
QIV_CALL(glBindVertexArray, void, (GLuint a), (a))
QIV_CALL(glBindBuffer, void, (GLenum a, GLuint b), (a, b))
QIV_CALL(glUseProgram, void, (GLuint a), (a))
QIV_CALL(glBeginQuery, void, (GLenum a, GLuint b), (a, b))
QIV_CALL(glEndQuery, void, (GLenum a), (a))
QIV_CALL(glQueryCounter, void, (GLuint a, GLenum b), (a, b))
QIV_CALL(glGetQueryObjectiv, void, (GLuint a, GLenum b, GLint* c), (a, b, c))
QIV_CALL(glGetQueryObjectui64v, void, (GLuint a, GLenum b, GLuint64* c), (a, b, c))
QIV_CALL(glGetUniformLocation, GLint, (GLuint a, const GLchar* b), (a, b))
QIV_CALL(glIsFramebuffer, GLboolean, (GLuint a), (a))
QIV_CALL(glIsProgram, GLboolean, (GLuint a), (a))
QIV_CALL(glCheckFramebufferStatus, GLenum, (GLenum a), (a))
QIV_CALL(glFramebufferTexture2D, void, (GLenum a, GLenum b, GLenum c, GLuint d, GLint e), (a, b, c, d, e))
QIV_CALL(glUniform1i, void, (GLint a, GLint b), (a, b))
QIV_CALL(glUniform1f, void, (GLint a, GLfloat b), (a, b))
QIV_CALL(glUniform2f, void, (GLint a, GLfloat b, GLfloat c), (a, b, c))
QIV_CALL(glUniform3f, void, (GLint a, GLfloat b, GLfloat c, GLfloat d), (a, b, c, d))
QIV_CALL(glUniform4f, void, (GLint a, GLfloat b, GLfloat c, GLfloat d, GLfloat e), (a, b, c, d, e))
QIV_CALL(glUniform1fv, void, (GLint a, GLsizei b, const GLfloat* c), (a, b, c))
QIV_CALL(glUniform2fv, void, (GLint a, GLsizei b, const GLfloat* c), (a, b, c))
QIV_CALL(glUniform4fv, void, (GLint a, GLsizei b, const GLfloat* c), (a, b, c))
QIV_CALL(glGetProgramiv, void, (GLuint a, GLenum b, GLint* c), (a, b, c))
QIV_CALL(glGetShaderiv, void, (GLuint a, GLenum b, GLint* c), (a, b, c))
QIV_CALL(glDrawBuffers, void, (GLsizei a, const GLenum* b), (a, b))
QIV_CALL(glBindSampler, void, (GLuint a, GLuint b), (a, b))
QIV_CALL(glBlitFramebuffer, void,
         (GLint a, GLint b, GLint c, GLint d, GLint e, GLint f, GLint g, GLint h, GLbitfield i, GLenum j),
         (a, b, c, d, e, f, g, h, i, j))

// Instanced draws are timed like glDrawArrays.
using glDrawArraysInstancedFn = void (*)(GLenum, GLint, GLsizei, GLsizei);
glDrawArraysInstancedFn real_glDrawArraysInstanced = nullptr;
void wrap_glDrawArraysInstanced(GLenum mode, GLint first, GLsizei count, GLsizei instances)
{
    // Counted under "draw" together with glDrawArrays. However many instances it draws, it is one
    // call and one timing record.
    Timed(nullptr, [&] { real_glDrawArraysInstanced(mode, first, count, instances); });
}

using glCreateProgramFn = GLuint (*)();
glCreateProgramFn real_glCreateProgram = nullptr;
GLuint wrap_glCreateProgram()
{
    CallScope scope("glCreateProgram");
    const GLuint id = real_glCreateProgram();
    // GL returns 0 on failure, and the comparison turns that into an increment of 0 or 1.
    Created("glCreateProgram", id != 0);
    S().counts.programs += id != 0;
    return id;
}

using glCreateShaderFn = GLuint (*)(GLenum);
glCreateShaderFn real_glCreateShader = nullptr;
GLuint wrap_glCreateShader(GLenum type)
{
    CallScope scope("glCreateShader");
    const GLuint id = real_glCreateShader(type);
    Created("glCreateShader", id != 0);
    // glShaderSource does not receive the shader's type, so it is remembered here for that wrapper
    // to look up.
    S().shaderTypes[id] = type;
    // GL may reuse the name of a deleted shader. Without this, the new shader could carry the old
    // one's label into glAttachShader.
    S().shaderLabels.erase(id);
    return id;
}

using glShaderSourceFn = void (*)(GLuint, GLsizei, const GLchar* const*, const GLint*);
glShaderSourceFn real_glShaderSource = nullptr;
void wrap_glShaderSource(GLuint shader, GLsizei count, const GLchar* const* strings, const GLint* lengths)
{
    CallScope scope("glShaderSource");
    real_glShaderSource(shader, count, strings, lengths);
    // Only fragment sources describe a pass. A shader whose creation was not seen reads as type 0
    // here and is skipped as well.
    if (S().shaderTypes[shader] != kFragmentShader)
        return;
    std::string source;
    for (GLsizei i = 0; i < count; ++i) {
        if (!strings[i])
            continue;
        // As in GL itself, a null length array or a negative length means that the string ends at
        // its null character; otherwise exactly that many characters are taken, with no terminator
        // needed.
        if (lengths && lengths[i] >= 0)
            source.append(strings[i], size_t(lengths[i]));
        else
            source.append(strings[i]);
    }
    // Assembled programs begin with shared text; the effect's own part comes
    // last, so a source whose first comment is generic keeps its length.
    S().shaderLabels[shader] = SourceLabel(source);
}

using glAttachShaderFn = void (*)(GLuint, GLuint);
glAttachShaderFn real_glAttachShader = nullptr;
void wrap_glAttachShader(GLuint program, GLuint shader)
{
    CallScope scope("glAttachShader");
    real_glAttachShader(program, shader);
    // Vertex shaders have no label, so attaching one leaves the program's label as it is, and the
    // last labelled fragment shader attached wins. The source must be set before attaching for the
    // label to be picked up.
    auto found = S().shaderLabels.find(shader);
    if (found != S().shaderLabels.end())
        S().programLabels[program] = found->second;
}

using glCreateShaderProgramvFn = GLuint (*)(GLenum, GLsizei, const GLchar* const*);
glCreateShaderProgramvFn real_glCreateShaderProgramv = nullptr;
GLuint wrap_glCreateShaderProgramv(GLenum type, GLsizei count, const GLchar* const* strings)
{
    CallScope scope("glCreateShaderProgramv");
    const GLuint id = real_glCreateShaderProgramv(type, count, strings);
    Created("glCreateShaderProgramv", id != 0);
    // This one GL call creates, compiles and links, so a success adds one to each of the three
    // counts.
    S().counts.programs += id != 0;
    S().counts.compiles += id != 0;
    S().counts.links += id != 0;
    return id;
}

using glCompileShaderFn = void (*)(GLuint);
glCompileShaderFn real_glCompileShader = nullptr;
void wrap_glCompileShader(GLuint shader)
{
    CallScope scope("glCompileShader");
    const double start = NowMs();
    real_glCompileShader(shader);
    const double ms = NowMs() - start;
    // Shares its total with glLinkProgram, since a driver may put off part of the compilation
    // until the link.
    S().counts.compileMs += ms;
    // The variable is looked up after the time has been taken, so neither the look-up nor the
    // printing adds to the measured figure.
    if (std::getenv("QIV_BENCH_LINK_LOG"))
        std::fprintf(stderr, "compile %.1f ms %s\n", ms,
                     S().shaderLabels.count(shader) ? S().shaderLabels[shader].c_str() : "vertex");
    S().counts.compiles += 1;
    S().counts.byCall["glCompileShader"] += 1;
}

using glLinkProgramFn = void (*)(GLuint);
glLinkProgramFn real_glLinkProgram = nullptr;
void wrap_glLinkProgram(GLuint program)
{
    CallScope scope("glLinkProgram");
    const double start = NowMs();
    real_glLinkProgram(program);
    const double ms = NowMs() - start;
    // Link time goes into the same sum as compile time, so compileMs is the cost of building
    // programs as a whole.
    S().counts.compileMs += ms;
    if (std::getenv("QIV_BENCH_LINK_LOG"))
        std::fprintf(stderr, "link %.1f ms %s\n", ms, ProgramLabel(program).c_str());
    S().counts.links += 1;
    S().counts.byCall["glLinkProgram"] += 1;
}

using glFenceSyncFn = GLsync (*)(GLenum, GLbitfield);
glFenceSyncFn real_glFenceSync = nullptr;
GLsync wrap_glFenceSync(GLenum condition, GLbitfield flags)
{
    CallScope scope("glFenceSync");
    GLsync sync = real_glFenceSync(condition, flags);
    // A sync object is a pointer, not a number, so failure shows as null rather than 0.
    Created("glFenceSync", sync != nullptr);
    return sync;
}

using glDeleteSyncFn = void (*)(GLsync);
glDeleteSyncFn real_glDeleteSync = nullptr;
void wrap_glDeleteSync(GLsync sync)
{
    CallScope scope("glDeleteSync");
    Deleted("glDeleteSync", sync != nullptr);
    real_glDeleteSync(sync);
}

// Counts an image allocation and, for a 2D texture, stores its size and format. GL calls name the
// target and not the texture, so the texture is found by asking which one is bound; this must
// happen before the binding changes.
void NoteTextureImage(const char* call, GLenum target, GLenum internalFormat, GLsizei width, GLsizei height)
{
    S().counts.textureImages += 1;
    S().counts.byCall[call] += 1;
    // Other targets, such as cube map faces, are counted above but get no size record, because the
    // query below reads the 2D binding only.
    if (target != kTexture2D)
        return;
    GLint bound = 0;
    glGetIntegerv(kTextureBinding2D, &bound);
    if (bound == 0)
        return;
    // A texture that is given a new image overwrites its old entry, so the record describes its
    // latest allocation.
    bench::TextureInfo& info = S().textures[GLuint(bound)];
    info.width = width;
    info.height = height;
    info.internalFormat = internalFormat;
    info.madeInPlugin = S().pluginTextures.count(GLuint(bound)) != 0;
}

using glTexStorage2DFn = void (*)(GLenum, GLsizei, GLenum, GLsizei, GLsizei);
glTexStorage2DFn real_glTexStorage2D = nullptr;
void wrap_glTexStorage2D(GLenum target, GLsizei levels, GLenum internalFormat, GLsizei width, GLsizei height)
{
    CallScope scope("glTexStorage2D");
    real_glTexStorage2D(target, levels, internalFormat, width, height);
    // A single call allocates all the levels, so it counts as one image, recorded with the size of
    // the base level.
    NoteTextureImage("glTexStorage2D", target, internalFormat, width, height);
}

// Ties a GL name to its wrapper and to the address of the pointer that the wrapper forwards
// through, which lets Lookup fill that pointer without knowing the function's type.
struct Wrapped {
    const char* name;
    Proc wrapper;
    Proc* real;
};

#define QIV_ENTRY(name)                                                                        \
    {                                                                                          \
#name, reinterpret_cast < Proc>(&wrap_##name), reinterpret_cast < Proc*>(&real_##name) \
    }

// Searched by name, so the order is free. Functions exported directly below, such as
// glBindTexture, are not listed: they are reached by symbol resolution, not through a loader's
// answer.
const Wrapped kWrapped[] = {
    QIV_ENTRY(glGenFramebuffers),
    QIV_ENTRY(glGenRenderbuffers),
    QIV_ENTRY(glGenBuffers),
    QIV_ENTRY(glGenVertexArrays),
    QIV_ENTRY(glGenQueries),
    QIV_ENTRY(glGenSamplers),
    QIV_ENTRY(glGenProgramPipelines),
    QIV_ENTRY(glGenTransformFeedbacks),
    QIV_ENTRY(glCreateFramebuffers),
    QIV_ENTRY(glCreateRenderbuffers),
    QIV_ENTRY(glCreateBuffers),
    QIV_ENTRY(glCreateVertexArrays),
    QIV_ENTRY(glCreateSamplers),
    QIV_ENTRY(glCreateProgramPipelines),
    QIV_ENTRY(glCreateTransformFeedbacks),
    QIV_ENTRY(glCreateTextures),
    QIV_ENTRY(glCreateQueries),
    QIV_ENTRY(glDeleteFramebuffers),
    QIV_ENTRY(glDeleteRenderbuffers),
    QIV_ENTRY(glDeleteBuffers),
    QIV_ENTRY(glDeleteVertexArrays),
    QIV_ENTRY(glDeleteQueries),
    QIV_ENTRY(glDeleteSamplers),
    QIV_ENTRY(glDeleteProgramPipelines),
    QIV_ENTRY(glDeleteTransformFeedbacks),
    QIV_ENTRY(glDeleteProgram),
    QIV_ENTRY(glDeleteShader),
    QIV_ENTRY(glCreateProgram),
    QIV_ENTRY(glCreateShader),
    QIV_ENTRY(glCreateShaderProgramv),
    QIV_ENTRY(glCompileShader),
    QIV_ENTRY(glLinkProgram),
    QIV_ENTRY(glFenceSync),
    QIV_ENTRY(glDeleteSync),
    QIV_ENTRY(glTexStorage2D),
    QIV_ENTRY(glShaderSource),
    QIV_ENTRY(glAttachShader),
    QIV_ENTRY(glActiveTexture),
    QIV_ENTRY(glBindFramebuffer),
    QIV_ENTRY(glBindVertexArray),
    QIV_ENTRY(glBindBuffer),
    QIV_ENTRY(glUseProgram),
    QIV_ENTRY(glBeginQuery),
    QIV_ENTRY(glEndQuery),
    QIV_ENTRY(glQueryCounter),
    QIV_ENTRY(glGetQueryObjectiv),
    QIV_ENTRY(glGetQueryObjectui64v),
    QIV_ENTRY(glGetUniformLocation),
    QIV_ENTRY(glIsFramebuffer),
    QIV_ENTRY(glIsProgram),
    QIV_ENTRY(glCheckFramebufferStatus),
    QIV_ENTRY(glFramebufferTexture2D),
    QIV_ENTRY(glUniform1i),
    QIV_ENTRY(glUniform1f),
    QIV_ENTRY(glUniform2f),
    QIV_ENTRY(glUniform3f),
    QIV_ENTRY(glUniform4f),
    QIV_ENTRY(glUniform1fv),
    QIV_ENTRY(glUniform2fv),
    QIV_ENTRY(glUniform4fv),
    QIV_ENTRY(glGetProgramiv),
    QIV_ENTRY(glGetShaderiv),
    QIV_ENTRY(glDrawBuffers),
    QIV_ENTRY(glBlitFramebuffer),
    QIV_ENTRY(glBindSampler),
    QIV_ENTRY(glDrawArraysInstanced),
};

// The loader's answer: our wrapper for a watched name (its real entry point
// kept for forwarding), otherwise the real answer. Suffixed variants
// (ARB/EXT) are left alone.
Proc Lookup(const char* name, Proc real)
{
    // A null answer is passed on unchanged, so a caller that tests for a function's presence still
    // sees it as absent.
    if (!name || !real)
        return real;
    for (const Wrapped& w : kWrapped) {
        if (std::strcmp(w.name, name) == 0) {
            // The first real address seen is kept for good. If another loader later returns a
            // different address for the same name, the caller gets that address unwrapped, since
            // the wrapper can forward to only one target.
            if (!*w.real)
                *w.real = real;
            return *w.real == real ? w.wrapper : real;
        }
    }
    return real;
}

}  // namespace

// C linkage gives the plain symbol name and default visibility lets it be exported. The dynamic
// linker searches the executable before its libraries, so a library's reference to the name can
// bind here first.
#define QIV_EXPORT extern "C" __attribute__((visibility("default")))

// Takes the place of the library's loader: it asks the real one first, then lets Lookup swap in a
// wrapper. Without a real loader, every name gives null.
QIV_EXPORT Proc glXGetProcAddressARB(const GLubyte* name)
{
    static LoaderFn real = RealGlxLoader("glXGetProcAddressARB");
    return Lookup(reinterpret_cast<const char*>(name), real ? real(name) : nullptr);
}

QIV_EXPORT Proc glXGetProcAddress(const GLubyte* name)
{
    static LoaderFn real = RealGlxLoader("glXGetProcAddress");
    return Lookup(reinterpret_cast<const char*>(name), real ? real(name) : nullptr);
}

QIV_EXPORT Proc eglGetProcAddress(const char* name)
{
    // Uses only the search past the executable and opens no library itself; if no EGL library is
    // loaded by the first call, null is kept and returned from then on.
    static EglLoaderFn real = Next<EglLoaderFn>("eglGetProcAddress");
    return Lookup(name, real ? real(name) : nullptr);
}

// This and the following state calls are forwarded unchanged, and CallScope adds them to the
// plugin's count.
QIV_EXPORT void glBindTexture(GLenum target, GLuint texture)
{
    static auto real = Next<void (*)(GLenum, GLuint)>("glBindTexture");
    CallScope scope("glBindTexture");
    real(target, texture);
}

// Also used by Timed and NoteTextureImage for their own queries, which run inside an open scope
// and so are not counted.
QIV_EXPORT void glGetIntegerv(GLenum name, GLint* values)
{
    static auto real = Next<void (*)(GLenum, GLint*)>("glGetIntegerv");
    CallScope scope("glGetIntegerv");
    real(name, values);
}

QIV_EXPORT void glEnable(GLenum capability)
{
    static auto real = Next<void (*)(GLenum)>("glEnable");
    CallScope scope("glEnable");
    real(capability);
}

QIV_EXPORT void glDisable(GLenum capability)
{
    static auto real = Next<void (*)(GLenum)>("glDisable");
    CallScope scope("glDisable");
    real(capability);
}

QIV_EXPORT GLboolean glIsEnabled(GLenum capability)
{
    static auto real = Next<GLboolean (*)(GLenum)>("glIsEnabled");
    CallScope scope("glIsEnabled");
    return real(capability);
}

QIV_EXPORT void glGetBooleanv(GLenum name, GLboolean* values)
{
    static auto real = Next<void (*)(GLenum, GLboolean*)>("glGetBooleanv");
    CallScope scope("glGetBooleanv");
    real(name, values);
}

QIV_EXPORT void glColorMask(GLboolean r, GLboolean g, GLboolean b, GLboolean a)
{
    static auto real = Next<void (*)(GLboolean, GLboolean, GLboolean, GLboolean)>("glColorMask");
    CallScope scope("glColorMask");
    real(r, g, b, a);
}

QIV_EXPORT void glViewport(GLint x, GLint y, GLsizei w, GLsizei h)
{
    static auto real = Next<void (*)(GLint, GLint, GLsizei, GLsizei)>("glViewport");
    CallScope scope("glViewport");
    real(x, y, w, h);
}

QIV_EXPORT void glClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a)
{
    static auto real = Next<void (*)(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor");
    CallScope scope("glClearColor");
    real(r, g, b, a);
}

QIV_EXPORT void glTexParameteri(GLenum target, GLenum name, GLint value)
{
    static auto real = Next<void (*)(GLenum, GLenum, GLint)>("glTexParameteri");
    CallScope scope("glTexParameteri");
    real(target, name, value);
}

QIV_EXPORT void glGenTextures(GLsizei n, GLuint* ids)
{
    static auto real = Next<void (*)(GLsizei, GLuint*)>("glGenTextures");
    CallScope scope("glGenTextures");
    real(n, ids);
    Created("glGenTextures", NonZero(n, ids));
    for (GLsizei i = 0; i < n; ++i) {
        // GL may hand out a deleted name again, so old size data is dropped. Ownership is set
        // afresh for the same reason: a name the plugin once had may now belong to the host.
        S().textures.erase(ids[i]);
        if (S().inPlugin)
            S().pluginTextures.insert(ids[i]);
        else
            S().pluginTextures.erase(ids[i]);
    }
}

QIV_EXPORT void glDeleteTextures(GLsizei n, const GLuint* ids)
{
    static auto real = Next<void (*)(GLsizei, const GLuint*)>("glDeleteTextures");
    CallScope scope("glDeleteTextures");
    Deleted("glDeleteTextures", NonZero(n, ids));
    // Both records go, so PluginTextures lists only textures that still exist. The null check
    // matches the one in NonZero.
    for (GLsizei i = 0; ids && i < n; ++i) {
        S().textures.erase(ids[i]);
        S().pluginTextures.erase(ids[i]);
    }
    real(n, ids);
}

QIV_EXPORT void glTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                             GLint border, GLenum format, GLenum type, const void* pixels)
{
    static auto real =
        Next<void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>("glTexImage2D");
    CallScope scope("glTexImage2D");
    real(target, level, internalFormat, width, height, border, format, type, pixels);
    // Only the base level counts as an image. A 256x256 texture uploaded with its full chain takes
    // nine calls, levels 0 to 8, but adds one image and keeps 256x256 as its size.
    if (level == 0)
        NoteTextureImage("glTexImage2D", target, GLenum(internalFormat), width, height);
}

QIV_EXPORT void glDrawArrays(GLenum mode, GLint first, GLsizei count)
{
    static auto real = Next<void (*)(GLenum, GLint, GLsizei)>("glDrawArrays");
    Timed(nullptr, [&] { real(mode, first, count); });
}

QIV_EXPORT void glClear(GLbitfield mask)
{
    static auto real = Next<void (*)(GLbitfield)>("glClear");
    // A clear does not run the bound program, so it carries a fixed label instead of the
    // program's.
    Timed("clear", [&] { real(mask); });
}

namespace bench {

// Swapping with a fresh object returns the counts and resets them in one step, so each call covers
// the time since the previous one. The other Take methods work the same way.
ObjectCounts GLWatch::TakeCounts()
{
    ObjectCounts taken;
    std::swap(taken, S().counts);
    return taken;
}

// To be switched around the plugin's code, and never from within a watched call, because CallScope
// reads it both on entry and on exit.
void GLWatch::SetInPlugin(bool inside)
{
    S().inPlugin = inside;
}

// Independent of TakeCallsByName: taking one does not reset the other, so take both at the same
// point if they are to agree.
uint64_t GLWatch::TakeCallCount()
{
    const uint64_t taken = S().glCalls;
    S().glCalls = 0;
    return taken;
}

std::map<std::string, uint64_t> GLWatch::TakeCallsByName()
{
    std::map<std::string, uint64_t> taken;
    taken.swap(S().callsByName);
    return taken;
}

double GLWatch::TakeDrawCpuMs()
{
    const double taken = S().drawCpuMs;
    S().drawCpuMs = 0.0;
    return taken;
}

// While on, every draw and clear waits for the GPU twice, which slows the frame as a whole; frame
// times measured in this mode do not compare with normal ones. Records already collected are kept.
void GLWatch::SetDrawTiming(bool on)
{
    S().drawTiming = on;
}

std::vector<DrawTiming> GLWatch::TakeDrawTimings()
{
    std::vector<DrawTiming> taken;
    taken.swap(S().draws);
    return taken;
}

// Returns copies in ascending order of texture name. A name that was generated but never given a
// 2D base image has no entry in textures and is left out.
std::vector<TextureInfo> GLWatch::PluginTextures()
{
    std::vector<TextureInfo> out;
    for (GLuint name : S().pluginTextures) {
        auto found = S().textures.find(name);
        if (found != S().textures.end())
            out.push_back(found->second);
    }
    return out;
}

// Channels times bytes per channel: RG16F is 2 x 2 = 4. A 1920x1080 RGBA16F texture thus takes
// 2073600 x 8 = 16588800 bytes for its base level. An unlisted format gives 0, which a caller must
// tell apart from a real size.
int GLWatch::BytesPerTexel(uint32_t internalFormat)
{
    switch (internalFormat) {
        case 0x8058:
            return 4;  // GL_RGBA8
        // An unsized format, for which the driver chooses the storage; four bytes assumes eight
        // bits per channel.
        case 0x1908:
            return 4;  // GL_RGBA
        case 0x881A:
            return 8;  // GL_RGBA16F
        case 0x8814:
            return 16;  // GL_RGBA32F
        case 0x8D70:
            return 16;  // GL_RGBA32UI
        case 0x822F:
            return 4;  // GL_RG16F
        case 0x8230:
            return 8;  // GL_RG32F
        case 0x822D:
            return 2;  // GL_R16F
        case 0x822E:
            return 4;  // GL_R32F
        case 0x8229:
            return 1;  // GL_R8
        case 0x822B:
            return 2;  // GL_RG8
        default:
            return 0;
    }
}

// Returns string literals, so the caller must not free them. The one- and two-channel formats that
// BytesPerTexel knows are all reported as "other" here.
const char* GLWatch::FormatName(uint32_t internalFormat)
{
    switch (internalFormat) {
        case 0x8058:
            return "RGBA8";
        case 0x1908:
            return "RGBA";
        case 0x881A:
            return "RGBA16F";
        case 0x8814:
            return "RGBA32F";
        case 0x8D70:
            return "RGBA32UI";
        default:
            return "other";
    }
}

// Drops program labels only; shader labels and types stay. A program that lives on is then shown
// as "program N" until a labelled shader is attached to it again.
void GLWatch::ForgetPrograms()
{
    S().programLabels.clear();
}

}  // namespace bench
