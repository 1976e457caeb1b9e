// The built plugin under GL state a host may legally leave set: a frame's
// picture is the one drawn under the default state, no GL error arrives, and
// the host finds its own state as it left it. And a frame's picture follows
// the viewport the host drew into, whatever viewport it reported before.

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ParamLookup.h"
#include "host/FunctionCodes.h"
#include "tools/headless/HeadlessHost.h"

namespace {

using headless::GLContext;
using headless::HostDriver;
using headless::HostFramebuffer;
using headless::InputTexture;
using headless::PlugMainFn;

// The effect's clock follows the host time, so two runs draw the same frames.
const bool hostClock = [] {
    setenv("FX_ZAZU_CLOCK", "1", 1);
    return true;
}();

constexpr uint32_t kW = 96;
constexpr uint32_t kH = 54;
constexpr int kFrames = 8;
constexpr int kUnits = 16;

// The unpack pixel-store settings with their GL defaults.
constexpr std::array<std::pair<GLenum, GLint>, 6> kUnpackDefaults = {{
    {GL_UNPACK_ALIGNMENT, 4},
    {GL_UNPACK_ROW_LENGTH, 0},
    {GL_UNPACK_SKIP_PIXELS, 0},
    {GL_UNPACK_SKIP_ROWS, 0},
    {GL_UNPACK_IMAGE_HEIGHT, 0},
    {GL_UNPACK_SKIP_IMAGES, 0},
}};

// A keyed disc left of centre: premultiplied orange inside, transparent
// outside, with a soft ramp so filtering shows.
std::vector<uint8_t> DiscPicture(uint32_t w, uint32_t h)
{
    std::vector<uint8_t> rgba(size_t{w} * h * 4, 0);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const float dx = (x + 0.5f) / w - 0.4f, dy = (y + 0.5f) / h - 0.5f;
            const float d = dx * dx * 6.0f + dy * dy * 4.0f;
            if (d < 0.25f) {
                uint8_t* p = &rgba[(size_t{y} * w + x) * 4];
                const float a = d < 0.2f ? 1.0f : (0.25f - d) / 0.05f;
                p[0] = uint8_t(230 * a), p[1] = uint8_t(120 * a * (x % 7) / 6), p[2] = uint8_t(40 * a);
                p[3] = uint8_t(255 * a);
            }
        }
    return rgba;
}

struct Setting {
    const char* parameter;
    float value;
};

// What the plugin may change of the host's state and must put back.
struct HostState {
    std::array<GLboolean, 4> enabled{};
    std::array<GLboolean, 4> colourMask{};
    GLint unpackBuffer = 0;
    std::array<GLint, kUnits> samplers{};
    std::array<GLint, kUnpackDefaults.size()> unpack{};

    static HostState Read()
    {
        HostState s;
        for (size_t i = 0; i < kUnpackDefaults.size(); ++i)
            glGetIntegerv(kUnpackDefaults[i].first, &s.unpack[i]);
        const GLenum caps[4] = {GL_SCISSOR_TEST, GL_DEPTH_TEST, GL_STENCIL_TEST, GL_CULL_FACE};
        for (int i = 0; i < 4; ++i)
            s.enabled[i] = glIsEnabled(caps[i]);
        glGetBooleanv(GL_COLOR_WRITEMASK, s.colourMask.data());
        glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &s.unpackBuffer);
        GLint active = 0;
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        for (int unit = 0; unit < kUnits; ++unit) {
            glActiveTexture(GL_TEXTURE0 + unit);
            glGetIntegerv(GL_SAMPLER_BINDING, &s.samplers[unit]);
        }
        glActiveTexture(GLenum(active));
        return s;
    }
    bool operator==(const HostState&) const = default;
};

// The host's framebuffer with a depth and stencil buffer, so the depth and
// stencil tests have something to test against.
class DepthFramebuffer {
public:
    DepthFramebuffer(uint32_t w, uint32_t h) : colour(w, h)
    {
        glGenRenderbuffers(1, &depthStencil);
        glBindRenderbuffer(GL_RENDERBUFFER, depthStencil);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, GLsizei(w), GLsizei(h));
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, colour.Id());
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthStencil);
        glClearDepth(1.0);
        glClearStencil(0);
        glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        colour.Clear(0.1f, 0.2f, 0.3f, 1.0f);
    }
    ~DepthFramebuffer() { glDeleteRenderbuffers(1, &depthStencil); }

    HostFramebuffer colour;

