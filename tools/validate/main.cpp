// ffgl-validate PLUGIN [--seed S] [--calls N] [--frames N] [--level quick|full]
//
// Every stage runs in a child process of its own that loads the plugin
// afresh, so a crash ends only that stage and is reported with the call it
// happened in and the command line that replays it.

#include "tools/validate/validate.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>

namespace {

using namespace validate;

struct Stage {
    const char* number;
    const char* name;
    const char* title;
    void (*run)(StageContext&);
};

const Stage kStages[] = {
    {"1", "interface", "interface", RunInterfaceStage},
    {"2", "random", "random calls", RunRandomCallStage},
    {"4", "soak", "soak", RunSoakStage},
    {"5", "threads", "threads", RunThreadStage},
};

struct StageOutcome {
    std::vector<std::string> failures, hostStateFailures, summaries;
    uint64_t callsChecked = 0;
    double seconds = 0;
};

// What a stage sent, split by tag.
void Collect(int fd, StageOutcome& outcome)
{
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        pending.append(buffer, size_t(got));
        size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(1, end - 1);
            const char tag = pending[0];
            (tag == 'F' ? outcome.failures : tag == 'H' ? outcome.hostStateFailures : outcome.summaries)
                .push_back(line);
            pending.erase(0, end + 1);
        }
    }
}

std::string ReplayCommand(const Options& options, const Stage& stage, uint64_t step)
{
    std::ostringstream out;
    out << "ffgl-validate " << options.plugin << " --seed " << options.seed << " --only " << stage.name;
    if (std::strcmp(stage.name, "random") == 0) {
        out << " --calls " << step;
        if (options.frameEvery != 200)
            out << " --frame-every " << options.frameEvery;
    }
    else if (options.frames)
        out << " --frames " << options.frames;
    if (options.level == Level::Full)
        out << " --level full";
    return out.str();
}

// The stage's lines go straight to standard output, tags and all.
StageOutcome RunHere(const Options& options, const Stage& stage)
{
    Progress progress;
    Channel channel(STDOUT_FILENO, &progress);
    StageContext context{options, channel};
    std::cout.flush();
    stage.run(context);
    channel.Finish();
    StageOutcome outcome;
    outcome.callsChecked = progress.callsChecked;
    if (channel.failures)
        outcome.failures.push_back(std::to_string(channel.failures) + " failures (the lines tagged F and H above)");
    return outcome;
}

StageOutcome RunInChild(const Options& options, const Stage& stage)
{
    StageOutcome outcome;
    auto* progress = static_cast<Progress*>(
        mmap(nullptr, sizeof(Progress), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    int pipeFds[2];
    if (progress == MAP_FAILED || pipe(pipeFds) != 0) {
        outcome.failures.push_back("cannot start the stage's process");
        return outcome;
    }
    new (progress) Progress();
    const auto start = std::chrono::steady_clock::now();
    std::cout.flush();
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        Channel channel(pipeFds[1], progress);
        StageContext context{options, channel};
        stage.run(context);
        channel.Finish();
        progress->finished = true;
        close(pipeFds[1]);
        std::exit(0);  // static destruction runs, so leak checkers see the unload
    }
    close(pipeFds[1]);
    Collect(pipeFds[0], outcome);
    close(pipeFds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    outcome.callsChecked = progress->callsChecked;
    const bool clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (child < 0) {
        outcome.failures.push_back("cannot start the stage's process");
    } else if (!progress->finished) {
        std::ostringstream out;
        if (WIFSIGNALED(status))
            out << "crashed (" << strsignal(WTERMSIG(status)) << ")";
        else
            out << "ended with status " << WEXITSTATUS(status) << " (a sanitizer report is on standard error)";
        out << " at call " << progress->step << ": " << progress->call;
        outcome.failures.push_back(out.str());
        outcome.failures.push_back("replay: " + ReplayCommand(options, stage, progress->step));
    } else if (!clean) {
        std::ostringstream out;
        out << "the stage's process ended with "
            << (WIFSIGNALED(status) ? std::string(strsignal(WTERMSIG(status)))
                                    : "status " + std::to_string(WEXITSTATUS(status)))
            << " after its last call (at unload; a sanitizer report is on standard error)";
        outcome.failures.push_back(out.str());
    }
    munmap(progress, sizeof(Progress));
    return outcome;
}

void PrintLines(const std::vector<std::string>& lines)
{
    const size_t shown = 12;
    for (size_t i = 0; i < lines.size() && i < shown; ++i)
        std::cout << "      " << lines[i] << "\n";
    if (lines.size() > shown)
        std::cout << "      ... and " << lines.size() - shown << " more\n";
}

void PrintStage(const char* number, const char* title, const std::vector<std::string>& failures,
                const std::vector<std::string>& summaries, double seconds)
{
    char head[64];
    std::snprintf(head, sizeof head, "%s %-13s %-4s", number, title, failures.empty() ? "ok" : "FAIL");
    std::cout << head;
    for (size_t i = 0; i < summaries.size(); ++i)
        std::cout << (i ? "; " : "  ") << summaries[i];
    if (seconds > 0) {
        char time[32];
        std::snprintf(time, sizeof time, " (%.1f s)", seconds);
        std::cout << time;
    }
    std::cout << "\n";
    PrintLines(failures);
    std::cout.flush();
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    std::string error;
    if (!ParseOptions(argc, argv, options, &error)) {
        std::cerr << "ffgl-validate: " << error << "\n" << Usage();
        return 2;
    }
    if (options.help) {
        std::cout << Usage();
        return 0;
    }
    if (access(options.plugin.c_str(), R_OK) != 0) {
        std::cerr << "ffgl-validate: cannot read " << options.plugin << "\n";
        return 2;
    }
    std::cout << "ffgl-validate " << options.plugin << "  seed " << options.seed << ", level "
              << (options.level == Level::Full ? "full" : "quick") << "\n";

    bool passed = true;
    std::vector<std::string> hostStateFailures;
    uint64_t callsChecked = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const Stage& stage : kStages) {
        if (!options.only.empty() && options.only != stage.name)
            continue;
        StageOutcome outcome = options.inProcess ? RunHere(options, stage) : RunInChild(options, stage);
        PrintStage(stage.number, stage.title, outcome.failures, outcome.summaries, outcome.seconds);
        passed = passed && outcome.failures.empty();
        callsChecked += outcome.callsChecked;
        for (auto& line : outcome.hostStateFailures)
            hostStateFailures.push_back(std::string(stage.name) + ": " + line);
    }
    // Stage 3 is the check made around every call of the others.
    const std::string checked = std::to_string(callsChecked) + " calls checked, " +
                                std::to_string(hostStateFailures.size()) + " state changes or GL errors";
    PrintStage("3", "host state", hostStateFailures, {checked}, 0);
    passed = passed && hostStateFailures.empty();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char total[64];
    std::snprintf(total, sizeof total, " (%.1f s)", seconds);
    std::cout << (passed ? "passed" : "FAILED") << total << "\n";
    return passed ? 0 : 1;
}
