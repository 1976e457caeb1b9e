#pragma once

#include <cstdint>
#include <string>

// The plugin's two exports, as a host sees them.
using PlugMainFunction = std::uint64_t (*)(std::uint32_t code, std::uint64_t input, std::uint64_t instance);
using SetLogCallbackFunction = void (*)(void (*)(const char*));

// A plugin library loaded the way a host loads it (LoadLibrary on Windows,
// dlopen elsewhere), with both exports looked up by their plain names.
struct PluginLibrary {
    PlugMainFunction plugMain = nullptr;
    SetLogCallbackFunction setLogCallback = nullptr;

    // Loads the library; on failure answers false with the reason in `error`.
    bool Open(const std::string& path, std::string& error);

    // Unloads the library (its static destruction runs now); answers false
    // when the system reports a failure.
    bool Close();

private:
    void* module = nullptr;
};
