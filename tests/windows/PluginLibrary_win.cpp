/*
 * Loads a plugin DLL and looks up its two exports for the caller to use until Close frees it.
 */
#include "PluginLibrary.h"

#include <windows.h>

bool PluginLibrary::Open(const std::string& path, std::string& error)
{
    HMODULE library = LoadLibraryA(path.c_str());
    if (!library) {
        error = "LoadLibrary failed with error " + std::to_string(GetLastError());
        return false;
    }
    plugMain = reinterpret_cast<PlugMainFunction>(reinterpret_cast<void*>(GetProcAddress(library, "plugMain")));
    setLogCallback =
        reinterpret_cast<SetLogCallbackFunction>(reinterpret_cast<void*>(GetProcAddress(library, "SetLogCallback")));
    // Stored before the exports are tested, so Close can still free the library after that
    // failure.
    module = library;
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
    // Nothing loaded counts as success.
    const bool freed = !module || FreeLibrary(static_cast<HMODULE>(module));
    module = nullptr;
    return freed;
}
