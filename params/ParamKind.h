#pragma once
// The small value types every parameter shares: the kinds as the host's
// type codes, a value range, an option element and the pending-event bits.

#include <cstdint>
#include <string>

namespace ffglqs {

// Parameter kinds. The numbers are the codes the host knows the types by.
enum class ParamKind : int32_t {
    Boolean = 0,
    Event = 1,
    Red = 2,
    Green = 3,
    Blue = 4,
    Standard = 10,
    Option = 11,
    Buffer = 12,
    Integer = 13,
    File = 14,
    Text = 100,
    Hue = 200,
    Saturation = 201,
    Brightness = 202,
    Alpha = 203,
};

// Text and file parameters exchange texts with the host; every other kind
// exchanges floats.
constexpr bool IsTextKind(ParamKind kind)
{
    return kind == ParamKind::Text || kind == ParamKind::File;
}

struct ValueRange {
    float min = 0.0f;
    float max = 1.0f;
};

struct OptionElement {
    std::string name;
    float value = 0.0f;
};

// Pending events of a parameter record, as bits.
using EventFlags = uint64_t;

namespace ParamEvents {
constexpr EventFlags VisibilityChanged = 1;
constexpr EventFlags DisplayNameChanged = 2;
constexpr EventFlags ValueChanged = 4;
constexpr EventFlags ElementsChanged = 8;
}  // namespace ParamEvents

}  // namespace ffglqs
