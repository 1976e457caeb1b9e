#pragma once

#include <cstdint>
#include <vector>

// A keyed test figure: a person-like silhouette (head, torso, legs, one
// swinging arm) over a transparent background, premultiplied RGBA8 with
// anti-aliased edges, rows bottom-up as GL stores them. The figure sways
// with `seconds`, so consecutive frames differ and the motion analysis has
// something to see. Pure arithmetic: the same on every platform.
std::vector<std::uint8_t> DrawTestFigure(int width, int height, double seconds);
