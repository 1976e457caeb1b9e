/*
 * Creates parameters behind shared handles and turns their stored floats into usable numbers.
 * Assign keeps whatever arrives, so cleaning happens on reading, in FiniteValue and
 * NormalisedValue, and the stored value stays as it was.
 */
#include "params/Param.h"

#include <algorithm>
#include <cmath>

namespace ffglqs {

ParamHandle Param::Make()
{
    return std::make_shared<Param>(std::string(), ParamKind::Standard, 0.0f);
}

ParamHandle Param::Make(std::string name)
{
    return std::make_shared<Param>(std::move(name), ParamKind::Standard, 0.0f);
}

ParamHandle Param::Make(std::string name, float value)
{
    return std::make_shared<Param>(std::move(name), ParamKind::Standard, value);
}

ParamHandle Param::Make(std::string name, ParamKind kind, float value)
{
    return std::make_shared<Param>(std::move(name), kind, value);
}

Param::Param(std::string name, ParamKind kind, float value) : value(value), name(std::move(name)), kind(kind) {}

void Param::Assign(float newValue)
{
    value = newValue;
}

float Param::Value() const
{
    return value;
}

float Param::FiniteValue() const
{
    // Goes through the virtual Value(), so a kind that computes its value gets the same filtering.
    const float v = Value();
    return std::isfinite(v) ? v : 0.0f;
}

ParamHandle ParamRange::Make(std::string name, float value, ValueRange range)
{
    return std::make_shared<ParamRange>(std::move(name), ParamKind::Standard, value, range);
}

ParamHandle ParamRange::MakeInteger(std::string name, int value, ValueRange range)
{
    // A float holds whole numbers exactly only up to 16777216; larger ones may be rounded.
    return std::make_shared<ParamRange>(std::move(name), ParamKind::Integer, static_cast<float>(value), range);
}

ParamRange::ParamRange(std::string name, ParamKind kind, float value, ValueRange range)
    : Param(std::move(name), kind, value), range(range)
{}

float ParamRange::FiniteValue() const
{
    const float v = Value();
    if (std::isnan(v))
        return range.min;
    // Only non-finite values are replaced. With a range of 0 to 10, positive infinity gives 10,
    // but 25 is returned as 25.
    if (std::isinf(v))
        return v > 0.0f ? range.max : range.min;
    return v;
}

float ParamRange::NormalisedValue() const
{
    // With a range of 2 to 6, a value of 5 gives 3 / 4 = 0.75, and 9 gives 1.75, which is clamped
    // to 1.
    const float n = (value - range.min) / (range.max - range.min);
    // An empty range or a NaN value has no position inside the range; the
    // start of the range is the only answer that stays within [0, 1].
    if (std::isnan(n))
        return 0.0f;
    return std::clamp(n, 0.0f, 1.0f);
}

}  // namespace ffglqs
