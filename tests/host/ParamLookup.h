#pragma once
// A parameter's index by its name, asked through plugMain as a host does.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "host/FunctionCodes.h"
#include "tools/headless/HeadlessHost.h"

inline uint32_t ParamIndex(headless::PlugMainFn plugMain, const std::string& name)
{
    const uint64_t count = plugMain(ffcode::GetNumParameters, 0, 0);
    for (uint32_t i = 0; count != headless::kFailure && i < count; ++i) {
        const auto* text = reinterpret_cast<const char*>(plugMain(ffcode::GetParameterName, i, 0));
        if (text && name == text)
            return i;
    }
    ADD_FAILURE() << "no parameter " << name;
    return 0;
}
