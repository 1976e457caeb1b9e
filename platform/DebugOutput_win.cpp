/*
 * Sends the text, then a line break, as two separate debugger strings; null counts as empty.
 */
#include "platform/DebugOutput.h"

#include <windows.h>

namespace platform {

void WriteDebugLine(const char* text)
{
    OutputDebugStringA(text ? text : "");
    OutputDebugStringA("\n");
}

}  // namespace platform
