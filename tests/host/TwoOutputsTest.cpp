// The built plugin driven as a host with two outputs drives it: one GL
// context per output, each on its own thread, both creating, rendering and
// destroying instances at the same moment. The first creation of the process
// (query instance, GL loading) happens on both threads at once, and so does
// the query instance made again on demand by parameter requests after the
// host dropped it. Build this test with the thread sanitizer to see the
// process-wide state stays race-free.

#include <gtest/gtest.h>

#include <GL/glew.h>
#include <EGL/egl.h>

#include <barrier>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "HostBytes.h"
#include "ParamLookup.h"
#include "host/FunctionCodes.h"
#include "tools/headless/HeadlessHost.h"

namespace {

using headless::GLContext;
using headless::HostFramebuffer;
using headless::HostStateGuard;
using headless::InputTexture;
using headless::PlugMainFn;

constexpr uint32_t kW = 64;
constexpr uint32_t kH = 36;
constexpr int kFrames = 5;
constexpr float kHalfScale = 3.0f;  // "Render Scale" option "50%": the shared offscreen

// A keyed disc: premultiplied orange inside, transparent outside.
std::vector<uint8_t> DiscPicture()
{
    std::vector<uint8_t> rgba(kW * kH * 4, 0);
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) {
            const float dx = (x + 0.5f) / kW - 0.5f, dy = (y + 0.5f) / kH - 0.5f;
            if (dx * dx * 4.0f + dy * dy * 4.0f < 0.25f) {
                uint8_t* p = &rgba[(y * kW + x) * 4];
                p[0] = 230, p[1] = 120, p[2] = 40, p[3] = 255;
            }
        }
    return rgba;
}

// What one output saw.
struct Output {
    std::vector<uint8_t> pixels;
    std::string failures;
};

struct Indices {
    uint32_t flow, renderScale;
};

