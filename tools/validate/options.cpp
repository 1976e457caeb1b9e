/*
 * Turns the command line into an Options record and holds the program's fixed texts. ParseOptions
 * goes through the arguments once, left to right, and stops at the first bad one with the reason
 * in the caller's string. Numbers pass through ParseCount with a range set per option, and stage
 * names are checked against StageNames. A calls or frames field of 0 counts as not given: Calls()
 * and Frames() pick the default from the level when they are read, so --level may stand before or
 * after the other options.
 */
#include "tools/validate/validate.h"

#include <QivVersion.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace validate {

namespace {

// A whole number from `low` to `high`; counts may be written as 1e6.
bool ParseCount(const std::string& text, uint64_t low, uint64_t high, uint64_t& value)
{
    // strtod reads an empty text as 0 with nothing left over, which would pass the checks below,
    // so it is refused first.
    if (text.empty())
        return false;
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it, so an old value would make a good
    // number look bad.
    errno = 0;
    const double number = std::strtod(text.c_str(), &end);
    // Refuses trailing characters, range errors, negatives, NaN (which fails the >= test) and
    // fractions: 1.5 becomes 1 in the round trip and no longer matches. The limit of 1.8e19 is
    // tested before the cast, since converting a double that does not fit uint64_t is undefined.
    if (*end != '\0' || errno != 0 || !(number >= 0) || number > 1.8e19 || number != double(uint64_t(number)))
        return false;
    // Written before the range test, so a number outside low to high still changes the caller's
    // field although the answer is false.
    value = uint64_t(number);
    return value >= low && value <= high;
}

}  // namespace

// The names --only accepts. The refusal text in ParseOptions and the list in Usage() spell them
// out by hand, so a new stage has to be added in those places too.
const std::vector<StageName>& StageNames()
{
    static const std::vector<StageName> names = {{"interface", "1"}, {"random", "2"}, {"soak", "4"},
                                                 {"threads", "5"},   {"states", "6"}, {"contexts", "7"}};
    return names;
}

const char* Usage()
{
    return "usage: ffgl-validate PLUGIN [options]   (--opt value and --opt=value alike)\n"
           "Loads an FFGL 2.1 plugin into a headless OpenGL context and checks its interface, fixed\n"
           "edge cases then a seeded random sequence of host calls, frames under legal host states,\n"
           "the host's GL state around every call, a soak with resizes and instance churn, two\n"
           "contexts rendering on two threads, and instances destroyed from another context or\n"
           "thread.\n"
           "  --level quick|full     how long to try (default quick)\n"
           "  --seed S               the random sequence's seed, any whole number (default 1)\n"
           "  --calls N              calls of the random stage, 1 to 1e12, counting every call\n"
           "                         (default 10000; full 200000); a failure at call K replays\n"
           "                         with --calls K\n"
           "  --frames N             soak frames, 120 to 1e9, both instances counted; the memory\n"
           "                         is measured after every 24 (default 264; full 2000)\n"
           "  --frame-every N        one random call in N is a frame, 1 to 4294967295 (default 200)\n"
           "  --frame-budget MS      fail any frame that takes longer than MS milliseconds\n"
           "                         (default 0: frame times reported, none failed)\n"
           "  --timeout S            a call that has not returned after S seconds fails its stage,\n"
           "                         1 to 86400 (default 300)\n"
           "  --only A,B             only these stages (repeatable): interface, random, soak,\n"
           "                         threads, states, contexts (default all)\n"
           "  --json FILE            also write the report as JSON\n"
           "  --junit FILE           also write the report as JUnit XML\n"
           "  --in-process           run the stages without child processes (for debuggers and\n"
           "                         profilers; a crash or a hang then ends the whole run)\n"
           "  --version              the program's version\n"
           "  -h, --help             this text\n"
           "Progress goes to standard error, the report to standard output. Exits 0 when every\n"
           "stage passes, 1 when one fails, 2 for a bad command line or a file that is no plugin.\n";
}

const char* VersionText()
{
    // Joined at compile time, so the macro has to be a string literal.
    return "ffgl-validate " QIV_VERSION_STRING "\n";
}

