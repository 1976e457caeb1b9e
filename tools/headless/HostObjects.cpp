/*
 * Creates the GL textures and framebuffers a host hands to a plugin, and reads their pixels back.
 * Small scope objects save the current bindings and restore them on exit, so these helpers can run
 * between plugin calls without disturbing what the host has bound. InputTexture keeps its sizes
 * and texture name in a record, which Upload relies on, while HostFramebuffer renders into a
 * texture it owns. The GL context must be current throughout, including in the destructors.
 */
#include "tools/headless/HeadlessHost.h"

#include <GL/glew.h>

#include <cstring>

namespace headless {

// Copies the bits with memcpy, since reading a float through an integer pointer would break the
// aliasing rules. The upper 32 bits are zero, even for negatives: -1.0f gives 0xBF800000.
uint64_t FloatBits(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float BitsFloat(uint64_t value)
{
    // Drops the upper half, so the result depends only on the low 32 bits.
    const uint32_t bits = static_cast<uint32_t>(value);
    float result = 0.0f;
    std::memcpy(&result, &bits, sizeof result);
    return result;
}

namespace {

// Draw and read are saved separately because they can differ, and binding GL_FRAMEBUFFER replaces
// both at once.
struct FramebufferBindings {
    GLint draw = 0, read = 0;
    FramebufferBindings()
    {
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    }
    ~FramebufferBindings()
    {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
    }
};

// The 2D binding belongs to the active texture unit, so that unit must not change while this
// object is alive.
struct Texture2DBinding {
    GLint texture = 0;
    Texture2DBinding() { glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture); }
    ~Texture2DBinding() { glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture)); }
};

template <typename T>
std::vector<T> ReadTexture(uint32_t texture, uint32_t width, uint32_t height, GLenum type)
{
    // Declared first so that it is destroyed last, restoring the bindings after the temporary
    // framebuffer is gone.
    FramebufferBindings kept;
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    // glReadPixels reads from a framebuffer, not a texture, so level 0 is attached to a temporary
    // one.
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    std::vector<T> pixels(size_t(width) * height * 4);
    // Rows must be packed without padding to fit the vector. For 3x2 RGBA8 pixels it holds 24
    // bytes, but an alignment of 8 would pad the first 12-byte row to 16 and write 28.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, GLsizei(width), GLsizei(height), GL_RGBA, type, pixels.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    return pixels;
}

}  // namespace

// Rows come back bottom first, as glReadPixels starts at the lower left corner.
std::vector<uint8_t> ReadFramebufferRGBA8(uint32_t framebuffer, uint32_t width, uint32_t height)
{
    FramebufferBindings kept;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, GLsizei(width), GLsizei(height), GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

std::vector<uint8_t> ReadTextureRGBA8(uint32_t texture, uint32_t width, uint32_t height)
{
    return ReadTexture<uint8_t>(texture, width, height, GL_UNSIGNED_BYTE);
}

std::vector<float> ReadTextureRGBA32F(uint32_t texture, uint32_t width, uint32_t height)
{
    return ReadTexture<float>(texture, width, height, GL_FLOAT);
}

// --- InputTexture ----------------------------------------------------------

InputTexture::InputTexture(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba, uint32_t hardwareWidth,
                           uint32_t hardwareHeight)
{
    // Zero means the texture has no padding beyond the image in that direction.
    if (hardwareWidth == 0)
        hardwareWidth = width;
    if (hardwareHeight == 0)
        hardwareHeight = height;
    Texture2DBinding kept;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Storage has the hardware size, which may exceed the image. A 100 pixel wide image in a 128
    // pixel wide texture covers 100/128 = 0.78125 of its width.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(hardwareWidth), GLsizei(hardwareHeight), 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, nullptr);
    // The default minification filter expects mipmaps; with only level 0 present the texture would
    // be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Must be filled before Upload, which takes the image size from it.
    record = {width, height, hardwareWidth, hardwareHeight, texture};
    Upload(rgba);
}

InputTexture::~InputTexture()
{
    glDeleteTextures(1, &texture);
}

void InputTexture::Upload(const std::vector<uint8_t>& rgba)
{
    // A buffer that is too short leaves the texture unchanged, since GL would read past its end. A
    // 2x2 image needs 16 bytes; extra bytes are ignored.
    if (rgba.size() < size_t(record.width) * record.height * 4)
        return;
    Texture2DBinding kept;
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(record.width), GLsizei(record.height), GL_RGBA, GL_UNSIGNED_BYTE,
                    rgba.data());
}

// --- HostFramebuffer -------------------------------------------------------

HostFramebuffer::HostFramebuffer(uint32_t w, uint32_t h) : width(w), height(h)
{
    Texture2DBinding keptTexture;
    FramebufferBindings keptFramebuffers;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(width), GLsizei(height), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    // Storage allocated from a null pointer has undefined contents, so start from transparent
    // black.
    Clear(0.0f, 0.0f, 0.0f, 0.0f);
}

HostFramebuffer::~HostFramebuffer()
{
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &texture);
}

void HostFramebuffer::Clear(float r, float g, float b, float a)
{
    FramebufferBindings kept;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    const GLfloat colour[4] = {r, g, b, a};
    // Clears colour buffer 0 with the given values and leaves the context's own clear colour
    // setting alone.
    glClearBufferfv(GL_COLOR, 0, colour);
}

std::vector<uint8_t> HostFramebuffer::Read() const
{
    return ReadFramebufferRGBA8(framebuffer, width, height);
}

}  // namespace headless
