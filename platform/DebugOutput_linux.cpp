/*
 * Accepts a debug line and drops it without reading the text.
 */
#include "platform/DebugOutput.h"

namespace platform {

void WriteDebugLine(const char*) {}

}  // namespace platform
