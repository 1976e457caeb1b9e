#pragma once
// A parameter resolved once: the handle found by name when the instance is
// set up, read every frame without a lookup, and the value that stands for
// it when the effect has no such parameter.

#include <cmath>
#include <utility>

#include "params/Param.h"

namespace ffglqs {

class ParamRef {
public:
    ParamRef() = default;
    ParamRef(ParamHandle found, float whenAbsent) : param(std::move(found)), fallback(whenAbsent) {}

    bool Exists() const { return param != nullptr; }
    // The finite value (a NaN or an infinity the host sent stands for a
    // finite one), or the fallback when the parameter does not exist.
    float Value() const { return param ? param->FiniteValue() : fallback; }
    // An option's position: the nearest whole number.
    int Choice() const { return static_cast<int>(std::lround(Value())); }

private:
    ParamHandle param;
    float fallback = 0.0f;
};

}  // namespace ffglqs
