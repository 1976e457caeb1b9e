// The generic inertia shift of the framework's main, taken per pixel from
// "physField" and taken from the once-per-frame low-pass in "inertiaField",
// must move the effect by the same amount.
#include "PassHarness.h"
#include "physics_pass_glsl.h"

#include "framework/ShaderAssembly.h"
#include "tests/framework/FragmentFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using passtest::Image;
using passtest::Pass;
using passtest::Target;

constexpr int kFieldW = 96, kFieldH = 54;  // analysis field
constexpr int kOutW = 192, kOutH = 108;    // the output, same aspect

// An effect that draws the shift the framework applied to its coordinate.
const char* const kShiftProbeEffect = "void main() { fragColor = vec4( fxUV - fxUV0, 0.0, 1.0 ); }\n";

// A smooth displacement field with lengths from 0 (gated) to beyond the 0.02
// limit.
Image SpringField()
{
    Image field(kFieldW, kFieldH);
    for (int y = 0; y < kFieldH; ++y)
        for (int x = 0; x < kFieldW; ++x)
        {
            const float u = (x + 0.5f) / kFieldW, v = (y + 0.5f) / kFieldH;
            field.At(x, y) = {0.2f, 0.1f, 0.03f * std::sin(6.2832f * u) * v, -0.025f * std::cos(3.1416f * v) * u};
        }
    return field;
}

TEST(InertiaPaths, PerPixelAndLowPassedShiftsAgree)
{
    std::string error;
    if (!passtest::EnsureContext(&error))
        GTEST_SKIP() << error;

    const std::string body = ffglqs::AssembleMainVariant(kShiftProbeEffect, true, false, false);
    const std::string source = fxtest::CompleteFragmentSource(body, fxtest::CurrentStoneParamNames());
    std::string log;
    Pass main, lowPass;
    ASSERT_TRUE(main.Compile(fxtest::EffectVertexSource(), source.c_str(), &log)) << log;
    ASSERT_TRUE(lowPass.Compile(passglsl::inertia, &log)) << log;

    Target phys, inertia, perPixelOut, lowPassedOut;
    ASSERT_TRUE(phys.Create(kFieldW, kFieldH, GL_RGBA16F));
    ASSERT_TRUE(inertia.Create(kFieldW, kFieldH, GL_RGBA16F));
    ASSERT_TRUE(perPixelOut.Create(kOutW, kOutH, GL_RGBA32F));
    ASSERT_TRUE(lowPassedOut.Create(kOutW, kOutH, GL_RGBA32F));
    phys.Upload(SpringField());

    lowPass.Draw(inertia, {&phys}, [](Pass& p) {
        p.SetSampler("physTex", 0);
        p.Set("aspYX", float(kOutH) / float(kOutW));
    });

    std::vector<const Target*> units(16, nullptr);
    units[5] = &phys;
    units[15] = &inertia;
    auto drawMain = [&](Target& out, float inertiaPre) {
        main.Draw(out, units, [&](Pass& p) {
            p.SetSampler("physField", 5);
            p.SetSampler("inertiaField", 15);
            p.Set("fxInertiaPre", inertiaPre);
            p.Set("maxUV", 1.0f, 1.0f);
            p.Set("resolution", float(kOutW), float(kOutH));
            p.Set("Inertia", 1.0f);
        });
    };
    drawMain(perPixelOut, 0.0f);
    drawMain(lowPassedOut, 1.0f);

    // Where every tap lies between the outer field texel centres the two
    // paths are the same linear filter applied in a different order; near the
    // border the edge clamp holds the field-size low-pass constant for the
    // last half texel while the per-pixel taps still move.
    constexpr int kMargin = 6; // 0.04 uv tap reach + half a field texel, in output pixels
    const Image a = perPixelOut.Read(), b = lowPassedOut.Read();
    float largest = 0.0f, interior = 0.0f, border = 0.0f;
    for (int y = 0; y < kOutH; ++y)
        for (int x = 0; x < kOutW; ++x)
        {
            const auto& pa = a.At(x, y);
            const auto& pb = b.At(x, y);
            largest = std::max({largest, std::fabs(pa[0]), std::fabs(pa[1])});
            const float d = std::max(std::fabs(pa[0] - pb[0]), std::fabs(pa[1] - pb[1]));
            const bool inside = x >= kMargin && x < kOutW - kMargin && y >= kMargin && y < kOutH - kMargin;
            (inside ? interior : border) = std::max(inside ? interior : border, d);
        }
    std::printf("[ measure  ] largest shift %.5f uv; largest difference between the paths %.2e uv inside, "
                "%.2e uv within %d pixels of the border\n", largest, interior, border, kMargin);
    EXPECT_GT(largest, 0.015f);
    // Half-float rounding of the stored low-pass: two steps at the 0.02 limit.
    EXPECT_LT(interior, 2.0f * 0.02f / 1024.0f);
    EXPECT_LT(border, 0.01f * 0.02f);
    EXPECT_EQ(passtest::TakeGLErrors(), "");
}

} // namespace
