#include "tools/render/demo_figure.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace render {

namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

// Motion timing, in seconds.
constexpr float kWalkPeriod = 8.0f;  // there and back
constexpr float kSwayPeriod = 2.2f;
constexpr float kArmPeriod = 1.7f;  // one full swing of the raised arm

// Proportions, in units of the frame height.
constexpr float kGround = 0.95f;
constexpr float kThigh = 0.2f;
constexpr float kShin = 0.2f;
constexpr float kTorso = 0.26f;
constexpr float kUpperArm = 0.14f;
constexpr float kForearm = 0.13f;
constexpr float kFoot = 0.055f;

struct Rgb {
    float r, g, b;
};
constexpr Rgb kSkin{0.88f, 0.67f, 0.51f};
constexpr Rgb kShirt{0.16f, 0.43f, 0.78f};
constexpr Rgb kTrousers{0.2f, 0.2f, 0.27f};
constexpr Rgb kShoes{0.12f, 0.1f, 0.1f};

Point2 Add(Point2 p, float angle, float length)
{
    // Angle measured from straight down, positive towards +x.
    return {p.x + std::sin(angle) * length, p.y + std::cos(angle) * length};
}

struct Capsule {
    Point2 a, b;
    float radius;
};

float DistanceToCapsule(float px, float py, const Capsule& c)
{
    const float bax = c.b.x - c.a.x, bay = c.b.y - c.a.y;
    const float pax = px - c.a.x, pay = py - c.a.y;
    const float len2 = bax * bax + bay * bay;
    const float h = len2 > 0 ? std::clamp((pax * bax + pay * bay) / len2, 0.0f, 1.0f) : 0.0f;
    const float dx = pax - bax * h, dy = pay - bay * h;
    return std::sqrt(dx * dx + dy * dy) - c.radius;
}

// One coloured piece of the figure: the union of a few capsules.
struct Part {
    Rgb colour;
    std::vector<Capsule> capsules;
};

float Coverage(const Part& part, float px, float py)
{
    float d = 1e9f;
    for (const Capsule& c : part.capsules)
        d = std::min(d, DistanceToCapsule(px, py, c));
    // One pixel wide ramp across the outline: the anti-aliased edge.
    return std::clamp(0.5f - d, 0.0f, 1.0f);
}

// Back to front, so later parts cover earlier ones.
std::vector<Part> PartsOf(const DemoPose& p)
{
    const float u = p.unit;
    return {
        {kSkin, {{p.backShoulder, p.backElbow, 0.03f * u}, {p.backElbow, p.backHand, 0.026f * u}}},
        {kTrousers, {{p.backHip, p.backKnee, 0.045f * u}, {p.backKnee, p.backAnkle, 0.036f * u}}},
        {kShoes, {{p.backAnkle, p.backToe, 0.024f * u}}},
        {kShirt,
         {{p.pelvis, p.neck, 0.082f * u},
          {p.frontHip, p.backHip, 0.06f * u},
          {p.frontShoulder, p.backShoulder, 0.04f * u}}},
        {kTrousers, {{p.frontHip, p.frontKnee, 0.045f * u}, {p.frontKnee, p.frontAnkle, 0.036f * u}}},
        {kShoes, {{p.frontAnkle, p.frontToe, 0.024f * u}}},
        {kSkin, {{p.neck, p.head, 0.028f * u}, {p.head, p.head, p.headRadius}}},
        {kSkin, {{p.frontShoulder, p.frontElbow, 0.03f * u}, {p.frontElbow, p.frontHand, 0.026f * u}}},
    };
}

}  // namespace

