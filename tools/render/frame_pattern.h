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

private:
    std::string prefix_;
    std::string suffix_;
    int digits_ = 0;
};

// The first existing frame of a sequence among the numbers 0 to 9 (the
// usual first numbers of numbered exports), or nothing.
std::optional<int> FindFirstFrame(const FramePattern& pattern);

}  // namespace render
