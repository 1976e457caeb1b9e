// Numbered file names such as "frame%04d.png": one "%d" or "%0Nd" in the
// name gives the frame number; "%%" stands for a literal percent sign.
// The pattern is expanded here, never handed to printf, so a name from the
// command line cannot smuggle in other conversions.
#pragma once

#include <optional>
#include <string>

namespace render {

class FramePattern {
public:
    // Answers nothing when the text has no number field, more than one, or a
    // percent sign that is not "%%", "%d" or "%0Nd" (N at most 9).
    static std::optional<FramePattern> Parse(const std::string& text);

    // True when the text holds a "%" that looks like a number field, so a
    // plain file name is told apart from a pattern with a mistake in it.
    static bool LooksLikePattern(const std::string& text);

    std::string Format(int index) const;

    // The part before the number and the part after it, e.g. "shots/f" and
    // ".png" for "shots/f%04d.png".
    const std::string& Prefix() const { return prefix_; }
    const std::string& Suffix() const { return suffix_; }

private:
    std::string prefix_;
    std::string suffix_;
    int digits_ = 0;
};

// How many numbers from the first one asked for are tried when looking for
// the first frame of a sequence (as ffmpeg does).
constexpr int kFirstFrameSearch = 5;

// The first existing frame of a sequence among the numbers `from` to
// from + kFirstFrameSearch - 1, or nothing.
std::optional<int> FindFirstFrame(const FramePattern& pattern, int from = 0);

}  // namespace render
