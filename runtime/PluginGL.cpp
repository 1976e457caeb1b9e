// The GL side of Plugin: set-up and tear-down, the frame sequence, the clock
// and the built-in uniforms.

#include "runtime/Plugin.h"

#include "runtime/BindingScopes.h"
#include "runtime/HostGLState.h"

#include <GL/glew.h>

#include <chrono>
#include <cmath>
#include <cstdlib>

namespace ffglqs {

namespace {

int64_t MonotonicNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Read once per process, at the first frame of any instance: when
// "FX_ZAZU_CLOCK" exists, whatever its value, the clock follows the host time.
bool ClockFollowsHostTime()
{
    static const bool followsHost = std::getenv("FX_ZAZU_CLOCK") != nullptr;
    return followsHost;
}

// The host time repeats every 4096 seconds so float32 keeps its precision.
constexpr double kHostTimeCycle = 4096.0;
constexpr float kLongestStep = 0.25f;

}  // namespace

FFResult Plugin::AcquireGL(const Viewport& hostViewport)
{
    const std::string source = BuildFragmentSource(fragmentBody);
    if (!program.Compile(vertexSource.c_str(), nullptr, source.c_str()) || !quad.Create() ||
        OnGLReady() == FF_RESULT_FAILURE) {
        ReleaseGL();
        return FF_RESULT_FAILURE;
    }
    // Written only now: during OnGLReady the previous viewport still holds.
    viewport = hostViewport;
    return FF_RESULT_SUCCESS;
}

FFResult Plugin::ReleaseGL()
{
    program.Release();
    quad.Release();
    OnGLRelease();
    return FF_RESULT_SUCCESS;
}

FFResult Plugin::RunFrame(const FrameData& frameData)
{
    AdvanceClock();
    FFResult result = FF_RESULT_FAILURE;
    {
        // What the host left set is put back when the frame returns; the
        // frame's size is the viewport the host drew into.
        const ffglex::HostGLState hostState;
        frameViewport = hostState.Viewport();
        ffglex::ScopedProgramBinding useProgram(program.ProgramId());
        UploadBuiltinUniforms(program);
        UploadParamUniforms(program);
        BeforeRender();
        result = RenderFrame(frameData);
        // The clock has advanced and the triggers reset even when drawing
        // failed.
        ResetTriggers();
    }
    return result;
}

void Plugin::AdvanceClock()
{
    frame += 1;
    if (ClockFollowsHostTime()) {
        const float t = static_cast<float>(std::fmod(hostTime, kHostTimeCycle));
        const float d = t - lastTime;
        // A wrap of the cycle, a host time going back or a repeated time
        // gives no step.
        deltaTime = d > kLongestStep ? kLongestStep : (d > 0.0f ? d : 0.0f);
        time = t;
        lastTime = t;
    } else {
        const float elapsed = static_cast<float>(MonotonicNow() - startTime) / 1000000.0f / 1000.0f;
        deltaTime = elapsed - lastTime;
        time = elapsed;
        lastTime = elapsed;
    }
    RefreshFftParams();
}

void Plugin::UploadBuiltinUniforms(ffglex::ShaderProgram& target)
{
    target.SetFloat("time", time);
    target.SetFloat("deltaTime", deltaTime);
    target.SetInt("frame", frame);
    target.SetVec2("resolution", static_cast<float>(frameViewport.width), static_cast<float>(frameViewport.height));
    target.SetFloat("bpm", bpm);
    target.SetFloat("phase", barPhase);
}

FFResult Plugin::OnGLReady()
{
    return FF_RESULT_SUCCESS;
}

void Plugin::BeforeRender() {}

// The default drawing (used by Source): the main program over the quad.
FFResult Plugin::RenderFrame(const FrameData&)
{
    ffglex::ScopedProgramBinding useProgram(program.ProgramId());
    quad.Draw();
    return FF_RESULT_SUCCESS;
}

void Plugin::OnGLRelease() {}

}  // namespace ffglqs
