#pragma once

namespace platform {

// Writes one line to the debugger output (text, then a line break). Where
// the platform has no debugger output this does nothing; standard output is
// written by the caller.
void WriteDebugLine(const char* text);

}  // namespace platform
