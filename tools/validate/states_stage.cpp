// Stage 6: frames under legal host states. A host may leave any state it
// likes bound or enabled around a frame; the plugin sets what its own draws
// and uploads rely on, and its picture stays the one it draws in GL's
// default state. Each row of the table gets a fresh instance and eight
// frames of an opaque input, with the state set before every call (the
// host-state check around each call sees that it is kept); the last
// picture is compared with the default state's.
//
// The same frames check the viewport: the host fills its framebuffer with a
// sentinel colour before every frame; outside the viewport it must survive,
// inside the plugin must have drawn, and an opaque input must not come out
// empty. Last, an instance made at one size draws frames of another without
// being told (no code 23): its picture must be that of an instance made at
// the frames' size.

#include "host/FunctionCodes.h"
#include "tools/validate/validate.h"

#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>

namespace validate {

namespace {

constexpr uint32_t kWidth = 96, kHeight = 54;
// The offset viewport inside a larger framebuffer.
constexpr uint32_t kOffsetX = 16, kOffsetY = 8, kMarginX = 40, kMarginY = 24;
constexpr int kFramesPerState = 8;
constexpr int kTolerance = 1;  // per channel, of 255
const uint8_t kSentinel[4] = {51, 230, 102, 153};

using Picture = std::vector<uint8_t>;  // RGBA8, bottom-up rows

// The objects a state row binds, made once.
// Units a host may leave a sampler on: the 16 a fragment shader can use at
// the least.
constexpr GLuint kSamplerUnits = 16;

struct StateObjects {
    GLuint buffer = 0, program = 0, vertexArray = 0, texture = 0;
    GLuint samplers[kSamplerUnits] = {0};
};

struct LegalState {
    const char* name;
    std::function<void(const StateObjects&)> apply;
    bool compareAlpha = true;
    bool contractResets = false;  // the row sets state the contract lets a plugin reset
    bool offset = false;          // the viewport lies inside a larger framebuffer
};

const std::vector<LegalState>& Table()
{
    static const std::vector<LegalState> table = {
        {"default state",
         [](const StateObjects&) {
         }},
        {"viewport offset inside a larger framebuffer", [](const StateObjects&) {}, true, false, true},
        {"scissor test on, box the viewport",
         [](const StateObjects&) {
             glEnable(GL_SCISSOR_TEST);
             glScissor(0, 0, kWidth, kHeight);
         }},
        {"blending on: one, zero (separate), a blend colour",
         [](const StateObjects&) {
             glEnable(GL_BLEND);
             glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_ONE, GL_ZERO);
             glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
             glBlendColor(0.3f, 0.6f, 0.9f, 0.1f);
         }},
        {"sRGB framebuffer writes on",
         [](const StateObjects&) {
             glEnable(GL_FRAMEBUFFER_SRGB);
         }},
        {"pixel unpack and pack buffers bound",
         [](const StateObjects& o) {
             glBindBuffer(GL_PIXEL_UNPACK_BUFFER, o.buffer);
             glBindBuffer(GL_PIXEL_PACK_BUFFER, o.buffer);
         }},
        {"uniform buffers bound on bindings 0 to 7",
         [](const StateObjects& o) {
             for (GLuint i = 0; i < 8; ++i)
                 glBindBufferBase(GL_UNIFORM_BUFFER, i, o.buffer);
         }},
        {"sampler objects (mipmapped, nearest, repeat) on units 0 to 15",
         [](const StateObjects& o) {
             for (GLuint unit = 0; unit < kSamplerUnits; ++unit)
                 glBindSampler(unit, o.samplers[unit]);
         }},
        {"pixel-store settings: alignment 8, row lengths, skips",
         [](const StateObjects&) {
             glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
             glPixelStorei(GL_UNPACK_ROW_LENGTH, 3);
             glPixelStorei(GL_UNPACK_SKIP_PIXELS, 1);
             glPixelStorei(GL_UNPACK_SKIP_ROWS, 1);
             glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 2);
             glPixelStorei(GL_PACK_ALIGNMENT, 1);
             glPixelStorei(GL_PACK_ROW_LENGTH, 5);
             glPixelStorei(GL_PACK_SKIP_PIXELS, 2);
         }},
        // The host's alpha may stay as the host had it: colour alone is
        // compared.
        {"colour mask without alpha", [](const StateObjects&) { glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE); },
         false},
        {"depth test on, function greater, writes off",
         [](const StateObjects&) {
             glEnable(GL_DEPTH_TEST);
             glDepthFunc(GL_GREATER);
             glDepthMask(GL_FALSE);
         }},
        {"stencil test on, function never",
         [](const StateObjects&) {
             glEnable(GL_STENCIL_TEST);
             glStencilFunc(GL_NEVER, 1, 0xFF);
         }},
        {"culling of front and back faces, clockwise front",
         [](const StateObjects&) {
             glEnable(GL_CULL_FACE);
             glCullFace(GL_FRONT_AND_BACK);
             glFrontFace(GL_CW);
         }},
        {"texture unit 3 active; a program, vertex array, array buffer and textures of the host's bound",
         [](const StateObjects& o) {
             for (GLuint unit = 0; unit < 8; ++unit) {
                 glActiveTexture(GL_TEXTURE0 + unit);
                 glBindTexture(GL_TEXTURE_2D, o.texture);
             }
             glActiveTexture(GL_TEXTURE3);
             glUseProgram(o.program);
             glBindVertexArray(o.vertexArray);
             glBindBuffer(GL_ARRAY_BUFFER, o.buffer);
         },
         true, true},
    };
    return table;
}