private:
    GLuint depthStencil = 0;
};

// One legal host state: set before every frame, undone after the run.
struct StateRow {
    const char* name;
    std::function<void(GLuint sampler, GLuint buffer)> set;
};

void SetDefaultState()
{
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_CULL_FACE);
    glDepthFunc(GL_LESS);
    glStencilFunc(GL_ALWAYS, 0, 0xFF);
    glCullFace(GL_BACK);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    for (const auto& [setting, value] : kUnpackDefaults)
        glPixelStorei(setting, value);
    for (int unit = 0; unit < kUnits; ++unit)
        glBindSampler(GLuint(unit), 0);
}

const std::vector<StateRow>& StateRows()
{
    static const std::vector<StateRow> rows = {
        {"scissor test on a box inside the frame",
         [](GLuint, GLuint) {
             glEnable(GL_SCISSOR_TEST);
             glScissor(10, 6, 24, 12);
         }},
        {"depth test that passes nothing",
         [](GLuint, GLuint) {
             glEnable(GL_DEPTH_TEST);
             glDepthFunc(GL_NEVER);
         }},
        {"stencil test that passes nothing",
         [](GLuint, GLuint) {
             glEnable(GL_STENCIL_TEST);
             glStencilFunc(GL_NEVER, 1, 0xFF);
         }},
        {"front faces culled",
         [](GLuint, GLuint) {
             glEnable(GL_CULL_FACE);
             glCullFace(GL_FRONT);
         }},
        {"colour mask without alpha",
         [](GLuint, GLuint) {
             glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
         }},
        {"nearest, repeating samplers on every unit",
         [](GLuint sampler, GLuint) {
             for (GLuint unit = 0; unit < kUnits; ++unit)
                 glBindSampler(unit, sampler);
         }},
        {"pixel-unpack buffer bound",
         [](GLuint, GLuint buffer) {
             glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
         }},
        // Rows read 8-aligned from a wider image, past skipped pixels, rows
        // and images: an upload under these reads beyond its data.
        {"unpack alignment 8, row length, skips and image height set",
         [](GLuint, GLuint) {
             glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
             glPixelStorei(GL_UNPACK_ROW_LENGTH, 300);
             glPixelStorei(GL_UNPACK_SKIP_PIXELS, 7);
             glPixelStorei(GL_UNPACK_SKIP_ROWS, 5);
             glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 90);
             glPixelStorei(GL_UNPACK_SKIP_IMAGES, 1);
         }},
        {"all of these at once",
         [](GLuint sampler, GLuint buffer) {
             for (const StateRow& row : StateRows())
                 if (row.set && std::string(row.name) != "all of these at once")
                     row.set(sampler, buffer);
         }},
    };
    return rows;
}

struct Rendered {
    std::vector<uint8_t> pixels;
    std::string failures;
};

class HostStateTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        library = headless::PluginLibrary::Open(QIV_PLUGIN_FILE, &error);
        ASSERT_NE(library, nullptr) << error;
        gl = GLContext::Create(&error);
        ASSERT_NE(gl, nullptr) << error;
        glGenSamplers(1, &sampler);
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_REPEAT);
        glGenBuffers(1, &unpackBuffer);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, unpackBuffer);
        glBufferData(GL_PIXEL_UNPACK_BUFFER, 16, nullptr, GL_STATIC_DRAW);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    }
    void TearDown() override
    {
        if (gl) {
            SetDefaultState();
            glDeleteSamplers(1, &sampler);
            glDeleteBuffers(1, &unpackBuffer);
        }
    }

    // kFrames frames of the disc with the settings, the row's state set by
    // the host before each; the last frame's pixels and every failure.
    Rendered Render(const std::vector<Setting>& settings, const StateRow* row)
    {
        Rendered run;
        HostDriver host(library->PlugMain(), *gl);
        if (!host.CreateInstance(kW, kH)) {
            run.failures = "no instance\n";
            return run;
        }
        for (const Setting& s : settings)
            host.SetParam(ParamIndex(library->PlugMain(), s.parameter), s.value);
        InputTexture input(kW, kH, DiscPicture(kW, kH));
        DepthFramebuffer output(kW, kH);
        for (int frame = 0; frame < kFrames; ++frame) {
            host.SetHostTime(1.0 + frame / 30.0);
            if (row)
                row->set(sampler, unpackBuffer);
            const HostState before = HostState::Read();
            if (host.ProcessFrame(&input, output.colour) != headless::kSuccess)
                run.failures += "frame " + std::to_string(frame) + " failed\n";
            if (!(HostState::Read() == before))
                run.failures += "frame " + std::to_string(frame) + " changed the host's state\n";
        }
        SetDefaultState();
        run.pixels = output.colour.Read();
        EXPECT_TRUE(host.DestroyInstance());
        run.failures += host.TakeFailures();
        return run;
    }

    std::unique_ptr<headless::PluginLibrary> library;
    std::unique_ptr<GLContext> gl;
    GLuint sampler = 0;
    GLuint unpackBuffer = 0;
};

