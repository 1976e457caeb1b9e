// ffgl-validate PLUGIN [options]
//
// Every stage runs in a child process of its own that loads the plugin
// afresh, so a crash or a hang ends only that stage and is reported with the
// call it happened in and the command line that replays it. The Windows
// build runs the stages in its own process, one after another.

#include "tools/validate/report.h"
#include "tools/validate/validate.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
// Binary mode keeps the C runtime from translating line ends, so the reader gets the bytes as the
// stage wrote them. The buffer is 65536 bytes.
#define pipe(fds) _pipe(fds, 1 << 16, _O_BINARY)
#define read _read
#define close _close
#define access _access
#define R_OK 4
#else
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <thread>

namespace {

using namespace validate;
using Clock = std::chrono::steady_clock;

// `name` is the key: it selects the stage, finds its number and goes into the replay command.
// `title` is only for people to read.
struct Stage {
    const char* name;
    const char* title;
    void (*run)(StageContext&);
};

// Stages run in this order. A name also has to appear in StageNames(), or NumberOf answers "?" for
// it.
const Stage kStages[] = {
    {"interface", "interface", RunInterfaceStage},
    {"random", "random calls", RunRandomCallStage},
    {"soak", "soak", RunSoakStage},
    {"threads", "threads", RunThreadStage},
    {"states", "legal states", RunStatesStage},
    {"contexts", "contexts", RunContextsStage},
};

const char* NumberOf(const char* name)
{
    for (const StageName& stage : StageNames())
        if (std::strcmp(stage.name, name) == 0)
            return stage.number;
    return "?";
}

std::string ReplayCommand(const Options& options, const std::string& stage, uint64_t call)
{
    std::ostringstream out;
    out << "ffgl-validate " << options.plugin << " --seed " << options.seed << " --only " << stage;
    if (stage == "random") {
        // Only the random stage can be replayed up to a given call. A call of 0 becomes 1, so the
        // command never asks for no calls at all.
        out << " --calls " << std::max<uint64_t>(call, 1);
        if (options.frameEvery != 200)
            out << " --frame-every " << options.frameEvery;
    } else if (stage == "soak" && options.frames) {
        out << " --frames " << options.frames;
    }
    if (options.frameBudgetMs)
        out << " --frame-budget " << options.frameBudgetMs;
    if (options.level == Level::Full)
        out << " --level full";
    return out.str();
}

// One tagged line of a stage: F and H lines carry "<call>\t<text>".
void TakeLine(const std::string& line, StageOutcome& outcome)
{
    // The line must not be empty; both callers drop empty lines first.
    const char tag = line[0];
    std::string text = line.substr(1);
    if (tag != 'F' && tag != 'H') {
        outcome.summaries.push_back(text);
        return;
    }
    Failure failure;
    // "F42", a tab and "code 9 fails" becomes call 42 with the text "code 9 fails". Without a tab
    // the whole rest is the text.
    const size_t tab = text.find('\t');
    if (tab != std::string::npos) {
        failure.call = std::strtoull(text.substr(0, tab).c_str(), nullptr, 10);
        text.erase(0, tab + 1);
    }
    failure.text = text;
    (tag == 'F' ? outcome.failures : outcome.hostStateFailures).push_back(failure);
}

#ifndef _WIN32
// Progress on standard error: a bar on a terminal, else a line every 10 %.
class ProgressLine {
public:
    explicit ProgressLine(const char* title) : title(title), terminal(isatty(STDERR_FILENO)) {}
    ~ProgressLine()
    {
        // Blanks the bar and returns to the line's start, so the stage's result is not printed
        // over its remains.
        if (terminal && shown)
            std::fprintf(stderr, "\r%-79s\r", "");
    }
    void Show(const Progress& progress, double seconds)
    {
        // Short stages show none.
        if (progress.total == 0 || seconds < 3)
            return;
        // Held to the total, so a count that runs past it still shows 100 %. The test above has
        // ruled out a total of 0 for the divisions below.
        const uint64_t done = std::min(progress.done, progress.total);
        const int tenth = int(10 * done / progress.total);
        // Away from a terminal a line appears only when a new tenth is reached: with a total of
        // 200, 59 done is tenth 2 and 60 is tenth 3. Starting from 0, nothing shows before 10 %.
        if (!terminal && tenth <= lastTenth)
            return;
        lastTenth = tenth;
        shown = true;
        char line[160];
        std::snprintf(line, sizeof line, "  %s: %llu of %llu %s (%d%%, %.0f s)", title,
                      static_cast<unsigned long long>(done), static_cast<unsigned long long>(progress.total),
                      progress.unit, int(100 * done / progress.total), seconds);
        // The padding to 79 columns wipes what a longer previous text left on the same line.
        std::fprintf(stderr, terminal ? "\r%-79s" : "%s\n", line);
        std::fflush(stderr);
    }

private:
    const char* title;
    bool terminal;
    bool shown = false;
    int lastTenth = 0;
};

// Reads the stage's lines until its pipe closes; shows progress and ends a
// stage whose current call has not returned within the timeout.
void Watch(int fd, pid_t child, const Progress& progress, const Options& options, const char* title,
           StageOutcome& outcome, bool& hung)
{
    ProgressLine line(title);
    std::string pending;
    char buffer[4096];
    const auto start = Clock::now();
    auto lastChange = start;
    uint64_t lastStep = progress.step;
    for (;;) {
        pollfd watched{fd, POLLIN, 0};
        // Waits 250 ms at most, so progress and the timeout are looked at even while the stage
        // writes nothing. An interrupted wait goes on to those checks as well.
        const int ready = poll(&watched, 1, 250);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready > 0) {
            const ssize_t got = read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            pending.append(buffer, size_t(got));
            size_t end;
            // A read can end in the middle of a line; the unfinished part stays in `pending` until
            // the rest arrives.
            while ((end = pending.find('\n')) != std::string::npos) {
                if (end > 0)
                    TakeLine(pending.substr(0, end), outcome);
                pending.erase(0, end + 1);
            }
        }
        const auto now = Clock::now();
        line.Show(progress, std::chrono::duration<double>(now - start).count());
        // Only a new step resets the clock, not output: with a timeout of 10 s, a call still at
        // the same step after that is taken as hung. The kill cannot be caught or ignored, and
        // RunInChild collects the process afterwards.
        if (progress.step != lastStep) {
            lastStep = progress.step;
            lastChange = now;
        } else if (now - lastChange > std::chrono::seconds(options.timeoutSeconds)) {
            hung = true;
            kill(child, SIGKILL);
            break;
        }
    }
}