// Every state the rows touch, back to GL's defaults.
void DefaultState()
{
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ZERO);
    glBlendEquation(GL_FUNC_ADD);
    glBlendColor(0, 0, 0, 0);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    for (GLuint i = 0; i < 8; ++i)
        glBindBufferBase(GL_UNIFORM_BUFFER, i, 0);
    for (GLuint i = 0; i < kSamplerUnits; ++i) {
        glBindSampler(i, 0);
        glActiveTexture(GL_TEXTURE0 + i);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glActiveTexture(GL_TEXTURE0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glDisable(GL_STENCIL_TEST);
    glStencilFunc(GL_ALWAYS, 0, 0xFF);
    glDisable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glUseProgram(0);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// The host's framebuffer, filled with the sentinel, and read back, in the
// default state (the row's state is set again afterwards).
void FillWithSentinel(const headless::HostFramebuffer& target)
{
    glBindFramebuffer(GL_FRAMEBUFFER, target.Id());
    glClearColor(kSentinel[0] / 255.0f, kSentinel[1] / 255.0f, kSentinel[2] / 255.0f, kSentinel[3] / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0, 0, 0, 0);
}

Picture ReadAll(const headless::HostFramebuffer& target)
{
    Picture pixels(size_t(target.Width()) * target.Height() * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target.Id());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, GLsizei(target.Width()), GLsizei(target.Height()), GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return pixels;
}

// An opaque picture with detail in both directions.
std::vector<uint8_t> OpaqueInput(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
            p[0] = uint8_t(255 * x / std::max(1u, width - 1));
            p[1] = uint8_t(255 * y / std::max(1u, height - 1));
            p[2] = ((x / 8 + y / 8) % 2) ? 220 : 40;
            p[3] = 255;
        }
    return rgba;
}

struct Comparison {
    uint32_t differing = 0;
    int largest = 0;
};

Comparison Compare(const Picture& a, const Picture& b, bool alpha)
{
    Comparison result;
    for (size_t p = 0; p + 3 < a.size() && p + 3 < b.size(); p += 4) {
        int largest = 0;
        for (int c = 0; c < (alpha ? 4 : 3); ++c)
            largest = std::max(largest, std::abs(int(a[p + c]) - int(b[p + c])));
        if (largest > kTolerance)
            ++result.differing;
        result.largest = std::max(result.largest, largest);
    }
    return result;
}

class States {
public:
    States(StageContext& stage, GuardedPlugin& plugin) : stage(stage), plugin(plugin) {}

    void Run()
    {
        info = ReadPluginInfo(plugin);
        MakeObjects();
        input = std::make_unique<headless::InputTexture>(kWidth, kHeight, OpaqueInput(kWidth, kHeight));
        const auto& table = Table();
        stage.channel.Plan(table.size() + 3, "runs");
        // The default state twice: a plugin whose picture does not follow
        // the host's time and calls alone cannot be compared.
        const Picture reference = RunState(table[0]);
        const Picture again = RunState(table[0], false);
        deterministic = !reference.empty() && Compare(reference, again, true).differing == 0;
        uint32_t compared = 0, failed = 0;
        for (size_t row = 1; row < table.size(); ++row) {
            stage.channel.Advance(row + 1);
            const Picture picture = RunState(table[row]);
            if (!deterministic || picture.empty() || reference.empty())
                continue;
            ++compared;
            const Comparison c = Compare(picture, reference, table[row].compareAlpha);
            if (c.differing) {
                ++failed;
                stage.channel.FailOverall(std::string(table[row].name) + ": " + std::to_string(c.differing) + " of " +
                                          std::to_string(kWidth * kHeight) +
                                          " pixels differ from the default state's picture, by up to " +
                                          std::to_string(c.largest) + "/255");
            }
        }
        ViewportWithoutResize();
        ReleaseObjects();
        std::ostringstream summary;
        summary << table.size() - 1 << " legal states, " << kFramesPerState << " frames each; ";
        if (deterministic)
            summary << compared - failed << " of " << compared << " pictures as in the default state";
        else
            summary << "pictures not compared: two runs in the default state differ (the picture follows "
                       "something besides the host's time and calls)";
        stage.channel.Summary(summary.str());
    }

private:
    void MakeObjects()
    {
        glGenBuffers(1, &objects.buffer);
        glBindBuffer(GL_ARRAY_BUFFER, objects.buffer);
        glBufferData(GL_ARRAY_BUFFER, 4096, nullptr, GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glGenVertexArrays(1, &objects.vertexArray);
        glGenTextures(1, &objects.texture);
        glBindTexture(GL_TEXTURE_2D, objects.texture);
        const uint8_t texel[4] = {255, 0, 0, 255};
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenSamplers(kSamplerUnits, objects.samplers);
        for (GLuint sampler : objects.samplers) {
            glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
            glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_REPEAT);
            glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_REPEAT);
        }
        // A program of the host's own: any linked program will do.
        const char* vertex = "#version 410 core\nvoid main() { gl_Position = vec4(0.0); }\n";
        const char* fragment = "#version 410 core\nout vec4 colour;\nvoid main() { colour = vec4(1.0); }\n";
        objects.program = glCreateProgram();
        for (auto [type, text] : {std::pair{GL_VERTEX_SHADER, vertex}, std::pair{GL_FRAGMENT_SHADER, fragment}}) {
            const GLuint shader = glCreateShader(type);
            glShaderSource(shader, 1, &text, nullptr);
            glCompileShader(shader);
            glAttachShader(objects.program, shader);
            glDeleteShader(shader);
        }
        glLinkProgram(objects.program);
    }

    void ReleaseObjects()
    {
        DefaultState();
        glDeleteBuffers(1, &objects.buffer);
        glDeleteVertexArrays(1, &objects.vertexArray);
        glDeleteTextures(1, &objects.texture);
        glDeleteSamplers(kSamplerUnits, objects.samplers);
        glDeleteProgram(objects.program);
        input.reset();
    }

    std::vector<const headless::TextureRecordHost*> Inputs() const
    {
        return std::vector<const headless::TextureRecordHost*>(std::max(info.minInputs, info.maxInputs),
                                                               &input->record);
    }

    // A frame into `target` with the viewport at (x, y), `state` set for the
    // call; the framebuffer is filled with the sentinel first.
    uint64_t Frame(uint64_t instance, const headless::HostFramebuffer& target, uint32_t x, uint32_t y, uint32_t width,
                   uint32_t height, const LegalState& state, double time, const std::string& what)
    {
        DefaultState();
        FillWithSentinel(target);
        plugin.Call(ffcode::SetTime, &time, instance, "code 20 (host time) " + what);
        glBindFramebuffer(GL_FRAMEBUFFER, target.Id());
        glViewport(GLint(x), GLint(y), GLsizei(width), GLsizei(height));
        state.apply(objects);
        const auto inputs = Inputs();
        const headless::FrameDataHost frame{uint32_t(inputs.size()), inputs.empty() ? nullptr : inputs.data(),
                                            target.Id()};
        const auto start = std::chrono::steady_clock::now();
        const uint64_t result = plugin.Call(ffcode::ProcessOpenGL, &frame, instance, "code 17 (frame) " + what);
        glFinish();
        stage.channel.FrameTime(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        DefaultState();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return result;
    }

    // Eight frames under the row's state; the picture inside the viewport
    // of the last one (empty when a frame failed).
    Picture RunState(const LegalState& state, bool checkViewport = true)
    {
        const uint32_t x = state.offset ? kOffsetX : 0, y = state.offset ? kOffsetY : 0;
        headless::HostFramebuffer target(kWidth + (state.offset ? kMarginX : 0),
                                         kHeight + (state.offset ? kMarginY : 0));
        const std::string under = std::string("under ") + state.name;
        const headless::ViewportRecord viewport{x, y, kWidth, kHeight};
        plugin.contractResets = state.contractResets;
        const uint64_t result = plugin.Call(ffcode::InstantiateGL, &viewport, 0, "code 18 (create) " + under);
        const uint64_t instance = result == headless::kFailure ? 0 : result;
        Picture inside;
        if (instance == 0) {
            stage.channel.Fail(under + ": code 18 makes no instance");
            plugin.contractResets = false;
            return inside;
        }
        bool rendered = true;
        for (int f = 0; f < kFramesPerState && rendered; ++f) {
            const std::string what = under + ", frame " + std::to_string(f + 1);
            if (Frame(instance, target, x, y, kWidth, kHeight, state, f / 60.0, what) != 0) {
                stage.channel.Fail("code 17 (frame) " + what + ": fails");
                rendered = false;
            }
        }
        if (rendered)
            inside = CheckViewport(target, x, y, under, checkViewport);
        plugin.Call(ffcode::DeinstantiateGL, uint64_t(0), instance, "code 19 (destroy) " + under);
        plugin.contractResets = false;
        return inside;
    }

    // Outside the viewport the sentinel survives; inside, the plugin drew
    // and the opaque input did not come out empty. Answers the inside.
    Picture CheckViewport(const headless::HostFramebuffer& target, uint32_t x0, uint32_t y0, const std::string& under,
                          bool report)
    {
        const Picture all = ReadAll(target);
        Picture inside;
        uint32_t outsideChanged = 0, sentinelInside = 0, emptyInside = 0;
        for (uint32_t y = 0; y < target.Height(); ++y) {
            for (uint32_t x = 0; x < target.Width(); ++x) {
                const uint8_t* p = &all[(size_t(y) * target.Width() + x) * 4];
                const bool sentinel = std::memcmp(p, kSentinel, 4) == 0;
                if (x < x0 || y < y0 || x >= x0 + kWidth || y >= y0 + kHeight) {
                    outsideChanged += sentinel ? 0 : 1;
                    continue;
                }
                sentinelInside += sentinel ? 1 : 0;
                emptyInside += (p[0] | p[1] | p[2] | p[3]) == 0 ? 1 : 0;
                inside.insert(inside.end(), p, p + 4);
            }
        }
        const uint32_t area = kWidth * kHeight;
        if (!report)
            return inside;
        if (outsideChanged)
            stage.channel.FailOverall(under + ": " + std::to_string(outsideChanged) +
                                      " pixels outside the viewport changed (the plugin draws only inside it)");
        if (sentinelInside == area)
            stage.channel.FailOverall(under + ": nothing drawn inside the viewport (it still holds the host's colour)");
        else if (emptyInside == area)
            stage.channel.FailOverall(under + ": an opaque input comes out empty (all transparent black)");
        return inside;
    }

    // An instance told one size that draws frames of another: its picture
    // is the one an instance made at the frames' size draws.
    void ViewportWithoutResize()
    {
        const LegalState& plain = Table()[0];
        headless::HostFramebuffer target(kWidth, kHeight);
        Picture pictures[2];
        const uint32_t madeAt[2][2] = {{kWidth, kHeight}, {64, 64}};
        for (int run = 0; run < 2; ++run) {
            const std::string under = "made at " + std::to_string(madeAt[run][0]) + "x" +
                                      std::to_string(madeAt[run][1]) + ", frames " + std::to_string(kWidth) + "x" +
                                      std::to_string(kHeight) + " without code 23";
            const uint64_t instance =
                CreateInstance(plugin, madeAt[run][0], madeAt[run][1], "code 18 (create) " + under);
            if (instance == 0)
                return stage.channel.Fail(under + ": code 18 makes no instance");
            bool rendered = true;
            for (int f = 0; f < kFramesPerState && rendered; ++f)
                rendered = Frame(instance, target, 0, 0, kWidth, kHeight, plain, f / 60.0,
                                 under + ", frame " + std::to_string(f + 1)) == 0;
            if (rendered)
                pictures[run] = ReadAll(target);
            else
                stage.channel.Fail(under + ": a frame fails");
            plugin.Call(ffcode::DeinstantiateGL, uint64_t(0), instance, "code 19 (destroy) " + under);
        }
        stage.channel.Advance(Table().size() + 3);
        if (!deterministic || pictures[0].empty() || pictures[1].empty())
            return;
        const Comparison c = Compare(pictures[1], pictures[0], true);
        if (c.differing)
            stage.channel.FailOverall(
                "an instance made at 64x64 drawing " + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                " frames without code 23: " + std::to_string(c.differing) + " of " + std::to_string(kWidth * kHeight) +
                " pixels differ from an instance made at that size, by up to " + std::to_string(c.largest) + "/255");
    }

    StageContext& stage;
    GuardedPlugin& plugin;
    PluginInfo info;
    StateObjects objects;
    std::unique_ptr<headless::InputTexture> input;
    bool deterministic = false;
};

}  // namespace

void RunStatesStage(StageContext& stage)
{
    LoadedPlugin loaded;
    if (!LoadPlugin(stage.options, stage.channel, loaded))
        return;
    GuardedPlugin plugin(loaded.library->PlugMain(), *loaded.context, stage.channel);
    States(stage, plugin).Run();
}

}  // namespace validate
