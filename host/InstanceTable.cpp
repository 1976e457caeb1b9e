/*
 * Maps ids to shared slots and hands them out locked. A lookup copies the slot's pointer under
 * tableMutex and lets go before waiting for the call lock, so a long frame on one instance doesn't
 * block lookups of others. A destroy passes the lock from LockInstanceToDestroy on to
 * RemoveInstance.
 */
#include "host/InstanceTable.h"

#include <unordered_map>

namespace host {

namespace {

std::mutex tableMutex;
std::unordered_map<uint64_t, std::shared_ptr<InstanceSlot>> liveInstances;
uint64_t lastId = 0;

std::shared_ptr<InstanceSlot> FindSlot(uint64_t id)
{
    std::lock_guard<std::mutex> lock(tableMutex);
    const auto found = liveInstances.find(id);
    return found == liveInstances.end() ? nullptr : found->second;
}

}  // namespace

// The slot member is declared before the lock, so the mutex is unlocked before its owner can be
// freed.
LockedInstance::LockedInstance(std::shared_ptr<InstanceSlot> s) : slot(std::move(s)), lock(slot->calls) {}

uint64_t AddInstance(std::unique_ptr<CFFGLPlugin> plugin, platform::ContextHandle context)
{
    auto slot = std::make_shared<InstanceSlot>();
    slot->context = context;
    std::lock_guard<std::mutex> lock(tableMutex);
    // Incremented before use, so the first id is 1.
    const uint64_t id = ++lastId;
    plugin->instanceId = id;
    slot->plugin = std::move(plugin);
    liveInstances.emplace(id, std::move(slot));
    return id;
}

LockedInstance LockInstance(uint64_t id)
{
    std::shared_ptr<InstanceSlot> slot = FindSlot(id);
    if (!slot || slot->closing.load())
        return {};
    LockedInstance locked(std::move(slot));
    // A destroy that held the lock first has emptied the slot.
    if (!locked.Slot().plugin)
        return {};
    return locked;
}

LockedInstance LockInstanceToDestroy(uint64_t id)
{
    std::shared_ptr<InstanceSlot> slot = FindSlot(id);
    if (!slot)
        return {};
    slot->closing.store(true);
    LockedInstance locked(std::move(slot));
    if (!locked.Slot().plugin)
        return {};
    return locked;
}

void RemoveInstance(uint64_t id, LockedInstance& locked)
{
    {
        std::lock_guard<std::mutex> lock(tableMutex);
        liveInstances.erase(id);
    }
    // Callers still waiting share the slot, so its mutex outlives the plugin and they wake to a
    // null one.
    locked.Slot().plugin.reset();
}

CFFGLPlugin* FindInstance(uint64_t id)
{
    std::shared_ptr<InstanceSlot> slot = FindSlot(id);
    return slot ? slot->plugin.get() : nullptr;
}

}  // namespace host
