/*
 * Runs single shader passes off screen and gives their results back as float images. EnsureContext
 * has to succeed first, since the other calls need a current GL context. A Target pairs a texture
 * with a framebuffer, so one pass can draw into it and the next can sample it. Pass compiles a
 * program with a full-screen quad, and Draw binds the inputs, lets the caller set uniforms, and
 * restores zero bindings afterwards. Results come back through Target::Read.
 */
#include "PassHarness.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

namespace passtest {
namespace {

const char* const kPassVertex = R"(#version 410 core
layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec2 vUV;
out vec2 uv;
void main() { gl_Position = vPosition; uv = vUV; }
)";

EGLDisplay OpenDisplay()
{
    // The surfaceless platform needs no display server, so it is tried first; the default display
    // is the fallback when the extension or its display is absent.
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay)
    {
        EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (d != EGL_NO_DISPLAY)
            return d;
    }
    return eglGetDisplay(EGL_DEFAULT_DISPLAY);
}

bool CreateContext(std::string* error)
{
    EGLDisplay display = OpenDisplay();
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr))
    {
        *error = "no EGL display";
        return false;
    }
    // EGL starts with OpenGL ES as the current API, so desktop GL must be bound before the context
    // is created.
    if (!eglBindAPI(EGL_OPENGL_API))
    {
        *error = "no desktop GL through EGL";
        return false;
    }
    const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 1,
                              EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                              EGL_NONE};
    // Neither a config nor a surface is given, as drawing goes into framebuffer objects. Without a
    // default framebuffer, a Target must be bound before drawing.
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attribs);
    if (context == EGL_NO_CONTEXT || !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
    {
        *error = "cannot create a GL 4.1 core context";
        return false;
    }
    // glewInit queries the current context, so it has to follow eglMakeCurrent.
    glewExperimental = GL_TRUE;
    GLenum r = glewInit();
    // Without a window system GLEW reports the missing GLX display after it
    // has loaded the core entry points; that is fine here.
    if (r != GLEW_OK && r != GLEW_ERROR_NO_GLX_DISPLAY)
    {
        *error = "glewInit failed";
        return false;
    }
    return true;
}

} // namespace

bool EnsureContext(std::string* error)
{
    static std::string failure;
    // The static initialiser runs once per process, so a failed attempt is not repeated and later
    // callers get the same stored message.
    static const bool ready = CreateContext(&failure);
    if (!ready && error)
        *error = failure;
    return ready;
}

Target::~Target()
{
    if (framebuffer)
        glDeleteFramebuffers(1, &framebuffer);
    if (texture)
        glDeleteTextures(1, &texture);
}

bool Target::Create(int width, int height, GLenum internalFormat)
{
    w = width;
    h = height;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // The null pointer allocates storage without contents; format and type merely have to be a
    // valid pair for the internal format.
    glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, w, h, 0, GL_RGBA,
                 internalFormat == GL_RGBA8 ? GL_UNSIGNED_BYTE : GL_FLOAT, nullptr);
    // There is only mip level 0, and the default minifying filter expects mipmaps, which would
    // leave the texture incomplete when sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    // Whether a float format can be rendered to shows here, so callers check the result before
    // drawing.
    bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return ok;
}

void Target::Upload(const Image& image)
{
    glBindTexture(GL_TEXTURE_2D, texture);
    // Writes into the existing storage, so the image must not be larger than the target. GL
    // converts the floats to the internal format, for example to half floats for GL_RGBA16F.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, image.w, image.h, GL_RGBA, GL_FLOAT, image.texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
}

Image Target::Read() const
{
    Image image(w, h);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    // Rows arrive bottom first, so texel (0, 0) is the lower left one.
    glReadPixels(0, 0, w, h, GL_RGBA, GL_FLOAT, image.texels.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return image;
}

Pass::~Pass()
{
    if (program)
        glDeleteProgram(program);
    if (vertexBuffer)
        glDeleteBuffers(1, &vertexBuffer);
    if (vertexArray)
        glDeleteVertexArrays(1, &vertexArray);
}

// Returns 0 on failure and appends to the log, so messages from several stages add up.
static GLuint CompileStage(GLenum type, const char* source, std::string* log)
{
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok)
    {
        char text[4096] = {};
        glGetShaderInfoLog(shader, sizeof text, nullptr, text);
        *log += text;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

bool Pass::Compile(const char* fragmentSource, std::string* log)
{
    return Compile(kPassVertex, fragmentSource, log);
}

bool Pass::Compile(const char* vertexSource, const char* fragmentSource, std::string* log)
{
    // Both stages are compiled before either is checked, so one run reports the errors of both.
    GLuint vs = CompileStage(GL_VERTEX_SHADER, vertexSource, log);
    GLuint fs = CompileStage(GL_FRAGMENT_SHADER, fragmentSource, log);
    if (!vs || !fs)
        return false;
    program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // An attached shader is only marked for deletion and lives on until the program lets go of it.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok)
    {
        char text[4096] = {};
        glGetProgramInfoLog(program, sizeof text, nullptr, text);
        *log += text;
        return false;
    }

    // Same quad layout as the pipeline: u, v, x, y, z per vertex.
    const float quad[] = {0, 1, -1, 1, 0, 1, 1, 1, 1, 0, 0, 0, -1, -1, 0,
                          0, 0, -1, -1, 0, 1, 1, 1, 1, 0, 1, 0, 1, -1, 0};
    glGenVertexArrays(1, &vertexArray);
    glGenBuffers(1, &vertexBuffer);
    glBindVertexArray(vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    // A vertex is five floats, 20 bytes: u and v fill the first 8, so the position starts at byte
    // 8. GL fills the missing w of vPosition with 1.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<void*>(8));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 20, nullptr);
    // The vertex array already remembers the buffer for both attributes, so unbinding it here does
    // not detach it.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindVertexArray(0);
    return true;
}

void Pass::Draw(Target& target, const std::vector<const Target*>& units,
                const std::function<void(Pass&)>& setUniforms)
{
    glBindFramebuffer(GL_FRAMEBUFFER, target.Framebuffer());
    glViewport(0, 0, target.Width(), target.Height());
    glUseProgram(program);
    for (size_t i = 0; i < units.size(); ++i)
    {
        // The position in the list is the texture unit: a target at units[5] is read by a sampler
        // set to 5. Null entries leave their unit empty.
        glActiveTexture(GL_TEXTURE0 + GLenum(i));
        glBindTexture(GL_TEXTURE_2D, units[i] ? units[i]->Texture() : 0);
    }
    // Runs after glUseProgram because glUniform calls act on the current program; the Set methods
    // therefore belong inside this callback.
    setUniforms(*this);
    glBindVertexArray(vertexArray);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glBindVertexArray(0);
    // Unbinding the inputs lets a target sampled here be the output of the next pass without still
    // being bound for reading.
    for (size_t i = 0; i < units.size(); ++i)
    {
        glActiveTexture(GL_TEXTURE0 + GLenum(i));
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glActiveTexture(GL_TEXTURE0);
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void Pass::Set(const char* name, float v)
{
    // A name that is not an active uniform gives location -1, which GL ignores silently, so a
    // misspelt name shows up only in the picture.
    glUniform1f(glGetUniformLocation(program, name), v);
}

void Pass::Set(const char* name, float x, float y)
{
    glUniform2f(glGetUniformLocation(program, name), x, y);
}

void Pass::SetSampler(const char* name, int unit)
{
    glUniform1i(glGetUniformLocation(program, name), unit);
}

} // namespace passtest
