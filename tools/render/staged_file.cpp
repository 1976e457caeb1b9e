/*
 * Keeps an output under a temporary name until Commit renames it, with one flag, done_, marking
 * that nothing is left to rename or remove. Commit and Discard both set it, and the destructor
 * goes through Discard, so whichever comes first settles the file.
 */
#include "tools/render/staged_file.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace render {

namespace {

// Numbers the staged files of this process, so two outputs never share a
// temporary name, even when their final names are alike.
std::atomic<unsigned> stagedCount{0};

std::string TempPathFor(const std::string& finalPath)
{
    const std::filesystem::path path(finalPath);
    // For "out/clip.mp4", process 1234 and count 0 this gives "out/.clip.partial-1234-0.mp4".
    const std::string name = "." + path.stem().string() + ".partial-" + std::to_string(getpid()) + "-" +
                             std::to_string(stagedCount++) + path.extension().string();
    return (path.parent_path() / name).string();
}

}  // namespace

StagedFile::StagedFile(std::string finalPath) : finalPath_(std::move(finalPath)), tempPath_(TempPathFor(finalPath_)) {}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : finalPath_(std::move(other.finalPath_)), tempPath_(std::move(other.tempPath_)), done_(other.done_)
{
    // The moved-from object must not remove the temporary file that now belongs to this one.
    other.done_ = true;
}

StagedFile::~StagedFile()
{
    Discard();
}

bool StagedFile::Commit(std::string& error)
{
    if (done_)
        return true;
    if (std::rename(tempPath_.c_str(), finalPath_.c_str()) != 0) {
        // The message is built before Discard, whose remove may change errno.
        error = "cannot rename " + tempPath_ + " to " + finalPath_ + ": " + std::strerror(errno);
        Discard();
        return false;
    }
    done_ = true;
    return true;
}

void StagedFile::Discard()
{
    if (done_)
        return;
    std::remove(tempPath_.c_str());
    done_ = true;
}

}  // namespace render
