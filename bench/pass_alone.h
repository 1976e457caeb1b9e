#pragma once
// A pass of the pipeline drawn alone through the pipeline's own draws and
// programs, with inputs made here (needs no plugin; the call makes its own
// GL context): the debris
// composite at 640 x 360, visiting every piece or only those its tile lists
// name, with all 96 pieces dead, alive but out of reach of every pixel, or
// alive on screen: whether the early reject of a piece saves work on this GL,
// and what the tile lists save.

#include <string>
#include <vector>

namespace bench {

struct PassCost {
    std::string variant;
    double ms = 0;  // one draw, median, GPU finished
};

std::vector<PassCost> MeasureDebrisComposite(int draws);

}  // namespace bench
