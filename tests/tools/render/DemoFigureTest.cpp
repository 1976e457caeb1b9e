/*
 * Checks the drawn walking figure against the pose it is drawn from. PoseAt gives joint positions
 * for a frame size and time, and DrawDemoFigure gives the picture for the same arguments, so the
 * tests can look up pixels at known joints. Where no joint helps, they count pixels or compare
 * centres of mass. Both functions are called with plain times, in any order.
 */
#include <gtest/gtest.h>

#include "tools/render/demo_figure.h"

namespace render {
namespace {

// Cuts the coordinates down to whole pixels. There is no range check here, so the point has to lie
// inside the image.
uint8_t AlphaAt(const Image& image, Point2 p)
{
    return image.Pixel(int(p.x), int(p.y))[3];
}

struct Centroid {
    double x = 0, y = 0, mass = 0;
};

// Averages the pixel positions weighted by alpha, so soft edges count in part and clear pixels not
// at all.
Centroid CentroidOf(const Image& image)
{
    Centroid c;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const double a = image.Pixel(x, y)[3];
            c.x += a * x, c.y += a * y, c.mass += a;
        }
    // An empty picture has no mass; skipping the division leaves its centre at 0, 0 instead of
    // NaN.
    if (c.mass > 0)
        c.x /= c.mass, c.y /= c.mass;
    return c;
}

TEST(RenderDemoFigure, IsOpaqueOnTheBodyAndClearAroundIt)
{
    for (double t : {0.0, 1.3, 4.0, 6.1}) {
        const Image image = DrawDemoFigure(160, 90, t);
        // Takes the same size and time as the drawing, otherwise the joints would not match the
        // pixels.
        const DemoPose pose = PoseAt(160, 90, t);
        EXPECT_EQ(AlphaAt(image, pose.pelvis), 255) << t;
        EXPECT_EQ(AlphaAt(image, pose.head), 255) << t;
        // Halfway between pelvis and neck, to show that the trunk is filled and not just the
        // joints.
        EXPECT_EQ(AlphaAt(image, {(pose.pelvis.x + pose.neck.x) / 2, (pose.pelvis.y + pose.neck.y) / 2}), 255) << t;
        // The corners and the strip above the head stay transparent.
        for (Point2 p : {Point2{0, 0}, Point2{159, 0}, Point2{0, 89}, Point2{159, 89}})
            EXPECT_EQ(AlphaAt(image, p), 0) << t;
        EXPECT_EQ(image.Pixel(int(pose.head.x), 0)[3], 0) << t;
    }
}

TEST(RenderDemoFigure, HasAntiAliasedEdgesAndStraightColour)
{
    const Image image = DrawDemoFigure(320, 180, 0.5);
    int partial = 0, opaque = 0;
    for (size_t i = 0; i < image.rgba.size(); i += 4) {
        const uint8_t a = image.rgba[i + 3];
        // Each comparison adds 0 or 1, so the sums are pixel counts.
        partial += a > 0 && a < 255;
        opaque += a == 255;
        // Straight colour: an edge pixel keeps the body's colour, it is not
        // darkened towards black.
        if (a > 0) {
            EXPECT_GT(int(image.rgba[i]) + image.rgba[i + 1] + image.rgba[i + 2], 40);
        }
    }
    // Together with the upper limit below, the opaque count must lie between 2000 and 14400 of the
    // 57600 pixels.
    EXPECT_GT(opaque, 2000);
    EXPECT_GT(partial, 100);
    // The figure is a figure, not a blob: it covers a modest part of the frame.
    EXPECT_LT(opaque, 320 * 180 / 4);
}

TEST(RenderDemoFigure, MovesBetweenFramesAndRepeatsExactly)
{
    const Image a = DrawDemoFigure(160, 90, 1.0);
    const Image b = DrawDemoFigure(160, 90, 1.0 + 1.0 / 30);
    const Image later = DrawDemoFigure(160, 90, 2.0);
    EXPECT_NE(a.rgba, b.rgba);
    EXPECT_EQ(a.rgba, DrawDemoFigure(160, 90, 1.0).rgba);
    // Moving limbs alone would also change the pixels, so the walk is judged by the centre of
    // mass, one second apart.
    const Centroid ca = CentroidOf(a), cl = CentroidOf(later);
    EXPECT_GT(std::abs(cl.x - ca.x), 3.0) << "the figure walks";
}

TEST(RenderDemoFigure, SwingsTheFrontArmAboveTheHead)
{
    bool above = false, below = false;
    // Samples two seconds at 30 poses a second; one pose on each side is enough.
    for (int i = 0; i < 60; ++i) {
        const DemoPose pose = PoseAt(160, 90, i / 30.0);
        // y grows downwards, so a smaller value is higher up.
        above |= pose.frontHand.y < pose.head.y;
        below |= pose.frontHand.y > pose.frontShoulder.y;
    }
    EXPECT_TRUE(above);
    EXPECT_TRUE(below);
}

TEST(RenderDemoFigure, StaysInsideNarrowFrames)
{
    // Tall and narrow: the walk shrinks so the figure is never cut off.
    for (double t = 0; t < 8; t += 0.5) {
        // At 80 pixels wide the outermost columns are 0 and 79; any alpha there would mean that
        // the figure touches the edge.
        const Image image = DrawDemoFigure(80, 90, t);
        for (int y = 0; y < image.height; ++y) {
            EXPECT_EQ(image.Pixel(0, y)[3], 0) << t;
            EXPECT_EQ(image.Pixel(79, y)[3], 0) << t;
        }
    }
}

}  // namespace
}  // namespace render
