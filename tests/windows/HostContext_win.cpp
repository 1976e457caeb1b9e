/*
 * Makes an OpenGL 4.1 core context current on Windows by way of a hidden window. Create runs a
 * fixed chain: window, device context, pixel format, a plain temporary context, then the real one,
 * made through the function that the temporary context gives access to. The handles live in Impl,
 * and the destructor releases them in reverse order.
 */
#include "HostContext.h"

#include <windows.h>

namespace {

// WGL_ARB_create_context and WGL_ARB_create_context_profile tokens.
constexpr int kContextMajorVersion = 0x2091;
constexpr int kContextMinorVersion = 0x2092;
constexpr int kContextProfileMask = 0x9126;
constexpr int kContextCoreProfileBit = 0x0001;

using CreateContextAttribs = HGLRC(WINAPI*)(HDC, HGLRC, const int*);

const char* const kWindowClass = "QivFrameHostWindow";

}  // namespace

struct HostContext::Impl {
    HWND window = nullptr;
    HDC dc = nullptr;
    HGLRC context = nullptr;
};

HostContext::HostContext() : impl(new Impl) {}

HostContext::~HostContext()
{
    // Clears the calling thread's current context, whichever one that is, before this object's own
    // is deleted.
    wglMakeCurrent(nullptr, nullptr);
    if (impl->context)
        wglDeleteContext(impl->context);
    if (impl->window) {
        ReleaseDC(impl->window, impl->dc);
        DestroyWindow(impl->window);
    }
    delete impl;
}

bool HostContext::Create(std::string& error)
{
    HINSTANCE module = GetModuleHandleA(nullptr);
    WNDCLASSA windowClass = {};
    // Gives the window one device context for its whole life, so the pixel format set on it stays
    // in force.
    windowClass.style = CS_OWNDC;
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = module;
    windowClass.lpszClassName = kWindowClass;
    // The result is not checked: a second HostContext in the process finds the class already
    // registered and can still use it.
    RegisterClassA(&windowClass);

    // Never shown: it only carries the pixel format the context needs.
    impl->window = CreateWindowA(kWindowClass, "Qiv frame host", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr, nullptr,
                                 module, nullptr);
    if (!impl->window) {
        error = "CreateWindow failed";
        return false;
    }
    impl->dc = GetDC(impl->window);

    PIXELFORMATDESCRIPTOR format = {};
    format.nSize = sizeof format;
    format.nVersion = 1;
    format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    format.iPixelType = PFD_TYPE_RGBA;
    format.cColorBits = 32;
    format.cAlphaBits = 8;
    format.cDepthBits = 24;
    const int formatIndex = ChoosePixelFormat(impl->dc, &format);
    // A window's pixel format can be set only once, and wglCreateContext needs it in place.
    if (formatIndex == 0 || !SetPixelFormat(impl->dc, formatIndex, &format)) {
        error = "no OpenGL pixel format";
        return false;
    }

    // wglCreateContextAttribsARB is only reachable through a current context.
    HGLRC bootstrap = wglCreateContext(impl->dc);
    if (!bootstrap || !wglMakeCurrent(impl->dc, bootstrap)) {
        error = "wglCreateContext failed";
        return false;
    }
    auto createContextAttribs = reinterpret_cast<CreateContextAttribs>(
        reinterpret_cast<void*>(wglGetProcAddress("wglCreateContextAttribsARB")));
    // Pairs of name and value, closed by a zero.
    const int attributes[] = {kContextMajorVersion,   4, kContextMinorVersion, 1, kContextProfileMask,
                              kContextCoreProfileBit, 0};
    impl->context = createContextAttribs ? createContextAttribs(impl->dc, nullptr, attributes) : nullptr;
    // The temporary context is still current, so it is unbound before it is deleted.
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(bootstrap);
    if (!impl->context) {
        error = "wglCreateContextAttribsARB gave no 4.1 core context";
        return false;
    }
    if (!wglMakeCurrent(impl->dc, impl->context)) {
        error = "wglMakeCurrent failed";
        return false;
    }
    return true;
}
