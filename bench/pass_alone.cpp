// Single passes drawn alone; see pass_alone.h.

#include "bench/pass_alone.h"

#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "pipeline/debris_draws.h"
#include "pipeline/debris_layout.h"
#include "runtime/ScreenQuad.h"
#include "runtime/ShaderProgram.h"
#include "tools/headless/HeadlessHost.h"

namespace bench {

namespace {

// Milliseconds on the steady clock, which does not jump when the system time is set; only the
// difference between two readings has a meaning.
double NowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Uploads level 0 only, from w * h * 4 floats that GL converts to the given format. The texture is
// complete without mipmaps because the filter, used for both directions, is GL_NEAREST or
// GL_LINEAR at every call here.
GLuint Texture(int w, int h, GLenum format, GLenum filter, const std::vector<float>& texels)

{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(filter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(filter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(format), w, h, 0, GL_RGBA, GL_FLOAT, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

// An offscreen target, bound for drawing while it lives.
struct Target {
    GLuint texture = 0, fbo = 0;
    // Zero-fills the texture, then leaves the framebuffer bound and the viewport set to its size,
    // so draws issued after construction land in it.
    Target(int w, int h, GLenum format)
    {
        texture = Texture(w, h, format, GL_LINEAR, std::vector<float>(size_t(w) * size_t(h) * 4, 0.0f));
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        glViewport(0, 0, w, h);
    }
    ~Target()
    {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo);
        glDeleteTextures(1, &texture);
    }
};

// Runs `draw` once to build the driver's shader variants, then `draws`
// times, each finished; answers the median.
double MedianMs(int draws, const std::function<void()>& draw)
{
    // Untimed, and finished before the first reading, so neither the shader build nor leftover GPU
    // work falls into the first sample.
    draw();
    glFinish();
    std::vector<double> ms;
    for (int i = 0; i < draws; ++i) {
        const double start = NowMs();
        draw();
        // Waits for the GPU inside the timed span; without it the reading would cover little more
        // than issuing the commands.
        glFinish();
        ms.push_back(NowMs() - start);
    }
    std::sort(ms.begin(), ms.end());
    // Upper middle of the sorted times: index 2 for 5 draws, and also index 2, the third smallest,
    // for 4. Needs draws to be at least 1.
    return ms[ms.size() / 2];
}

}  // namespace

// Returns two entries for each of the three variants, every piece visited first and tile lists
// second, or an empty list when the context or the pipeline objects cannot be made.
std::vector<PassCost> MeasureDebrisComposite(int draws)
{
    using ffglqs::DebrisProgram;
    std::vector<PassCost> out;
    auto gl = headless::GLContext::Create();
    if (!gl)
        return out;

    const int w = 640, h = 360, pieces = ffglqs::kDebrisPieces;
    // Declared after gl, so its destructor deletes the GL objects before the context goes away.
    Target target(w, h, GL_RGBA8);

    // The pipeline's programs, tile lists and draws.
    ffglex::ShaderProgram draw, bare, tileLists, views;
    const std::pair<ffglex::ShaderProgram*, DebrisProgram> programs[] = {
        {&draw, DebrisProgram::Composite},
        {&bare, DebrisProgram::Bare},
        {&tileLists, DebrisProgram::TileLists},
        {&views, DebrisProgram::PieceViews},
    };
    for (const auto& [program, which] : programs)
        program->Compile(ffglqs::DebrisVertexText(which), ffglqs::DebrisFragmentText(which).c_str());
    ffglex::ScreenQuad quad;
    ffglqs::DebrisTiles tiles;
    if (!quad.Create() || !tiles.CreateFixed(pieces) || !tiles.EnsureFor(w, h))
        return out;

    // The effect image: a soft grey gradient; the atlas: opaque colour tiles.
    std::vector<float> image(size_t(w) * size_t(h) * 4);
    for (size_t i = 0; i < image.size(); i += 4)
        image[i] = image[i + 1] = image[i + 2] = 0.5f, image[i + 3] = 1.0f;
    const int atlasW = ffglqs::kDebrisAtlasWidth, atlasH = ffglqs::kDebrisAtlasHeight;
    std::vector<float> atlas(size_t(atlasW) * size_t(atlasH) * 4);
    for (size_t i = 0; i < atlas.size(); i += 4)
        atlas[i] = 0.8f, atlas[i + 1] = 0.4f, atlas[i + 2] = 0.2f, atlas[i + 3] = 1.0f;
    const GLuint fxTex = Texture(w, h, GL_RGBA8, GL_LINEAR, image);
    const GLuint atlasTex = Texture(atlasW, atlasH, GL_RGBA8, GL_LINEAR, atlas);

    ffglqs::DebrisCompositeFrame frame;
    frame.aspect = float(w) / float(h);
    frame.dt = 1.0f / 60.0f;
    frame.ptime = 1.0f;
    frame.material = &ffglqs::kDebrisMaterials[0];
    frame.effectImage = fxTex;
    frame.atlas = atlasTex;
    frame.width = w;
    frame.height = h;

    // The life value goes into every piece's s1 row, and onScreen picks between the grid and one
    // shared far position.
    struct Variant {
        const char* name;
        float life;
        bool onScreen;
    };
    const Variant variants[] = {
        {"96 pieces, all dead (rejected by life)", 0.0f, true},
        {"96 pieces alive, all out of reach (rejected by distance)", 1.0f, false},
        {"96 pieces alive on screen (a grid of small pieces)", 1.0f, true},
    };
    for (const Variant& v : variants) {
        // State rows: s0 position, velocity; s1 life, gravity, angle, spin;
        // s2 size, phase, spawned, life scale; s3 depth, depth velocity, tilt, tilt speed.
        std::vector<float> s0(pieces * 4), s1(pieces * 4), s2(pieces * 4), s3(pieces * 4, 0.0f);
        for (int i = 0; i < pieces; ++i) {
            // Twelve columns and eight rows, each scaled to 0..1. Piece 30 is column 6, row 2: gx
            // = 6/11 = 0.545 and gy = 2/7 = 0.286, which places it at about (0.541, 0.329).
            const float gx = float(i % 12) / 11.0f, gy = float(i / 12) / 7.0f;
            s0[i * 4 + 0] = v.onScreen ? 0.05f + 0.9f * gx : -20.0f;
            s0[i * 4 + 1] = v.onScreen ? 0.1f + 0.8f * gy : -20.0f;
            s0[i * 4 + 2] = 0.02f;
            s0[i * 4 + 3] = -0.05f;
            s1[i * 4 + 0] = v.life;
            s1[i * 4 + 2] = 0.3f * float(i);
            s2[i * 4 + 0] = 0.02f;
            s2[i * 4 + 1] = 0.37f * float(i);
            s2[i * 4 + 2] = 1.0f;
            s2[i * 4 + 3] = 1.0f;
        }
        // One texel per piece, in the order s0 to s3. Nearest filtering keeps neighbouring pieces
        // from blending, and the float format holds values such as -20 that RGBA8 would clamp.
        frame.state = {Texture(pieces, 1, GL_RGBA32F, GL_NEAREST, s0), Texture(pieces, 1, GL_RGBA32F, GL_NEAREST, s1),
                       Texture(pieces, 1, GL_RGBA32F, GL_NEAREST, s2), Texture(pieces, 1, GL_RGBA32F, GL_NEAREST, s3)};
        glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
        glViewport(0, 0, w, h);
        const ffglqs::DebrisLists every = ffglqs::DebrisLists::Single(tiles.EveryPieceTexture(), frame);
        out.push_back({std::string(v.name) + ", every piece visited",
                       MedianMs(draws, [&] { ffglqs::DrawDebrisComposite(draw, bare, frame, tiles, every); })});

        // The piece views and the tile pass (tiles, then blocks), then the
        // composite over the pieces each tile lists.
        out.push_back({std::string(v.name) + ", tile lists", MedianMs(draws, [&] {
                           // List building sits inside the timed call, so this entry is the full
                           // cost of the tiled way and compares directly with the one before it.
                           ffglqs::DrawDebrisTileLists(views, tileLists, quad, frame, tiles);
                           glViewport(0, 0, w, h);
                           ffglqs::DrawDebrisComposite(draw, bare, frame, tiles, ffglqs::DebrisLists::Tiles(tiles));
                       })});
        // Each variant makes its own four state textures; the stale names in frame.state are
        // overwritten in the next round before anything draws.
        glDeleteTextures(4, frame.state.data());
    }
    for (ffglex::ShaderProgram* program : {&draw, &bare, &tileLists, &views})
        program->Release();
    quad.Release();
    tiles.Release();
    glDeleteTextures(1, &fxTex);
    glDeleteTextures(1, &atlasTex);
    return out;
}

}  // namespace bench
