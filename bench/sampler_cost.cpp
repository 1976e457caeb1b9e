// The body-physics pass alone at field size (480 x 270), drawn from input
// textures of different formats and filters: what the pass's taps cost on
// this GL, and how much of it the texture format and filtering decide.

#include "bench/sampler_cost.h"

#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/BenchGlsl.h"
#include "tools/headless/HeadlessHost.h"

namespace bench {

namespace {

double NowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A failed compile prints its log and still returns the shader name; the failure then shows up in
// Program, whose link fails and which answers 0.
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

GLuint Program(const char* fragment)
{
    const GLuint program = glCreateProgram();
    const GLuint vs = Compile(GL_VERTEX_SHADER, bench_glsl::pass_vertex);
    const GLuint fs = Compile(GL_FRAGMENT_SHADER, fragment);
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // Marks the shaders for deletion only: while attached they live on, and go when the program is
    // deleted.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    return ok ? program : 0;
}

// Takes the same float texels for any format; GL converts them on upload, so RGBA8 stores them in
// steps of 1/255. The single level is enough, as neither filter used here reads mipmaps.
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

}  // namespace

// Answers one entry per variant in table order, or an empty list without a context. The draw count
// must be at least 1, as the median reads an element of the sorted times.
std::vector<SamplerCost> MeasureSamplerCosts(int draws)
{
    std::vector<SamplerCost> out;
    auto gl = headless::GLContext::Create();
    if (!gl)
        return out;

    const int w = 480, h = 270;
    // A soft disc, so the flow has gradients to work on.
    std::vector<float> texels(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float dx = float(x - w / 2) / 80.0f, dy = float(y - h / 2) / 80.0f;
            // Distance from the centre is in units of 80 texels: the value is 1.0 up to 40 texels
            // out, 0.5 at 80 and 0 from 120 on. It stays within 0..1, so the RGBA8 variant clamps
            // nothing.
            const float v = std::clamp(1.5f - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
            float* t = &texels[(size_t(y) * size_t(w) + size_t(x)) * 4];
            t[0] = v;
            t[1] = v;
            t[2] = 0.9f * v;
            t[3] = 0.5f * v;
        }

    // Two triangles covering the viewport, six floats per vertex: clip position x, y, z, w, then
    // texture coordinates, with -1..1 mapped to 0..1.
    const float quad[] = {-1, -1, 0, 1, 0, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0, 1, 0, 1,
                          -1, 1,  0, 1, 0, 1, 1, -1, 0, 1, 1, 0, 1,  1, 0, 1, 1, 1};
    GLuint vao = 0, vbo = 0;
    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &vbo);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 6 * sizeof(float), reinterpret_cast<void*>(4 * sizeof(float)));

    // Stays RGBA16F for every variant, so the output format is the same and differences come from
    // the inputs. It is separate from the textures being read, so the pass does not sample its own
    // output.
    const GLuint target = Texture(w, h, GL_RGBA16F, GL_LINEAR, texels);
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    glViewport(0, 0, w, h);

    const GLuint physics = Program(bench_glsl::physics);
    struct Variant {
        const char* name;
        GLenum format, filter;
    };
    const Variant variants[] = {
        {"RGBA16F, linear (as the pipeline)", GL_RGBA16F, GL_LINEAR},
        {"RGBA16F, nearest", GL_RGBA16F, GL_NEAREST},
        {"RGBA32F, linear", GL_RGBA32F, GL_LINEAR},
        {"RGBA8, linear", GL_RGBA8, GL_LINEAR},
    };
    for (const Variant& v : variants) {
        // Three separate textures with equal contents, one for each sampler of the pass.
        GLuint textures[3];
        for (GLuint& t : textures)
            t = Texture(w, h, v.format, v.filter, texels);
        glUseProgram(physics);
        for (int unit = 0; unit < 3; ++unit) {
            glActiveTexture(GL_TEXTURE0 + GLenum(unit));
            glBindTexture(GL_TEXTURE_2D, textures[unit]);
        }
        // Uniform calls act on the current program, so they come after glUseProgram; the values 0
        // to 2 are the texture units bound above.
        glUniform1i(glGetUniformLocation(physics, "fieldTex"), 0);
        glUniform1i(glGetUniformLocation(physics, "physTex"), 1);
        glUniform1i(glGetUniformLocation(physics, "physVTex"), 2);
        glUniform2f(glGetUniformLocation(physics, "fieldTexel"), 1.0f / float(w), 1.0f / float(h));
        glUniform1f(glGetUniformLocation(physics, "dt"), 1.0f / 60.0f);
        glUniform1f(glGetUniformLocation(physics, "warm"), 1.0f);
        glUniform1f(glGetUniformLocation(physics, "inertia"), 1.0f);
        glUniform1f(glGetUniformLocation(physics, "stage"), 1.0f);
        glDrawArrays(GL_TRIANGLES, 0, 6);  // first draw builds the shader variant
        // Drains the warm-up draw so it does not count in the first timed one.
        glFinish();
        std::vector<double> ms;
        for (int i = 0; i < draws; ++i) {
            const double start = NowMs();
            glDrawArrays(GL_TRIANGLES, 0, 6);
            glFinish();
            ms.push_back(NowMs() - start);
        }
        std::sort(ms.begin(), ms.end());
        out.push_back({v.name, ms[ms.size() / 2]});
        // Counts down so that unit 0 is active at the end; Texture binds on the active unit when
        // the next variant makes its inputs.
        for (int unit = 2; unit >= 0; --unit) {
            glActiveTexture(GL_TEXTURE0 + GLenum(unit));
            glBindTexture(GL_TEXTURE_2D, 0);
        }
        glDeleteTextures(3, textures);
    }
    // A program still in use would only be flagged for deletion, so it is unbound first.
    glUseProgram(0);
    glDeleteProgram(physics);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &target);
    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
    return out;
}

}  // namespace bench
