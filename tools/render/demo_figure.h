// The built-in input: a person-like figure with alpha over a transparent
// background, drawn on the CPU. It walks back and forth across the middle of
// the frame, sways, and swings one arm up over its head, so the smoke always
// has a moving obstacle with a clean anti-aliased outline. Everything is a
// function of the frame size and the time, so a frame can be redrawn exactly.
#pragma once

#include "tools/render/image.h"

namespace render {

struct Point2 {
    float x = 0, y = 0;  // pixels, y down
};

struct DemoPose {
    float unit = 0;  // figure scale: the frame height in pixels
    Point2 pelvis, neck, head;
    float headRadius = 0;
    Point2 frontShoulder, frontElbow, frontHand;
    Point2 backShoulder, backElbow, backHand;
    Point2 frontHip, frontKnee, frontAnkle, frontToe;
    Point2 backHip, backKnee, backAnkle, backToe;
};

DemoPose PoseAt(int width, int height, double seconds);

// Straight-alpha picture of the figure at that time.
Image DrawDemoFigure(int width, int height, double seconds);

}  // namespace render
