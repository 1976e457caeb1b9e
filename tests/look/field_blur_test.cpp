// The field blur reads each texel once (21 reads instead of 25); it must
// still give what the plain two-kernel blur gives. The plain one is kept here
// as the reference, and both run over a figure-like mask field at the field
// sizes of a 640x360 and of an odd 331x197 output.
#include "tests/physics/PassHarness.h"
#include "look_pass_glsl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using passtest::Image;
using passtest::Pass;
using passtest::Target;

// The blur as the two kernels read it: 9 taps one texel apart and 15 taps
// three texels apart, plus the centre.
const char* const kPlainBlur = R"(#version 410 core
in vec2 uv;
out vec4 fragColor;
uniform sampler2D src;
uniform vec2 dir;
uniform float passIndex;
void main()
{
    vec4 c = texture( src, uv );
    bool horizontal = passIndex < 0.5;
    float small = 0.0;
    float smallWeights = 0.0;
    for( int i = -4; i <= 4; ++i )
    {
        vec4 s = texture( src, uv + dir * float( i ) );
        float w = exp( -float( i * i ) / 8.0 );
        small += ( horizontal ? s.r : s.g ) * w;
        smallWeights += w;
    }
    float large = 0.0;
    float largeWeights = 0.0;
    for( int i = -7; i <= 7; ++i )
    {
        vec4 s = texture( src, uv + dir * 3.0 * float( i ) );
        float w = exp( -float( i * i ) / 32.0 );
        large += ( horizontal ? s.r : s.b ) * w;
        largeWeights += w;
    }
    fragColor = vec4( c.r, small / smallWeights, large / largeWeights, c.a );
}
)";

// A standing figure: head, torso and a raised arm, soft-edged, with a luma
// ramp; the mask runs into the field's border at the bottom.
Image FigureField(int w, int h)
{
    Image field(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const float u = (x + 0.5f) / w * 16.0f / 9.0f, v = (y + 0.5f) / h;
            const float head = 0.07f - std::hypot(u - 0.9f, v - 0.78f);
            const float torso = std::min(0.12f - std::fabs(u - 0.9f), 0.62f - v);
            const float arm = std::min(0.03f - std::fabs(v - 0.55f - 0.6f * (u - 1.0f)), 0.3f - std::fabs(u - 1.15f));
            const float inside = std::max({head, torso, arm});
            const float m = std::clamp(0.5f + inside * 200.0f, 0.0f, 1.0f);
            field.At(x, y) = {m, 0.0f, 0.0f, m * (0.3f + 0.5f * v)};
        }
    return field;
}

class FieldBlur : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        if (!passtest::EnsureContext(&error))
            GTEST_SKIP() << error;
        std::string log;
        ASSERT_TRUE(plain.Compile(kPlainBlur, &log)) << log;
        ASSERT_TRUE(shared.Compile(lookglsl::blur, &log)) << log;
    }

    void TearDown() override { EXPECT_EQ(passtest::TakeGLErrors(), ""); }

    // Horizontal into the scratch target, vertical back, as the frame does.
    static Image Blur(Pass& pass, const Image& field)
    {
        Target target, scratch;
        EXPECT_TRUE(target.Create(field.w, field.h, GL_RGBA16F));
        EXPECT_TRUE(scratch.Create(field.w, field.h, GL_RGBA16F));
        target.Upload(field);
        auto draw = [&](Target& from, Target& to, float dx, float dy, float index) {
            pass.Draw(to, {&from}, [&](Pass& p) {
                p.SetSampler("src", 0);
                p.Set("dir", dx, dy);
                p.Set("passIndex", index);
            });
        };
        draw(target, scratch, 1.0f / field.w, 0.0f, 0.0f);
        draw(scratch, target, 0.0f, 1.0f / field.h, 1.0f);
        return target.Read();
    }

    Pass plain, shared;
};

TEST_F(FieldBlur, SharedTapsGiveThePlainBlur)
{
    for (int h : {270, 286})
    {
        const Image field = FigureField(480, h);
        const Image want = Blur(plain, field), got = Blur(shared, field);
        float worst = 0.0f, blurred = 0.0f;
        for (size_t i = 0; i < want.texels.size(); ++i)
            for (int c = 0; c < 4; ++c)
            {
                worst = std::max(worst, std::fabs(want.texels[i][c] - got.texels[i][c]));
                blurred = std::max(blurred, std::fabs(want.texels[i][2] - want.texels[i][0]));
            }
        EXPECT_LE(worst, 1.0f / 255.0f) << "480x" << h;
        EXPECT_GT(blurred, 0.2f) << "the fixture must give the wide blur something to do";
    }
}

} // namespace
