// The test binary registers ProbeEffect so the runtime can be driven through
// plugMain as a host does. kNextProbeBody picks the next instance's shader.
#include "ProbeEffect.h"

#include "host/PluginRegistration.h"

std::string nextProbeBody = kProbeBody;

namespace {

PluginRegistration probeRegistration;
const bool probeRegistered = [] {
    RegisterEffect(probeRegistration, PluginSpec{"QVTP", "Qiv Probe", "", "", 1, 0});
    return true;
}();

}  // namespace

uint32_t CreateEffectInstance(CFFGLPlugin** out)
{
    *out = new ProbeEffect(nextProbeBody);
    return FF_RESULT_SUCCESS;
}
