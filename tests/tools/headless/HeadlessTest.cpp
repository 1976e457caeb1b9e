// The headless host itself: the context it makes and the guard that the
// plugin tests rely on to catch stray bindings and GL errors.
#include "platform/Context.h"
#include "tools/headless/HeadlessHost.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

namespace {

// Gives each test a context of its own. The fixture member outlives the locals of a test body, so
// framebuffers and textures made there are destroyed while the context still exists.
class HeadlessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        gl = headless::GLContext::Create(&error);
        // A fatal failure in SetUp keeps the test body from running, so the bodies use gl without
        // checking it.
        ASSERT_TRUE(gl) << error;
    }
    std::unique_ptr<headless::GLContext> gl;
};

TEST_F(HeadlessTest, ContextIsCoreAtTheTargetVersion)
{
    GLint profile = 0, flags = 0;
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    glGetIntegerv(GL_CONTEXT_FLAGS, &flags);
    EXPECT_TRUE(profile & GL_CONTEXT_CORE_PROFILE_BIT);
    EXPECT_TRUE(flags & GL_CONTEXT_FLAG_DEBUG_BIT);
    // Folds the version into one number, so 4.1 gives 41 and 3.3 gives 33. This holds while the
    // minor version is a single digit.
    EXPECT_GE(gl->MajorVersion() * 10 + gl->MinorVersion(), 41);
    EXPECT_EQ(platform::CurrentContextHandle(), gl->Handle());
}

TEST_F(HeadlessTest, SecondContextHasItsOwnHandleAndObjects)
{
    GLuint firstTexture = 0;
    glGenTextures(1, &firstTexture);
    auto second = headless::GLContext::Create();
    ASSERT_TRUE(second);
    // Create leaves the new context current, which is why the handle now differs from that of gl.
    EXPECT_TRUE(second->IsCurrent());
    EXPECT_NE(platform::CurrentContextHandle(), gl->Handle());
    EXPECT_FALSE(glIsTexture(firstTexture));
    ASSERT_TRUE(gl->MakeCurrent());
    EXPECT_EQ(platform::CurrentContextHandle(), gl->Handle());
}

TEST_F(HeadlessTest, GuardReportsGLErrors)
{
    headless::HostStateGuard guard(*gl);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(guard.Check("clean"), "");
    // A fresh guard for the second half; the text given to Check leads the report.
    headless::HostStateGuard second(*gl);
    glEnable(0x1234);  // not a capability: GL_INVALID_ENUM
    EXPECT_NE(second.Check("call").find("call: GL debug error"), std::string::npos);
}

TEST_F(HeadlessTest, GuardReportsChangedHostState)
{
    headless::HostFramebuffer host(8, 8);
    glBindFramebuffer(GL_FRAMEBUFFER, host.Id());
    glViewport(0, 0, 8, 8);
    // Made after the binding and the viewport are set, so these count as the host's state to be
    // compared with.
    headless::HostStateGuard guard(*gl);
    GLuint program = glCreateProgram();  // never linked: glUseProgram would fail
    // Moves the draw binding only. GL_FRAMEBUFFER above had set both, so the report must name the
    // draw side and stay silent about the read side.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glViewport(0, 0, 4, 4);
    glActiveTexture(GL_TEXTURE3);
    const std::string report = guard.Check("frame");
    EXPECT_NE(report.find("draw framebuffer"), std::string::npos) << report;
    EXPECT_EQ(report.find("read framebuffer"), std::string::npos) << report;
    EXPECT_NE(report.find("viewport 0,0 8x8 became 0,0 4x4"), std::string::npos) << report;
    EXPECT_NE(report.find("texture unit 3 left active"), std::string::npos) << report;
    glActiveTexture(GL_TEXTURE0);
    glDeleteProgram(program);
}

TEST_F(HeadlessTest, InputTextureSitsInTheLowerLeftOfItsAllocation)
{
    std::vector<uint8_t> pixels(4 * 2 * 4);
    // The 32 bytes run from 0 to 31 * 7 = 217 without wrapping, so each value is distinct and a
    // shifted or swapped row is noticed.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i * 7);
    headless::InputTexture input(4, 2, pixels, 8, 4);
    EXPECT_EQ(input.record.hardwareWidth, 8u);
    EXPECT_EQ(input.record.hardwareHeight, 4u);
    const auto all = headless::ReadTextureRGBA8(input.Handle(), 8, 4);
    // Rows are 8 pixels apart in the allocation but 4 apart in the source: row 1 starts at byte 32
    // in one and at byte 16 in the other.
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 4 * 4; ++x)
            ASSERT_EQ(all[y * 8 * 4 + x], pixels[y * 4 * 4 + x]) << x << "," << y;
    EXPECT_TRUE(gl->TakeErrors().empty());
}

TEST_F(HeadlessTest, HostFramebufferReadsBackItsClearColour)
{
    headless::HostFramebuffer host(3, 2);
    host.Clear(1.0f, 0.5f, 0.0f, 1.0f);
    const auto pixels = host.Read();
    ASSERT_EQ(pixels.size(), 3u * 2u * 4u);
    EXPECT_EQ(pixels[0], 255);
    // 0.5 * 255 is 127.5, which may be rounded either way.
    EXPECT_NEAR(pixels[1], 128, 1);
    EXPECT_EQ(pixels[2], 0);
    EXPECT_EQ(pixels[3], 255);
}

}  // namespace
