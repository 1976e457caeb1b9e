// What a headless GL context keeps: the native context of its back-end (EGL
// on Linux, WGL on Windows), its version and the debug messages it has
// collected. Shared by GLContext.cpp and the two back-ends only.
#pragma once

#include "tools/headless/HeadlessHost.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <EGL/egl.h>
#endif

#include <vector>

namespace headless {

struct GLContext::State {
#ifdef _WIN32
    HWND window = nullptr;
    HDC dc = nullptr;
    HGLRC context = nullptr;
#else
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
#endif
    int major = 0;
    int minor = 0;
    std::vector<DebugMessage> messages;
};

}  // namespace headless
