#include "runtime/BindingScopes.h"

#include <GL/glew.h>

namespace ffglex {

ScopedFramebufferBinding::ScopedFramebufferBinding(uint32_t framebuffer)
{
    GLint draw = 0, read = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    keptDraw = static_cast<uint32_t>(draw);
    keptRead = static_cast<uint32_t>(read);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    active = true;
}

ScopedFramebufferBinding::~ScopedFramebufferBinding()
{
    if (!active)
        return;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, keptDraw);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, keptRead);
}

ScopedActiveTexture::ScopedActiveTexture(uint32_t unit)
{
    glActiveTexture(GL_TEXTURE0 + unit);
    active = true;
}

ScopedActiveTexture::~ScopedActiveTexture()
{
    if (active)
        glActiveTexture(GL_TEXTURE0);
}

ScopedProgramBinding::ScopedProgramBinding(uint32_t program)
{
    glUseProgram(program);
    active = true;
}

ScopedProgramBinding::~ScopedProgramBinding()
{
    if (active)
        glUseProgram(0);
}

ScopedTextureBinding::ScopedTextureBinding(uint32_t t, uint32_t texture) : target(t)
{
    glBindTexture(target, texture);
    active = true;
}

ScopedTextureBinding::~ScopedTextureBinding()
{
    if (active)
        glBindTexture(target, 0);
}

Scoped2DTextureBinding::Scoped2DTextureBinding(uint32_t texture) : ScopedTextureBinding(GL_TEXTURE_2D, texture) {}

}  // namespace ffglex
