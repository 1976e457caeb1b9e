#pragma once
// Process-wide pool of 8-bit RGBA offscreen targets shared by instances that
// run in the same GL context and want the same size. Instances draw one after
// the other, so one scratch target per (context, size) is enough.

#include <cstddef>
#include <cstdint>

namespace ffglex
{
class RenderTarget;
}

namespace ffglqs
{

struct SharedTargetEntry;

// An instance's reference into the pool; empty until acquired. It is released
// explicitly from the instance's GL tear-down, never by its destructor.
class SharedTargetSlot
{
public:
    bool IsHeld() const { return entry != nullptr; }
    // Framebuffer and colour texture of the held target (0 when empty).
    uint32_t FramebufferId() const;
    uint32_t TextureId() const;
    int Width() const;
    int Height() const;

private:
    friend bool AcquireSharedTarget( SharedTargetSlot& slot, int width, int height );
    friend void ReleaseSharedTarget( SharedTargetSlot& slot );
    SharedTargetEntry* entry = nullptr;
};

// Makes the slot refer to an RGBA8 target of width x height in the current
// context: keeps a matching entry, joins an existing one or creates a new one.
// False when no framebuffer could be made (the slot is then empty).
bool AcquireSharedTarget( SharedTargetSlot& slot, int width, int height );

// Drops the slot's reference; the last reference deletes the target.
void ReleaseSharedTarget( SharedTargetSlot& slot );

// Number of entries in the pool (for diagnostics and tests).
std::size_t SharedTargetCount();

}  // namespace ffglqs
