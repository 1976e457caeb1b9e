// The host-state check made around every plugin call: what the host had
// bound and enabled before the call must be there after it, and the call
// must leave no GL error behind.

#include "tools/validate/validate.h"

#include <GL/glew.h>

#include <sstream>

namespace validate {

namespace {

int Integer(GLenum name)
{
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

const char* ErrorName(GLenum error)
{
    switch (error) {
    case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
    case GL_INVALID_FRAMEBUFFER_OPERATION: return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
    default: return "GL error";
    }
}

}  // namespace

HostState HostState::Read()
{
    HostState s;
    s.drawFramebuffer = Integer(GL_DRAW_FRAMEBUFFER_BINDING);
    s.readFramebuffer = Integer(GL_READ_FRAMEBUFFER_BINDING);
    glGetIntegerv(GL_VIEWPORT, s.viewport);
    s.program = Integer(GL_CURRENT_PROGRAM);
    s.activeUnit = Integer(GL_ACTIVE_TEXTURE);
    // The units the host uses: ask each, then put the active unit back.
    for (int unit = 0; unit < 8; ++unit) {
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        s.textures2D[unit] = Integer(GL_TEXTURE_BINDING_2D);
        s.texturesRect[unit] = Integer(GL_TEXTURE_BINDING_RECTANGLE);
    }
    glActiveTexture(GLenum(s.activeUnit));
    s.vertexArray = Integer(GL_VERTEX_ARRAY_BINDING);
    s.arrayBuffer = Integer(GL_ARRAY_BUFFER_BINDING);
    s.pixelUnpackBuffer = Integer(GL_PIXEL_UNPACK_BUFFER_BINDING);
    s.pixelPackBuffer = Integer(GL_PIXEL_PACK_BUFFER_BINDING);
    s.blend = glIsEnabled(GL_BLEND);
    s.scissor = glIsEnabled(GL_SCISSOR_TEST);
    s.depthTest = glIsEnabled(GL_DEPTH_TEST);
    s.stencilTest = glIsEnabled(GL_STENCIL_TEST);
    s.cullFace = glIsEnabled(GL_CULL_FACE);
    GLboolean mask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    for (int i = 0; i < 4; ++i)
        s.colourMask[i] = mask[i];
    return s;
}

std::string HostState::Differences(const HostState& b, const std::string& call) const
{
    std::ostringstream out;
    auto changed = [&](const char* what, long was, long now) {
        if (was != now)
            out << call << ": " << what << " " << was << " became " << now << "\n";
    };
    changed("draw framebuffer", b.drawFramebuffer, drawFramebuffer);
    changed("read framebuffer", b.readFramebuffer, readFramebuffer);
    if (viewport[0] != b.viewport[0] || viewport[1] != b.viewport[1] || viewport[2] != b.viewport[2] ||
        viewport[3] != b.viewport[3])
        out << call << ": viewport " << b.viewport[0] << "," << b.viewport[1] << " " << b.viewport[2] << "x"
            << b.viewport[3] << " became " << viewport[0] << "," << viewport[1] << " " << viewport[2] << "x"
            << viewport[3] << "\n";
    changed("current program", b.program, program);
    changed("active texture unit", b.activeUnit - GL_TEXTURE0, activeUnit - GL_TEXTURE0);
    for (int unit = 0; unit < 8; ++unit) {
        const std::string name = "2D texture on unit " + std::to_string(unit);
        changed(name.c_str(), b.textures2D[unit], textures2D[unit]);
        const std::string rect = "rectangle texture on unit " + std::to_string(unit);
        changed(rect.c_str(), b.texturesRect[unit], texturesRect[unit]);
    }
    changed("vertex array", b.vertexArray, vertexArray);
    changed("array buffer", b.arrayBuffer, arrayBuffer);
    changed("pixel unpack buffer", b.pixelUnpackBuffer, pixelUnpackBuffer);
    changed("pixel pack buffer", b.pixelPackBuffer, pixelPackBuffer);
    changed("blend enable", b.blend, blend);
    changed("scissor enable", b.scissor, scissor);
    changed("depth test enable", b.depthTest, depthTest);
    changed("stencil test enable", b.stencilTest, stencilTest);
    changed("cull face enable", b.cullFace, cullFace);
    for (int i = 0; i < 4; ++i)
        changed("colour write mask", b.colourMask[i], colourMask[i]);
    return out.str();
}

std::string TakeGLErrors(headless::GLContext& context, const std::string& call)
{
    std::ostringstream out;
    for (const auto& error : context.TakeErrors())
        out << call << ": GL debug error " << error.id << ": " << error.text << "\n";
    // The queue glGetError reads is what the host sees next; a plugin may
    // also have raised an error with debug output switched off.
    for (int i = 0; i < 8; ++i) {
        const GLenum error = glGetError();
        if (error == GL_NO_ERROR)
            break;
        out << call << ": " << ErrorName(error) << " left for the host\n";
    }
    return out.str();
}

uint64_t GuardedPlugin::Call(uint32_t code, uint64_t input, uint64_t instance, const std::string& what)
{
    ++steps;
    channel.Step(steps, what);
    // Errors the host itself raised are not the plugin's.
    context.TakeErrors();
    while (glGetError() != GL_NO_ERROR) {
    }
    const HostState before = HostState::Read();
    const uint64_t result = plugMain(code, input, instance);
    channel.CountChecked();
    if (!context.IsCurrent()) {
        channel.HostStateFail(what + ": the host's context is no longer current");
        context.MakeCurrent();
        return result;
    }
    const std::string changes = HostState::Read().Differences(before, what) + TakeGLErrors(context, what);
    if (!changes.empty())
        channel.HostStateFail(changes);
    return result;
}

}  // namespace validate