#endif

// Runs the stage in this process, so a crash or a hang in the plugin takes the whole program with
// it and no timeout applies.
StageOutcome RunHere(const Options& options, const Stage& stage)
{
    Progress progress;
    int pipeFds[2];
    StageOutcome outcome;
    if (pipe(pipeFds) != 0) {
        outcome.failures.push_back({0, "cannot make the stage's pipe"});
        return outcome;
    }
    // The stage writes into the pipe from here; a thread reads it so a long
    // report cannot fill it.
    Channel channel(pipeFds[1], &progress, options.frameBudgetMs);
    StageContext context{options, channel};
    std::string lines;
    std::thread reader([&] {
        char buffer[4096];
        ssize_t got;
        while ((got = read(pipeFds[0], buffer, sizeof buffer)) > 0)
            lines.append(buffer, size_t(got));
    });
    const auto start = Clock::now();
    stage.run(context);
    // The order of these steps matters. The reader ends only when the write end is closed, so
    // joining it earlier would wait forever, and the read end must stay open until it is done.
    // After the join, `lines` belongs to this thread alone and needs no lock.
    channel.Finish();
    close(pipeFds[1]);
    reader.join();
    close(pipeFds[0]);
    outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            TakeLine(line, outcome);
    outcome.callsChecked = progress.callsChecked;
    return outcome;
}

