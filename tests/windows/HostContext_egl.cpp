/*
 * Makes a surfaceless EGL context current, so GL code can run with no window or screen. Create
 * finds and initialises a display, selects the desktop GL API, makes the context and binds it,
 * storing the handles in Impl as it goes. The destructor undoes whatever Create reached, so a
 * failed Create needs no extra cleanup by the caller.
 */
#include "HostContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

struct HostContext::Impl {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
};

HostContext::HostContext() : impl(new Impl) {}

HostContext::~HostContext()
{
    if (impl->display != EGL_NO_DISPLAY) {
        // Unbinds first, because EGL keeps a destroyed context alive for as long as it is still
        // current.
        eglMakeCurrent(impl->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (impl->context != EGL_NO_CONTEXT)
            eglDestroyContext(impl->display, impl->context);
        eglTerminate(impl->display);
    }
    delete impl;
}

namespace {

EGLDisplay SurfacelessDisplay()
{
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay) {
        EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display != EGL_NO_DISPLAY)
            return display;
    }
    return eglGetDisplay(EGL_DEFAULT_DISPLAY);
}

}  // namespace

bool HostContext::Create(std::string& error)
{
    impl->display = SurfacelessDisplay();
    if (impl->display == EGL_NO_DISPLAY || !eglInitialize(impl->display, nullptr, nullptr)) {
        error = "no EGL display";
        // Cleared so that the destructor does not terminate a display that was never initialised.
        impl->display = EGL_NO_DISPLAY;
        return false;
    }
    // Must come before eglCreateContext: EGL makes OpenGL ES contexts unless another API is bound.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        error = "eglBindAPI(EGL_OPENGL_API) failed";
        return false;
    }
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                       EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configCount = 0;
    eglChooseConfig(impl->display, configAttributes, &config, 1, &configCount);
    const EGLint contextAttributes[] = {
        EGL_CONTEXT_MAJOR_VERSION,           4,       EGL_CONTEXT_MINOR_VERSION, 1, EGL_CONTEXT_OPENGL_PROFILE_MASK,
        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    // With no matching config the context is made without one, which needs the driver to support
    // contexts without a config.
    impl->context = eglCreateContext(impl->display, configCount > 0 ? config : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT,
                                     contextAttributes);
    if (impl->context == EGL_NO_CONTEXT) {
        error = "eglCreateContext gave no 4.1 core context";
        return false;
    }
    if (!eglMakeCurrent(impl->display, EGL_NO_SURFACE, EGL_NO_SURFACE, impl->context)) {
        error = "eglMakeCurrent failed";
        return false;
    }
    return true;
}
