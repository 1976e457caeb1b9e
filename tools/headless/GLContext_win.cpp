// The headless host's GL context on Windows: a WGL 4.1 core context with the
// debug flag on a hidden window of its own, collecting debug output like the
// EGL context on Linux.

#include "tools/headless/GLContextState.h"

#include <windows.h>
#include <GL/glew.h>

namespace headless {

namespace {

// WGL_ARB_create_context and WGL_ARB_create_context_profile tokens.
constexpr int kContextMajorVersion = 0x2091;
constexpr int kContextMinorVersion = 0x2092;
constexpr int kContextFlags = 0x2094;
// Same number as the core profile bit below, but read under a different attribute, so the two do
// not clash.
constexpr int kContextDebugBit = 0x0001;
constexpr int kContextProfileMask = 0x9126;
constexpr int kContextCoreProfileBit = 0x0001;

using CreateContextAttribs = HGLRC(WINAPI*)(HDC, HGLRC, const int*);

const char* const kWindowClass = "QivHeadlessHostWindow";

}  // namespace

std::unique_ptr<GLContext> GLContext::Create(std::string* error)
{
    auto fail = [&](const std::string& why) -> std::unique_ptr<GLContext> {
        if (error)
            *error = why;
        return nullptr;
    };
    auto state = std::make_unique<State>();
    HINSTANCE module = GetModuleHandleA(nullptr);
    WNDCLASSA windowClass = {};
    // The window keeps one device context for life, so its pixel format still holds when
    // MakeCurrent uses it later.
    windowClass.style = CS_OWNDC;
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = module;
    windowClass.lpszClassName = kWindowClass;
    RegisterClassA(&windowClass);  // fails harmlessly when already registered
    // Never shown: it only carries the pixel format the context needs.
    state->window = CreateWindowA(kWindowClass, "Qiv headless host", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr,
                                  nullptr, module, nullptr);
    if (!state->window)
        return fail("CreateWindow failed");
    state->dc = GetDC(state->window);
    PIXELFORMATDESCRIPTOR format = {};
    format.nSize = sizeof format;
    format.nVersion = 1;
    format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    format.iPixelType = PFD_TYPE_RGBA;
    format.cColorBits = 32;
    format.cAlphaBits = 8;
    format.cDepthBits = 24;
    const int formatIndex = ChoosePixelFormat(state->dc, &format);
    // ChoosePixelFormat answers 0 when it fails. The format must be set before a context is made,
    // and a window accepts it only once.
    if (formatIndex == 0 || !SetPixelFormat(state->dc, formatIndex, &format))
        return fail("no OpenGL pixel format");
    // wglCreateContextAttribsARB is only reachable through a current context.
    HGLRC bootstrap = wglCreateContext(state->dc);
    if (!bootstrap || !wglMakeCurrent(state->dc, bootstrap))
        return fail("wglCreateContext failed");
    // Null when the driver lacks the extension, which ends in the same failure as a refused
    // context.
    auto createContextAttribs = reinterpret_cast<CreateContextAttribs>(
        reinterpret_cast<void*>(wglGetProcAddress("wglCreateContextAttribsARB")));
    // Pairs of name and value, ended by a single 0.
    const int attributes[] = {
        kContextMajorVersion,   4, kContextMinorVersion, 1, kContextFlags, kContextDebugBit, kContextProfileMask,
        kContextCoreProfileBit, 0};
    state->context = createContextAttribs ? createContextAttribs(state->dc, nullptr, attributes) : nullptr;
    // The temporary context has served its purpose; it is unbound first, since it is still
    // current.
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(bootstrap);
    if (!state->context)
        return fail("wglCreateContextAttribsARB gave no 4.1 core context");
    // The version asked for, not one read back from the driver.
    state->major = 4;
    state->minor = 1;
    // From here the GLContext made in Start owns the handles, so a failure there also releases the
    // window.
    return Start(std::move(state), "wglMakeCurrent failed", error);
}

GLContext::~GLContext()
{
    // Unbinds only this context, leaving another that is current untouched.
    if (IsCurrent())
        wglMakeCurrent(nullptr, nullptr);
    if (state->context)
        wglDeleteContext(state->context);
    // The window goes last, because the context was made on its device context.
    if (state->window) {
        ReleaseDC(state->window, state->dc);
        DestroyWindow(state->window);
    }
}

bool GLContext::MakeCurrent()
{
    return wglMakeCurrent(state->dc, state->context) == TRUE;
}

bool GLContext::IsCurrent() const
{
    // Compares with the calling thread's context, as WGL tracks one per thread.
    return wglGetCurrentContext() == state->context;
}

void GLContext::ReleaseCurrent()
{
    wglMakeCurrent(nullptr, nullptr);
}

}  // namespace headless
