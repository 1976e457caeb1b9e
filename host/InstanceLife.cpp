// An instance's life: made with every default and its GL in the host's
// current context (code 18), frames drawn in that context only (code 17),
// and destroyed (code 19), releasing its GL objects when that context is
// current and leaving them to it otherwise.

#include <atomic>
#include <cstdio>

#include "host/HostValues.h"
#include "host/QueryInstance.h"
#include "host/Requests.h"
#include "platform/DebugOutput.h"

namespace host {

namespace {

// GL set-up of a new instance. When it fails, or throws (memory exhausted
// while a program is built), what it made is released before the instance
// goes.
bool AcquireInstanceGL(CFFGLPlugin& plugin, const Viewport& hostViewport)
{
    try {
        if (plugin.AcquireGL(hostViewport) == FF_RESULT_SUCCESS)
            return true;
    } catch (...) {
    }
    plugin.ReleaseGL();
    return false;
}

// Whether the context the instance was made in is current. (Where no
// context can be told apart, both are null and the call goes ahead.)
bool InItsContext(const InstanceSlot& slot)
{
    return slot.context == platform::CurrentContextHandle();
}

// A host that destroys an instance from another context (or none) would
// otherwise have names of its own context deleted. Said once per process.
void ReportObjectsLeftBehind()
{
    static std::atomic<bool> reported = false;
    if (reported.exchange(true))
        return;
    const char* line =
        "Qiv CurrentStone: an instance was destroyed while another GL context was current; "
        "its GL objects are left to the context it was made in";
    platform::WriteDebugLine(line);
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace

bool IsUsableViewport(const Viewport* viewport)
{
    return viewport && viewport->width > 0 && viewport->height > 0;
}

uint64_t CreateInstance(const Viewport* hostViewport)
{
    PluginRegistration* registration = Registration();
    if (!registration || !IsUsableViewport(hostViewport))
        return Failure;
    std::unique_ptr<CFFGLPlugin> plugin;
    {
        LibraryLock lock(LibraryMutex());
        plugin = MakeInstanceWithDefaults(*registration);
    }
    if (!plugin || !GLEntryPointsReady() || !AcquireInstanceGL(*plugin, *hostViewport))
        return Failure;
    return AddInstance(std::move(plugin), platform::CurrentContextHandle());
}

uint64_t DestroyInstance(uint64_t id, LockedInstance& instance)
{
    CFFGLPlugin& plugin = instance.Plugin();
    if (plugin.connected) {
        plugin.OnDisconnect();
        plugin.connected = 0;
    }
    if (InItsContext(instance.Slot()))
        plugin.ReleaseGL();
    else
        ReportObjectsLeftBehind();
    RemoveInstance(id, instance);
    return Success;
}

uint64_t ProcessFrame(LockedInstance& instance, const FrameData* frameData)
{
    // Drawn in another context, the instance's programs and targets would
    // be names of that context.
    if (!frameData || !InItsContext(instance.Slot()))
        return Failure;
    CFFGLPlugin& plugin = instance.Plugin();
    if (!plugin.connected) {
        plugin.OnConnect();
        plugin.connected = 1;
    }
    return plugin.RunFrame(*frameData);
}

}  // namespace host
