// Render targets, the screen quad and the binding scopes.
#include "GLFixture.h"

#include "runtime/BindingScopes.h"
#include "runtime/RenderTarget.h"
#include "runtime/ScreenQuad.h"
#include "runtime/ShaderProgram.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using ffglex::RenderTarget;
using ffglex::ScreenQuad;

// Checks what the GL helpers draw and store, and above all which bindings they leave behind for
// the host. The pattern is the same in most tests: bind something as a host would, let a helper
// work, then ask GL itself with Integer what is bound. GLFixture adds a second check to each test,
// as a GL error nobody took fails it at the end. FrameBindingsTest reuses the host framebuffers
// from here for a whole frame, where scopes behave differently from scopes used alone.
class GLHelpersTest : public GLFixture {
protected:
    // Two framebuffers of the host's, bound separately for drawing and reading.
    void BindHostFramebuffers()
    {
        // Two separate objects, so a helper that restores one of them to both targets, or swaps
        // them, is caught.
        hostDraw = std::make_unique<headless::HostFramebuffer>(4, 4);
        hostRead = std::make_unique<headless::HostFramebuffer>(4, 4);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, hostDraw->Id());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, hostRead->Id());
    }
    void ExpectHostFramebuffersBound()
    {
        EXPECT_EQ(Integer(GL_DRAW_FRAMEBUFFER_BINDING), GLint(hostDraw->Id()));
        EXPECT_EQ(Integer(GL_READ_FRAMEBUFFER_BINDING), GLint(hostRead->Id()));
    }
    // Held by pointer because they can be made only once SetUp has created the context. Members of
    // the derived class are destroyed before the fixture's gl, so both go while their context
    // still exists.
    std::unique_ptr<headless::HostFramebuffer> hostDraw, hostRead;
};

TEST_F(GLHelpersTest, FramebufferScopePutsBackSeparateDrawAndReadBindings)
{
    // Framebuffer 7 bound for drawing and 9 for reading, as a host may leave them.
    GLuint names[10] = {};
    // A core context refuses to bind framebuffer names that were not generated. Ten names from a
    // fresh context should include 7 and 9, which the two assertions confirm.
    glGenFramebuffers(10, names);
    ASSERT_NE(std::find(std::begin(names), std::end(names), 7u), std::end(names));
    ASSERT_NE(std::find(std::begin(names), std::end(names), 9u), std::end(names));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 7);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 9);
    // Created while 7 and 9 are bound, so its own framebuffer gets another name and the checks
    // inside the scope can't pass by chance.
    RenderTarget target;
    ASSERT_TRUE(target.Create(4, 4, GL_RGBA8));
    {
        ffglex::ScopedFramebufferBinding scope(target.FramebufferId());
        EXPECT_EQ(Integer(GL_DRAW_FRAMEBUFFER_BINDING), GLint(target.FramebufferId()));
        EXPECT_EQ(Integer(GL_READ_FRAMEBUFFER_BINDING), GLint(target.FramebufferId()));
    }
    // Restoring through GL_FRAMEBUFFER would put one name on both targets; 7 and 9 have to return
    // separately.
    EXPECT_EQ(Integer(GL_DRAW_FRAMEBUFFER_BINDING), 7);
    EXPECT_EQ(Integer(GL_READ_FRAMEBUFFER_BINDING), 9);
    target.Release();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(10, names);
}

