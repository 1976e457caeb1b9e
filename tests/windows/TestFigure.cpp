/*
 * Draws a simple moving person into an RGBA buffer by measuring, for each pixel, the signed
 * distance to a head circle and four capsules. The time first fixes the joints through Sine and
 * Cosine; then the nearest shape decides the colour, and its distance the edge coverage. Distances
 * are negative inside a shape.
 */
#include "TestFigure.h"

#include <algorithm>
#include <cmath>

namespace {

struct Point {
    double x, y;
};

// Sine from plain arithmetic, so the figure is bit-identical whichever C
// runtime's libm the host is built against.
double Sine(double x)
{
    const double twoPi = 6.283185307179586;
    // Brings x into the range -pi to pi, where the series below settles quickly: 7 becomes about
    // 0.717.
    x -= twoPi * std::nearbyint(x / twoPi);
    const double x2 = x * x;
    double term = x, sum = x;
    for (int n = 1; n < 12; ++n) {
        // Each term comes from the one before: for n = 1, x becomes -x^3/6. The last, n = 11, is
        // in x^23.
        term *= -x2 / ((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sum;
}

double Cosine(double x)
{
    return Sine(x + 1.5707963267948966);
}

double Length(double dx, double dy)
{
    return std::sqrt(dx * dx + dy * dy);
}

// Distance from p to the segment a-b, minus the capsule's radius.
double CapsuleDistance(Point p, Point a, Point b, double radius)
{
    const double abx = b.x - a.x, aby = b.y - a.y;
    const double apx = p.x - a.x, apy = p.y - a.y;
    const double lengthSquared = abx * abx + aby * aby;
    // t is the nearest point's place along the segment, 0 at a and 1 at b. A segment of no length
    // gives 0, so the capsule becomes a circle.
    const double t = lengthSquared > 0 ? std::clamp((apx * abx + apy * aby) / lengthSquared, 0.0, 1.0) : 0.0;
    const double dx = apx - t * abx, dy = apy - t * aby;
    return Length(dx, dy) - radius;
}

std::uint8_t ToByte(double v)
{
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
}

}  // namespace

std::vector<std::uint8_t> DrawTestFigure(int width, int height, double seconds)
{
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4, 0);
    // Figure coordinates are in units of the picture height, y up.
    const double sway = 0.08 * Sine(seconds * 2.1);
    const double cx = 0.5 * width / height + sway;
    const double armAngle = 0.9 + 0.6 * Sine(seconds * 3.7);
    // cx already includes the sway, so the hip moves 1.3 times as far as the neck.
    const Point neck{cx, 0.66}, hip{cx + 0.3 * sway, 0.38};
    const Point hand{neck.x + 0.26 * Cosine(armAngle), neck.y - 0.26 * Sine(armAngle) + 0.1};
    const Point leftFoot{hip.x - 0.09, 0.04}, rightFoot{hip.x + 0.09, 0.04};

    for (int row = 0; row < height; ++row) {
        for (int col = 0; col < width; ++col) {
            const Point p{(col + 0.5) / height, (row + 0.5) / height};
            const double head = Length(p.x - cx, p.y - 0.8) - 0.09;
            const double torso = CapsuleDistance(p, neck, hip, 0.085);
            const double arm = CapsuleDistance(p, neck, hand, 0.03);
            const double legs =
                std::min(CapsuleDistance(p, hip, leftFoot, 0.04), CapsuleDistance(p, hip, rightFoot, 0.04));
            const double body = std::min({torso, arm, legs});
            // The next step scales this to pixels: half a pixel inside gives alpha 1, on the
            // outline 0.5, half a pixel outside 0.
            const double distance = std::min(head, body);
            // Coverage over about one pixel across the outline.
            const double alpha = std::clamp(0.5 - distance * height, 0.0, 1.0);
            if (alpha <= 0)
                continue;
            const bool isHead = head < body;
            const double r = isHead ? 0.93 : 0.20 + 0.3 * p.y;
            const double g = isHead ? 0.72 : 0.35;
            const double b = isHead ? 0.58 : 0.75 - 0.2 * p.y;
            // Widened before multiplying, so the offset of a large picture does not overflow int.
            std::uint8_t* out = &pixels[(static_cast<std::size_t>(row) * width + col) * 4];
            out[0] = ToByte(r * alpha);
            out[1] = ToByte(g * alpha);
            out[2] = ToByte(b * alpha);
            out[3] = ToByte(alpha);
        }
    }
    return pixels;
}
