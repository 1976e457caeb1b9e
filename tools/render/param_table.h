// The plugin's parameters as a host sees them, read through plugMain, and
// the translation of "--set NAME=VALUE" into the value a host sends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/headless/HeadlessHost.h"
#include "tools/render/options.h"

namespace render {

// FFGL parameter type codes the renderer treats specially.
enum ParamKindCode : uint32_t {
    kKindBoolean = 0,
    kKindEvent = 1,
    kKindRed = 2,
    kKindGreen = 3,
    kKindBlue = 4,
    kKindStandard = 10,
    kKindOption = 11,
    kKindBuffer = 12,
    kKindInteger = 13,
    kKindFile = 14,
    kKindText = 100,
    kKindHue = 200,
    kKindSaturation = 201,
    kKindBrightness = 202,
    kKindAlpha = 203,
};

struct ParamInfo {
    uint32_t index = 0;
    std::string name;                 // code 5
    std::string displayName;          // code 51 (needs an instance)
    uint32_t kind = 0;                // code 15
    float min = 0, max = 1;           // code 41
    float defaultValue = 0;           // code 6
    std::string defaultText;          // code 6 for text and file parameters
    std::vector<std::string> labels;  // codes 31 and 35, options only
};

bool IsTextKind(uint32_t kind);
std::string KindName(uint32_t kind);

// Reads every parameter. `instance` may be 0, which leaves the display
// names empty (the host asks an instance for them).
std::vector<ParamInfo> ReadParamTable(headless::PlugMainFn plugMain, uint64_t instance);

// A value ready to send with code 8.
struct ParamValue {
    uint32_t index = 0;
    bool isText = false;
    float number = 0;
    std::string text;
};

// Finds the parameter (name or display name, any case) and turns the text
// into its value: a number in the parameter's own units, an option's label
// (any case) or index, on/off for switches, the text itself for text and
// file parameters. A number outside the range is accepted (the plugin takes
// any value) and noted in `warning`.
bool ResolveSetting(const std::vector<ParamInfo>& table, const ParamSetting& setting, ParamValue& out,
                    std::string& error, std::string& warning);

// The listing of --list-params; `values` (read back with code 9) adds a
// column when given.
std::string FormatParamTable(const std::vector<ParamInfo>& table, const std::vector<std::string>* values);

// The current value of one parameter as code 9 answers it, written in the
// parameter's own terms (an option's label, a switch's on/off).
std::string ReadBackValue(headless::HostDriver& host, const ParamInfo& info);

}  // namespace render
