// ffgl-render: renders clips through an FFGL 2.1 effect plugin from the
// command line (see --help).
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <iostream>

#include "tools/render/options.h"
#include "tools/render/renderer.h"

namespace {

std::atomic<bool> interrupted{false};

void OnInterrupt(int)
{
    interrupted = true;
}

}  // namespace

int main(int argc, char** argv)
{
    // A dead encoder must show up as a failed write, not kill the program.
    signal(SIGPIPE, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A closed terminal ends the run as Ctrl-C does: no staged file stays.
    sigaction(SIGHUP, &action, nullptr);

    const std::vector<std::string> args(argv + 1, argv + argc);
    const render::ParseResult parsed = render::ParseOptions(args);
    if (!parsed.Ok()) {
        std::cerr << "ffgl-render: " << parsed.error << "\n";
        return render::kExitUsage;
    }
    render::RunContext context{std::cout, std::cerr, isatty(STDERR_FILENO) != 0, &interrupted,
                               argv[0],   &std::cin, isatty(STDIN_FILENO) != 0};
    return render::RunRender(parsed.options, context);
}
