// Plugin loading on Linux: dlopen of the shared library.

#include "tools/headless/HeadlessHost.h"

#include <dlfcn.h>

namespace headless {

std::unique_ptr<PluginLibrary> PluginLibrary::Open(const std::string& path, std::string* error)
{
    // RTLD_NOW makes unresolved symbols fail here instead of at a first call later; RTLD_LOCAL
    // keeps the plugin's symbols from resolving those of libraries loaded afterwards.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        if (error)
            *error = dlerror();
        return nullptr;
    }
    auto plugMain = reinterpret_cast<PlugMainFn>(dlsym(handle, "plugMain"));
    if (!plugMain) {
        if (error)
            *error = path + " has no plugMain";
        // No PluginLibrary owns the handle yet, so it is released here.
        dlclose(handle);
        return nullptr;
    }
    return std::unique_ptr<PluginLibrary>(new PluginLibrary(handle, plugMain));
}

PluginLibrary::PluginLibrary(void* h, PlugMainFn p) : handle(h), plugMain(p) {}

PluginLibrary::~PluginLibrary()
{
    // plugMain and pointers from Symbol must not be used after this.
    dlclose(handle);
}

void* PluginLibrary::Symbol(const char* name) const
{
    return dlsym(handle, name);
}

}  // namespace headless
