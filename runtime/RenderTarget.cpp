#include "runtime/RenderTarget.h"

#include "runtime/BindingScopes.h"

#include <GL/glew.h>

namespace ffglex {

namespace {

GLenum TransferType(int32_t internalFormat)
{
    return internalFormat == GL_RGBA8 || internalFormat == GL_R8 ? GL_UNSIGNED_BYTE : GL_FLOAT;
}

bool FitsTextureLimit(uint32_t size)
{
    GLint limit = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
    return size <= static_cast<uint32_t>(limit);
}

}  // namespace

bool RenderTarget::Create(uint32_t w, uint32_t h, int32_t format)
{
    if (framebuffer != 0)
        return false;
    // Past the driver's limit GL would refuse with an error left for the
    // host, or a driver would try to allocate it; refused here instead.
    if (!FitsTextureLimit(w) || !FitsTextureLimit(h))
        return false;
    width = w;
    height = h;
    internalFormat = format;

    glGenFramebuffers(1, &framebuffer);
    if (framebuffer == 0) {
        Release();
        return false;
    }
    glGenTextures(1, &colourTexture);
    if (colourTexture == 0) {
        Release();
        return false;
    }
    // The active unit's previous 2D binding is not put back.
    glBindTexture(GL_TEXTURE_2D, colourTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, GLsizei(width), GLsizei(height), 0, GL_RGBA,
                 TransferType(internalFormat), nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    ForgetBindings();

    ScopedFramebufferBinding binding(framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colourTexture, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE)
        return true;
    Release();
    return false;
}

void RenderTarget::Release()
{
    width = 0;
    height = 0;
    if (framebuffer) {
        glDeleteFramebuffers(1, &framebuffer);
        framebuffer = 0;
    }
    if (depthBuffer) {
        glDeleteRenderbuffers(1, &depthBuffer);
        depthBuffer = 0;
    }
    if (colourTexture) {
        glDeleteTextures(1, &colourTexture);
        colourTexture = 0;
        // GL may give the name out again.
        ForgetBindings();
    }
}

TextureRecord RenderTarget::TextureInfo() const
{
    return TextureRecord{width, height, width, height, colourTexture};
}

}  // namespace ffglex