TEST_F(GLHelpersTest, ScopesPutBackTheirFixedBindingsAlsoOnException)
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    ffglex::ShaderProgram program;
    ASSERT_TRUE(program.Compile("#version 410 core\nvoid main() { gl_Position = vec4(0.0); }\n",
                                "#version 410 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n"));
    try {
        ffglex::ScopedProgramBinding useProgram(program.ProgramId());
        ffglex::ScopedActiveTexture unit(3);
        // Declared last, so even without the reset it would be undone first, while unit 3 is still
        // the active one.
        std::unique_ptr<ffglex::ScopedTextureBinding> bound = std::make_unique<ffglex::Scoped2DTextureBinding>(texture);
        EXPECT_EQ(Integer(GL_CURRENT_PROGRAM), GLint(program.ProgramId()));
        EXPECT_EQ(Integer(GL_ACTIVE_TEXTURE), GL_TEXTURE3);
        EXPECT_EQ(Integer(GL_TEXTURE_BINDING_2D), GLint(texture));
        bound.reset();  // through the base: the 2D binding is undone on unit 3
        EXPECT_EQ(Integer(GL_TEXTURE_BINDING_2D), 0);
        // Unwinding the stack runs the destructors of the program and unit scopes; the checks
        // after the catch see their effect.
        throw std::runtime_error("leave the block");
    } catch (const std::runtime_error&) {
    }
    // Used alone, with no FrameBindings around them, the scopes return to fixed values: no
    // program, and unit 0.
    EXPECT_EQ(Integer(GL_CURRENT_PROGRAM), 0);
    EXPECT_EQ(Integer(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
    glDeleteTextures(1, &texture);
    program.Release();
}

TEST_F(GLHelpersTest, CreatingATargetLeavesTheHostFramebuffersBound)
{
    BindHostFramebuffers();
    RenderTarget target;
    ASSERT_TRUE(target.Create(16, 9, GL_RGBA16F));
    // Create has to bind its own framebuffer to attach the texture, so this fails if it does not
    // put the host's two back.
    ExpectHostFramebuffersBound();
    target.Release();
}

TEST_F(GLHelpersTest, FailedCreateDeletesEverythingAndKeepsBindings)
{
    BindHostFramebuffers();
    RenderTarget target;
    EXPECT_FALSE(target.Create(0, 0, GL_RGBA8));  // an empty attachment is incomplete
    EXPECT_FALSE(target.IsCreated());
    // Texture and width read as zero after the failure, so no name of a deleted object is left for
    // a caller to use.
    EXPECT_EQ(target.ColourTexture(), 0u);
    EXPECT_EQ(target.Width(), 0u);
    ExpectHostFramebuffersBound();
}

// Sizes past what the driver allows are refused before GL is asked, so no
// GL error is left for the host and no driver is asked for gigabytes.
TEST_F(GLHelpersTest, SizesPastTheTextureLimitAreRefusedWithoutAGLError)
{
    // The limit is asked from the driver, so the cases sit right at its edge whatever the machine.
    const auto limit = static_cast<uint32_t>(Integer(GL_MAX_TEXTURE_SIZE));
    const struct {
        uint32_t width, height;
    } cases[] = {{limit + 1, 1}, {1, limit + 1}, {480, 48000000}, {0xFFFFFFFFu, 4}, {4, 0x80000000u}};
    BindHostFramebuffers();
    for (const auto& c : cases) {
        RenderTarget target;
        EXPECT_FALSE(target.Create(c.width, c.height, GL_RGBA16F)) << c.width << "x" << c.height;
        EXPECT_FALSE(target.IsCreated());
        EXPECT_EQ(target.ColourTexture(), 0u);
        // Checked inside the loop so that an error is reported with the size that caused it.
        EXPECT_TRUE(gl->TakeErrors().empty()) << c.width << "x" << c.height;
    }
    ExpectHostFramebuffersBound();

    // The limit itself must still be accepted. A height of 1 keeps the texture small: at a limit
    // of 16384 it takes 64 KB.
    RenderTarget atTheLimit;
    EXPECT_TRUE(atTheLimit.Create(limit, 1, GL_RGBA8));
    atTheLimit.Release();
}

TEST_F(GLHelpersTest, CreateOnACreatedTargetAnswersFalseAndKeepsIt)
{
    RenderTarget target;
    ASSERT_TRUE(target.Create(8, 4, GL_RGBA8));
    const GLuint texture = target.ColourTexture();
    // Size and format both differ from the first call, so anything the refused call overwrote
    // would show below.
    EXPECT_FALSE(target.Create(16, 16, GL_RGBA32F));
    EXPECT_EQ(target.ColourTexture(), texture);
    EXPECT_EQ(target.Width(), 8u);
    EXPECT_EQ(target.Height(), 4u);
    EXPECT_EQ(target.InternalFormat(), GL_RGBA8);

    target.Release();
    EXPECT_EQ(target.Width(), 0u);
    EXPECT_EQ(target.Height(), 0u);
    // Release clears the size but keeps the last format.
    EXPECT_EQ(target.InternalFormat(), GL_RGBA8);
    EXPECT_FALSE(glIsTexture(texture));
    // A released target can be created again; the assertion on an existing one concerns targets
    // that still hold their texture.
    ASSERT_TRUE(target.Create(480, 270, GL_RGBA8));
    const TextureRecord info = target.TextureInfo();
    EXPECT_EQ(info.width, 480u);
    EXPECT_EQ(info.height, 270u);
    // The hardware size equals the asked size: the texture is not padded to a power of two.
    EXPECT_EQ(info.hardwareWidth, 480u);
    EXPECT_EQ(info.hardwareHeight, 270u);
    EXPECT_EQ(info.handle, target.ColourTexture());
    target.Release();
}

TEST_F(GLHelpersTest, EachFormatHoldsWhatIsClearedIntoIt)
{
    struct Case {
        GLint format;
        float value;  // a value only the float formats keep
        float tolerance;
    };
    // 3.25 and -7.125 have exact binary forms in 16 and 32 bits, so their tolerance is zero; RGBA8
    // would clamp them to 1 and 0.
    const Case cases[] = {
        {GL_RGBA8, 1.0f, 0.5f / 255.0f},
        {GL_RGBA16F, 3.25f, 0.0f},
        {GL_RGBA32F, -7.125f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        RenderTarget target;
        ASSERT_TRUE(target.Create(4, 2, c.format));
        GLint internalFormat = 0, minFilter = 0, wrapS = 0;
        glBindTexture(GL_TEXTURE_2D, target.ColourTexture());
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internalFormat);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrapS);
        glBindTexture(GL_TEXTURE_2D, 0);
        EXPECT_EQ(internalFormat, c.format);
        // GL's default minifying filter expects mipmaps, and a texture with a single level would
        // then be incomplete and sample as black.
        EXPECT_EQ(minFilter, GL_LINEAR);
        EXPECT_EQ(wrapS, GL_CLAMP_TO_EDGE);
        {
            ffglex::ScopedFramebufferBinding bind(target.FramebufferId());
            const GLfloat colour[4] = {c.value, 0.5f, 0.0f, 1.0f};
            glClearBufferfv(GL_COLOR, 0, colour);
        }
        const auto pixels = headless::ReadTextureRGBA32F(target.ColourTexture(), 4, 2);
        EXPECT_NEAR(pixels[0], c.value, c.tolerance);
        // RGBA8 can't hold 0.5: the nearest steps, 127 and 128, are both off by about 0.002,
        // within the allowed 1/255.
        EXPECT_NEAR(pixels[1], 0.5f, 1.0f / 255.0f);
        target.Release();
    }
}

