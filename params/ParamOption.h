#pragma once
// Choice and on/off parameters: ParamOption (a choice among named elements,
// set by position), ParamBool (a switch), ParamEvent and ParamTrigger (events;
// a trigger falls back to 0 after every frame).

#include <string>
#include <vector>

#include "params/Param.h"

namespace ffglqs {

class ParamOption : public Param {
public:
    static ParamHandle Make(std::string name, std::vector<OptionElement> elements);
    static ParamHandle Make(std::string name, std::vector<OptionElement> elements, int defaultPosition);

    ParamOption(std::string name, std::vector<OptionElement> elements, int defaultPosition);

    // Selects the element at the position x truncates to. A position that is
    // not valid (NaN, -1 or below, at or past the element count) stores 0
    // and selects the first element.
    void Assign(float x) override;

    const std::vector<OptionElement>& Elements() const { return elements; }
    const std::string& SelectedName() const { return selectedName; }
    float SelectedValue() const { return selectedValue; }
    bool IsSelected(const std::string& elementName) const { return selectedName == elementName; }

protected:
    std::vector<OptionElement> elements;
    std::string selectedName;
    float selectedValue = 0.0f;
};

class ParamBool : public Param {
public:
    static ParamHandle Make(std::string name);
    static ParamHandle Make(std::string name, bool on);

    ParamBool(std::string name, float value);
};

class ParamEvent : public Param {
public:
    static ParamHandle Make(std::string name);

    explicit ParamEvent(std::string name);
};

// True for the one frame the host set it for: the instance puts it back to 0
// after every frame (Plugin::ResetTriggers).
class ParamTrigger : public Param {
public:
    static ParamHandle Make(std::string name);

    explicit ParamTrigger(std::string name);

    void Reset() { value = 0.0f; }
};

}  // namespace ffglqs
