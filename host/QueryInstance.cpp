/*
 * Makes effect instances through the registered factory and keeps one of them as the source of
 * parameter records and defaults. Lookups go through QueryInstance, which creates that instance on
 * first need; MakeInstanceWithDefaults builds a second one and copies the defaults across. Most
 * functions here rely on the caller holding the mutex, but HasTextKind and GLEntryPointsReady lock
 * it themselves, so calling either with it held would lock a non-recursive mutex twice.
 */
#include "host/QueryInstance.h"

#include "host/HostValues.h"
#include "platform/GLLoader.h"

namespace host {

namespace {

std::mutex libraryMutex;
std::unique_ptr<CFFGLPlugin> queryInstance;
bool glewAttempted = false;
bool glewReady = false;

// Calls the factory; null when it fails or makes nothing.
std::unique_ptr<CFFGLPlugin> MakeInstance(PluginFactory factory)
{
    CFFGLPlugin* made = nullptr;
    // A factory can store an object and still answer failure; that object is destroyed here.
    // Success with nothing stored gives an empty pointer, so callers test only the pointer.
    if (factory(&made) == FF_RESULT_FAILURE) {
        delete made;
        return nullptr;
    }
    return std::unique_ptr<CFFGLPlugin>(made);
}

// Hands every default of the query instance's records to the new instance,
// in index order, before it sees GL.
bool PushDefaults(CFFGLPlugin& query, CFFGLPlugin& plugin)
{
    const auto count = static_cast<uint32_t>(query.records.size());
    for (uint32_t i = 0; i < count; ++i) {
        const ffglqs::ParamRecord* record = query.FindRecord(i);
        if (!record)
            return false;
        const uint64_t defaultValue = DefaultOf(*record);
        // A text default points into the query record's own string, so the query instance has to
        // stay alive throughout this call.
        const FFResult result = IsTextKind(record->kind)
                                    ? plugin.StoreParamText(i, ValuePointer<const char>(defaultValue))
                                    : plugin.StoreParamValue(i, ValueFloat(defaultValue));
        if (result == FF_RESULT_FAILURE)
            return false;
    }
    return true;
}

}  // namespace

std::mutex& LibraryMutex()
{
    return libraryMutex;
}

uint64_t EnsureQueryInstance()
{
    PluginRegistration* registration = Registration();
    if (!registration)
        return Failure;
    // The hook comes before the test for an existing instance, so a registered hook runs again on
    // every lookup through QueryInstance.
    if (registration->initialiseHook) {
        const uint32_t hookResult = registration->initialiseHook();
        if (hookResult != 0)
            return hookResult;
    }
    if (queryInstance)
        return Success;
    if (!registration->factory)
        return Failure;
    queryInstance = MakeInstance(registration->factory);
    return queryInstance ? Success : Failure;
}

CFFGLPlugin* QueryInstance()
{
    return EnsureQueryInstance() == Success ? queryInstance.get() : nullptr;
}

void DropQueryInstance()
{
    queryInstance.reset();
}

const ffglqs::ParamRecord* QueryRecord(uint32_t index)
{
    CFFGLPlugin* query = QueryInstance();
    return query ? query->FindRecord(index) : nullptr;
}

const ffglqs::ParamRecord* OwnOrQueryRecord(CFFGLPlugin* instance, uint32_t index)
{
    // An index missing from a named instance answers null; it does not fall back to the query
    // instance.
    return instance ? instance->FindRecord(index) : QueryRecord(index);
}

uint64_t DefaultOf(const ffglqs::ParamRecord& record)
{
    if (IsTextKind(record.kind))
        return PointerValue(record.defaultText.c_str());
    return FloatValue(record.defaultValue);
}

bool IsTextKind(uint32_t kind)
{
    return ffglqs::IsTextKind(static_cast<ffglqs::ParamKind>(kind));
}

std::unique_ptr<CFFGLPlugin> MakeInstanceWithDefaults(const PluginRegistration& registration)
{
    CFFGLPlugin* query = QueryInstance();
    if (!query || !registration.factory)
        return nullptr;
    std::unique_ptr<CFFGLPlugin> plugin = MakeInstance(registration.factory);
    // A default that is refused discards the whole new instance, so no caller sees one half
    // filled.
    if (!plugin || !PushDefaults(*query, *plugin))
        return nullptr;
    return plugin;
}

std::optional<bool> HasTextKind(uint32_t index)
{
    LibraryLock lock(libraryMutex);
    CFFGLPlugin* query = QueryInstance();
    if (!query)
        return std::nullopt;
    const ffglqs::ParamRecord* record = query->FindRecord(index);
    return record && IsTextKind(record->kind);
}

bool GLEntryPointsReady()
{
    LibraryLock lock(libraryMutex);
    if (!glewAttempted) {
        // Set before loading, so a failed attempt also counts and later calls repeat its answer.
        glewAttempted = true;
        glewReady = platform::LoadGLEntryPoints();
    }
    return glewReady;
}

}  // namespace host
