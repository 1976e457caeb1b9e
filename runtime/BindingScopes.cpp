#include "runtime/BindingScopes.h"

#include <GL/glew.h>

namespace ffglex {

namespace {

thread_local FrameBindings* openFrame = nullptr;

}  // namespace

FrameBindings::FrameBindings(uint32_t drawFramebuffer, uint32_t readFramebuffer, const std::array<int32_t, 4>& hostBox)
    : outer(openFrame),
      hostDraw(drawFramebuffer),
      hostRead(readFramebuffer),
      draw(drawFramebuffer),
      read(readFramebuffer),
      hostViewport(hostBox),
      viewport(hostBox)
{
    textures.fill(kUnknown);
    GLint unit = GL_TEXTURE0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    activeUnit = static_cast<uint32_t>(unit - GL_TEXTURE0);
    openFrame = this;
}

FrameBindings::~FrameBindings()
{
    // A unit whose texture was forgotten may still hold one of the frame's.
    for (int unit = 0; unit < kUnits; ++unit) {
        if ((unitsBound & (1u << unit)) != 0 && textures[unit] != 0) {
            ActiveUnit(static_cast<uint32_t>(unit));
            glBindTexture(GL_TEXTURE_2D, 0);
        }
    }
    ActiveUnit(0);
    for (int unit = 0; unit < kUnits; ++unit) {
        if (hostSamplers[unit] != 0)
            glBindSampler(static_cast<GLuint>(unit), hostSamplers[unit]);
    }
    if (programUsed && program != 0)
        glUseProgram(0);
    if (vertexArrayBound && vertexArray != 0)
        glBindVertexArray(0);
    BindFramebuffers(hostDraw, hostRead);
    SetViewport(hostViewport);
    openFrame = outer;
    // What the outer frame remembered is gone.
    if (outer != nullptr) {
        outer->ForgetAll();
    }
}

// Unknown bindings are made again when next wanted; the active unit is
// asked for, as other code may have switched it.
void FrameBindings::ForgetAll()
{
    program = kUnknown;
    vertexArray = kUnknown;
    textures.fill(kUnknown);
    GLint unit = GL_TEXTURE0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    activeUnit = static_cast<uint32_t>(unit - GL_TEXTURE0);
}

FrameBindings* FrameBindings::Open()
{
    return openFrame;
}

void FrameBindings::UseProgram(uint32_t name)
{
    if (program == name)
        return;
    glUseProgram(name);
    program = name;
    programUsed = true;
}

void FrameBindings::BindVertexArray(uint32_t name)
{
    if (vertexArray == name)
        return;
    glBindVertexArray(name);
    vertexArray = name;
    vertexArrayBound = true;
}

void FrameBindings::BindFramebuffers(uint32_t drawName, uint32_t readName)
{
    if (draw != drawName && read != readName && drawName == readName) {
        glBindFramebuffer(GL_FRAMEBUFFER, drawName);
    } else {
        if (draw != drawName)
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawName);
        if (read != readName)
            glBindFramebuffer(GL_READ_FRAMEBUFFER, readName);
    }
    draw = drawName;
    read = readName;
}

void FrameBindings::SetViewport(const std::array<int32_t, 4>& box)
{
    if (viewport == box)
        return;
    glViewport(box[0], box[1], box[2], box[3]);
    viewport = box;
}

void FrameBindings::ActiveUnit(uint32_t unit)
{
    if (activeUnit == unit)
        return;
    glActiveTexture(GL_TEXTURE0 + unit);
    activeUnit = unit;
}

void FrameBindings::BindTexture(uint32_t unit, uint32_t texture)
{
    if (unit < kUnits && textures[unit] == texture)
        return;
    ActiveUnit(unit);
    SetAsideHostSampler();
    glBindTexture(GL_TEXTURE_2D, texture);
    if (unit < kUnits) {
        textures[unit] = texture;
        unitsBound |= 1u << unit;
    }
}

// The first texture the frame binds on a unit takes the host's sampler off
// that unit (put back when the frame ends), so the texture's own filtering
// and wrapping apply. A sampler's binding can only be read on the active unit.
void FrameBindings::SetAsideHostSampler()
{
    if (activeUnit >= kUnits || (samplersRead & (1u << activeUnit)) != 0)
        return;
    GLint sampler = 0;
    glGetIntegerv(GL_SAMPLER_BINDING, &sampler);
    hostSamplers[activeUnit] = static_cast<uint32_t>(sampler);
    if (sampler != 0)
        glBindSampler(activeUnit, 0);
    samplersRead |= 1u << activeUnit;
}

