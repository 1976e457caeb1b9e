// A child program with pipes to its standard input and output, started
// without a shell (the arguments go to it as they are). Its standard error
// goes to an unnamed temporary file so a chatty child can never block on a
// full pipe, and its last line is kept for the error message.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

namespace render {

// Full path of a program found on PATH, or empty.
std::string FindProgram(const std::string& name);

class Subprocess {
public:
    Subprocess() = default;
    ~Subprocess();  // kills a child still running
    Subprocess(const Subprocess&) = delete;
    Subprocess& operator=(const Subprocess&) = delete;

    // Where the child's standard input or output goes: nowhere (/dev/null),
    // a pipe to this process, or this process's own.
    enum class Stdio { Null, Pipe, Inherit };
    bool Start(const std::vector<std::string>& argv, Stdio in, Stdio out, std::string& error);
    bool Start(const std::vector<std::string>& argv, bool pipeStdin, bool pipeStdout, std::string& error)
    {
        return Start(argv, pipeStdin ? Stdio::Pipe : Stdio::Null, pipeStdout ? Stdio::Pipe : Stdio::Null, error);
    }

    // Writes or reads everything, retrying short transfers; false on a broken
    // pipe or (for reads) on the end of the stream before `size` bytes.
    bool WriteAll(const void* data, size_t size);
    // Answers the number of bytes read: `size`, or less at the end of stream.
    size_t ReadAll(void* data, size_t size);

    void CloseStdin();
    void CloseStdout();
    // Waits for the child; answers its exit code, or -1 when it was killed
    // by a signal or never started.
    int Wait();
    void Kill();
    // Sends a signal to the child (no effect once it has been waited for).
    void Signal(int signal);

    // Everything the child wrote to standard error, and its last non-empty
    // line.
    std::string ErrorText() const;
    std::string LastErrorLine() const;

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    FILE* stderrFile_ = nullptr;
};

}  // namespace render
