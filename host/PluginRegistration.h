#pragma once
// The plugin's registration: the identity and details blocks the host reads
// directly (codes 0 and 13), the texts they point to and the factory that
// makes effect instances. One static record is filled while the library is
// loaded, before the host's first call.

#include <cstddef>
#include <cstdint>
#include <string>

class CFFGLPlugin;

// Host-visible, 32 bytes.
struct PluginIdentity {
    uint32_t apiMajor;
    uint32_t apiMinor;
    char uniqueId[4];  // no terminator
    char name[16];     // zero-padded; no terminator when 16 long
    uint32_t pluginType;
};

// Host-visible, 40 bytes, directly after the identity block.
struct PluginDetails {
    uint32_t pluginMajor;
    uint32_t pluginMinor;
    const char* description;
    const char* about;
    uint32_t extraDataSize;
    void* extraData;
};

static_assert(offsetof(PluginIdentity, uniqueId) == 8 && offsetof(PluginIdentity, name) == 12 &&
              offsetof(PluginIdentity, pluginType) == 28 && sizeof(PluginIdentity) == 32);
static_assert(offsetof(PluginDetails, description) == 8 && offsetof(PluginDetails, about) == 16 &&
              offsetof(PluginDetails, extraDataSize) == 24 && offsetof(PluginDetails, extraData) == 32 &&
              sizeof(PluginDetails) == 40);

// Stores a new instance in *out and answers 0, or answers 0xFFFFFFFF.
using PluginFactory = uint32_t (*)(CFFGLPlugin** out);
using PluginHook = uint32_t (*)();

struct PluginRegistration {
    // The two host-visible blocks, back to back.
    struct HostBlocks {
        PluginIdentity identity;
        PluginDetails details;
    } blocks{};

    std::string aboutText;
    std::string descriptionText;
    PluginFactory factory = nullptr;
    PluginHook initialiseHook = nullptr;
    PluginHook deinitialiseHook = nullptr;
};

static_assert(offsetof(PluginRegistration::HostBlocks, details) == sizeof(PluginIdentity));

// The effect's description handed to RegisterEffect.
struct PluginSpec {
    const char* uniqueId;
    const char* name;
    const char* description;
    const char* about;
    uint32_t pluginMajor;
    uint32_t pluginMinor;
};

// Fills the record and makes it the library's registration. description and
// about must be non-null (they may be empty).
void RegisterPlugin(PluginRegistration& record, PluginFactory factory, const char* uniqueId, const char* name,
                    uint32_t apiMajor, uint32_t apiMinor, uint32_t pluginMajor, uint32_t pluginMinor,
                    uint32_t pluginType, const char* description, const char* about, uint32_t extraDataSize,
                    void* extraData, PluginHook initialiseHook, PluginHook deinitialiseHook);

// Registers an effect (API 2.1, type 0, no extra data, no hooks) made by
// CreateEffectInstance.
void RegisterEffect(PluginRegistration& record, const PluginSpec& spec);

// The library's registration, or null before one was made.
PluginRegistration* Registration();

// Makes one instance of the plugin's effect class. Defined next to the effect
// class (one per plugin library): the registration does not depend on it.
uint32_t CreateEffectInstance(CFFGLPlugin** out);
