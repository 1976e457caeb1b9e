/*
 * Loads a plugin with dlopen and keeps its two exports as typed pointers until Close clears them.
 * If an export is missing, Open fails but the library stays loaded until Close.
 */
#include "PluginLibrary.h"

#include <dlfcn.h>

bool PluginLibrary::Open(const std::string& path, std::string& error)
{
    module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* reason = dlerror();
        error = reason ? reason : "dlopen failed";
        return false;
    }
    plugMain = reinterpret_cast<PlugMainFunction>(dlsym(module, "plugMain"));
    setLogCallback = reinterpret_cast<SetLogCallbackFunction>(dlsym(module, "SetLogCallback"));
    if (!plugMain || !setLogCallback) {
        error = "plugMain or SetLogCallback is not exported";
        return false;
    }
    return true;
}

bool PluginLibrary::Close()
{
    plugMain = nullptr;
    setLogCallback = nullptr;
    // Closing with nothing loaded counts as success.
    const bool closed = !module || dlclose(module) == 0;
    module = nullptr;
    return closed;
}