// A texture bound around the frame's bookkeeping (a scoped binding on the
// active unit) is unknown from now on; its unit is still cleared of the
// host's sampler like any other the frame draws with.
void FrameBindings::ForgetActiveUnit()
{
    SetAsideHostSampler();
    if (activeUnit < kUnits) {
        textures[activeUnit] = kUnknown;
        unitsBound |= 1u << activeUnit;
    }
}

// GL unbinds a deleted texture, vertex array or framebuffer from the context
// that deletes it; a deleted program stays current until another is used.
void FrameBindings::ForgetTexture(uint32_t texture)
{
    for (uint32_t& bound : textures) {
        if (bound == texture)
            bound = 0;
    }
}

void FrameBindings::ForgetProgram(uint32_t name)
{
    if (program == name)
        program = kUnknown;
}

void FrameBindings::ForgetVertexArray(uint32_t name)
{
    if (vertexArray == name)
        vertexArray = 0;
}

void FrameBindings::ForgetFramebuffer(uint32_t framebuffer)
{
    if (draw == framebuffer)
        draw = 0;
    if (read == framebuffer)
        read = 0;
}

void ForgetBindings()
{
    if (FrameBindings* frame = FrameBindings::Open())
        frame->ForgetAll();
}

void UseProgram(uint32_t program)
{
    if (FrameBindings* frame = FrameBindings::Open())
        frame->UseProgram(program);
    else
        glUseProgram(program);
}

void BindVertexArray(uint32_t vertexArray)
{
    if (FrameBindings* frame = FrameBindings::Open())
        frame->BindVertexArray(vertexArray);
    else
        glBindVertexArray(vertexArray);
}

void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (FrameBindings* frame = FrameBindings::Open())
        frame->SetViewport({x, y, width, height});
    else
        glViewport(x, y, width, height);
}

void BindTextureOnUnit(uint32_t unit, uint32_t texture)
{
    if (FrameBindings* frame = FrameBindings::Open()) {
        frame->BindTexture(unit, texture);
        return;
    }
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, texture);
}

ScopedFramebufferBinding::ScopedFramebufferBinding(uint32_t framebuffer)
{
    if (FrameBindings* frame = FrameBindings::Open()) {
        keptDraw = frame->DrawFramebuffer();
        keptRead = frame->ReadFramebuffer();
        frame->BindFramebuffers(framebuffer, framebuffer);
        active = true;
        return;
    }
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
    if (FrameBindings* frame = FrameBindings::Open()) {
        frame->BindFramebuffers(keptDraw, keptRead);
        return;
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, keptDraw);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, keptRead);
}

ScopedActiveTexture::ScopedActiveTexture(uint32_t unit)
{
    if (FrameBindings* frame = FrameBindings::Open())
        frame->ActiveUnit(unit);
    else
        glActiveTexture(GL_TEXTURE0 + unit);
    active = true;
}

ScopedActiveTexture::~ScopedActiveTexture()
{
    if (!active)
        return;
    if (FrameBindings* frame = FrameBindings::Open())
        frame->ActiveUnit(0);
    else
        glActiveTexture(GL_TEXTURE0);
}

ScopedProgramBinding::ScopedProgramBinding(uint32_t program)
{
    UseProgram(program);
    active = true;
}

// Within a frame the program stays current for the next pass to replace.
ScopedProgramBinding::~ScopedProgramBinding()
{
    if (active && FrameBindings::Open() == nullptr)
        glUseProgram(0);
}

ScopedTextureBinding::ScopedTextureBinding(uint32_t t, uint32_t texture) : target(t)
{
    glBindTexture(target, texture);
    if (FrameBindings* frame = FrameBindings::Open())
        frame->ForgetActiveUnit();
    active = true;
}

ScopedTextureBinding::~ScopedTextureBinding()
{
    if (!active)
        return;
    glBindTexture(target, 0);
    if (FrameBindings* frame = FrameBindings::Open())
        frame->ForgetActiveUnit();
}

Scoped2DTextureBinding::Scoped2DTextureBinding(uint32_t texture) : ScopedTextureBinding(GL_TEXTURE_2D, texture) {}

}  // namespace ffglex