TEST_F(GLHelpersTest, QuadCoversTheTargetWithUVZeroAtTheBottomLeft)
{
    headless::HostFramebuffer target(4, 4);
    glBindFramebuffer(GL_FRAMEBUFFER, target.Id());
    glViewport(0, 0, 4, 4);
    ffglex::ShaderProgram program;
    ASSERT_TRUE(program.Compile(R"(#version 410 core
layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec2 vUV;
out vec2 uv;
void main() { gl_Position = vPosition; uv = vUV; })",
                                R"(#version 410 core
in vec2 uv;
out vec4 c;
void main() { c = vec4(uv, 0.0, 1.0); })"));
    ScreenQuad quad;
    ASSERT_TRUE(quad.Create());
    // Create must leave neither its vertex array nor its buffer bound, or later host calls would
    // change the quad.
    EXPECT_EQ(Integer(GL_VERTEX_ARRAY_BINDING), 0);
    EXPECT_EQ(Integer(GL_ARRAY_BUFFER_BINDING), 0);
    glUseProgram(program.ProgramId());
    quad.Draw();
    glUseProgram(0);
    EXPECT_EQ(Integer(GL_VERTEX_ARRAY_BINDING), 0);
    const auto pixels = target.Read();
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            const size_t at = size_t(y * 4 + x) * 4;
            // The shader writes the UV as colour, sampled at pixel centres: column 0 gives 0.125 *
            // 255, about 32, and column 3 about 223. Rows behave alike, so a quad upside down
            // would swap these two values in green.
            EXPECT_NEAR(pixels[at + 0], (x + 0.5) / 4.0 * 255.0, 1.0) << x << "," << y;
            EXPECT_NEAR(pixels[at + 1], (y + 0.5) / 4.0 * 255.0, 1.0) << x << "," << y;
            EXPECT_EQ(pixels[at + 3], 255) << "every pixel is covered";
        }
    }
    quad.Release();
    EXPECT_FALSE(quad.IsCreated());
    program.Release();
}

TEST_F(GLHelpersTest, UncreatedQuadDrawsNothing)
{
    headless::HostFramebuffer target(4, 4);
    glBindFramebuffer(GL_FRAMEBUFFER, target.Id());
    glViewport(0, 0, 4, 4);
    ffglex::ShaderProgram program;
    ASSERT_TRUE(
        program.Compile("#version 410 core\nlayout(location = 0) in vec4 p;\nvoid main() { gl_Position = p; }\n",
                        "#version 410 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n"));
    glUseProgram(program.ProgramId());
    ScreenQuad quad;
    quad.Draw();  // in a core context a draw without a vertex array is an error
    glUseProgram(0);
    // The shader would paint white, so 64 zero bytes prove that nothing was drawn; an error from
    // the draw would fail the test in TearDown.
    EXPECT_EQ(target.Read(), std::vector<uint8_t>(4 * 4 * 4, 0));
    quad.Release();
    program.Release();
}

}  // namespace

// Within a frame the scopes leave programs, vertex arrays and textures bound
// for the next pass; the frame's end must undo all of it, whatever happened
// between, and put back a sampler the host had left on a unit it bound.
struct FrameStep {
    const char* name;
    bool forgetAfterBinding;  // a target made or deleted inside the frame
    bool textureMadeInFrame;  // bound by a render target's creation
};

