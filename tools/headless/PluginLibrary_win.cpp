// Plugin loading on Windows: LoadLibrary of the DLL.

#include "tools/headless/HeadlessHost.h"

#include <windows.h>

namespace headless {

std::unique_ptr<PluginLibrary> PluginLibrary::Open(const std::string& path, std::string* error)
{
    HMODULE handle = LoadLibraryA(path.c_str());
    if (!handle) {
        // GetLastError is read before any other Windows call can replace the code.
        if (error)
            *error = "LoadLibrary fails with error " + std::to_string(GetLastError());
        return nullptr;
    }
    // GetProcAddress returns a generic function pointer, so it goes through void* to reach the
    // real signature.
    auto plugMain = reinterpret_cast<PlugMainFn>(reinterpret_cast<void*>(GetProcAddress(handle, "plugMain")));
    if (!plugMain) {
        if (error)
            *error = path + " has no plugMain";
        // On this path no object has taken over the handle.
        FreeLibrary(handle);
        return nullptr;
    }
    return std::unique_ptr<PluginLibrary>(new PluginLibrary(handle, plugMain));
}

PluginLibrary::PluginLibrary(void* h, PlugMainFn p) : handle(h), plugMain(p) {}

PluginLibrary::~PluginLibrary()
{
    // May unmap the DLL, so function pointers obtained from it end their use here.
    FreeLibrary(static_cast<HMODULE>(handle));
}

void* PluginLibrary::Symbol(const char* name) const
{
    // Null when the DLL exports no such name.
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

}  // namespace headless
