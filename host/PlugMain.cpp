// The exported entry points. plugMain finds the code's row in the request
// table, looks the instance up when the row needs one (holding its call lock
// for the whole call) and lets the row answer. Every failure is the 32-bit
// value 0xFFFFFFFF zero-extended.

#include "host/PlugMain.h"

#include <atomic>

#include "host/FunctionCodes.h"
#include "host/HostValues.h"
#include "host/RequestTable.h"

namespace {

using host::Failure;
using host::InstanceUse;

std::atomic<HostLogFunction> logCallback = nullptr;

uint64_t Dispatch(uint32_t code, uint64_t input, uint64_t id)
{
    const host::Request* request = host::FindRequest(code);
    if (!request)
        return Failure;
    if (request->instance == InstanceUse::None || (request->instance == InstanceUse::Optional && id == 0))
        return request->handler(input, id, nullptr);
    if (id == 0)
        return Failure;
    host::LockedInstance instance =
        code == ffcode::DeinstantiateGL ? host::LockInstanceToDestroy(id) : host::LockInstance(id);
    if (!instance)
        return request->notLive;
    return request->handler(input, id, &instance);
}

}  // namespace

extern "C" {

QIV_EXPORT uint64_t plugMain(uint32_t code, uint64_t input, uint64_t instance)
{
    // Nothing may unwind into the host: an exception (memory exhausted while
    // an instance is built) becomes the failure answer.
    try {
        return Dispatch(code, input, instance);
    } catch (...) {
        return Failure;
    }
}

QIV_EXPORT void SetLogCallback(HostLogFunction callback)
{
    logCallback.store(callback);
}
}
