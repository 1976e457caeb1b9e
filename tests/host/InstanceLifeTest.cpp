// The built plugin's instances over their life, as hosts drive them: a
// destroy or a frame with another context current touches none of that
// context's objects; an id once destroyed never names a newer instance; and
// calls on one instance from several threads run one after the other (a
// destroy waits for the frame in flight, a parameter set lands between
// frames). Build with the thread sanitizer to see the threads stay apart.

#include <gtest/gtest.h>

#include <GL/glew.h>
#include <EGL/egl.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ParamLookup.h"
#include "host/FunctionCodes.h"
#include "tools/headless/HeadlessHost.h"

namespace {

using headless::GLContext;
using headless::HostFramebuffer;
using headless::InputTexture;
using headless::PlugMainFn;

constexpr uint32_t kW = 64;
constexpr uint32_t kH = 36;
constexpr uint64_t kFailure = headless::kFailure;

// A grey square on transparent ground, premultiplied.
std::vector<uint8_t> SquarePicture()
{
    std::vector<uint8_t> rgba(size_t{kW} * kH * 4, 0);
    for (uint32_t y = kH / 4; y < kH * 3 / 4; ++y)
        for (uint32_t x = kW / 3; x < kW * 2 / 3; ++x)
            std::memset(&rgba[(size_t{y} * kW + x) * 4], 160, 4);
    return rgba;
}

uint64_t Create(PlugMainFn plugMain)
{
    const headless::ViewportRecord viewport{0, 0, kW, kH};
    return plugMain(ffcode::InstantiateGL, reinterpret_cast<uint64_t>(&viewport), 0);
}

// One frame into target at its whole size, the bindings put back after.
uint64_t Frame(PlugMainFn plugMain, uint64_t instance, InputTexture& input, HostFramebuffer& target)
{
    glBindFramebuffer(GL_FRAMEBUFFER, target.Id());
    glViewport(0, 0, kW, kH);
    const headless::TextureRecordHost* inputs[1] = {&input.record};
    const headless::FrameDataHost frame{1, inputs, target.Id()};
    const uint64_t result = plugMain(ffcode::ProcessOpenGL, reinterpret_cast<uint64_t>(&frame), instance);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return result;
}

// Objects a host keeps in its own context: textures, programs and
// framebuffers, with the names GL gave them.
struct HostObjects {
    std::vector<GLuint> textures, programs, framebuffers;

    explicit HostObjects(int count)
    {
        textures.resize(size_t(count));
        framebuffers.resize(size_t(count) / 4);
        glGenTextures(GLsizei(textures.size()), textures.data());
        for (GLuint texture : textures) {
            glBindTexture(GL_TEXTURE_2D, texture);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(GLsizei(framebuffers.size()), framebuffers.data());
        for (GLuint framebuffer : framebuffers) {
            glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
        }
        for (int i = 0; i < count / 8; ++i)
            programs.push_back(glCreateProgram());
    }
    // Names of these objects that are no longer objects.
    int Lost() const
    {
        int lost = 0;
        for (GLuint t : textures)
            lost += !glIsTexture(t);
        for (GLuint p : programs)
            lost += !glIsProgram(p);
        for (GLuint f : framebuffers)
            lost += !glIsFramebuffer(f);
        return lost;
    }
};

class InstanceLifeTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        library = headless::PluginLibrary::Open(QIV_PLUGIN_FILE, &error);
        ASSERT_NE(library, nullptr) << error;
        plugMain = library->PlugMain();
        made = GLContext::Create(&error);
        ASSERT_NE(made, nullptr) << error;
        other = GLContext::Create(&error);
        ASSERT_NE(other, nullptr) << error;
        ASSERT_TRUE(made->MakeCurrent());
    }
    void TearDown() override
    {
        if (made)
            made->MakeCurrent();
    }

    std::unique_ptr<headless::PluginLibrary> library;
    PlugMainFn plugMain = nullptr;
    std::unique_ptr<GLContext> made;   // the context instances are made in
    std::unique_ptr<GLContext> other;  // another context of the host
};

// An instance made and drawn in one context; then, with another context
// current that holds objects of its own, a frame fails and the destroy
// succeeds, and neither touches one of that context's objects.
TEST_F(InstanceLifeTest, AnotherContextsObjectsSurviveFramesAndDestroy)
{
    const uint64_t instance = Create(plugMain);
    ASSERT_NE(instance, kFailure);
    {
        InputTexture input(kW, kH, SquarePicture());
        HostFramebuffer target(kW, kH);
        ASSERT_EQ(Frame(plugMain, instance, input, target), 0u);
    }

    ASSERT_TRUE(other->MakeCurrent());
    const HostObjects objects(64);
    ASSERT_EQ(objects.Lost(), 0);
    {
        InputTexture input(kW, kH, SquarePicture());
        HostFramebuffer target(kW, kH);
        EXPECT_EQ(Frame(plugMain, instance, input, target), kFailure) << "a frame drawn in another context";
    }
    EXPECT_EQ(objects.Lost(), 0) << "after the frame";
    testing::internal::CaptureStdout();
    EXPECT_EQ(plugMain(ffcode::DeinstantiateGL, 0, instance), 0u);
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(objects.Lost(), 0) << "after the destroy";
    EXPECT_EQ(other->TakeErrors().size(), 0u);
    EXPECT_NE(said.find("another GL context was current"), std::string::npos) << said;

    ASSERT_TRUE(made->MakeCurrent());
    EXPECT_EQ(plugMain(ffcode::DeinstantiateGL, 0, instance), kFailure) << "destroyed twice";
}

