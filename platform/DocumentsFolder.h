#pragma once

#include <string>

namespace platform {

// The user's documents folder as a UTF-8 path without a trailing separator,
// or empty when it cannot be found. Every call asks the system again; callers
// that need it once keep the answer.
std::string DocumentsFolder();

}  // namespace platform