// Runs the test below once for each FrameStep, on top of the host framebuffers and the error check
// it inherits.
class FrameBindingsTest : public GLHelpersTest, public ::testing::WithParamInterface<FrameStep> {};

TEST_P(FrameBindingsTest, FrameEndUndoesWhatThePassesLeftBound)
{
    BindHostFramebuffers();
    // Four different numbers, so a mix-up of position and size would be noticed; the same box is
    // handed to FrameBindings below.
    glViewport(1, 2, 3, 4);
    // The targets are created with unit 5 active, so a texture left bound by their creation would
    // show in the loop at the end.
    glActiveTexture(GL_TEXTURE5);
    GLuint sampler = 0;
    glGenSamplers(1, &sampler);
    // A bound sampler overrides the texture's own filter and wrap settings, so the frame has to
    // take it off unit 8 while it reads there.
    glBindSampler(8, sampler);
    ffglex::ShaderProgram program;
    ASSERT_TRUE(program.Compile("#version 410 core\nvoid main() { gl_Position = vec4(0.0); }\n",
                                "#version 410 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n"));
    ScreenQuad quad;
    ASSERT_TRUE(quad.Create());
    RenderTarget source, target, late;
    ASSERT_TRUE(source.Create(4, 4, GL_RGBA8));
    ASSERT_TRUE(target.Create(4, 4, GL_RGBA8));
    {
        // Built before the pass and destroyed after it, at the closing brace; the checks that
        // follow this block look at what its destructor did.
        ffglex::FrameBindings frame(hostDraw->Id(), hostRead->Id(), {1, 2, 3, 4});
        {
            ffglex::ScopedFramebufferBinding into(target.FramebufferId());
            ffglex::SetViewport(0, 0, 4, 4);
            ffglex::ScopedProgramBinding use(program.ProgramId());
            ffglex::BindTextureOnUnit(8, source.ColourTexture());
            // GL answers this query for the active unit, so it has to come before unit 15 is
            // bound.
            EXPECT_EQ(Integer(GL_SAMPLER_BINDING), 0) << "the host's sampler is off while the frame reads unit 8";
            ffglex::BindTextureOnUnit(15, source.ColourTexture());
            quad.Draw();
        }
        // The opposite of a scope used alone: inside a frame the program stays bound after its
        // scope has ended.
        EXPECT_EQ(Integer(GL_CURRENT_PROGRAM), GLint(program.ProgramId())) << "left for the next pass";
        if (GetParam().textureMadeInFrame) {
            // Creation binds a texture of its own, behind the calls that bind for the passes; the
            // frame's end has to leave no trace of it either.
            ASSERT_TRUE(late.Create(4, 4, GL_RGBA8));
        }
        // Comes after units 8 and 15, the program and the quad were used, so the frame's end must
        // still undo them.
        if (GetParam().forgetAfterBinding)
            ffglex::ForgetBindings();
        // Framebuffers don't wait for the frame's end: they are the host's again as soon as the
        // pass's scope closes.
        ExpectHostFramebuffersBound();
    }
    EXPECT_EQ(Integer(GL_CURRENT_PROGRAM), 0);
    EXPECT_EQ(Integer(GL_VERTEX_ARRAY_BINDING), 0);
    EXPECT_EQ(Integer(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
    for (int unit : {5, 8, 15}) {
        // Both queries below read the active unit, so it is switched first, and set back to unit 0
        // after the loop.
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        EXPECT_EQ(Integer(GL_TEXTURE_BINDING_2D), 0) << "unit " << unit;
        // Unit 8 must hold the host's sampler again, while units 5 and 15, which had none, must
        // stay without one.
        EXPECT_EQ(Integer(GL_SAMPLER_BINDING), unit == 8 ? GLint(sampler) : 0) << "unit " << unit;
    }
    glActiveTexture(GL_TEXTURE0);
    ExpectHostFramebuffersBound();
    GLint box[4] = {};
    glGetIntegerv(GL_VIEWPORT, box);
    EXPECT_EQ(std::vector<GLint>(box, box + 4), (std::vector<GLint>{1, 2, 3, 4}));
    glBindSampler(8, 0);
    glDeleteSamplers(1, &sampler);
    // Two of the three cases never created this target, so Release also has to cope with an empty
    // one.
    late.Release();
    target.Release();
    source.Release();
    quad.Release();
    program.Release();
}

// The first case is the plain frame; the other two each add one disturbance, so a failure points
// to its cause by the test's name.
INSTANTIATE_TEST_SUITE_P(Steps, FrameBindingsTest,
                         ::testing::Values(FrameStep{"PassesOnly", false, false},
                                           FrameStep{"ForgottenAfterBinding", true, false},
                                           FrameStep{"TargetMadeInTheFrame", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });
