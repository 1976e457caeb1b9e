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

#include "pipeline/PipelineGlsl.h"
#include "pipeline/debris_layout.h"
#include "tools/headless/HeadlessHost.h"

namespace bench {

namespace {

double NowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

GLuint Compile(GLenum type, const char* text)
{
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        std::fprintf(stderr, "shader: %s\n", log);
    }
    return shader;
}

GLuint Program(const char* fragment, const char* vertex = pipeline_glsl::pass_vertex)
{
    const GLuint program = glCreateProgram();
    const GLuint vs = Compile(GL_VERTEX_SHADER, vertex);
    const GLuint fs = Compile(GL_FRAGMENT_SHADER, fragment);
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    return ok ? program : 0;
}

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

// The screen quad every pass draws (position at location 0, uv at 1).
struct Quad {
    GLuint vao = 0, vbo = 0;
    Quad()
    {
        const float quad[] = {-1, -1, 0, 1, 0, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0, 1, 0, 1,
                              -1, 1,  0, 1, 0, 1, 1, -1, 0, 1, 1, 0, 1,  1, 0, 1, 1, 1};
        glGenVertexArrays(1, &vao);
        glGenBuffers(1, &vbo);
        glBindVertexArray(vao);
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 6 * sizeof(float),
                              reinterpret_cast<void*>(4 * sizeof(float)));
    }
    ~Quad()
    {
        glBindVertexArray(0);
        glDeleteBuffers(1, &vbo);
        glDeleteVertexArrays(1, &vao);
    }
};

// An offscreen target, bound for drawing while it lives.
struct Target {
    GLuint texture = 0, fbo = 0;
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
    draw();
    glFinish();
    std::vector<double> ms;
    for (int i = 0; i < draws; ++i) {
        const double start = NowMs();
        draw();
        glFinish();
        ms.push_back(NowMs() - start);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// A list texture of the debris composite (RGBA32UI, read with texelFetch).
GLuint ListTexture(int w, int h, const GLuint* texels)
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32UI, w, h, 0, GL_RGBA_INTEGER, GL_UNSIGNED_INT, texels);
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

void BindUnits(const std::vector<GLuint>& textures)
{
    for (size_t unit = 0; unit < textures.size(); ++unit) {
        glActiveTexture(GL_TEXTURE0 + GLenum(unit));
        glBindTexture(GL_TEXTURE_2D, textures[unit]);
    }
    glActiveTexture(GL_TEXTURE0);
}

void UnbindUnits(size_t count)
{
    for (size_t unit = count; unit-- > 0;) {
        glActiveTexture(GL_TEXTURE0 + GLenum(unit));
        glBindTexture(GL_TEXTURE_2D, 0);
    }
}

}  // namespace

