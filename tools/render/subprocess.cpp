/*
 * Runs a child program with its standard input and output piped, inherited or sent to /dev/null,
 * and its error output collected in a temporary file. Start forks and keeps the parent's pipe
 * ends, which WriteAll and ReadAll then use. A child that reads to the end of its input needs
 * CloseStdin before Wait, or both sides wait for each other. ErrorText and LastErrorLine read the
 * collected messages.
 */
#include "tools/render/subprocess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace render {

std::string FindProgram(const std::string& name)
{
    // A name with a slash is a path already, so PATH is not searched.
    if (name.find('/') != std::string::npos)
        return access(name.c_str(), X_OK) == 0 ? name : "";
    const char* path = std::getenv("PATH");
    if (!path)
        return "";
    std::string dirs = path;
    size_t start = 0;
    // The "<=" lets a trailing colon count as one last empty entry: "/bin:" tries "/bin", then
    // ".", since an empty entry means the current folder.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
        const std::string candidate = dir + "/" + name;
        struct stat st {};
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return "";
}

Subprocess::~Subprocess()
{
    // A child still running is killed first, as waiting for it alone could block without end.
    if (pid_ > 0) {
        Kill();
        Wait();
    }
    CloseStdin();
    CloseStdout();
    if (stderrFile_)
        std::fclose(stderrFile_);
}

bool Subprocess::Start(const std::vector<std::string>& argv, Stdio inMode, Stdio outMode, std::string& error)
{
    const bool pipeStdin = inMode == Stdio::Pipe, pipeStdout = outMode == Stdio::Pipe;
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    // A file, unlike a pipe, cannot fill up and stall the child while nobody reads its messages.
    stderrFile_ = std::tmpfile();
    if (!stderrFile_ || (pipeStdin && pipe2(in, O_CLOEXEC) != 0) || (pipeStdout && pipe2(out, O_CLOEXEC) != 0)) {
        error = std::string("cannot start ") + argv[0] + ": " + std::strerror(errno);
        for (int fd : {in[0], in[1], out[0], out[1]})
            if (fd >= 0)
                close(fd);
        return false;
    }
    // Built before the fork because allocating memory is not async-signal-safe. The pointers refer
    // to the strings in argv.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) {
        error = std::string("cannot start ") + argv[0] + ": " + std::strerror(errno);
        for (int fd : {in[0], in[1], out[0], out[1]})
            if (fd >= 0)
                close(fd);
        return false;
    }
    if (pid == 0) {
        // Child: only async-signal-safe calls from here on.
        const int devnull = open("/dev/null", O_RDWR);
        if (inMode != Stdio::Inherit)
            dup2(pipeStdin ? in[0] : devnull, 0);
        if (outMode != Stdio::Inherit)
            dup2(pipeStdout ? out[1] : devnull, 1);
        // dup2 leaves close-on-exec off on the copy, so the child keeps 0, 1 and 2 while the
        // original pipe ends close at execv.
        dup2(fileno(stderrFile_), 2);
        // An ignored SIGPIPE would stay ignored across execv.
        signal(SIGPIPE, SIG_DFL);
        execv(args[0], args.data());
        // Start has already succeeded in the parent by then, so a failed execv shows only as exit
        // code 127 from Wait.
        _exit(127);
    }
    pid_ = pid;
    if (pipeStdin) {
        close(in[0]);
        stdin_ = in[1];
    }
    if (pipeStdout) {
        // While the parent held this write end open, ReadAll would never see the end of the
        // stream.
        close(out[1]);
        stdout_ = out[0];
    }
    return true;
}

bool Subprocess::WriteAll(const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        // A pipe may take only part of the data, so the loop goes on with the rest.
        const ssize_t n = write(stdin_, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

size_t Subprocess::ReadAll(void* data, size_t size)
{
    char* p = static_cast<char*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = read(stdout_, p + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        // End of stream and a read error both end the loop; the caller sees a count below `size`.
        if (n <= 0)
            break;
        done += size_t(n);
    }
    return done;
}

void Subprocess::CloseStdin()
{
    if (stdin_ >= 0)
        close(stdin_);
    stdin_ = -1;
}

void Subprocess::CloseStdout()
{
    if (stdout_ >= 0)
        close(stdout_);
    stdout_ = -1;
}

int Subprocess::Wait()
{
    if (pid_ <= 0)
        return -1;
    int status = 0;
    pid_t r;
    do {
        r = waitpid(pid_, &status, 0);
    } while (r < 0 && errno == EINTR);
    // Once reaped, the process id may be reused, so forgetting it keeps Signal from reaching
    // another process.
    pid_ = -1;
    // A child ended by a signal has no exit code and gives -1.
    if (r < 0 || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

void Subprocess::Kill()
{
    Signal(SIGKILL);
}

void Subprocess::Signal(int signal)
{
    if (pid_ > 0)
        kill(pid_, signal);
}

std::string Subprocess::ErrorText() const
{
    if (!stderrFile_)
        return "";
    std::fflush(stderrFile_);
    std::rewind(stderrFile_);
    std::string text;
    for (int c; (c = std::fgetc(stderrFile_)) != EOF;)
        text += char(c);
    return text;
}

std::string Subprocess::LastErrorLine() const
{
    std::string last, line;
    for (char c : ErrorText()) {
        // A carriage return ends a line too, so of progress text rewritten in place only the
        // latest state remains: "10%\r20%\r" gives "20%".
        if (c == '\n' || c == '\r') {
            if (!line.empty())
                last = line;
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty())
        last = line;
    return last;
}

}  // namespace render