#ifndef _WIN32
StageOutcome RunInChild(const Options& options, const Stage& stage)
{
    StageOutcome outcome;
    // Shared between parent and child: the parent follows the child's steps while it runs, and the
    // last call stays readable after a crash.
    auto* progress = static_cast<Progress*>(
        mmap(nullptr, sizeof(Progress), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    int pipeFds[2];
    if (progress == MAP_FAILED || pipe(pipeFds) != 0) {
        outcome.failures.push_back({0, "cannot start the stage's process"});
        return outcome;
    }
    new (progress) Progress();
    const auto start = Clock::now();
    // Flushed before the fork, or the child would inherit the buffered text and write it a second
    // time when it exits.
    std::cout.flush();
    std::fflush(stderr);
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        Channel channel(pipeFds[1], progress, options.frameBudgetMs);
        StageContext context{options, channel};
        stage.run(context);
        channel.Finish();
        // What follows is the process's exit: static destruction, and the
        // plugin's own if it is still loaded.
        channel.Unloading();
        progress->finished = true;
        close(pipeFds[1]);
        std::exit(0);  // static destruction runs, so leak checkers see the unload
    }
    // The parent's copy of the write end has to go, or the pipe would never report its end after
    // the child has closed its own.
    close(pipeFds[1]);
    bool hung = false;
    if (child > 0)
        Watch(pipeFds[0], child, *progress, options, stage.title, outcome, hung);
    close(pipeFds[0]);
    int status = 0;
    // Repeats when a signal interrupts the wait. It also follows a kill, so no dead child is left
    // uncollected.
    while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    outcome.callsChecked = progress->callsChecked;
    const bool clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::ostringstream out;
    // A hang is tested before the exit status, because the kill leaves a signal status that would
    // otherwise read as a crash. With no child, `status` is still 0, so that case comes first.
    if (child < 0) {
        out << "cannot start the stage's process";
    } else if (hung) {
        out << "no answer after " << options.timeoutSeconds << " s: the call never returned";
    } else if (!clean) {
        if (WIFSIGNALED(status))
            out << "crashed (" << strsignal(WTERMSIG(status)) << ")";
        else
            out << "ended with status " << WEXITSTATUS(status) << " (a sanitizer report is on standard error)";
    }
    if (!out.str().empty()) {
        if (progress->unloading)
            out << " at unload, after the last call (" << progress->step << ")";
        else if (child > 0)
            out << " at call " << progress->step << ": " << progress->call;
        // A failure at unload belongs to no call and gets 0, which ReplayFor passes over. The
        // shared record must stay mapped until these lines have read it.
        outcome.failures.push_back({progress->unloading ? 0 : progress->step, out.str()});
    }
    munmap(progress, sizeof(Progress));
    return outcome;
}

#endif

void PrintStage(const std::string& number, const std::string& title, const StageOutcome& outcome,
                const std::vector<Failure>& failures)
{
    char head[64];
    std::snprintf(head, sizeof head, "%s %-13s %-4s", number.c_str(), title.c_str(), failures.empty() ? "ok" : "FAIL");
    std::cout << head;
    for (size_t i = 0; i < outcome.summaries.size(); ++i)
        std::cout << (i ? "; " : "  ") << outcome.summaries[i];
    if (outcome.seconds > 0) {
        char time[32];
        std::snprintf(time, sizeof time, " (%.1f s)", outcome.seconds);
        std::cout << time;
    }
    std::cout << "\n";
    // Limits the printed list only: of 30 failures 12 are shown, followed by "18 more", while the
    // report keeps them all.
    const size_t shown = 12;
    for (size_t i = 0; i < failures.size() && i < shown; ++i) {
        std::cout << "      " << FailureLine(failures[i]) << "\n";
    }
    if (failures.size() > shown)
        std::cout << "      ... and " << failures.size() - shown << " more\n";
    if (!outcome.replay.empty())
        std::cout << "      replay: " << outcome.replay << "\n";
    std::cout.flush();
}

// The first failure's call replays the random stage up to it; the other
// stages replay whole.
std::string ReplayFor(const Options& options, const std::string& stage, const std::vector<Failure>& failures)
{
    if (failures.empty())
        return "";
    // 0 stands for a failure tied to no call. If no failure has a number, the command covers the
    // full number of calls from the options.
    uint64_t call = 0;
    for (const Failure& failure : failures)
        if (failure.call) {
            call = failure.call;
            break;
        }
    return ReplayCommand(options, stage, call ? call : options.Calls());
}

// A file that is no plugin is one clear error, before any stage runs.
bool LooksLikePlugin(const std::string& path, std::string* why)
{
    if (access(path.c_str(), R_OK) != 0) {
        *why = "cannot read " + path;
        return false;
    }
    std::vector<std::string> names;
    std::string error;
    if (!ReadExports(path, names, &error)) {
        *why = path + " is not a plugin library (" + error + ")";
        return false;
    }
    // Only plugMain is required to go on; the exact list of exports is the interface stage's to
    // judge.
    if (std::find(names.begin(), names.end(), "plugMain") == names.end()) {
        *why = path + " is not an FFGL plugin (it exports no plugMain)";
        return false;
    }
    return true;
}

}  // namespace

