#include "host/PluginRegistration.h"

#include <cstddef>

namespace {

// The library's registration; set during static initialisation, never
// cleared.
PluginRegistration* registration = nullptr;

// Copies at most size bytes, stopping after a zero byte has been copied; the
// bytes after it keep the zeros the record was made with.
void CopyFixedText(char* destination, const char* source, size_t size)
{
    for (size_t i = 0; i < size; ++i) {
        destination[i] = source[i];
        if (source[i] == '\0')
            break;
    }
}

}  // namespace

void RegisterPlugin(PluginRegistration& record, PluginFactory factory, const char* uniqueId, const char* name,
                    uint32_t apiMajor, uint32_t apiMinor, uint32_t pluginMajor, uint32_t pluginMinor,
                    uint32_t pluginType, const char* description, const char* about, uint32_t extraDataSize,
                    void* extraData, PluginHook initialiseHook, PluginHook deinitialiseHook)
{
    record.descriptionText = description;
    record.aboutText = about;
    record.factory = factory;
    record.initialiseHook = initialiseHook;
    record.deinitialiseHook = deinitialiseHook;

    PluginIdentity& identity = record.blocks.identity;
    identity.apiMajor = apiMajor;
    identity.apiMinor = apiMinor;
    CopyFixedText(identity.name, name, sizeof(identity.name));
    CopyFixedText(identity.uniqueId, uniqueId, sizeof(identity.uniqueId));
    identity.pluginType = pluginType;

    PluginDetails& details = record.blocks.details;
    details.description = record.descriptionText.c_str();
    details.about = record.aboutText.c_str();
    details.pluginMajor = pluginMajor;
    details.pluginMinor = pluginMinor;
    details.extraDataSize = extraDataSize;
    details.extraData = extraData;

    registration = &record;
}

PluginRegistration* Registration()
{
    return registration;
}
