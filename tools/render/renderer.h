// The render run: input, plugin, outputs, progress and summary.
#pragma once

#include <atomic>
#include <istream>
#include <ostream>
#include <string>

#include "tools/render/options.h"

namespace render {

// Exit codes of the program.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;

struct RunContext {
    std::ostream& out;  // listing and summary
    std::ostream& err;  // progress, warnings and the error line
    bool errIsTerminal = false;
    const std::atomic<bool>* stop = nullptr;  // set by the interrupt handler
    std::string programPath;                  // finds the default plugin
    std::istream* answers = nullptr;          // the user's answers, when asked
    bool answersFromTerminal = false;         // ask before overwriting
};

// The Qiv_CurrentStone library beside the program: in the build tree
// <build>/tools/ffgl-render -> <build>/plugin/Qiv_CurrentStone.so, once
// installed <prefix>/bin/ffgl-render -> <prefix>/lib/ffgl/Qiv_CurrentStone.so.
std::string DefaultPluginPath(const std::string& programPath);

// Runs the whole job; writes one "ffgl-render: ..." line to `err` on
// failure and answers the exit code.
int RunRender(const RenderOptions& options, RunContext& context);

}  // namespace render
