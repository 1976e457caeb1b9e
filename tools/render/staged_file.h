// An output file written under a temporary name beside its final place and
// renamed only when the whole run has succeeded, so a failed or interrupted
// run never leaves a truncated file under the name the user asked for.
#pragma once

#include <string>

namespace render {

class StagedFile {
public:
    explicit StagedFile(std::string finalPath);
    ~StagedFile();  // removes the temporary file unless committed

    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&&) = delete;

    const std::string& FinalPath() const { return finalPath_; }
    // Same folder and extension as the final path, hidden, unique per file
    // staged (process id and a running number).
    const std::string& TempPath() const { return tempPath_; }

    bool Commit(std::string& error);
    void Discard();

private:
    std::string finalPath_;
    std::string tempPath_;
    bool done_ = false;
};

}  // namespace render
