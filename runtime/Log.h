#pragma once

namespace ffglex {

// The system's diagnostic sink: the text and a line break go to the debugger
// output, then the text and a line break to standard output, which is
// flushed. There are no levels.
void LogLine(const char* text);

// LogLine(prefix followed by detail); only the prefix when detail is null.
void LogPair(const char* prefix, const char* detail);

}  // namespace ffglex
