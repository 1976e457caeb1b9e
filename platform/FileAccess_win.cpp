/*
 * Examines and appends to files through the C runtime's wide-character calls, so a UTF-8 path does
 * not have to fit the ANSI code page.
 */
#include "platform/FileAccess.h"

#include "platform/PathEncoding.h"

#include <cstdio>
#include <sys/stat.h>
#include <sys/types.h>
#include <wchar.h>

namespace platform {

bool PathExists(const std::string& utf8Path)
{
    struct _stat64 status {};
    return _wstat64(ToNativePath(utf8Path).c_str(), &status) == 0;
}

bool AppendToFile(const std::string& utf8Path, std::string_view bytes)
{
    std::FILE* file = _wfopen(ToNativePath(utf8Path).c_str(), L"ab");
    if (file == nullptr)
        return false;
    const size_t written = std::fwrite(bytes.data(), 1, bytes.size(), file);
    // Buffered bytes may be written only at the close, so a failing close counts as a failed
    // append.
    const bool closed = std::fclose(file) == 0;
    return written == bytes.size() && closed;
}

}  // namespace platform
