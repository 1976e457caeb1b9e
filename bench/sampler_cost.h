#pragma once
// The body-physics pass drawn alone at 480 x 270 from inputs of different
// texture formats and filters (needs no plugin; makes its own GL context).

#include <string>
#include <vector>

namespace bench {

struct SamplerCost {
    std::string variant;
    double ms = 0;  // one draw, median, GPU finished
};

std::vector<SamplerCost> MeasureSamplerCosts(int draws);

}  // namespace bench
