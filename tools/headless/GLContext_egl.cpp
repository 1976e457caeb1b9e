#include "tools/headless/HeadlessHost.h"

#include "platform/GLLoader.h"

#include <GL/glew.h>
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdlib>
#include <cstring>

namespace headless {

struct GLContext::State {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    int major = 0;
    int minor = 0;
    std::vector<DebugMessage> messages;
};

namespace {

// The surfaceless display is opened once and kept for the process: contexts
// come and go, the display stays.
EGLDisplay OpenDisplay(std::string& error)
{
    static EGLDisplay display = EGL_NO_DISPLAY;
    if (display != EGL_NO_DISPLAY)
        return display;

    // Keep the context at the plugin's target version unless told otherwise.
    setenv("MESA_GL_VERSION_OVERRIDE", "4.1", 0);
    setenv("MESA_GLSL_VERSION_OVERRIDE", "410", 0);
    setenv("EGL_PLATFORM", "surfaceless", 0);

    EGLDisplay candidate = EGL_NO_DISPLAY;
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (clientExtensions && std::strstr(clientExtensions, "EGL_MESA_platform_surfaceless")) {
        auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
            eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (getPlatformDisplay)
            candidate = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    }
    if (candidate == EGL_NO_DISPLAY)
        candidate = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (candidate == EGL_NO_DISPLAY) {
        error = "no EGL display";
        return EGL_NO_DISPLAY;
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(candidate, &major, &minor)) {
        error = "eglInitialize failed";
        return EGL_NO_DISPLAY;
    }
    if (!eglBindAPI(EGL_OPENGL_API)) {
        error = "the EGL display offers no desktop OpenGL";
        return EGL_NO_DISPLAY;
    }
    display = candidate;
    return display;
}

EGLConfig ChooseConfig(EGLDisplay display)
{
    const EGLint attributes[] = {
        EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
        EGL_SURFACE_TYPE, 0,
        EGL_NONE,
    };
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (eglChooseConfig(display, attributes, &config, 1, &count) && count > 0)
        return config;
    return nullptr;  // EGL_NO_CONFIG_KHR: surfaceless contexts need none
}

EGLContext CreateCoreContext(EGLDisplay display, EGLConfig config, int& major, int& minor)
{
    static const int versions[][2] = {{4, 5}, {4, 4}, {4, 3}, {4, 2}, {4, 1}};
    for (const auto& version : versions) {
        const EGLint attributes[] = {
            EGL_CONTEXT_MAJOR_VERSION, version[0],
            EGL_CONTEXT_MINOR_VERSION, version[1],
            EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
            EGL_CONTEXT_OPENGL_DEBUG, EGL_TRUE,
            EGL_NONE,
        };
        EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, attributes);
        if (context != EGL_NO_CONTEXT) {
            major = version[0];
            minor = version[1];
            return context;
        }
    }
    return EGL_NO_CONTEXT;
}

bool CountsAsError(GLenum source, GLenum type, GLenum severity)
{
    // Mesa reports shader compiler warnings with high severity; they are not
    // GL errors (and a warm shader cache hides them, so counting them would
    // make results depend on what was compiled before).
    if (source == GL_DEBUG_SOURCE_SHADER_COMPILER && type != GL_DEBUG_TYPE_ERROR)
        return false;
    return type == GL_DEBUG_TYPE_ERROR || severity == GL_DEBUG_SEVERITY_HIGH;
}

void GLAPIENTRY CollectDebugMessage(GLenum source, GLenum type, GLuint id, GLenum severity,
                                    GLsizei length, const GLchar* message, const void* user)
{
    auto* state = static_cast<GLContext::State*>(const_cast<void*>(user));
    std::string text = length >= 0 ? std::string(message, static_cast<size_t>(length)) : std::string(message);
    state->messages.push_back({source, type, id, severity, std::move(text)});
}

}  // namespace

std::unique_ptr<GLContext> GLContext::Create(std::string* error)
{
    std::string reason;
    auto fail = [&](const std::string& why) -> std::unique_ptr<GLContext> {
        if (error)
            *error = why;
        return nullptr;
    };

    EGLDisplay display = OpenDisplay(reason);
    if (display == EGL_NO_DISPLAY)
        return fail(reason);

    auto state = std::make_unique<State>();
    state->display = display;
    state->context = CreateCoreContext(display, ChooseConfig(display), state->major, state->minor);
    if (state->context == EGL_NO_CONTEXT)
        return fail("no OpenGL 4.1 core context");

    std::unique_ptr<GLContext> result(new GLContext(std::move(state)));
    if (!result->MakeCurrent())
        return fail("eglMakeCurrent without a surface failed");
    if (!platform::LoadGLEntryPoints())
        return fail("GL entry points could not be loaded");

    glEnable(GL_DEBUG_OUTPUT);
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    glDebugMessageCallback(CollectDebugMessage, result->state.get());
    glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_TRUE);
    return result;
}

GLContext::GLContext(std::unique_ptr<State> s) : state(std::move(s)) {}

GLContext::~GLContext()
{
    if (IsCurrent())
        eglMakeCurrent(state->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(state->display, state->context);
}

bool GLContext::MakeCurrent()
{
    return eglMakeCurrent(state->display, EGL_NO_SURFACE, EGL_NO_SURFACE, state->context) == EGL_TRUE;
}

bool GLContext::IsCurrent() const
{
    return eglGetCurrentContext() == state->context;
}

void GLContext::ReleaseCurrent()
{
    eglMakeCurrent(eglGetCurrentDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

const void* GLContext::Handle() const
{
    return state->context;
}

int GLContext::MajorVersion() const
{
    return state->major;
}

int GLContext::MinorVersion() const
{
    return state->minor;
}

std::vector<DebugMessage> GLContext::TakeErrors()
{
    std::vector<DebugMessage> errors;
    for (auto& message : state->messages) {
        if (CountsAsError(message.source, message.type, message.severity))
            errors.push_back(message);
    }
    state->messages.clear();
    return errors;
}

std::vector<DebugMessage> GLContext::TakeAllMessages()
{
    std::vector<DebugMessage> all;
    all.swap(state->messages);
    return all;
}

}  // namespace headless
