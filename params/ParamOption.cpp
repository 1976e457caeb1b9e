/*
 * Builds the choice, switch and event parameters. Each Make wraps a constructor in a shared
 * handle. The option's constructor sends its default through the same Assign that later values
 * use, so the stored position, the selected name and the selected value change together.
 */
#include "params/ParamOption.h"

#include <cmath>

namespace ffglqs {

ParamHandle ParamOption::Make(std::string name, std::vector<OptionElement> elements)
{
    return std::make_shared<ParamOption>(std::move(name), std::move(elements), 0);
}

ParamHandle ParamOption::Make(std::string name, std::vector<OptionElement> elements, int defaultPosition)
{
    return std::make_shared<ParamOption>(std::move(name), std::move(elements), defaultPosition);
}

ParamOption::ParamOption(std::string name, std::vector<OptionElement> elements, int defaultPosition)
    : Param(std::move(name), ParamKind::Option, 0.0f), elements(std::move(elements))
{
    // Runs after the member list has moved the elements in, since Assign reads their count. A
    // default of 5 with 3 elements therefore ends on position 0 and the first element.
    Assign(static_cast<float>(defaultPosition));
}

void ParamOption::Assign(float x)
{
    // The comparison is made on the float itself so that huge values never
    // reach an integer conversion; NaN fails every comparison.
    const bool valid = x > -1.0f && x < static_cast<float>(elements.size());
    if (!valid) {
        value = 0.0f;
        // An option without elements has nothing to select.
        selectedName.clear();
        selectedValue = 0.0f;
        if (!elements.empty()) {
            selectedName = elements.front().name;
            selectedValue = elements.front().value;
        }
        return;
    }
    // Truncation goes toward zero: with 3 elements, 2.9 selects index 2 and -0.4 selects index 0,
    // while value keeps the fraction.
    const auto position = static_cast<size_t>(std::trunc(x));
    value = x;
    selectedName = elements[position].name;
    selectedValue = elements[position].value;
}

ParamHandle ParamBool::Make(std::string name)
{
    return std::make_shared<ParamBool>(std::move(name), 0.0f);
}

ParamHandle ParamBool::Make(std::string name, bool on)
{
    return std::make_shared<ParamBool>(std::move(name), on ? 1.0f : 0.0f);
}

ParamBool::ParamBool(std::string name, float value) : Param(std::move(name), ParamKind::Boolean, value) {}

ParamHandle ParamEvent::Make(std::string name)
{
    return std::make_shared<ParamEvent>(std::move(name));
}

ParamEvent::ParamEvent(std::string name) : Param(std::move(name), ParamKind::Event, 0.0f) {}

ParamHandle ParamTrigger::Make(std::string name)
{
    return std::make_shared<ParamTrigger>(std::move(name));
}

ParamTrigger::ParamTrigger(std::string name) : Param(std::move(name), ParamKind::Event, 0.0f) {}

}  // namespace ffglqs
