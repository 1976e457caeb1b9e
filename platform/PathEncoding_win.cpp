/*
 * Converts text between UTF-8 and UTF-16 by calling the system converter twice, once to measure
 * and once to write. A conversion that fails gives an empty text.
 */
#include "platform/PathEncoding.h"

#include <windows.h>

namespace platform {

namespace {

std::wstring MultiByteToWide(UINT codePage, DWORD flags, const std::string& text)
{
    const int length = static_cast<int>(text.size());
    // The explicit length keeps a terminator out of the count, unlike the -1 in WideToUtf8.
    const int needed = MultiByteToWideChar(codePage, flags, text.data(), length, nullptr, 0);
    if (needed <= 0)
        return {};
    std::wstring wide(static_cast<size_t>(needed), L'\0');
    if (MultiByteToWideChar(codePage, flags, text.data(), length, wide.data(), needed) != needed)
        return {};
    return wide;
}

}  // namespace

NativePath ToNativePath(const std::string& utf8)
{
    if (utf8.empty())
        return {};
    std::wstring wide = MultiByteToWide(CP_UTF8, MB_ERR_INVALID_CHARS, utf8);
    // The input is not empty here, so an empty result means the strict UTF-8 reading failed.
    if (wide.empty())
        wide = MultiByteToWide(CP_ACP, 0, utf8);
    return wide;
}

std::string WideToUtf8(const wchar_t* text)
{
    if (text == nullptr || text[0] == L'\0')
        return {};
    const int needed = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // The count includes the terminator: "ab" needs 3, and 1 means no text at all.
    if (needed <= 1)
        return {};
    std::string utf8(static_cast<size_t>(needed), '\0');
    if (WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), needed, nullptr, nullptr) != needed)
        return {};
    utf8.resize(static_cast<size_t>(needed - 1));  // drop the terminator the call wrote
    return utf8;
}

}  // namespace platform
