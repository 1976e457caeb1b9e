/*
 * Turns a file name with one number field into a prefix, a digit count and a suffix, and puts
 * frame numbers back between them. Parse is the way in and checks the whole text, so Format cannot
 * fail on a bad pattern. FindFirstFrame then tries formatted names on disk to learn where a
 * sequence begins.
 */
#include "tools/render/frame_pattern.h"

#include <sys/stat.h>

#include <cctype>

namespace render {

namespace {

// Replaces "%%" by "%" in the literal parts around the number field.
std::string Unescape(const std::string& text, size_t from, size_t to, bool& ok)
{
    std::string out;
    for (size_t i = from; i < to; ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // The bound `to` keeps a percent sign at the end of the prefix from pairing with the one
        // that starts the field. `ok` is only ever cleared, so two calls can share it.
        if (i + 1 < to && text[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        ok = false;
    }
    return out;
}

}  // namespace

// In "f%04d.png" the field begins at 1, the width is 4 and fieldEnd is 5, leaving "f" and ".png".
std::optional<FramePattern> FramePattern::Parse(const std::string& text)
{
    size_t field = std::string::npos, fieldEnd = 0;
    int digits = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%')
            continue;
        // Both characters are skipped, so "%%d" is literal text and not a field.
        if (i + 1 < text.size() && text[i + 1] == '%') {
            ++i;
            continue;
        }
        if (field != std::string::npos)
            return std::nullopt;  // a second field
        size_t j = i + 1;
        int width = 0;
        // A width needs the leading zero and a single digit: "%4d" and "%012d" are both rejected.
        if (j < text.size() && text[j] == '0') {
            ++j;
            if (j >= text.size() || !std::isdigit(static_cast<unsigned char>(text[j])))
                return std::nullopt;
            width = text[j] - '0';
            ++j;
        }
        if (j >= text.size() || text[j] != 'd')
            return std::nullopt;
        field = i;
        fieldEnd = j + 1;
        digits = width;
        i = j;
    }
    if (field == std::string::npos)
        return std::nullopt;
    bool ok = true;
    FramePattern pattern;
    pattern.prefix_ = Unescape(text, 0, field, ok);
    pattern.suffix_ = Unescape(text, fieldEnd, text.size(), ok);
    pattern.digits_ = digits;
    if (!ok)
        return std::nullopt;
    return pattern;
}

// "100%.png" answers true although Parse rejects it; "100%%.png" and a lone percent sign at the
// very end answer false.
bool FramePattern::LooksLikePattern(const std::string& text)
{
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '%')
            continue;
        if (text[i + 1] == '%') {
            ++i;
            continue;
        }
        return true;
    }
    return false;
}

std::string FramePattern::Format(int index) const
{
    // Negated as long long, because the lowest int has no positive counterpart in int.
    const std::string digits = std::to_string(index < 0 ? -static_cast<long long>(index) : index);
    // The width counts digits without the sign: with 4, 12 gives "0012" and -7 gives "-0007".
    // Longer numbers are not cut.
    const size_t padding = int(digits.size()) < digits_ ? size_t(digits_) - digits.size() : 0;
    return prefix_ + (index < 0 ? "-" : "") + std::string(padding, '0') + digits + suffix_;
}

std::optional<int> FindFirstFrame(const FramePattern& pattern, int from)
{
    for (int i = from; i < from + kFirstFrameSearch; ++i) {
        // Only regular files count, so a directory with a matching name is passed over.
        struct stat st {};
        if (stat(pattern.Format(i).c_str(), &st) == 0 && S_ISREG(st.st_mode))
            return i;
    }
    return std::nullopt;
}

}  // namespace render
