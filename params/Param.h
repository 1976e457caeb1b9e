#pragma once
// Param: the base of every parameter kind, and ParamRange, a float
// parameter with a range reported to the host.
//
// Parameters are made through the kinds' Make factories, which create the
// concrete object with std::make_shared. The handle's control block then
// destroys the object as the kind it was made as, so the kinds need no
// virtual destructor.

#include <memory>
#include <string>

#include "params/ParamKind.h"

namespace ffglqs {

class Param;

// Shared ownership of one parameter object; the instance's list holds one
// handle per parameter and lookups hand out further handles.
using ParamHandle = std::shared_ptr<Param>;

class Param {
public:
    static ParamHandle Make();
    static ParamHandle Make(std::string name);
    static ParamHandle Make(std::string name, float value);
    static ParamHandle Make(std::string name, ParamKind kind, float value);

    Param(std::string name, ParamKind kind, float value);

    // Takes a value from the host. Stored as given: no clamping, no checks.
    virtual void Assign(float newValue);
    virtual float Value() const;
    // The value the shaders and passes use: Value(), except that a NaN or an
    // infinity, kept as the host sent it, becomes a finite value (0 here).
    virtual float FiniteValue() const;

    const std::string& Name() const { return name; }
    ParamKind Kind() const { return kind; }

protected:
    float value = 0.0f;
    std::string name;
    ParamKind kind = ParamKind::Standard;
};

class ParamRange : public Param {
public:
    static ParamHandle Make(std::string name, float value, ValueRange range);
    static ParamHandle MakeInteger(std::string name, int value, ValueRange range);

    ParamRange(std::string name, ParamKind kind, float value, ValueRange range);
    ValueRange RangeOf() const { return range; }
    // NaN stands for the start of the range, an infinity for the end it
    // points to.
    float FiniteValue() const override;
    // (value - min) / (max - min), clamped to [0, 1].
    float NormalisedValue() const;

protected:
    ValueRange range;
};

}  // namespace ffglqs
