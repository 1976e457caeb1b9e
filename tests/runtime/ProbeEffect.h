#pragma once
// An Effect whose shader reads every built-in uniform, so tests can read the
// values the runtime loaded straight from the linked program, and whose GL
// hooks can be made to fail.
#include "runtime/Effect.h"
#include "tools/headless/HeadlessHost.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <string>

inline const char* const kProbeBody = R"(
void main()
{
    fragColor = texture(inputTexture, i_uv) + vec4(time, deltaTime, float(frame), bpm)
              + vec4(resolution, phase, 0.0);
}
)";

class ProbeEffect : public ffglqs::Effect {
public:
    explicit ProbeEffect(std::string body = kProbeBody) : Effect(false) { fragmentBody = std::move(body); }

    FFResult OnGLReady() override
    {
        ++readyCalls;
        viewportDuringReady = viewport;
        return readyAnswer;
    }
    void OnGLRelease() override { ++releaseCalls; }

    FFResult readyAnswer = FF_RESULT_SUCCESS;
    int readyCalls = 0;
    int releaseCalls = 0;
    Viewport viewportDuringReady;
};

// Reads a uniform's current value from a linked program.
template <size_t N>
std::array<float, N> UniformFloats(uint32_t program, const char* name)
{
    std::array<float, N> value{};
    const GLint location = glGetUniformLocation(program, name);
    EXPECT_GE(location, 0) << name << " is not an active uniform";
    if (location >= 0)
        glGetUniformfv(program, location, value.data());
    return value;
}

inline float UniformFloat(uint32_t program, const char* name)
{
    return UniformFloats<1>(program, name)[0];
}

inline int UniformInt(uint32_t program, const char* name)
{
    GLint value = -12345;
    const GLint location = glGetUniformLocation(program, name);
    EXPECT_GE(location, 0) << name << " is not an active uniform";
    if (location >= 0)
        glGetUniformiv(program, location, &value);
    return value;
}

// A frame as the host hands it over, with at most one input.
struct HostFrame {
    explicit HostFrame(const TextureRecord* input, uint32_t framebuffer = 0)
        : record(input ? *input : TextureRecord{}), frame{input ? 1u : 0u, inputs, framebuffer}
    {}
    TextureRecord record;
    TextureRecord* inputs[1] = {&record};
    FrameData frame;
};

inline TextureRecord ToRecord(const headless::InputTexture& texture)
{
    const auto& r = texture.record;
    return TextureRecord{r.width, r.height, r.hardwareWidth, r.hardwareHeight, r.handle};
}
