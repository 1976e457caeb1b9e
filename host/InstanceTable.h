#pragma once
// The live instances under the ids the host holds.
//
// An id comes from a counter that never repeats while the library is loaded,
// so a stale id never names a newer instance, even when the allocator gives
// the newer one the old one's address. Every call on an instance holds the
// instance's call lock: calls on one instance from several threads run one
// after the other, a destroy waits for a frame in flight, and a call that
// arrives after the destroy, or while it waits, finds no live instance: a
// render thread drawing frame after frame never holds a destroy off.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "host/CFFGLPlugin.h"
#include "platform/Context.h"

namespace host {

struct InstanceSlot {
    std::mutex calls;                           // held for every call on the instance
    std::atomic<bool> closing = false;          // a destroy has been asked for
    std::unique_ptr<CFFGLPlugin> plugin;        // null once destroyed
    platform::ContextHandle context = nullptr;  // the GL context it was made in
};

// A live instance with its call lock held; empty when the id names none.
class LockedInstance {
public:
    LockedInstance() = default;
    explicit LockedInstance(std::shared_ptr<InstanceSlot> slot);

    explicit operator bool() const { return slot != nullptr; }
    InstanceSlot& Slot() const { return *slot; }
    CFFGLPlugin& Plugin() const { return *slot->plugin; }

private:
    std::shared_ptr<InstanceSlot> slot;
    std::unique_lock<std::mutex> lock;
};

// Adds a new instance made in the given context; answers its id (never 0).
uint64_t AddInstance(std::unique_ptr<CFFGLPlugin> plugin, platform::ContextHandle context);
// Waits for the instance's other calls; empty when no live instance has the
// id (never made, destroyed, or destroyed while this call waited).
LockedInstance LockInstance(uint64_t id);
// LockInstance for a destroy: from now on other calls find no live
// instance, so the destroy waits only for the call in flight.
LockedInstance LockInstanceToDestroy(uint64_t id);
// Takes the locked instance out of the table and destroys it (no GL work:
// the caller has released or knowingly left its GL objects).
void RemoveInstance(uint64_t id, LockedInstance& locked);
// The live instance with the id, without its lock; null when none. For
// tests inside the process that look at an instance between calls.
CFFGLPlugin* FindInstance(uint64_t id);

}  // namespace host
