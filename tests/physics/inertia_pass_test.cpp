// The generic inertia low-pass on its own: a uniform spring displacement
// comes out as the shift the main pass applies, limited, gated at rest and
// scaled by "Inertia" in the first stage, and kept by the second.
#include "PassHarness.h"
#include "physics_pass_glsl.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using passtest::Image;
using passtest::Pass;
using passtest::Target;

constexpr int kFieldW = 96, kFieldH = 56;
constexpr int kCoarseW = kFieldW / 4, kCoarseH = kFieldH / 4;

struct ShiftCase
{
    const char* name;
    float dx, dy;       // spring displacement, uv
    float inertia;
    float aspXY;
    float maxShift;     // picture heights
    float ex, ey;       // expected shift, uv
};

TEST(InertiaLowPass, UniformDisplacementBecomesTheLimitedShift)
{
    std::string error;
    if (!passtest::EnsureContext(&error))
        GTEST_SKIP() << error;
    std::string log;
    Pass pass;
    ASSERT_TRUE(pass.Compile(passglsl::inertia, &log)) << log;
    Target field, scratch, shift;
    ASSERT_TRUE(field.Create(kFieldW, kFieldH, GL_RGBA16F));
    ASSERT_TRUE(scratch.Create(kCoarseW, kCoarseH, GL_RGBA16F));
    ASSERT_TRUE(shift.Create(kCoarseW, kCoarseH, GL_RGBA16F));

    const ShiftCase cases[] = {
        {"follows the spring", 0.01f, -0.005f, 1.0f, 1.0f, 1.0f, 0.01f, -0.005f},
        {"scaled by inertia", 0.01f, 0.0f, 1.5f, 1.0f, 1.0f, 0.015f, 0.0f},
        {"limited to two hundredths", 0.06f, 0.0f, 1.0f, 1.0f, 1.0f, 0.02f, 0.0f},
        {"at rest no jitter", 0.001f, 0.001f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f},
        // 0.03 uv across a picture twice as wide as high is 0.06 heights.
        {"limited for a smooth slope", 0.015f, 0.0f, 2.0f, 2.0f, 0.04f, 0.02f, 0.0f},
    };
    for (const ShiftCase& c : cases)
    {
        Image spring(kFieldW, kFieldH);
        for (auto& t : spring.texels)
            t = {0.3f, 0.2f, c.dx, c.dy};
        field.Upload(spring);
        for (int stage = 0; stage < 2; ++stage)
        {
            const bool first = stage == 0;
            pass.Draw(first ? scratch : shift, {first ? &field : &scratch}, [&](Pass& p) {
                p.SetSampler("srcTex", 0);
                p.Set("srcTexel", first ? 1.0f / kFieldW : 1.0f / kCoarseW, first ? 1.0f / kFieldH : 1.0f / kCoarseH);
                p.Set("tapStep", first ? 1.0f / kCoarseW : 0.0f, first ? 0.0f : 1.0f / kCoarseH);
                p.Set("sigma", 2.0f);
                p.SetInt("radius", 6);
                p.Set("stage", float(stage));
                p.Set("inertia", c.inertia);
                p.Set("aspXY", c.aspXY);
                p.Set("maxShift", c.maxShift);
            });
        }
        const Image out = shift.Read();
        for (int y : {0, kCoarseH / 2, kCoarseH - 1})
            for (int x : {0, kCoarseW / 2, kCoarseW - 1})
            {
                EXPECT_NEAR(out.At(x, y)[0], c.ex, 2e-5f) << c.name << " at " << x << "," << y;
                EXPECT_NEAR(out.At(x, y)[1], c.ey, 2e-5f) << c.name << " at " << x << "," << y;
            }
    }
    EXPECT_EQ(passtest::TakeGLErrors(), "");
}

} // namespace
