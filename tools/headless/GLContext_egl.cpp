// The headless host's GL context on Linux: an EGL surfaceless OpenGL core
// context with the debug flag, on a display opened once per process.

#include "tools/headless/GLContextState.h"

#include <GL/glew.h>
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdlib>
#include <cstring>

namespace headless {

namespace {

// The surfaceless display is opened once and kept for the process: contexts
// come and go, the display stays.
EGLDisplay OpenDisplay(std::string& error)
{
    // Set only once every step below has succeeded, so a failed attempt is tried again on the next
    // call.
    static EGLDisplay display = EGL_NO_DISPLAY;
    if (display != EGL_NO_DISPLAY)
        return display;

    // Keep the context at the plugin's target version unless told otherwise.
    setenv("MESA_GL_VERSION_OVERRIDE", "4.1", 0);
    setenv("MESA_GLSL_VERSION_OVERRIDE", "410", 0);
    // The final 0 leaves a value already in the environment alone. Like the two above, this is set
    // before the display is opened, so that the driver can see it.
    setenv("EGL_PLATFORM", "surfaceless", 0);

    EGLDisplay candidate = EGL_NO_DISPLAY;
    // Asked without a display, EGL answers null if it does not support client extensions, hence
    // the null test below.
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (clientExtensions && std::strstr(clientExtensions, "EGL_MESA_platform_surfaceless")) {
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (getPlatformDisplay)
            candidate = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    }
    // Falls back to the default display, which on Mesa follows the EGL_PLATFORM value set above.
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
    // Without this, eglCreateContext would make an OpenGL ES context.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        error = "the EGL display offers no desktop OpenGL";
        return EGL_NO_DISPLAY;
    }
    display = candidate;
    return display;
}

// A surface type of 0 asks for no window or pbuffer support; leaving it out would demand window
// support, EGL's default.
EGLConfig ChooseConfig(EGLDisplay display)
{
    const EGLint attributes[] = {
        EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, 0, EGL_NONE,
    };
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (eglChooseConfig(display, attributes, &config, 1, &count) && count > 0)
        return config;
    return nullptr;  // EGL_NO_CONFIG_KHR: surfaceless contexts need none
}

// Tries versions from 4.5 down and reports the first that the driver accepts. If 4.5 and 4.4 are
// refused and 4.3 works, major and minor become 4 and 3; if none works, they are left alone.
EGLContext CreateCoreContext(EGLDisplay display, EGLConfig config, int& major, int& minor)
{
    static const int versions[][2] = {{4, 5}, {4, 4}, {4, 3}, {4, 2}, {4, 1}};
    for (const auto& version : versions) {
        const EGLint attributes[] = {
            EGL_CONTEXT_MAJOR_VERSION,
            version[0],
            EGL_CONTEXT_MINOR_VERSION,
            version[1],
            EGL_CONTEXT_OPENGL_PROFILE_MASK,
            EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
            EGL_CONTEXT_OPENGL_DEBUG,
            EGL_TRUE,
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

    // Start takes over the state. If it fails, its GLContext is destroyed, and the destructor
    // frees the EGL context with it.
    return Start(std::move(state), "eglMakeCurrent without a surface failed", error);
}

GLContext::~GLContext()
{
    // Another context may be current and must stay so; only this one is unbound.
    if (IsCurrent())
        eglMakeCurrent(state->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    // Runs while the state still exists, so the debug callback's message list outlives the
    // context. The display stays open for other contexts.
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
    // A static method has no state to take a display from, so it asks EGL for the current one.
    eglMakeCurrent(eglGetCurrentDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

}  // namespace headless
