#include "PluginLibrary.h"

#include <windows.h>

bool PluginLibrary::Open(const std::string& path, std::string& error)
{
    HMODULE module = LoadLibraryA(path.c_str());
    if (!module) {
        error = "LoadLibrary failed with error " + std::to_string(GetLastError());
        return false;
    }
    plugMain = reinterpret_cast<PlugMainFunction>(
        reinterpret_cast<void*>(GetProcAddress(module, "plugMain")));
    setLogCallback = reinterpret_cast<SetLogCallbackFunction>(
        reinterpret_cast<void*>(GetProcAddress(module, "SetLogCallback")));
    if (!plugMain || !setLogCallback) {
        error = "plugMain or SetLogCallback is not exported";
        return false;
    }
    return true;
}
