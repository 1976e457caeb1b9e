// The files a run is going to write, checked before any frame is rendered:
// none of them may be a file the input reads, no two outputs may write the
// same file, and files that exist are overwritten only as the user allows.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "tools/render/options.h"

namespace render {

struct PlannedOutput {
    std::string option;  // "--out" or "--sheet", for messages
    std::string path;    // as given (a pattern for a sequence)
    std::vector<std::string> files;
};

// The files of every output (standard output is none), sequences numbered from `firstNumber` for
// `frameCount` frames.
std::vector<PlannedOutput> PlanOutputs(const RenderOptions& options, int firstNumber, int frameCount);

// A file named in two ways (another spelling, a symbolic link on the way)
// is still one file: the checks compare resolved paths. Each answers a
// one-line refusal, or empty when all is well.
std::string FindOutputThatIsInput(const std::vector<PlannedOutput>& outputs,
                                  const std::vector<std::string>& inputFiles);
std::string FindDuplicateOutput(const std::vector<PlannedOutput>& outputs);

// The outputs some of whose files exist already, described for the user
// ("clip.mp4", "f%04d.png (3 of its files)").
std::vector<std::string> ExistingOutputs(const std::vector<PlannedOutput>& outputs);

// Whether the existing outputs may be overwritten: always with -y, never
// with -n; otherwise the user is asked when `terminal`, and the answer read
// from `in`, else the run is refused. On refusal `error` says why.
bool ConfirmOverwrite(OverwritePolicy policy, const std::vector<std::string>& existing, bool terminal, std::istream& in,
                      std::ostream& err, std::string& error);

}  // namespace render
