#pragma once
// The GL state a host may legally leave set that the plugin's draws must not
// inherit. A frame opens one HostGLState: it reads what the host left (once
// per frame, a few queries), sets what the passes rely on, and puts the
// host's values back when the frame returns.
//
//   scissor, depth and stencil tests  off (a pass overwrites its whole target)
//   face culling                      off (the quad's winding is not the host's)
//   colour mask                       all four channels (offscreen alpha counts)
//   samplers on the units the frame   none (the textures' own filtering;
//   binds textures on                 see FrameBindings)
//   pixel-unpack buffer               none (uploads read client memory)
//   unpack pixel-store settings       alignment 4, no row length or skips
//
// The host's viewport is read here too: it is the frame's size, whatever the
// host reported before. The frame's binding record (FrameBindings) is open
// from the end of the constructor to the start of the destructor, so the
// passes' programs, vertex arrays and textures are unbound once per frame.

#include "runtime/BindingScopes.h"

#include <array>
#include <cstdint>
#include <optional>

namespace ffglex {

// The viewport the host drew into, as GL reports it.
struct FrameViewport {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

class HostGLState {
public:
    // Unpack pixel-store settings read and reset for the frame's uploads.
    static constexpr int kUnpackSettings = 6;

    HostGLState();
    ~HostGLState();
    HostGLState(const HostGLState&) = delete;
    HostGLState& operator=(const HostGLState&) = delete;

    const FrameViewport& Viewport() const { return viewport; }

private:
    FrameViewport viewport;
    bool scissorTest = false;
    bool depthTest = false;
    bool stencilTest = false;
    bool cullFace = false;
    std::array<uint8_t, 4> colourMask{};
    uint32_t unpackBuffer = 0;
    std::array<int32_t, kUnpackSettings> unpackSettings{};
    std::optional<FrameBindings> bindings;
};

}  // namespace ffglex