// Needs a valid error pointer, which is written on failure alone. After a failure, options keeps
// what the earlier arguments set.
bool ParseOptions(int argc, char** argv, Options& options, std::string* error)
{
    auto fail = [&](const std::string& why) {
        *error = why;
        return false;
    };
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // --opt=value is --opt value.
        std::string value;
        bool inlineValue = false;
        // The first '=' splits the argument, so --json=a=b.json names the file a=b.json. A plugin
        // path with '=' in it stays whole, because it does not begin with --.
        if (arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
            value = arg.substr(arg.find('=') + 1);
            arg = arg.substr(0, arg.find('='));
            inlineValue = true;
        }
        // Moves the loop's own index past the value, so the value is not read again as an option
        // or as the plugin.
        auto takeValue = [&]() -> bool {
            if (inlineValue)
                return true;
            if (i + 1 >= argc)
                return false;
            value = argv[++i];
            return true;
        };
        // The refusal quotes what was given, as in: --calls is a whole number from 1 to 1e12, not
        // "abc". An empty value leaves out the last part.
        auto count = [&](uint64_t& field, uint64_t low, uint64_t high, const std::string& range) {
            if (!takeValue() || !ParseCount(value, low, high, field))
                return fail(arg + " is a whole number from " + range +
                            (value.empty() ? std::string() : ", not \"" + value + "\""));
            return true;
        };
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg == "--in-process") {
            options.inProcess = true;
        } else if (arg == "--seed") {
            if (!count(options.seed, 0, UINT64_MAX, "0 to 2^64-1"))
                return false;
        } else if (arg == "--calls") {
            if (!count(options.calls, 1, uint64_t(1e12), "1 to 1e12"))
                return false;
        } else if (arg == "--frames") {
            if (!count(options.frames, kMinimumSoakFrames, uint64_t(1e9),
                       std::to_string(kMinimumSoakFrames) + " (5 soak cycles) to 1e9"))
                return false;
        } else if (arg == "--frame-every") {
            // The random stage keeps this number in 32 bits, hence the upper limit.
            if (!count(options.frameEvery, 1, 0xFFFFFFFFull, "1 to 4294967295"))
                return false;
        } else if (arg == "--frame-budget") {
            if (!count(options.frameBudgetMs, 0, 3600000, "0 to 3600000 (milliseconds; 0 is none)"))
                return false;
        } else if (arg == "--timeout") {
            if (!count(options.timeoutSeconds, 1, 86400, "1 to 86400 (seconds)"))
                return false;
        } else if (arg == "--level") {
            if (!takeValue() || (value != "quick" && value != "full"))
                return fail("--level is quick or full");
            options.level = value == "full" ? Level::Full : Level::Quick;
        } else if (arg == "--only") {
            if (!takeValue())
                return fail("--only needs stage names");
            size_t start = 0;
            // For "random,soak" the first name ends at 6 and the next starts at 7; the second ends
            // at 11, start becomes 12 and the loop stops. With <= an empty list or a trailing
            // comma still gives one empty name, which is refused.
            while (start <= value.size()) {
                const size_t end = std::min(value.find(',', start), value.size());
                const std::string name = value.substr(start, end - start);
                const auto& names = StageNames();
                if (std::none_of(names.begin(), names.end(), [&](const StageName& s) { return name == s.name; }))
                    return fail("--only takes interface, random, soak, threads, states and contexts, not \"" + name +
                                "\"");
                if (std::find(options.only.begin(), options.only.end(), name) == options.only.end())
                    options.only.push_back(name);
                start = end + 1;
            }
        } else if (arg == "--json" || arg == "--junit") {
            if (!takeValue() || value.empty())
                return fail(arg + " needs a file name");
            (arg == "--json" ? options.jsonFile : options.junitFile) = value;
        } else if (!arg.empty() && arg[0] == '-') {
            return fail("unknown option " + arg);
        } else if (options.plugin.empty()) {
            options.plugin = arg;
        } else {
            return fail("one plugin at a time");
        }
    }
    // Help and version need no plugin, but a bad argument anywhere on the line has already failed
    // by now.
    if (!options.help && !options.version && options.plugin.empty())
        return fail("no plugin given");
    return true;
}

// An empty list means that no --only was given, so all stages run.
bool Options::Runs(const std::string& stage) const
{
    return only.empty() || std::find(only.begin(), only.end(), stage) != only.end();
}

// 0 can stand for "not given" because the parser refuses --calls 0.
uint64_t Options::Calls() const
{
    return calls ? calls : level == Level::Full ? 200000 : 10000;
}

uint64_t Options::Frames() const
{
    return frames ? frames : level == Level::Full ? 2000 : 264;
}

}  // namespace validate
