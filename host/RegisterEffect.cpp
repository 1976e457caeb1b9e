#include "host/PluginRegistration.h"

// Kept apart from the rest of the registration: only a library that registers
// an effect needs CreateEffectInstance, and it links this file by calling
// RegisterEffect.
void RegisterEffect(PluginRegistration& record, const PluginSpec& spec)
{
    RegisterPlugin(record, &CreateEffectInstance, spec.uniqueId, spec.name, 2, 1, spec.pluginMajor, spec.pluginMinor, 0,
                   spec.description, spec.about, 0, nullptr, nullptr, nullptr);
}
