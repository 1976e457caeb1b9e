/*
 * Copies rendered frames from the GPU to memory without stalling the renderer. Start queues a copy
 * into the next buffer of a ring and sets a fence behind it; Take later maps the oldest buffer
 * whose fence has passed and returns the picture top-down. Both put back the GL bindings they
 * change, and all calls need the GL context current.
 */
#include "tools/render/readback.h"

#include <GL/glew.h>

#include <cstring>

namespace render {

void WaitUntilFinished()
{
    GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // The flush bit sends the fence to the GPU; without it the wait might never end. Any answer
    // but a timeout leaves the loop.
    while (glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000ull) == GL_TIMEOUT_EXPIRED) {
    }
    glDeleteSync(fence);
}

FrameReadback::FrameReadback(int width, int height, int depth)
    : width_(width), height_(height), depth_(depth < 1 ? 1 : depth), buffers_(size_t(depth_), 0)
{
    GLint kept = 0;
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &kept);
    glGenBuffers(GLsizei(buffers_.size()), buffers_.data());
    for (uint32_t buffer : buffers_) {
        glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
        glBufferData(GL_PIXEL_PACK_BUFFER, GLsizeiptr(width_) * height_ * 4, nullptr, GL_STREAM_READ);
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(kept));
}

FrameReadback::~FrameReadback()
{
    for (const Pending& p : pending_)
        glDeleteSync(static_cast<GLsync>(p.fence));
    glDeleteBuffers(GLsizei(buffers_.size()), buffers_.data());
}

void FrameReadback::Start(uint32_t framebuffer, int frameIndex)
{
    GLint keptRead = 0, keptPack = 0, keptAlignment = 4;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &keptRead);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &keptPack);
    glGetIntegerv(GL_PACK_ALIGNMENT, &keptAlignment);

    // Slots are reused in turn, with depth 3 as 0, 1, 2, 0. A frame must be taken before its slot
    // comes round again, or the new copy overwrites it.
    const int slot = next_;
    next_ = (next_ + 1) % depth_;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, buffers_[size_t(slot)]);
    // Rows must be tightly packed: an alignment of 8 left by other code would pad rows of odd
    // width beyond the buffer's size.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // With a pack buffer bound, the null pointer means offset 0 in it, so the call need not wait
    // for the pixels.
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    pending_.push_back({slot, frameIndex, fence});

    glPixelStorei(GL_PACK_ALIGNMENT, keptAlignment);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(keptPack));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(keptRead));
}

std::optional<std::pair<int, Image>> FrameReadback::Take(bool wait)
{
    if (pending_.empty())
        return std::nullopt;
    Pending p = pending_.front();
    GLsync fence = static_cast<GLsync>(p.fence);
    GLenum status;
    do {
        // A one-second slice, so a waiting call keeps flushing and returns.
        status = glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, wait ? 1000000000ull : 0);
    } while (wait && status == GL_TIMEOUT_EXPIRED);
    // Only a call that does not wait gets here with a timeout. The frame stays at the front of the
    // queue, so the next Take tries it again and order is kept.
    if (status == GL_TIMEOUT_EXPIRED)
        return std::nullopt;
    pending_.pop_front();
    glDeleteSync(fence);

    GLint keptPack = 0;
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &keptPack);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, buffers_[size_t(p.slot)]);
    Image image(width_, height_, AlphaMode::Premultiplied);
    const size_t bytes = image.ByteCount();
    const void* mapped = glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, GLsizeiptr(bytes), GL_MAP_READ_BIT);
    if (mapped) {
        std::memcpy(image.rgba.data(), mapped, bytes);
        glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(keptPack));
    FlipRows(image);  // GL rows run bottom-up
    return std::make_pair(p.frameIndex, std::move(image));
}

}  // namespace render