// One output's whole life. `step` is called between the phases so that two
// outputs can be made to do each phase at the same moment; the GL loading
// and the query instance are made by the first creation of the process,
// which the host's checks therefore do not wrap.
void RunOutput(PlugMainFn plugMain, GLContext& gl, Indices index, float ownFlow, const std::function<void()>& step,
               Output& out)
{
    auto call = [&](const char* what, uint32_t code, uint64_t input, uint64_t instance) {
        HostStateGuard guard(gl);
        const uint64_t result = plugMain(code, input, instance);
        out.failures += guard.Check(what);
        return result;
    };

    if (!gl.MakeCurrent())
        out.failures += "context could not be made current\n";
    HostBytes<16> viewport;
    viewport.PutU32(8, kW);
    viewport.PutU32(12, kH);
    step();
    const uint64_t instance = plugMain(ffcode::InstantiateGL, viewport.Address(), 0);
    if (instance == HostFailure || instance == 0) {
        out.failures += "the instance was not made\n";
        step(), step(), step();
        return;
    }
    step();  // the host drops the query instance here
    step();

    // Parameters: each output's own display text first, then the same values
    // for both.
    HostBytes<16> assignment;
    assignment.PutU32(0, index.flow);
    assignment.PutU64(8, FloatArg(ownFlow));
    call("set Flow", ffcode::SetParameter, assignment.Address(), instance);
    const auto* display =
        reinterpret_cast<const char*>(call("display Flow", ffcode::GetParameterDisplay, index.flow, instance));
    char expected[16];
    std::snprintf(expected, sizeof(expected), "%f", ownFlow);
    if (!display || std::string(display) != expected)
        out.failures += std::string("Flow shows ") + (display ? display : "nothing") + ", not " + expected + "\n";
    assignment.PutU64(8, FloatArg(1.0f));
    call("set Flow", ffcode::SetParameter, assignment.Address(), instance);
    assignment.PutU32(0, index.renderScale);
    assignment.PutU64(8, FloatArg(kHalfScale));
    call("set Render Scale", ffcode::SetParameter, assignment.Address(), instance);
    if (ResultFloat(call("get Render Scale", ffcode::GetParameter, index.renderScale, instance)) != kHalfScale)
        out.failures += "Render Scale did not read back\n";

    {
        InputTexture input(kW, kH, DiscPicture());
        HostFramebuffer target(kW, kH);
        const headless::TextureRecordHost* inputs[1] = {&input.record};
        const headless::FrameDataHost frame{1, inputs, target.Id()};
        for (int i = 0; i < kFrames; ++i) {
            const double seconds = i / 30.0;
            call("time", ffcode::SetTime, reinterpret_cast<uint64_t>(&seconds), instance);
            target.Clear(0.0f, 0.0f, 0.0f, 0.0f);
            glBindFramebuffer(GL_FRAMEBUFFER, target.Id());
            glViewport(0, 0, kW, kH);
            if (call("frame", ffcode::ProcessOpenGL, reinterpret_cast<uint64_t>(&frame), instance) != 0)
                out.failures += "frame " + std::to_string(i) + " failed\n";
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
        }
        out.pixels = target.Read();
    }

    step();
    if (call("destroy", ffcode::DeinstantiateGL, 0, instance) != 0)
        out.failures += "destroy failed\n";
    eglMakeCurrent(eglGetCurrentDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

bool HasSmoke(const std::vector<uint8_t>& rgba)
{
    // Outside the disc, the effect draws more than the transparent input.
    for (size_t i = 0; i < rgba.size(); i += 4)
        if (rgba[i + 3] > 8)
            return true;
    return false;
}

}  // namespace

TEST(TwoOutputs, CreateRenderAndDestroyAtOnceOnTwoThreads)
{
    // Frames follow the host time, so both outputs draw the same pictures.
    setenv("FX_ZAZU_CLOCK", "1", 1);
    std::string error;
    auto library = headless::PluginLibrary::Open(QIV_PLUGIN_FILE, &error);
    ASSERT_NE(library, nullptr) << error;
    const PlugMainFn plugMain = library->PlugMain();

    std::unique_ptr<GLContext> contexts[2];
    for (auto& context : contexts) {
        context = GLContext::Create(&error);
        ASSERT_NE(context, nullptr) << error;
    }
    eglMakeCurrent(eglGetCurrentDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);

    // The parameter names are looked up before the threads start; the query
    // instance this makes is dropped again so the threads' creations are
    // the first use.
    const Indices index{ParamIndex(plugMain, "Flow"), ParamIndex(plugMain, "Render_Scale")};
    ASSERT_EQ(plugMain(ffcode::Deinitialise, 0, 0), 0u);

    std::barrier phase(3);
    Output outputs[2];
    const float flows[2] = {0.25f, 0.5f};
    std::vector<std::thread> threads;
    for (int k = 0; k < 2; ++k)
        threads.emplace_back([&, k] {
            RunOutput(
                plugMain, *contexts[k], index, flows[k], [&] { phase.arrive_and_wait(); }, outputs[k]);
        });
    phase.arrive_and_wait();  // both create
    phase.arrive_and_wait();
    EXPECT_EQ(plugMain(ffcode::Deinitialise, 0, 0), 0u);  // parameter requests make it again, on both threads
    phase.arrive_and_wait();
    phase.arrive_and_wait();  // both destroy
    for (auto& thread : threads)
        thread.join();

    // The same life on this thread alone, in a third context, for reference.
    auto serial = GLContext::Create(&error);
    ASSERT_NE(serial, nullptr) << error;
    Output reference;
    RunOutput(
        plugMain, *serial, index, 0.75f, [] {}, reference);

    EXPECT_EQ(outputs[0].failures, "");
    EXPECT_EQ(outputs[1].failures, "");
    EXPECT_EQ(reference.failures, "");
    ASSERT_EQ(reference.pixels.size(), kW * kH * 4);
    EXPECT_TRUE(HasSmoke(reference.pixels));
    EXPECT_TRUE(outputs[0].pixels == reference.pixels);
    EXPECT_TRUE(outputs[1].pixels == reference.pixels);
    EXPECT_EQ(plugMain(ffcode::Deinitialise, 0, 0), 0u);
    for (auto& context : contexts)
        context.reset();
}
