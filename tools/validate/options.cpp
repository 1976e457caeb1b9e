#include "tools/validate/validate.h"

#include <cstdlib>
#include <cstring>

namespace validate {

namespace {

bool ParseCount(const char* text, uint64_t& value)
{
    if (!text || !*text)
        return false;
    char* end = nullptr;
    errno = 0;
    // Counts may be written as 1e6.
    const double number = std::strtod(text, &end);
    if (*end != '\0' || errno != 0 || !(number >= 0) || number > 1e15 || number != double(uint64_t(number)))
        return false;
    value = uint64_t(number);
    return true;
}

}  // namespace

const char* Usage()
{
    return "usage: ffgl-validate PLUGIN [--seed S] [--calls N] [--frames N] [--level quick|full]\n"
           "                     [--frame-every N] [--only interface|random|soak|threads] [--in-process]\n"
           "Loads an FFGL 2.1 plugin into a headless OpenGL context and checks its interface,\n"
           "a seeded random sequence of host calls, the host's GL state after every call, a soak\n"
           "with resizes and instance churn, and two contexts rendering on two threads.\n"
           "--in-process runs the stages without child processes (for debuggers and profilers;\n"
           "a crash then ends the whole run). Exits 0 when every stage passes, 1 when one fails, 2 for a bad command line.\n";
}

bool ParseOptions(int argc, char** argv, Options& options, std::string* error)
{
    auto fail = [&](const std::string& why) {
        *error = why;
        return false;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--seed" || arg == "--calls" || arg == "--frames" || arg == "--frame-every") {
            uint64_t value = 0;
            if (!ParseCount(next, value) || (arg == "--frame-every" && (value == 0 || value > 0xFFFFFFFF)))
                return fail(arg + " needs a whole number");
            ++i;
            (arg == "--seed"     ? options.seed
             : arg == "--calls"  ? options.calls
             : arg == "--frames" ? options.frames
                                 : options.frameEvery) = value;
        } else if (arg == "--in-process") {
            options.inProcess = true;
        } else if (arg == "--level") {
            if (next && std::strcmp(next, "quick") == 0)
                options.level = Level::Quick;
            else if (next && std::strcmp(next, "full") == 0)
                options.level = Level::Full;
            else
                return fail("--level is quick or full");
            ++i;
        } else if (arg == "--only") {
            static const char* const stages[] = {"interface", "random", "soak", "threads"};
            bool known = false;
            for (const char* stage : stages)
                known = known || (next && std::strcmp(next, stage) == 0);
            if (!known)
                return fail("--only is one of interface, random, soak, threads");
            options.only = next;
            ++i;
        } else if (!arg.empty() && arg[0] == '-') {
            return fail("unknown option " + arg);
        } else if (options.plugin.empty()) {
            options.plugin = arg;
        } else {
            return fail("one plugin at a time");
        }
    }
    if (!options.help && options.plugin.empty())
        return fail("no plugin given");
    return true;
}

}  // namespace validate
