#include "platform/DocumentsFolder.h"

#include "platform/PathEncoding.h"

#include <windows.h>

namespace platform {

namespace {

// The shell's folder lookup, resolved by name so the library does not link
// the shell at load time.
using GetFolderPathFunction = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);

constexpr int kPersonalDocumentsFolder = 5;

}  // namespace

std::string DocumentsFolder()
{
    HMODULE shell = LoadLibraryW(L"shell32.dll");
    if (shell == nullptr)
        return {};
    std::string folder;
    auto getFolderPath =
        reinterpret_cast<GetFolderPathFunction>(reinterpret_cast<void*>(GetProcAddress(shell, "SHGetFolderPathW")));
    wchar_t path[MAX_PATH] = {};
    if (getFolderPath != nullptr && SUCCEEDED(getFolderPath(nullptr, kPersonalDocumentsFolder, nullptr, 0, path)))
        folder = WideToUtf8(path);
    FreeLibrary(shell);
    return folder;
}

}  // namespace platform
