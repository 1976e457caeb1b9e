#pragma once

#include <string>

// An offscreen OpenGL 4.1 core context for the frame host, made current on
// the calling thread. On Windows: a hidden window with a WGL context made by
// wglCreateContextAttribsARB. Elsewhere: an EGL surfaceless context.
class HostContext {
public:
    HostContext();
    ~HostContext();
    HostContext(const HostContext&) = delete;
    HostContext& operator=(const HostContext&) = delete;

    // Creates the context and makes it current. On failure answers false and
    // puts the reason in `error`.
    bool Create(std::string& error);

private:
    struct Impl;
    Impl* impl;
};