std::vector<PassCost> MeasureDebrisComposite(int draws)
{
    std::vector<PassCost> out;
    auto gl = headless::GLContext::Create();
    if (!gl)
        return out;

    const int w = 640, h = 360, pieces = ffglqs::kDebrisPieces, tile = 16;
    const int columns = (w + tile - 1) / tile, rows = (h + tile - 1) / tile;
    Quad quad;
    Target target(w, h, GL_RGBA8);

    // The effect image: a soft grey gradient; the atlas: opaque colour tiles.
    std::vector<float> image(size_t(w) * size_t(h) * 4);
    for (size_t i = 0; i < image.size(); i += 4)
        image[i] = image[i + 1] = image[i + 2] = 0.5f, image[i + 3] = 1.0f;
    std::vector<float> atlas(size_t(384) * 256 * 4);
    for (size_t i = 0; i < atlas.size(); i += 4)
        atlas[i] = 0.8f, atlas[i + 1] = 0.4f, atlas[i + 2] = 0.2f, atlas[i + 3] = 1.0f;
    const GLuint fxTex = Texture(w, h, GL_RGBA8, GL_LINEAR, image);
    const GLuint atlasTex = Texture(384, 256, GL_RGBA8, GL_LINEAR, atlas);
    const GLuint all[4] = {~0u, ~0u, ~0u, 0u};
    const GLuint everyPiece = ListTexture(1, 1, all);
    const GLuint lists = ListTexture(columns, rows, nullptr);
    GLuint listTarget = 0;
    glGenFramebuffers(1, &listTarget);
    glBindFramebuffer(GL_FRAMEBUFFER, listTarget);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, lists, 0);
    // The same lists per block of 4 x 4 tiles, which the block quads read.
    const int blockTiles = 4;
    const int blockColumns = (columns + blockTiles - 1) / blockTiles;
    const int blockRows = (rows + blockTiles - 1) / blockTiles;
    const int blocks = blockColumns * blockRows;
    const GLuint blockLists = ListTexture(blockColumns, blockRows, nullptr);
    GLuint blockTarget = 0;
    glGenFramebuffers(1, &blockTarget);
    glBindFramebuffer(GL_FRAMEBUFFER, blockTarget);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, blockLists, 0);
    // Each piece's view, which the tile pass reads.
    Target views(pieces, 1, GL_RGBA32F);
    glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
    glViewport(0, 0, w, h);

    // The tile pass and the composite follow the shared reach of a piece; the
    // composite is drawn over the bare effect image as one quad per block of
    // 4 x 4 tiles.
    const std::string reach = pipeline_glsl::debris_reach;
    const std::string drawText = ffglqs::DebrisShaderText(reach + pipeline_glsl::debris_draw);
    const GLuint program = Program(drawText.c_str(), pipeline_glsl::debris_blocks);
    const GLuint bare = Program(pipeline_glsl::debris_bare, pipeline_glsl::debris_blocks);
    const GLuint tiles = Program(ffglqs::DebrisShaderText(reach + pipeline_glsl::debris_tiles).c_str());
    const GLuint viewProgram = Program(ffglqs::DebrisShaderText(reach + pipeline_glsl::debris_views).c_str());
    // The bare image over the blocks that list no piece, the composite over
    // those that list one.
    auto composite = [&](int tileSize, int blockSide, int count) {
        for (GLuint p : {bare, program}) {
            glUseProgram(p);
            glUniform1i(glGetUniformLocation(p, "tileSize"), tileSize);
            glUniform1i(glGetUniformLocation(p, "blockTiles"), blockSide);
            glUniform1i(glGetUniformLocation(p, "listedBlocks"), p == program ? 1 : 0);
            glDrawArraysInstanced(GL_TRIANGLES, 0, 6, count);
        }
    };
    auto setShared = [&](GLuint p) {
        const char* samplers[] = {"fxTex", "atlasTex", "s0Tex", "s1Tex", "s2Tex", "s3Tex", "tileTex"};
        for (int unit = 0; unit < 7; ++unit)
            glUniform1i(glGetUniformLocation(p, samplers[unit]), unit);
        // The list of every piece is the whole output's one block too.
        glUniform1i(glGetUniformLocation(p, "blockTex"), 6);
        glUniform1f(glGetUniformLocation(p, "lastDt"), 1.0f / 60.0f);
        glUniform1f(glGetUniformLocation(p, "aspect"), float(w) / float(h));
        glUniform2f(glGetUniformLocation(p, "outputSize"), float(w), float(h));
        glUniform1i(glGetUniformLocation(p, "tileSize"), tile);
        glUniform1f(glGetUniformLocation(p, "ptime"), 1.0f);
        glUniform1f(glGetUniformLocation(p, "mLife"), 2.0f);
        glUniform1i(glGetUniformLocation(p, "mShape"), 0);
    };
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
        std::vector<GLuint> units{fxTex, atlasTex, Texture(pieces, 1, GL_RGBA32F, GL_NEAREST, s0),
                                  Texture(pieces, 1, GL_RGBA32F, GL_NEAREST, s1),
                                  Texture(pieces, 1, GL_RGBA32F, GL_NEAREST, s2),
                                  Texture(pieces, 1, GL_RGBA32F, GL_NEAREST, s3), everyPiece};
        BindUnits(units);
        for (GLuint p : {viewProgram, tiles, program, bare}) {
            glUseProgram(p);
            setShared(p);
        }
        glUseProgram(tiles);
        glUniform1i(glGetUniformLocation(tiles, "viewTex"), 7);
        out.push_back({std::string(v.name) + ", every piece visited",
                       MedianMs(draws, [&] { composite(std::max(w, h), 1, 1); })});

        // The tile pass (tiles, then blocks), then the composite over the
        // pieces each tile lists.
        glActiveTexture(GL_TEXTURE6);
        glBindTexture(GL_TEXTURE_2D, lists);
        glActiveTexture(GL_TEXTURE7);
        glBindTexture(GL_TEXTURE_2D, views.texture);
        glActiveTexture(GL_TEXTURE8);
        glBindTexture(GL_TEXTURE_2D, blockLists);
        glActiveTexture(GL_TEXTURE0);
        for (GLuint p : {bare, program}) {
            glUseProgram(p);
            glUniform1i(glGetUniformLocation(p, "blockTex"), 8);
        }
        out.push_back({std::string(v.name) + ", tile lists", MedianMs(draws, [&] {
                           glBindFramebuffer(GL_FRAMEBUFFER, views.fbo);
                           glViewport(0, 0, pieces, 1);
                           glUseProgram(viewProgram);
                           glDrawArrays(GL_TRIANGLES, 0, 6);
                           glBindFramebuffer(GL_FRAMEBUFFER, listTarget);
                           glViewport(0, 0, columns, rows);
                           glUseProgram(tiles);
                           glUniform1i(glGetUniformLocation(tiles, "tileSize"), tile);
                           glDrawArrays(GL_TRIANGLES, 0, 6);
                           glBindFramebuffer(GL_FRAMEBUFFER, blockTarget);
                           glViewport(0, 0, blockColumns, blockRows);
                           glUniform1i(glGetUniformLocation(tiles, "tileSize"), tile * blockTiles);
                           glDrawArrays(GL_TRIANGLES, 0, 6);
                           glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
                           glViewport(0, 0, w, h);
                           composite(tile, blockTiles, blocks);
                       })});
        glActiveTexture(GL_TEXTURE8);
        glBindTexture(GL_TEXTURE_2D, 0);
        glActiveTexture(GL_TEXTURE7);
        glBindTexture(GL_TEXTURE_2D, 0);
        glActiveTexture(GL_TEXTURE0);
        UnbindUnits(units.size());
        glDeleteTextures(4, &units[2]);
    }
    glUseProgram(0);
    glDeleteProgram(program);
    glDeleteProgram(bare);
    glDeleteProgram(tiles);
    glDeleteProgram(viewProgram);
    glDeleteFramebuffers(1, &listTarget);
    glDeleteTextures(1, &lists);
    glDeleteFramebuffers(1, &blockTarget);
    glDeleteTextures(1, &blockLists);
    glDeleteTextures(1, &everyPiece);
    glDeleteTextures(1, &fxTex);
    glDeleteTextures(1, &atlasTex);
    return out;
}

}  // namespace bench