// Returns 2 when the options are wrong or the file is no plugin, 1 when a stage fails or a report
// file cannot be written, and 0 otherwise.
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
    if (options.version) {
        std::cout << VersionText();
        return 0;
    }
    if (!LooksLikePlugin(options.plugin, &error)) {
        std::cerr << "ffgl-validate: " << error << "\n";
        return 2;
    }
    std::cout << "ffgl-validate " << options.plugin << "  seed " << options.seed << ", level "
              << (options.level == Level::Full ? "full" : "quick") << "\n";

    Report report;
    report.options = &options;
    std::vector<Failure> hostStateFailures;
    std::string hostStateReplay;
    uint64_t callsChecked = 0;
    const auto start = Clock::now();
    for (const Stage& stage : kStages) {
        if (!options.Runs(stage.name))
            continue;
#ifdef _WIN32
        StageOutcome outcome = RunHere(options, stage);
#else
        StageOutcome outcome = options.inProcess ? RunHere(options, stage) : RunInChild(options, stage);
#endif
        outcome.name = stage.name;
        outcome.number = NumberOf(stage.name);
        outcome.title = stage.title;
        // A stage whose calls broke the host's state fails too; the calls
        // are listed under stage 3.
        if (!outcome.hostStateFailures.empty())
            outcome.failures.push_back({0, std::to_string(outcome.hostStateFailures.size()) +
                                               (outcome.hostStateFailures.size() == 1 ? " call" : " calls") +
                                               " changed the host's GL state or left GL errors (3 host state)"});
        // Comes after the host state failure is added, so a stage that failed in no other way
        // still gets its replay line.
        outcome.replay = ReplayFor(options, stage.name, outcome.failures);
        PrintStage(outcome.number, outcome.title, outcome, outcome.failures);
        callsChecked += outcome.callsChecked;
        for (Failure failure : outcome.hostStateFailures) {
            // The calls of all stages end up in one list, so each text is given its stage's name;
            // the stage's own outcome keeps the plain text.
            failure.text = std::string(stage.name) + ": " + failure.text;
            hostStateFailures.push_back(failure);
        }
        // The first stage with such a failure supplies the command for stage 3; later ones do not
        // replace it.
        if (hostStateReplay.empty())
            hostStateReplay = ReplayFor(options, stage.name, outcome.hostStateFailures);
        report.stages.push_back(outcome);
    }
    // Stage 3 is the check made around every call of the others.
    StageOutcome hostState;
    hostState.name = "host-state";
    hostState.number = "3";
    hostState.title = "host state";
    hostState.summaries = {std::to_string(callsChecked) + " calls checked, " +
                           std::to_string(hostStateFailures.size()) + " state changes or GL errors"};
    hostState.failures = hostStateFailures;
    hostState.replay = hostStateReplay;
    PrintStage(hostState.number, hostState.title, hostState, hostState.failures);
    // Added before the result is worked out, so a host state failure counts towards it and appears
    // in the written reports.
    report.stages.push_back(hostState);

    report.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    report.passed = std::all_of(report.stages.begin(), report.stages.end(),
                                [](const StageOutcome& s) { return s.failures.empty(); });
    char total[64];
    std::snprintf(total, sizeof total, " (%.1f s)", report.seconds);
    std::cout << (report.passed ? "passed" : "FAILED") << total << "\n";
    bool written = true;
    if (!options.jsonFile.empty())
        written = WriteJson(report, options.jsonFile, &error) && written;
    // A failed JSON write ends the test here, so the JUnit file is not tried and `error` still
    // names the first problem.
    if (!written || (!options.junitFile.empty() && !WriteJUnit(report, options.junitFile, &error))) {
        std::cerr << "ffgl-validate: " << error << "\n";
        return 1;
    }
    return report.passed ? 0 : 1;
}
