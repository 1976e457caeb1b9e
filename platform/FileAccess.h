#pragma once

#include <string>
#include <string_view>

namespace platform {

// Whether a status query on the UTF-8 path succeeds (a file or a folder is
// there and can be examined).
bool PathExists(const std::string& utf8Path);

// Opens the UTF-8 path for binary append (creating the file when missing),
// writes the bytes and closes it. False when the file cannot be opened or
// not every byte was written. Folders are never created.
bool AppendToFile(const std::string& utf8Path, std::string_view bytes);

}  // namespace platform
