// qiv-platform-check: the Windows side of the platform layer and the
// settings folder, run under Wine. Prints one line per failed case and exits
// non-zero when any case fails.

#include "framework/SettingsFolder.h"
#include "platform/DocumentsFolder.h"
#include "platform/FileAccess.h"
#include "platform/PathEncoding.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Shared by all the checks; main turns it into the final line and the exit code.
int failures = 0;

void Expect(bool ok, const std::string& what)
{
    if (!ok) {
        ++failures;
        std::printf("FAIL: %s\n", what.c_str());
    }
}

std::string Utf8(const std::wstring& wide)
{
    return platform::WideToUtf8(wide.c_str());
}

void CheckPathConversion()
{
    struct Case {
        const char* name;
        std::string utf8;
        std::wstring wide;
    };
    // The two-byte literal is split after \x9F because a hex escape takes in every hex digit that
    // follows, and the next letter, e, is one. The four-byte case, U+1F3A5, needs a surrogate pair
    // in Windows' 16-bit wchar_t.
    const std::vector<Case> cases = {
        {"empty", "", L""},
        {"ascii", "C:\\Users\\vj\\Documents\\QivFX\\", L"C:\\Users\\vj\\Documents\\QivFX\\"},
        {"two-byte UTF-8",
         "C:\\Gr\xC3\xB6\xC3\x9F"
         "e\\",
         L"C:\\Gr\u00F6\u00DFe\\"},
        {"three-byte UTF-8", "C:\\\xE6\x96\x87\xE6\xA1\xA3\\", L"C:\\\u6587\u6863\\"},
        {"four-byte UTF-8", "C:\\\xF0\x9F\x8E\xA5\\",
         L"C:\\\U0001F3A5"
         L"\\"},
    };
    for (const Case& c : cases) {
        Expect(platform::ToNativePath(c.utf8) == c.wide, std::string("ToNativePath, ") + c.name);
        Expect(Utf8(c.wide) == c.utf8, std::string("WideToUtf8, ") + c.name);
    }
    Expect(platform::WideToUtf8(nullptr).empty(), "WideToUtf8 of null is empty");

    // Invalid UTF-8 (a lone Latin-1 byte) is read in the ANSI code page, the
    // encoding environment values arrive in, instead of failing.
    const std::string ansi = "C:\\Users\\Zo\xE9\\";
    // The byte E9 opens a three-byte UTF-8 sequence, but a backslash follows it, so strict
    // decoding fails.
    const std::wstring converted = platform::ToNativePath(ansi);
    Expect(!converted.empty(), "invalid UTF-8 still converts");
    // The exact letter can be checked only where the code page is known; in 1252, E9 is an e with
    // an acute accent.
    if (GetACP() == 1252)
        Expect(converted == L"C:\\Users\\Zo\u00E9\\", "invalid UTF-8 is read as code page 1252");
    // A truncated sequence is invalid UTF-8 too.
    Expect(!platform::ToNativePath("abc\xC3").empty(), "truncated UTF-8 still converts");
}

