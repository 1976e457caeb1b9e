// Parameter values that move during a clip, as a VJ moves a slider:
// "--set Direction=0..360" ramps from the first frame to the last, and
// "--set Flow=0:0.2,2.5:1.8" sets keyframes at seconds into the clip.
// Between keyframes a ranged parameter is interpolated; options, switches
// and texts keep the earlier keyframe's value until the next one.
#pragma once

#include <string>
#include <vector>

#include "tools/render/param_table.h"

namespace render {

struct ParamKey {
    double seconds = 0;  // from the clip's first frame
    ParamValue value;
};

struct ParamTimeline {
    uint32_t index = 0;
    std::string name;            // as the user gave it, for messages
    bool interpolate = false;    // ranged parameters; the rest hold
    bool whole = false;          // integer parameters round what they get
    std::vector<ParamKey> keys;  // at least one, times rising

    bool Moves() const { return keys.size() > 1; }
    // The value at `seconds` into the clip; before the first keyframe the
    // first value, after the last one the last value.
    ParamValue At(double seconds) const;
};

// Turns one --set into its timeline: a plain value (one keyframe), a ramp
// over `clipSeconds` (the time of the last frame), or keyframes. Each value
// is read as ResolveSetting reads it; values out of range add a warning.
bool ResolveTimeline(const std::vector<ParamInfo>& table, const ParamSetting& setting, double clipSeconds,
                     ParamTimeline& out, std::string& error, std::vector<std::string>& warnings);

}  // namespace render