std::string Difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    if (a.size() != b.size())
        return "sizes differ";
    size_t pixels = 0;
    int largest = 0;
    for (size_t i = 0; i < a.size(); i += 4) {
        int d = 0;
        for (size_t c = 0; c < 4; ++c)
            d = std::max(d, std::abs(int(a[i + c]) - int(b[i + c])));
        pixels += d > 0;
        largest = std::max(largest, d);
    }
    if (pixels == 0)
        return "";
    std::ostringstream out;
    out << pixels << " of " << a.size() / 4 << " pixels differ, by up to " << largest;
    return out.str();
}

// Each row under the defaults, a half-scale offscreen and debris: the
// offscreen passes, the blit, the debris uploads and composite.
TEST_F(HostStateTest, LegalHostStatesDrawTheDefaultPicture)
{
    const std::vector<std::pair<const char*, std::vector<Setting>>> settings = {
        {"defaults", {}},
        {"Render Scale 50%", {{"Render_Scale", 3.0f}}},
        {"debris", {{"Material", 3.0f}, {"Debris", 1.0f}}},
    };
    for (const auto& [settingName, values] : settings) {
        const Rendered reference = Render(values, nullptr);
        ASSERT_EQ(reference.failures, "") << settingName;
        for (const StateRow& row : StateRows()) {
            SCOPED_TRACE(std::string(settingName) + ", " + row.name);
            const Rendered run = Render(values, &row);
            EXPECT_EQ(run.failures, "");
            EXPECT_EQ(Difference(run.pixels, reference.pixels), "");
        }
    }
}

// Frames of 128 x 72 drawn by instances told other viewports at creation
// or by a resize: every one draws the picture of an instance made at
// 128 x 72. A resize is still answered with success.
TEST_F(HostStateTest, PictureFollowsTheViewportDrawnInto)
{
    struct Told {
        const char* name;
        uint32_t createW, createH;
        uint32_t resizeW, resizeH;  // 0: no resize
    };
    const Told rows[] = {
        {"made at 128 x 72", 128, 72, 0, 0},
        {"made at 64 x 64", 64, 64, 0, 0},
        {"made at 480 x 48", 480, 48, 0, 0},
        {"made at 128 x 72, resized to 64 x 64", 128, 72, 64, 64},
        {"made at 64 x 64, resized to 128 x 72", 64, 64, 128, 72},
    };
    constexpr uint32_t w = 128, h = 72;
    const std::vector<uint8_t> picture = DiscPicture(w, h);
    std::vector<uint8_t> reference;
    for (const Told& told : rows) {
        SCOPED_TRACE(told.name);
        HostDriver host(library->PlugMain(), *gl);
        ASSERT_TRUE(host.CreateInstance(told.createW, told.createH));
        if (told.resizeW != 0) {
            EXPECT_EQ(host.Resize(told.resizeW, told.resizeH), headless::kSuccess);
        }
        InputTexture input(w, h, picture);
        HostFramebuffer output(w, h);
        for (int frame = 0; frame < kFrames; ++frame) {
            host.SetHostTime(1.0 + frame / 30.0);
            EXPECT_EQ(host.ProcessFrame(&input, output), headless::kSuccess);
        }
        const std::vector<uint8_t> pixels = output.Read();
        EXPECT_TRUE(host.DestroyInstance());
        EXPECT_EQ(host.TakeFailures(), "");
        if (reference.empty()) {
            reference = pixels;
        } else {
            EXPECT_EQ(Difference(pixels, reference), "");
        }
    }
}

}  // namespace