// The process id keeps runs at the same time apart. GetTempPathW ends its answer with a backslash,
// so none is added.
std::wstring TempFolder()
{
    wchar_t base[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, base);
    std::wstring folder = std::wstring(base) + L"qiv-check-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

// Reads through the C runtime instead of the platform layer, so the check does not rely on the
// code it tests. The answer is empty when the file cannot be opened.
std::string ReadWide(const std::wstring& path)
{
    std::string bytes;
    if (FILE* file = _wfopen(path.c_str(), L"rb")) {
        char buffer[256];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            bytes.append(buffer, n);
        std::fclose(file);
    }
    return bytes;
}

// A folder whose name is not ASCII, reached through UTF-8 paths.
void CheckFileAccess(const std::wstring& temp)
{
    const std::wstring folder = temp + L"\\V\u00E9lo \u6587\u6863";
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::string log = Utf8(folder) + "\\perf.log";
    // Order matters: the file must be absent here, is created by the first append and extended by
    // the second.
    Expect(!platform::PathExists(log), "PathExists before the file is written");
    Expect(platform::AppendToFile(log, "one\n"), "AppendToFile creates the file");
    Expect(platform::AppendToFile(log, "two\n"), "AppendToFile appends");
    Expect(platform::PathExists(log), "PathExists after the file is written");
    // Text mode would have written each newline as carriage return and line feed, and the
    // comparison would fail.
    Expect(ReadWide(folder + L"\\perf.log") == "one\ntwo\n", "appended bytes, in binary mode");
    Expect(!platform::AppendToFile(Utf8(folder) + "\\missing\\perf.log", "x"), "AppendToFile never creates folders");
}

std::string EnvironmentFor(const char* name, const std::string& value)
{
    return std::string(name) + "=" + value;
}

// An empty value removes the variable, because _putenv treats NAME= as a deletion; the checks
// below use this to unset one.
void SetEnvironment(const char* name, const std::string& value)
{
    // _putenv keeps the C runtime's copy, which getenv reads, in step.
    static std::vector<std::string> keep;
    keep.push_back(EnvironmentFor(name, value));
    _putenv(keep.back().c_str());
}

// Takes the place of the real Documents lookup, so the expected lists do not depend on the
// machine.
std::string FixedDocuments()
{
    return "D:\\Docs";
}

std::string NoDocuments()
{
    return {};
}

// Each block makes its own SettingsFolders after the variables it starts from are set. The
// variables stay changed afterwards.
void CheckSettingsCandidates(const std::wstring& temp)
{
    SetEnvironment("OneDrive", "E:\\One");
    SetEnvironment("USERPROFILE", "");
    SetEnvironment("PUBLIC", "F:\\Public");
    {
        ffglqs::SettingsFolders folders(FixedDocuments);
        const std::vector<std::string> expected = {"D:\\Docs\\QivFX\\", "E:\\One\\Documents\\QivFX\\",
                                                   "F:\\Public\\Documents\\QivFX\\"};
        Expect(folders.Candidates() == expected, "candidates: Documents, then OneDrive and PUBLIC; USERPROFILE unset");
    }
    {
        SetEnvironment("OneDrive", "");
        SetEnvironment("PUBLIC", "");
        ffglqs::SettingsFolders folders(NoDocuments);
        Expect(folders.Candidates().empty(), "no Documents folder and no variable: no candidate");
        // The same object is asked again below, so its earlier empty answer must not be
        // remembered.
        SetEnvironment("PUBLIC", "F:\\Public");
        const std::vector<std::string> later = {"F:\\Public\\Documents\\QivFX\\"};
        Expect(folders.Candidates() == later, "an empty list is built again on the next request");
    }
    {
        // A profile folder in the ANSI code page, as getenv hands it over,
        // holding the marker file.
        const std::wstring profile = temp + L"\\Zo\u00E9";
        CreateDirectoryW(profile.c_str(), nullptr);
        CreateDirectoryW((profile + L"\\Documents").c_str(), nullptr);
        CreateDirectoryW((profile + L"\\Documents\\QivFX").c_str(), nullptr);
        if (FILE* marker = _wfopen((profile + L"\\Documents\\QivFX\\perf_on").c_str(), L"wb"))
            std::fclose(marker);
        // Two bytes per character, since a double-byte code page can need both.
        char ansi[MAX_PATH * 2] = {};
        WideCharToMultiByte(CP_ACP, 0, profile.c_str(), -1, ansi, sizeof ansi, nullptr, nullptr);
        SetEnvironment("PUBLIC", "");
        SetEnvironment("USERPROFILE", ansi);
        ffglqs::SettingsFolders folders(NoDocuments);
        // The size is tested first, so the index is not used on an empty list. Candidates end in a
        // backslash, so the file name can follow directly.
        Expect(folders.Candidates().size() == 1 && platform::PathExists(folders.Candidates()[0] + "perf_on"),
               "the marker is found under an ANSI-encoded USERPROFILE");
    }
}

// The real lookup: "SHGetFolderPathW" from shell32.dll, folder 5.
void CheckDocumentsFolder()
{
    const std::string documents = platform::DocumentsFolder();
    std::printf("Documents folder: %s\n", documents.c_str());
    Expect(documents.size() > 3 && documents[1] == ':' && documents.back() != '\\',
           "DocumentsFolder answers a drive path without a trailing separator");
    // Only the first entry is compared, as CheckSettingsCandidates has changed the variables that
    // later ones come from.
    const auto& process = ffglqs::SettingsFolders::Process().Candidates();
    Expect(!process.empty() && process[0] == documents + "\\QivFX\\",
           "the process list starts with Documents\\QivFX\\");
}

}  // namespace

int main()
{
    // Keeps Windows from opening error dialogs, which would halt an unattended run.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    // Shows whether the check for code page 1252 applied in this run.
    std::printf("ANSI code page %u\n", GetACP());
    const std::wstring temp = TempFolder();
    CheckPathConversion();
    CheckFileAccess(temp);
    CheckSettingsCandidates(temp);
    CheckDocumentsFolder();
    std::printf("%s\n", failures == 0 ? "PASS" : "FAILED");
    return failures == 0 ? 0 : 1;
}