// Ids are not addresses the allocator hands out again: destroying an
// instance, making another and repeating the first destroy leaves the new
// one alive, whatever address it got.
TEST_F(InstanceLifeTest, StaleIdNeverNamesANewerInstance)
{
    InputTexture input(kW, kH, SquarePicture());
    HostFramebuffer target(kW, kH);
    for (int trial = 0; trial < 5; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        const uint64_t first = Create(plugMain);
        ASSERT_NE(first, kFailure);
        ASSERT_EQ(plugMain(ffcode::DeinstantiateGL, 0, first), 0u);
        const uint64_t second = Create(plugMain);
        ASSERT_NE(second, kFailure);
        EXPECT_NE(second, first);
        EXPECT_EQ(plugMain(ffcode::DeinstantiateGL, 0, first), kFailure);
        EXPECT_EQ(plugMain(ffcode::GetParameter, 0, first), kFailure);
        EXPECT_EQ(Frame(plugMain, first, input, target), kFailure);
        EXPECT_EQ(Frame(plugMain, second, input, target), 0u) << "the newer instance is alive";
        EXPECT_EQ(plugMain(ffcode::DeinstantiateGL, 0, second), 0u);
    }
    EXPECT_EQ(made->TakeErrors().size(), 0u);
}

// A render thread draws frames of one instance in its context; this thread,
// with another context current, destroys the instance while they run. The
// destroy waits for the frame in flight; every later frame fails.
TEST_F(InstanceLifeTest, DestroyWaitsForTheFrameInFlight)
{
    const uint64_t instance = Create(plugMain);
    ASSERT_NE(instance, kFailure);
    ASSERT_TRUE(other->MakeCurrent());  // the render thread takes `made`

    std::atomic<int> drawn = 0;
    // Asked for before the destroy call, so a frame failing during the
    // call is not counted as failing before it; done after it returned.
    std::atomic<bool> destroying = false, destroyed = false;
    int failedBeforeDestroy = 0, drawnAfterDestroy = 0;
    std::thread render([&] {
        made->MakeCurrent();
        {
            InputTexture input(kW, kH, SquarePicture());
            HostFramebuffer target(kW, kH);
            for (int i = 0; i < 400; ++i) {
                const bool wasDestroyed = destroyed.load();
                const uint64_t result = Frame(plugMain, instance, input, target);
                if (result == 0 && wasDestroyed)
                    ++drawnAfterDestroy;
                if (result != 0 && !destroying.load())
                    ++failedBeforeDestroy;
                if (result != 0)
                    break;
                ++drawn;
            }
        }
        eglMakeCurrent(eglGetCurrentDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    });
    while (drawn.load() < 3)
        std::this_thread::yield();
    testing::internal::CaptureStdout();
    destroying = true;
    EXPECT_EQ(plugMain(ffcode::DeinstantiateGL, 0, instance), 0u);
    destroyed = true;
    testing::internal::GetCapturedStdout();
    render.join();
    EXPECT_EQ(failedBeforeDestroy, 0);
    EXPECT_EQ(drawnAfterDestroy, 0);
    EXPECT_LT(drawn.load(), 400) << "frames went on after the destroy";
}

// Parameters set, shown and read from another thread while frames render:
// each set lands between two frames and reads back as set.
TEST_F(InstanceLifeTest, ParametersSetFromAnotherThreadLandBetweenFrames)
{
    const uint32_t material = ParamIndex(plugMain, "Material");
    const uint32_t flow = ParamIndex(plugMain, "Flow");
    const uint64_t instance = Create(plugMain);
    ASSERT_NE(instance, kFailure);
    ASSERT_TRUE(other->MakeCurrent());

    std::atomic<bool> done = false;
    int failedFrames = 0;
    std::thread render([&] {
        made->MakeCurrent();
        {
            InputTexture input(kW, kH, SquarePicture());
            HostFramebuffer target(kW, kH);
            for (int i = 0; i < 20; ++i) {
                const double seconds = i / 30.0;
                plugMain(ffcode::SetTime, reinterpret_cast<uint64_t>(&seconds), instance);
                failedFrames += Frame(plugMain, instance, input, target) != 0;
            }
        }
        done = true;
        eglMakeCurrent(eglGetCurrentDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    });
    int rounds = 0, misread = 0;
    while (!done.load()) {
        const float option = float(rounds % 4), flowValue = 0.25f * float(rounds % 5);
        const headless::ParamAssignmentHost setOption{material, headless::FloatBits(option)};
        const headless::ParamAssignmentHost setFlow{flow, headless::FloatBits(flowValue)};
        plugMain(ffcode::SetParameter, reinterpret_cast<uint64_t>(&setOption), instance);
        plugMain(ffcode::SetParameter, reinterpret_cast<uint64_t>(&setFlow), instance);
        plugMain(ffcode::GetParameterDisplay, material, instance);
        misread += headless::BitsFloat(plugMain(ffcode::GetParameter, material, instance)) != option;
        misread += headless::BitsFloat(plugMain(ffcode::GetParameter, flow, instance)) != flowValue;
        ++rounds;
    }
    render.join();
    ASSERT_TRUE(made->MakeCurrent());
    EXPECT_EQ(plugMain(ffcode::DeinstantiateGL, 0, instance), 0u);
    EXPECT_EQ(failedFrames, 0);
    EXPECT_EQ(misread, 0);
    EXPECT_GT(rounds, 0);
}

}  // namespace
