// qiv-debug-output-check: the runtime's Windows diagnostics, run under Wine.
//
// Run without arguments it starts itself again as a debuggee and collects
// what the child writes to the debugger output (OutputDebugStringA arrives as
// debug events) and to standard output (a file). The child makes real WGL
// contexts, compiles a fragment shader that cannot compile through
// ShaderProgram, and shares programs per context. The parent checks that the
// error line reached both outputs. Prints one line per failed case and exits
// non-zero when any case fails.

#include "HostContext.h"
#include "runtime/ShaderProgram.h"

#include <windows.h>
#include <GL/glew.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

int failures = 0;

void Expect(bool ok, const std::string& what)
{
    if (!ok) {
        ++failures;
        std::printf("FAIL: %s\n", what.c_str());
    }
}

const char* const kVertex = R"(#version 410 core
layout(location = 0) in vec4 vPosition;
void main() { gl_Position = vPosition; }
)";
const char* const kFragment = R"(#version 410 core
out vec4 fragColor;
void main() { fragColor = vec4(1.0); }
)";
const char* const kBrokenFragment = R"(#version 410 core
out vec4 fragColor;
void main() { fragColor = undeclaredColour; }
)";

// The child: everything it reports goes through the runtime's own sinks.
int RunChild()
{
    std::string error;
    HostContext first;
    if (!first.Create(error)) {
        std::printf("FAIL: %s\n", error.c_str());
        return 1;
    }
    glewExperimental = GL_TRUE;
    if (glewInit() != GLEW_OK) {
        std::printf("FAIL: glewInit\n");
        return 1;
    }
    ffglex::ShaderProgram broken;
    Expect(!broken.Compile(kVertex, kBrokenFragment), "a broken fragment shader does not compile");
    Expect(!broken.IsReady(), "the failed wrapper stays empty");

    // Identical texts share one program in one context, not across contexts.
    ffglex::ShaderProgram a, b, c;
    Expect(a.Compile(kVertex, kFragment) && b.Compile(kVertex, kFragment), "programs compile");
    Expect(a.ProgramId() == b.ProgramId(), "identical texts share a program in one context");
    Expect(ffglex::RegisteredProgramCount() == 1, "one registry entry for one context");
    HostContext second;
    Expect(second.Create(error), "a second WGL context");
    Expect(c.Compile(kVertex, kFragment), "the program compiles in the second context");
    Expect(ffglex::RegisteredProgramCount() == 2,
           "the second context gets its own program (registry keyed by wglGetCurrentContext)");
    c.Release();
    return failures == 0 ? 0 : 1;
}

std::string ReadDebugString(HANDLE process, const OUTPUT_DEBUG_STRING_INFO& info)
{
    if (info.fUnicode || info.nDebugStringLength == 0)
        return {};
    std::vector<char> text(info.nDebugStringLength + 1, '\0');
    SIZE_T read = 0;
    ReadProcessMemory(process, info.lpDebugStringData, text.data(), info.nDebugStringLength, &read);
    return std::string(text.data());
}

// Runs the child under the debug API until it exits; answers its exit code
// and everything it wrote to the debugger output.
DWORD DebugChild(const std::string& commandLine, HANDLE stdoutFile, std::string& debugText)
{
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = stdoutFile;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process = {};
    std::vector<char> command(commandLine.begin(), commandLine.end());
    command.push_back('\0');
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, DEBUG_ONLY_THIS_PROCESS, nullptr, nullptr,
                        &startup, &process))
        return 0xFFFFFFFF;
    DWORD exitCode = 0xFFFFFFFF;
    for (bool running = true; running;) {
        DEBUG_EVENT event = {};
        if (!WaitForDebugEvent(&event, 120000))
            break;
        DWORD continueStatus = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
            case OUTPUT_DEBUG_STRING_EVENT:
                debugText += ReadDebugString(process.hProcess, event.u.DebugString);
                break;
            case EXCEPTION_DEBUG_EVENT:
                // The loader's initial breakpoint is ours to pass; anything else
                // goes back to the child.
                if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT)
                    continueStatus = DBG_EXCEPTION_NOT_HANDLED;
                break;
            case EXIT_PROCESS_DEBUG_EVENT:
                exitCode = event.u.ExitProcess.dwExitCode;
                running = false;
                break;
            case CREATE_PROCESS_DEBUG_EVENT:
                if (event.u.CreateProcessInfo.hFile)
                    CloseHandle(event.u.CreateProcessInfo.hFile);
                break;
            case LOAD_DLL_DEBUG_EVENT:
                if (event.u.LoadDll.hFile)
                    CloseHandle(event.u.LoadDll.hFile);
                break;
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, continueStatus);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return exitCode;
}

std::string ReadAll(const char* path)
{
    std::string bytes;
    if (FILE* file = std::fopen(path, "rb")) {
        char buffer[512];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            bytes.append(buffer, n);
        std::fclose(file);
    }
    return bytes;
}

// The error line: the prefix, the compiler's log (not empty), a line break.
bool HasErrorLine(const std::string& text)
{
    const std::string prefix = "Fragment Shader error: ";
    const size_t at = text.find(prefix);
    return at != std::string::npos && text.size() > at + prefix.size() + 1 && text[at + prefix.size()] != '\n' &&
           text.find('\n', at) != std::string::npos;
}

int RunParent()
{
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    char stdoutPath[MAX_PATH] = {};
    char tempFolder[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, tempFolder);
    GetTempFileNameA(tempFolder, "qiv", 0, stdoutPath);

    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    HANDLE stdoutFile = CreateFileA(stdoutPath, GENERIC_WRITE, FILE_SHARE_READ, &inheritable, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    std::string debugText;
    const DWORD exitCode = DebugChild(std::string("\"") + self + "\" child", stdoutFile, debugText);
    CloseHandle(stdoutFile);
    const std::string childStdout = ReadAll(stdoutPath);
    DeleteFileA(stdoutPath);

    std::printf("child standard output:\n%s", childStdout.c_str());
    std::printf("debugger output:\n%s", debugText.c_str());
    Expect(exitCode == 0, "the child's checks (exit code " + std::to_string(exitCode) + ")");
    Expect(HasErrorLine(debugText), "the compile error line reached the debugger output");
    Expect(HasErrorLine(childStdout), "the compile error line reached standard output");
    std::printf("%s\n", failures == 0 ? "PASS" : "FAILED");
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    if (argc > 1 && std::strcmp(argv[1], "child") == 0)
        return RunChild();
    return RunParent();
}
