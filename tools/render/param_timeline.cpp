/*
 * Turns the text of one setting into a list of timed values and looks up the value for a moment of
 * the clip. ResolveTimeline tries the text as a plain value, then as a ramp, then as keyframes,
 * and each form adds its values through AddKey and so through ResolveSetting. Every successful
 * result holds at least one key with times strictly rising, and At depends on both.
 */
#include "tools/render/param_timeline.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace render {

namespace {

bool ParseSeconds(const std::string& text, double& out)
{
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    // `out` is written even when the text is refused, for example for "-1".
    return errno == 0 && end == text.c_str() + text.size() && std::isfinite(out) && out >= 0;
}

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    // Empty parts are kept: "0:1," gives "0:1" and "", and the empty one is then refused for want
    // of a colon.
    for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

bool AddKey(const std::vector<ParamInfo>& table, const ParamSetting& setting, double seconds, const std::string& value,
            ParamTimeline& out, std::string& error, std::vector<std::string>& warnings)
{
    ParamKey key{seconds, {}};
    std::string warning;
    if (!ResolveSetting(table, {setting.name, value}, key.value, error, warning))
        return false;
    if (!warning.empty())
        warnings.push_back(warning);
    out.keys.push_back(std::move(key));
    return true;
}

bool ParseKeyframes(const std::vector<ParamInfo>& table, const ParamSetting& setting, ParamTimeline& out,
                    std::string& error, std::vector<std::string>& warnings)
{
    for (const std::string& part : Split(setting.value, ',')) {
        // Only the first colon divides the part, so the value itself may contain colons.
        const size_t colon = part.find(':');
        double seconds = 0;
        if (colon == std::string::npos || !ParseSeconds(part.substr(0, colon), seconds)) {
            error = "--set " + setting.name + "=" + setting.value + ": keyframe \"" + part +
                    "\" wants SECONDS:VALUE with SECONDS 0 or more";
            return false;
        }
        // Equal times are refused too, because At divides by the distance between neighbouring
        // keys.
        if (!out.keys.empty() && seconds <= out.keys.back().seconds) {
            error = "--set " + setting.name + "=" + setting.value + ": keyframe times must rise, " +
                    part.substr(0, colon) + " comes after a later one";
            return false;
        }
        if (!AddKey(table, setting, seconds, part.substr(colon + 1), out, error, warnings))
            return false;
    }
    return true;
}

}  // namespace

ParamValue ParamTimeline::At(double seconds) const
{
    if (seconds <= keys.front().seconds)
        return keys.front().value;
    if (seconds >= keys.back().seconds)
        return keys.back().value;
    // The two returns above leave only times strictly between the first and last key, so this
    // search stops before the end of the list.
    size_t next = 1;
    while (keys[next].seconds <= seconds)
        ++next;
    const ParamKey& a = keys[next - 1];
    const ParamKey& b = keys[next];
    if (!interpolate)
        return a.value;
    ParamValue value = a.value;
    // With keys 0:0.2 and 2.5:1.8, second 1 gives f = 0.4 and the value 0.2 + 1.6 * 0.4 = 0.84.
    const double f = (seconds - a.seconds) / (b.seconds - a.seconds);
    value.number = float(a.value.number + (b.value.number - a.value.number) * f);
    if (whole)
        value.number = std::round(value.number);
    return value;
}

bool ResolveTimeline(const std::vector<ParamInfo>& table, const ParamSetting& setting, double clipSeconds,
                     ParamTimeline& out, std::string& error, std::vector<std::string>& warnings)
{
    out = ParamTimeline{};
    out.name = setting.name;
    // A value that reads as it is (a number, a label, a text) is a plain one,
    // so a label holding ".." or ":" keeps working.
    std::string plainError;
    // The error goes into its own string because failing here is normal for a ramp or keyframes;
    // it is reported only if the text has neither form.
    if (AddKey(table, setting, 0, setting.value, out, plainError, warnings)) {
        out.index = out.keys[0].value.index;
        return true;
    }
    out = ParamTimeline{};
    out.name = setting.name;
    const size_t dots = setting.value.find("..");
    // The ramp test comes first, so text holding both ".." and ":" is read as a ramp.
    const bool ramp = dots != std::string::npos;
    if (!ramp && setting.value.find(':') == std::string::npos) {
        error = plainError;
        return false;
    }
    if (ramp) {
        // "0..360" over a clip of 4 seconds becomes the keys 0:0 and 4:360.
        if (!AddKey(table, setting, 0, setting.value.substr(0, dots), out, error, warnings) ||
            !AddKey(table, setting, std::max(0.0, clipSeconds), setting.value.substr(dots + 2), out, error, warnings))
            return false;
        if (out.keys[1].seconds <= 0)
            out.keys.pop_back();  // a one-frame clip shows the start
    } else if (!ParseKeyframes(table, setting, out, error, warnings)) {
        return false;
    }
    out.index = out.keys[0].value.index;
    for (const ParamInfo& p : table)
        if (p.index == out.index) {
            // Kinds not named here hold each key's value until the next. A plain value returned
            // earlier with the flag off, which is harmless as At never interpolates a single key.
            out.interpolate = p.kind == kKindStandard || p.kind == kKindInteger || p.kind == kKindHue ||
                              p.kind == kKindSaturation || p.kind == kKindBrightness || p.kind == kKindAlpha ||
                              p.kind == kKindRed || p.kind == kKindGreen || p.kind == kKindBlue;
            out.whole = p.kind == kKindInteger;
        }
    return true;
}

}  // namespace render
