/*
 * Puts the GL context into a known state for drawing and gives the host's state back at the end.
 * The constructor saves the host's settings and changes those that differ from what drawing needs;
 * the destructor makes the same comparisons on the saved values, so it undoes just those changes.
 * The frame bindings live inside this span, opened last and closed first.
 */
#include "runtime/HostGLState.h"

#include <GL/glew.h>

#include <utility>

namespace ffglex {

namespace {

// Turns a capability off for the frame; answers whether the host had it on.
bool TakeOff(GLenum capability)
{
    const bool on = glIsEnabled(capability) == GL_TRUE;
    if (on)
        glDisable(capability);
    return on;
}

void PutBack(GLenum capability, bool on)
{
    if (on)
        glEnable(capability);
}

bool AllChannels(const std::array<uint8_t, 4>& mask)
{
    return mask[0] && mask[1] && mask[2] && mask[3];
}

// The pixel-store settings that shape how an upload reads client memory, with
// the values the plugin's uploads assume (tightly packed rows from the start).
constexpr std::array<std::pair<GLenum, GLint>, HostGLState::kUnpackSettings> kUnpackDefaults = {{
    {GL_UNPACK_ALIGNMENT, 4},
    {GL_UNPACK_ROW_LENGTH, 0},
    {GL_UNPACK_SKIP_PIXELS, 0},
    {GL_UNPACK_SKIP_ROWS, 0},
    {GL_UNPACK_IMAGE_HEIGHT, 0},
    {GL_UNPACK_SKIP_IMAGES, 0},
}};

}  // namespace

HostGLState::HostGLState()
{
    // The viewport is only read here; the frame bindings opened below take the box and set it
    // again when they close.
    GLint box[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, box);
    viewport = {box[0], box[1], box[2], box[3]};

    scissorTest = TakeOff(GL_SCISSOR_TEST);
    depthTest = TakeOff(GL_DEPTH_TEST);
    stencilTest = TakeOff(GL_STENCIL_TEST);
    cullFace = TakeOff(GL_CULL_FACE);

    GLboolean mask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    colourMask = {mask[0], mask[1], mask[2], mask[3]};
    if (!AllChannels(colourMask))
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);

    GLint buffer = 0;
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &buffer);
    unpackBuffer = static_cast<uint32_t>(buffer);
    // While a buffer is bound to this target, GL takes upload pointers as offsets into it instead
    // of client memory.
    if (unpackBuffer != 0)
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);

    for (size_t i = 0; i < kUnpackDefaults.size(); ++i) {
        const auto [setting, value] = kUnpackDefaults[i];
        glGetIntegerv(setting, &unpackSettings[i]);
        // A host row length of 512 is saved and set to 0 here, then set to 512 again by the
        // destructor; an alignment already at 4 is left alone both times.
        if (unpackSettings[i] != value)
            glPixelStorei(setting, value);
    }

    GLint draw = 0, read = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    // The frame starts from these values as what is bound now, so they have to be the ones GL just
    // reported.
    bindings.emplace(static_cast<uint32_t>(draw), static_cast<uint32_t>(read),
                     std::array<int32_t, 4>{box[0], box[1], box[2], box[3]});
}

HostGLState::~HostGLState()
{
    // Left to member destruction, the frame would close only after the rest of this body had run.
    bindings.reset();
    if (unpackBuffer != 0)
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, unpackBuffer);
    for (size_t i = 0; i < kUnpackDefaults.size(); ++i) {
        const auto [setting, value] = kUnpackDefaults[i];
        if (unpackSettings[i] != value)
            glPixelStorei(setting, unpackSettings[i]);
    }
    if (!AllChannels(colourMask))
        glColorMask(colourMask[0], colourMask[1], colourMask[2], colourMask[3]);
    PutBack(GL_CULL_FACE, cullFace);
    PutBack(GL_STENCIL_TEST, stencilTest);
    PutBack(GL_DEPTH_TEST, depthTest);
    PutBack(GL_SCISSOR_TEST, scissorTest);
}

}  // namespace ffglex