DemoPose PoseAt(int width, int height, double seconds)
{
    const float t = float(seconds);
    const float u = float(height);
    DemoPose p;
    p.unit = u;

    // Walk back and forth around the centre, never closer to an edge than
    // the figure's reach.
    const float reach = 0.4f * u;
    const float amplitude = std::max(0.0f, std::min(0.22f * float(width), 0.5f * float(width) - reach));
    const float centre = 0.5f * float(width) + amplitude * std::sin(kTwoPi * t / kWalkPeriod);
    // Stride phase follows the distance walked, so the legs slow down where
    // the figure turns.
    const float stride = 0.32f * u;
    const float phase = kTwoPi * (centre - 0.5f * float(width)) / stride;
    const float step = std::sin(phase);

    const float sway = 0.07f * std::sin(kTwoPi * t / kSwayPeriod);
    const float bob = 0.012f * u * std::fabs(std::cos(phase));
    const float hipY = (kGround - kThigh - kShin - 0.03f) * u + bob;
    p.pelvis = {centre, hipY};
    const float lean = sway;  // the torso tilts from the pelvis
    p.neck = {centre - std::sin(lean) * kTorso * u, hipY - std::cos(lean) * kTorso * u};
    p.headRadius = 0.062f * u;
    p.head = {p.neck.x - std::sin(lean) * 0.085f * u, p.neck.y - std::cos(lean) * 0.085f * u};

    // Shoulders across the top of the torso, hips across the pelvis.
    const float across = 0.075f * u;
    const float cl = std::cos(lean), sl = std::sin(lean);
    const Point2 chest = {p.neck.x + sl * 0.03f * u, p.neck.y + cl * 0.03f * u};
    p.frontShoulder = {chest.x + cl * across, chest.y - sl * across};
    p.backShoulder = {chest.x - cl * across, chest.y + sl * across};
    p.frontHip = {p.pelvis.x + 0.045f * u, p.pelvis.y};
    p.backHip = {p.pelvis.x - 0.045f * u, p.pelvis.y};

    // Legs: opposite swings, the knee bends while the leg swings forward.
    const float legSwing = 0.42f;
    const float frontThigh = legSwing * step;
    const float backThigh = -legSwing * step;
    const float frontBend = 0.55f * std::max(0.0f, std::cos(phase));
    const float backBend = 0.55f * std::max(0.0f, -std::cos(phase));
    p.frontKnee = Add(p.frontHip, frontThigh, kThigh * u);
    p.frontAnkle = Add(p.frontKnee, frontThigh - frontBend, kShin * u);
    p.frontToe = {p.frontAnkle.x + kFoot * u, p.frontAnkle.y + 0.01f * u};
    p.backKnee = Add(p.backHip, backThigh, kThigh * u);
    p.backAnkle = Add(p.backKnee, backThigh - backBend, kShin * u);
    p.backToe = {p.backAnkle.x + kFoot * u, p.backAnkle.y + 0.01f * u};

    // The back arm swings against the legs; the front arm swings up over the
    // head and back down.
    const float backArm = -0.35f * step + lean;
    p.backElbow = Add(p.backShoulder, backArm, kUpperArm * u);
    p.backHand = Add(p.backElbow, backArm + 0.25f, kForearm * u);
    const float raise = 1.3f + 1.15f * std::sin(kTwoPi * t / kArmPeriod);  // 0.15 .. 2.45 rad
    p.frontElbow = Add(p.frontShoulder, raise + lean, kUpperArm * u);
    p.frontHand = Add(p.frontElbow, raise + lean + 0.45f, kForearm * u);
    return p;
}

Image DrawDemoFigure(int width, int height, double seconds)
{
    Image image(width, height, AlphaMode::Straight);
    if (image.Empty())
        return image;
    const DemoPose pose = PoseAt(width, height, seconds);
    const std::vector<Part> parts = PartsOf(pose);

    // Only the box around the figure needs work.
    const float margin = 0.42f * pose.unit;
    const int x0 = std::max(0, int(pose.pelvis.x - margin));
    const int x1 = std::min(width, int(pose.pelvis.x + margin) + 1);
    const int y0 = std::max(0, int(pose.pelvis.y - 0.75f * pose.unit));
    const int y1 = height;

    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const float px = x + 0.5f, py = y + 0.5f;
            float r = 0, g = 0, b = 0, a = 0;  // premultiplied accumulation
            for (const Part& part : parts) {
                const float c = Coverage(part, px, py);
                if (c <= 0)
                    continue;
                r = part.colour.r * c + r * (1 - c);
                g = part.colour.g * c + g * (1 - c);
                b = part.colour.b * c + b * (1 - c);
                a = c + a * (1 - c);
            }
            if (a <= 0)
                continue;
            uint8_t* d = image.Pixel(x, y);
            d[0] = uint8_t(std::lround(std::clamp(r / a, 0.0f, 1.0f) * 255));
            d[1] = uint8_t(std::lround(std::clamp(g / a, 0.0f, 1.0f) * 255));
            d[2] = uint8_t(std::lround(std::clamp(b / a, 0.0f, 1.0f) * 255));
            d[3] = uint8_t(std::lround(std::clamp(a, 0.0f, 1.0f) * 255));
        }
    }
    return image;
}

}  // namespace render
