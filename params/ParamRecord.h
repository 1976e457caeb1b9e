#pragma once
// ParamRecord: the host-facing description of one parameter, kept by the
// instance's CFFGLPluginManager part in the order the parameters were
// published. The host's parameter requests are answered from these.

#include <cstdint>
#include <string>
#include <vector>

#include "params/ParamKind.h"

namespace ffglqs {

struct ParamRecord {
    uint32_t index = 0;
    std::string name;
    std::string displayName;
    uint32_t kind = static_cast<uint32_t>(ParamKind::Standard);
    std::vector<OptionElement> elements;
    std::vector<uint32_t> valueList;
    uint32_t usage = 0;
    uint8_t visible = 1;
    ValueRange range{0.0f, 1.0f};
    float defaultValue = 0.0f;
    std::string defaultText;
    std::vector<std::string> fileExtensions;
    EventFlags events = 0;
    std::string group;
};

}  // namespace ffglqs
