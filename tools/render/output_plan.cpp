/*
 * Works out which files a run will write and guards them before anything is written. PlanOutputs
 * expands the options into a list of files for each output, and the other functions take that
 * list: two look for clashes with the inputs or between outputs, and ExistingOutputs gathers what
 * is already on disk for ConfirmOverwrite to settle. Clashes are found by comparing resolved
 * paths, so different spellings of one file still match.
 */
#include "tools/render/output_plan.h"

#include <sys/stat.h>

#include <filesystem>
#include <unordered_map>

#include "tools/render/frame_pattern.h"

namespace render {

namespace {

namespace fs = std::filesystem;

// Resolves paths to one spelling per file. A folder is resolved once and
// its files are joined to it, so long sequences stay cheap; a file that is
// itself a symbolic link is resolved in full.
class FileIdentity {
public:
    // "clips/../out/a.png" and "out/a.png" give the same result when clips is an ordinary folder.
    // The file itself need not exist.
    std::string Of(const std::string& path)
    {
        const fs::path p(path);
        struct stat st {};
        // lstat looks at the link itself, where stat would follow it and hide that the last part
        // needs resolving.
        if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            return Resolve(p);
        const std::string folder = p.parent_path().string();
        auto known = folders_.find(folder);
        // A bare file name has an empty parent, which stands for the current folder. The cache is
        // keyed by the folder as spelled, so a sequence of 1000 frames resolves its folder once.
        if (known == folders_.end())
            known = folders_.emplace(folder, Resolve(folder.empty() ? fs::path(".") : fs::path(folder))).first;
        return (fs::path(known->second) / p.filename()).string();
    }

private:
    static std::string Resolve(const fs::path& path)
    {
        // The path is made absolute first, because weakly_canonical may leave a relative path
        // relative when its first part does not exist. On an error the fallback tidies the text
        // without following links.
        std::error_code ec;
        const fs::path resolved = fs::weakly_canonical(fs::absolute(path, ec), ec);
        return ec ? fs::absolute(path).lexically_normal().string() : resolved.string();
    }

    std::unordered_map<std::string, std::string> folders_;
};

bool Exists(const std::string& path)
{
    // stat follows links, so a link whose target is gone counts as absent.
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

std::string Name(const PlannedOutput& output)
{
    return output.option + " " + output.path;
}

}  // namespace

// firstNumber and frameCount matter only to PNG sequences: 5 and 3 plan the numbers 5, 6 and 7.
std::vector<PlannedOutput> PlanOutputs(const RenderOptions& options, int firstNumber, int frameCount)
{
    std::vector<PlannedOutput> plan;
    for (const OutputFile& out : options.outputs) {
        if (out.kind == OutputKind::NutPipe)
            continue;  // standard output is no file
        PlannedOutput planned{"--out", out.path, {}};
        if (out.kind == OutputKind::PngSequence) {
            const std::optional<FramePattern> pattern = FramePattern::Parse(out.path);
            for (int i = 0; pattern && i < frameCount; ++i)
                planned.files.push_back(pattern->Format(firstNumber + i));
        } else {
            planned.files.push_back(out.path);
        }
        plan.push_back(std::move(planned));
    }
    // The sheet joins the same list, so it gets the same clash and overwrite checks as the --out
    // files.
    if (!options.sheetPath.empty())
        plan.push_back({"--sheet", options.sheetPath, {options.sheetPath}});
    return plan;
}

// Returns a message for the first clash in plan order, or an empty string.
std::string FindOutputThatIsInput(const std::vector<PlannedOutput>& outputs, const std::vector<std::string>& inputFiles)
{
    FileIdentity identity;
    // Points at the caller's strings, so the message can show the input as the user spelled it and
    // not in resolved form.
    std::unordered_map<std::string, const std::string*> inputs;
    for (const std::string& file : inputFiles)
        inputs.emplace(identity.Of(file), &file);
    for (const PlannedOutput& output : outputs)
        for (const std::string& file : output.files)
            if (const auto hit = inputs.find(identity.Of(file)); hit != inputs.end())
                return Name(output) + " would overwrite the input " + (inputFiles.size() > 1 ? "frame " : "") +
                       *hit->second + " (write the output elsewhere)";
    return "";
}

std::string FindDuplicateOutput(const std::vector<PlannedOutput>& outputs)
{
    FileIdentity identity;
    std::unordered_map<std::string, const PlannedOutput*> written;
    for (const PlannedOutput& output : outputs)
        for (const std::string& file : output.files) {
            // When the path is already taken, emplace changes nothing and at refers to the earlier
            // owner. Comparing owners limits the report to clashes between two outputs, such as
            // --out a.png with --sheet ./a.png.
            const auto [at, added] = written.emplace(identity.Of(file), &output);
            if (!added && at->second != &output)
                return Name(*at->second) + " and " + Name(output) + " both write " + file +
                       " (give each output its own name)";
        }
    return "";
}

std::vector<std::string> ExistingOutputs(const std::vector<PlannedOutput>& outputs)
{
    std::vector<std::string> existing;
    for (const PlannedOutput& output : outputs) {
        size_t count = 0;
        for (const std::string& file : output.files)
            count += Exists(file);
        if (count == 0)
            continue;
        // A sequence of one frame also has a single file, but its name differs from the pattern in
        // path, which is what the second test catches.
        const bool sequence = output.files.size() != 1 || output.files[0] != output.path;
        existing.push_back(sequence ? output.path + " (" + std::to_string(count) + " of its files)" : output.path);
    }
    return existing;
}

// Returns true if the run may go on; error is set only when it returns false.
bool ConfirmOverwrite(OverwritePolicy policy, const std::vector<std::string>& existing, bool terminal, std::istream& in,
                      std::ostream& err, std::string& error)
{
    if (existing.empty() || policy == OverwritePolicy::Always)
        return true;
    const std::string what = existing.size() == 1
                                 ? existing[0] + " exists"
                                 : existing[0] + " and " + std::to_string(existing.size() - 1) + " more outputs exist";
    if (policy == OverwritePolicy::Never) {
        error = what + "; not overwriting (-n)";
        return false;
    }
    // Without a terminal nobody can answer, so nothing is read from in.
    if (!terminal) {
        error = what + "; give -y to overwrite it";
        return false;
    }
    // Asks about each output in turn, and one refusal stops the run even after earlier yeses. End
    // of input counts as no, like an empty answer.
    for (const std::string& output : existing) {
        err << "ffgl-render: " << output << " exists. Overwrite? [y/N] " << std::flush;
        std::string answer;
        if (!std::getline(in, answer) || (answer != "y" && answer != "Y" && answer != "yes")) {
            error = "not overwriting " + output;
            return false;
        }
    }
    return true;
}

}  // namespace render
