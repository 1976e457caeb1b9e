// The per-instance runtime: GL set-up and tear-down, the frame sequence, the
// built-in uniforms and the Effect's drawing of its input.
#include "ProbeEffect.h"

#include "host/InstanceTable.h"
#include "host/PlugMain.h"
#include "params/ParamOption.h"

#include "GLFixture.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

// Tests one effect's life: set-up with AcquireGL, frames with RunFrame, and release. The first
// group calls a ProbeEffect directly and compares its fields, its uniforms and the pixels of a
// target. The second group goes through plugMain and takes its shader body from nextProbeBody, a
// global that must be set before the instance is created. Failure cases also look for GL objects
// left behind, which works because the tests pair each successful AcquireGL with a ReleaseGL.
extern std::string nextProbeBody;

namespace {

// This binary runs the free clock: the clock mode is read once per process.
const bool freeClock = [] {
    // Runs during static initialisation, so a value inherited from the shell is gone before a test
    // builds an effect.
    unsetenv("FX_ZAZU_CLOCK");
    return true;
}();

// The missing semicolon is deliberate: it makes the fragment shader fail to compile.
const char* const kBrokenBody = "void main() { fragColor = vec4(1.0) }\n";

std::vector<uint8_t> Solid(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    std::vector<uint8_t> pixels;
    for (uint32_t i = 0; i < width * height; ++i)
        pixels.insert(pixels.end(), {r, g, b, a});
    return pixels;
}

class RuntimeTest : public GLFixture {
protected:
    // Every GL name a failed set-up could have left in this fresh context.
    void ExpectNoGLObjects()
    {
        // Relies on drivers handing out small names from 1 upwards. Asking about an unused name is
        // no GL error, it just answers false. Textures and framebuffers are not looked for.
        for (GLuint name = 1; name < 64; ++name) {
            EXPECT_FALSE(glIsProgram(name)) << "program " << name;
            EXPECT_FALSE(glIsShader(name)) << "shader " << name;
            EXPECT_FALSE(glIsVertexArray(name)) << "vertex array " << name;
            EXPECT_FALSE(glIsBuffer(name)) << "buffer " << name;
        }
    }
};

TEST_F(RuntimeTest, BuiltinUniformsAfterTheFirstFrames)
{
    headless::HostFramebuffer target(16, 9);
    headless::InputTexture input(16, 9, Solid(16, 9, 0, 0, 0, 255));
    const TextureRecord record = ToRecord(input);
    // The frame points to this object's own copy of the record, so host has to outlive the
    // RunFrame calls that use it.
    HostFrame host(&record, target.Id());
    glBindFramebuffer(GL_FRAMEBUFFER, target.Id());

    ProbeEffect effect;
    ASSERT_EQ(effect.AcquireGL(Viewport{0, 0, 1280, 720}), FF_RESULT_SUCCESS);
    effect.TakeBeat(128.0f, 0.75f);
    // The GL viewport is what "resolution" reports. It is far larger than the 16x9 target, so the
    // two cannot be confused.
    glViewport(0, 0, 1280, 720);
    ASSERT_EQ(effect.RunFrame(host.frame), FF_RESULT_SUCCESS);
    const GLuint program = effect.program.ProgramId();
    EXPECT_EQ(UniformInt(program, "frame"), 1);
    EXPECT_EQ((UniformFloats<2>(program, "resolution")), (std::array<float, 2>{1280.0f, 720.0f}));
    EXPECT_EQ(UniformFloat(program, "bpm"), 128.0f);
    EXPECT_EQ(UniformFloat(program, "phase"), 0.75f);
    EXPECT_EQ(UniformFloat(program, "time"), effect.time);
    EXPECT_EQ(UniformFloat(program, "deltaTime"), effect.deltaTime);
    EXPECT_EQ(UniformInt(program, "inputTexture"), 0);

    // "resolution" is the viewport the frame draws into, with or without a
    // resize before it.
    ASSERT_EQ(effect.TakeViewport(Viewport{0, 0, 640, 360}), FF_RESULT_SUCCESS);
    glViewport(0, 0, 640, 360);
    ASSERT_EQ(effect.RunFrame(host.frame), FF_RESULT_SUCCESS);
    EXPECT_EQ(UniformInt(program, "frame"), 2);
    EXPECT_EQ((UniformFloats<2>(program, "resolution")), (std::array<float, 2>{640.0f, 360.0f}));
    // Changed without telling the effect, and with an offset: the frame must pick up 320x180 from
    // GL and leave the 4 and 2 out.
    glViewport(4, 2, 320, 180);
    ASSERT_EQ(effect.RunFrame(host.frame), FF_RESULT_SUCCESS);
    EXPECT_EQ((UniformFloats<2>(program, "resolution")), (std::array<float, 2>{320.0f, 180.0f}));
    // A frame hands GL back with no program in use, unit 0 active and no 2D texture bound there,
    // so the host's own drawing does not inherit the effect's state.
    EXPECT_EQ(Integer(GL_CURRENT_PROGRAM), 0);
    EXPECT_EQ(Integer(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
    EXPECT_EQ(Integer(GL_TEXTURE_BINDING_2D), 0);
    effect.ReleaseGL();
}

TEST_F(RuntimeTest, FreeClockCountsFromConstruction)
{
    ProbeEffect effect;
    // Sleeping before AcquireGL tells the two possible starting points apart: a clock started at
    // GL set-up would read close to 0 in the first frame.
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    ASSERT_EQ(effect.AcquireGL(Viewport{0, 0, 16, 16}), FF_RESULT_SUCCESS);
    effect.TakeHostTime(1000.0);
    HostFrame host(nullptr);
    effect.RunFrame(host.frame);
    const float first = effect.time;
    // The sleep lasts at least 120 ms, so the lower bound holds on a slow machine as well. The
    // upper bound is loose, but far below the host time of 1000.
    EXPECT_GE(first, 0.12f);
    EXPECT_LT(first, 60.0f) << "not the host time";
    // The first step is measured from zero, so it equals the time itself.
    EXPECT_EQ(effect.deltaTime, first);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    effect.RunFrame(host.frame);
    EXPECT_GE(effect.deltaTime, 0.02f);
    // Compared within a few float steps, because adding the two values rounds.
    EXPECT_FLOAT_EQ(effect.time, first + effect.deltaTime);
    EXPECT_EQ(UniformFloat(effect.program.ProgramId(), "time"), effect.time);
    effect.ReleaseGL();
}

TEST_F(RuntimeTest, FrameWithoutInputAdvancesTheClockResetsTriggersAndFails)
{
    ProbeEffect effect;
    effect.PublishParam(ffglqs::ParamTrigger::Make("Kick"));
    effect.fragmentBody = std::string(kProbeBody);
    ASSERT_EQ(effect.AcquireGL(Viewport{0, 0, 16, 16}), FF_RESULT_SUCCESS);
    ASSERT_EQ(effect.StoreParamValue(0, 1.0f), FF_RESULT_SUCCESS);
    // Shows that the trigger was really set, so that the 0 read after the frame can be put down to
    // the frame.
    ASSERT_EQ(effect.LoadParamValue(0), 1.0f);

    headless::HostFramebuffer target(4, 4);
    target.Clear(0.25f, 0.5f, 0.75f, 1.0f);
    const auto before = target.Read();
    glBindFramebuffer(GL_FRAMEBUFFER, target.Id());
    HostFrame host(nullptr, target.Id());
    EXPECT_EQ(effect.RunFrame(host.frame), FF_RESULT_FAILURE);
    // The frame counts although it failed, and the uniform below has the new number: the values
    // are loaded before the missing input ends the frame.
    EXPECT_EQ(effect.frame, 1);
    EXPECT_EQ(UniformInt(effect.program.ProgramId(), "frame"), 1);
    // A failed frame uses up the trigger too; otherwise it would still be set when an input
    // arrives.
    EXPECT_EQ(effect.LoadParamValue(0), 0.0f);
    EXPECT_EQ(target.Read(), before) << "nothing drawn";
    // The failing path has to unbind the program as well.
    EXPECT_EQ(Integer(GL_CURRENT_PROGRAM), 0);
    effect.ReleaseGL();
}

TEST_F(RuntimeTest, InputWithAZeroAllocatedSizeFailsAndDrawsNothing)
{
    // Red input over a blue target, so that a draw by mistake would change the pixels.
    headless::InputTexture input(4, 4, Solid(4, 4, 255, 0, 0, 255));
    headless::HostFramebuffer target(4, 4);
    target.Clear(0.0f, 0.0f, 1.0f, 1.0f);
    const auto before = target.Read();
    glBindFramebuffer(GL_FRAMEBUFFER, target.Id());
    glViewport(0, 0, 4, 4);

    ProbeEffect effect("void main() { fragColor = texture(inputTexture, i_uv); }\n");
    ASSERT_EQ(effect.AcquireGL(Viewport{0, 0, 4, 4}), FF_RESULT_SUCCESS);
    // Each record has one zero among its allocated sizes, so a test of just one axis would let the
    // other through.
    const TextureRecord zeroWidth{4, 4, 0, 4, input.Handle()};
    const TextureRecord zeroHeight{4, 4, 4, 0, input.Handle()};
    for (const TextureRecord& record : {zeroWidth, zeroHeight}) {
        HostFrame host(&record, target.Id());
        EXPECT_EQ(effect.RunFrame(host.frame), FF_RESULT_FAILURE);
        EXPECT_EQ(target.Read(), before);
    }
    // Here the count says one input but its pointer is null, so the count alone does not prove
    // that there is a record to read.
    TextureRecord* none[1] = {nullptr};
    const FrameData nullInput{1, none, target.Id()};
    EXPECT_EQ(effect.RunFrame(nullInput), FF_RESULT_FAILURE);
    EXPECT_EQ(target.Read(), before);
    // Two records with a zero size and one null input: three failed frames, each of them counted.
    EXPECT_EQ(effect.frame, 3);
    effect.ReleaseGL();
}

TEST_F(RuntimeTest, MaxUVIsTheFilledFractionOfTheInput)
{
    struct Case {
        uint32_t width, height, hardwareWidth, hardwareHeight;
        float u, v;
    };
    // 1920 / 2048 = 0.9375 and 50 / 64 = 0.78125. The divisors are powers of two, so the quotients
    // are exact floats and can be compared with EXPECT_EQ.
    const Case cases[] = {
        {1920, 1080, 2048, 2048, 0.9375f, 0.52734375f},
        {64, 36, 64, 36, 1.0f, 1.0f},
        {100, 50, 128, 64, 0.78125f, 0.78125f},
    };
    headless::InputTexture input(4, 4, Solid(4, 4, 0, 0, 0, 0));
    headless::HostFramebuffer target(4, 4);
    glBindFramebuffer(GL_FRAMEBUFFER, target.Id());
    ProbeEffect effect("void main() { fragColor = texture(inputTexture, i_uv); }\n");
    ASSERT_EQ(effect.AcquireGL(Viewport{0, 0, 4, 4}), FF_RESULT_SUCCESS);
    for (const Case& c : cases) {
        // The sizes are claims in the record; the texture behind the handle stays 4x4. That is
        // enough, as "maxUV" comes from the record.
        const TextureRecord record{c.width, c.height, c.hardwareWidth, c.hardwareHeight, input.Handle()};
        HostFrame host(&record, target.Id());
        ASSERT_EQ(effect.RunFrame(host.frame), FF_RESULT_SUCCESS);
        EXPECT_EQ((UniformFloats<2>(effect.program.ProgramId(), "maxUV")), (std::array<float, 2>{c.u, c.v}))
            << c.width << "x" << c.height << " in " << c.hardwareWidth << "x" << c.hardwareHeight;
    }
    effect.ReleaseGL();
}

TEST_F(RuntimeTest, FailedSetUpReleasesEverything)
{
    struct Case {
        const char* name;
        const char* body;
        FFResult readyAnswer;
        int readyCalls;
    };
    // The expected call counts fix the order: the program is built first, and OnGLReady is not
    // called when that fails.
    const Case cases[] = {
        {"body does not compile", kBrokenBody, FF_RESULT_SUCCESS, 0},
        {"OnGLReady fails", kProbeBody, FF_RESULT_FAILURE, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProbeEffect effect(c.body);
        effect.readyAnswer = c.readyAnswer;
        // Keeps the expected compile error out of the test output; the capture has to be ended
        // before the next case starts another.
        testing::internal::CaptureStdout();
        EXPECT_EQ(effect.AcquireGL(Viewport{0, 0, 32, 16}), FF_RESULT_FAILURE);
        testing::internal::GetCapturedStdout();
        gl->TakeAllMessages();
        EXPECT_EQ(effect.readyCalls, c.readyCalls);
        // OnGLRelease runs even when OnGLReady was never called, so an override must cope with
        // resources it never created.
        EXPECT_EQ(effect.releaseCalls, 1) << "the derived tear-down ran";
        EXPECT_FALSE(effect.program.IsReady());
        EXPECT_FALSE(effect.quad.IsCreated());
        // Still zero, because the size is stored after OnGLReady has succeeded.
        EXPECT_EQ(effect.viewport.width, 0u);
        EXPECT_EQ(effect.viewport.height, 0u);
        ExpectNoGLObjects();
    }
}

TEST_F(RuntimeTest, ViewportIsWrittenAfterOnGLReady)
{
    ProbeEffect effect;
    ASSERT_EQ(effect.AcquireGL(Viewport{0, 0, 32, 16}), FF_RESULT_SUCCESS);
    // During the first set-up an OnGLReady override sees a width of 0 here, so it cannot size its
    // resources from the viewport field.
    EXPECT_EQ(effect.viewportDuringReady.width, 0u);
    EXPECT_EQ(effect.viewport.width, 32u);
    EXPECT_EQ(effect.viewport.height, 16u);
    effect.ReleaseGL();
    EXPECT_FALSE(effect.program.IsReady());
    EXPECT_FALSE(effect.quad.IsCreated());
    ExpectNoGLObjects();
}

TEST_F(RuntimeTest, InstancesWithTheSameTextsShareTheirProgram)
{
    ProbeEffect first, second;
    ASSERT_EQ(first.AcquireGL(Viewport{0, 0, 8, 8}), FF_RESULT_SUCCESS);
    ASSERT_EQ(second.AcquireGL(Viewport{0, 0, 8, 8}), FF_RESULT_SUCCESS);
    // Both effects have the same body and no parameters, so their full shader texts match and one
    // program serves both.
    EXPECT_EQ(first.program.ProgramId(), second.program.ProgramId());
    const GLuint program = first.program.ProgramId();
    first.ReleaseGL();
    // The first release gives up its share and leaves the program to the second effect; the last
    // release deletes it. GL would keep a deleted program that is still current, so the final
    // check also needs it to be unbound.
    EXPECT_TRUE(glIsProgram(program));
    second.ReleaseGL();
    EXPECT_FALSE(glIsProgram(program));
}

// --- through plugMain, as a host drives it --------------------------------

class RuntimeThroughHostTest : public GLFixture {
protected:
    void TearDown() override
    {
        // The body is global and outlives a test, so a broken one would make later instances fail.
        nextProbeBody = kProbeBody;
        GLFixture::TearDown();
    }
};

TEST_F(RuntimeThroughHostTest, FrameAndResizeReachTheUniforms)
{
    headless::HostDriver host(&plugMain, *gl);
    ASSERT_TRUE(host.CreateInstance(1280, 720));
    // The cast gives null if the instance is of another type. The pointer belongs to the running
    // instance and must not be used after DestroyInstance.
    auto* effect = dynamic_cast<ProbeEffect*>(host::FindInstance(host.Instance()));
    ASSERT_NE(effect, nullptr);
    headless::InputTexture input(8, 4, Solid(8, 4, 10, 20, 30, 255), 16, 16);
    headless::HostFramebuffer target(8, 4);
    EXPECT_EQ(host.SetBeat(90.0f, 0.5f), headless::kSuccess);
    EXPECT_EQ(host.ProcessFrame(&input, target), headless::kSuccess);
    // "resolution" is the host framebuffer's viewport, whatever the
    // instance was told at creation or by a resize.
    const GLuint program = effect->program.ProgramId();
    EXPECT_EQ((UniformFloats<2>(program, "resolution")), (std::array<float, 2>{8.0f, 4.0f}));
    EXPECT_EQ(UniformFloat(program, "bpm"), 90.0f);
    EXPECT_EQ(UniformFloat(program, "phase"), 0.5f);
    // 640x360 matches neither target, so the 16x12 read below can only come from the framebuffer
    // being drawn.
    EXPECT_EQ(host.Resize(640, 360), headless::kSuccess);
    headless::HostFramebuffer larger(16, 12);
    EXPECT_EQ(host.ProcessFrame(&input, larger), headless::kSuccess);
    EXPECT_EQ((UniformFloats<2>(program, "resolution")), (std::array<float, 2>{16.0f, 12.0f}));
    EXPECT_EQ(UniformInt(program, "frame"), 2);
    EXPECT_TRUE(host.DestroyInstance());
    EXPECT_EQ(host.TakeFailures(), "");
}

TEST_F(RuntimeThroughHostTest, BodyThatDoesNotCompileFailsCreationAndLeavesNoGLObject)
{
    // Has to come before CreateInstance, where the shader is built.
    nextProbeBody = kBrokenBody;
    headless::HostDriver host(&plugMain, *gl);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(host.CreateInstance(64, 36));
    const std::string out = testing::internal::GetCapturedStdout();
    // Prefix test: the compile error has to be the first thing printed.
    EXPECT_EQ(out.rfind("Fragment Shader error: ", 0), 0u) << out;
    gl->TakeAllMessages();
    // The result is dropped because this creation is meant to fail; tests with successful calls
    // require it to be empty.
    host.TakeFailures();
    // The same search as ExpectNoGLObjects, which belongs to a fixture this class does not derive
    // from.
    for (GLuint name = 1; name < 64; ++name) {
        EXPECT_FALSE(glIsProgram(name)) << name;
        EXPECT_FALSE(glIsShader(name)) << name;
        EXPECT_FALSE(glIsVertexArray(name)) << name;
        EXPECT_FALSE(glIsBuffer(name)) << name;
    }
}

}  // namespace
