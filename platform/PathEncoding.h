#pragma once

#include <string>

namespace platform {

// The separator between folder names in the paths this library builds.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// A path in the form the operating system's file functions take: UTF-16 on
// Windows, the UTF-8 bytes themselves elsewhere.
#ifdef _WIN32
using NativePath = std::wstring;
#else
using NativePath = std::string;
#endif

// Converts a UTF-8 path to its native form. On Windows the text is read as
// strict UTF-8 and, when it is not valid UTF-8, in the system ANSI code page
// (environment values arrive in that code page). An empty text gives an
// empty path.
NativePath ToNativePath(const std::string& utf8);

#ifdef _WIN32
// Converts a zero-terminated UTF-16 text to UTF-8; empty when it cannot.
std::string WideToUtf8(const wchar_t* text);
#endif

}  // namespace platform
