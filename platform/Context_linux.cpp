#include "platform/Context.h"

#include <EGL/egl.h>
#include <dlfcn.h>

#include <atomic>
#include <initializer_list>

namespace platform {

namespace {

using GetCurrentContext = void* (*)();

// A host that renders through GLX has loaded a GLX library; this library
// links none, so the entry point is looked up among what is loaded: the
// process's global symbols first, then the GLX libraries by name without
// loading them (the reference taken keeps a found one loaded).
GetCurrentContext FindGlxEntryPoint()
{
    if (void* symbol = dlsym(RTLD_DEFAULT, "glXGetCurrentContext"))
        return reinterpret_cast<GetCurrentContext>(symbol);
    for (const char* file : {"libGLX.so.0", "libGL.so.1"}) {
        void* library = dlopen(file, RTLD_LAZY | RTLD_NOLOAD);
        if (!library)
            continue;
        if (void* symbol = dlsym(library, "glXGetCurrentContext"))
            return reinterpret_cast<GetCurrentContext>(symbol);
        dlclose(library);
    }
    return nullptr;
}

// Found once; looked for again while it is missing, since a host may load
// its GL libraries after this one.
void* CurrentGlxContext()
{
    static std::atomic<GetCurrentContext> entryPoint = nullptr;
    GetCurrentContext found = entryPoint.load();
    if (!found) {
        found = FindGlxEntryPoint();
        if (!found)
            return nullptr;
        entryPoint.store(found);
    }
    return found();
}

}  // namespace

// The EGL context when one is current, else the GLX one: under GLX every
// context would otherwise look like the same (none), and programs and
// offscreens would be shared across contexts.
ContextHandle CurrentContextHandle()
{
    if (EGLContext context = eglGetCurrentContext(); context != EGL_NO_CONTEXT)
        return context;
    return CurrentGlxContext();
}

}  // namespace platform
