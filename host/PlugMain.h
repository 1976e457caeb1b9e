#pragma once
// The library's two exported entry points. The host calls nothing else.

#include <cstdint>

#if defined(_WIN32)
#define QIV_EXPORT __declspec(dllexport)
#else
#define QIV_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

// Every host request: a function code, one 64-bit input value and the
// instance identifier (an instance's address, or 0). Answers a 64-bit value:
// 0 for success, 0xFFFFFFFF for failure, or the code's answer (a pointer, a
// uint32 or float bits in the low half).
QIV_EXPORT uint64_t plugMain(uint32_t code, uint64_t input, uint64_t instance);

using HostLogFunction = void (*)(const char* text);

// Stores the host's logging function. Nothing is sent through it:
// diagnostics go to the debugger output and standard output.
QIV_EXPORT void SetLogCallback(HostLogFunction callback);
}
