/*
 * Sends diagnostic text to the debugger output and standard output; LogPair joins its parts and
 * passes them to LogLine, and null counts as empty.
 */
#include "runtime/Log.h"

#include "platform/DebugOutput.h"

#include <cstdio>
#include <string>

namespace ffglex {

void LogLine(const char* text)
{
    if (!text)
        text = "";
    platform::WriteDebugLine(text);
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void LogPair(const char* prefix, const char* detail)
{
    std::string line = prefix ? prefix : "";
    if (detail)
        line += detail;
    LogLine(line.c_str());
}

}  // namespace ffglex
