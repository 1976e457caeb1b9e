#pragma once
// Single passes of the pipeline drawn alone from their own GLSL text, with
// inputs made here (needs no plugin; each call makes its own GL context):
//   - the body-physics pass at 480 x 270 from inputs of different texture
//     formats and filters: what its taps cost and how much the format decides;
//   - the debris composite at 640 x 360, visiting every piece or only those
//     its tile lists name, with all 96 pieces dead, alive but out of reach of
//     every pixel, or alive on screen: whether the early reject of a piece
//     saves work on this GL, and what the tile lists save.

#include <string>
#include <vector>

namespace bench {

struct PassCost {
    std::string variant;
    double ms = 0;  // one draw, median, GPU finished
};

std::vector<PassCost> MeasurePhysicsByFormat(int draws);
std::vector<PassCost> MeasureDebrisComposite(int draws);

}  // namespace bench
