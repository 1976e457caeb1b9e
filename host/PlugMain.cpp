// The dispatch of host requests. Library-level requests are answered here or
// from the query instance; instance requests go to the instance's virtual
// operations. Every failure is the 32-bit value 0xFFFFFFFF zero-extended.

#include "host/PlugMain.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>

#include "host/CFFGLPlugin.h"
#include "host/FunctionCodes.h"
#include "host/PluginRegistration.h"
#include "platform/GLLoader.h"

using ffglqs::ParamKind;
using ffglqs::ParamRecord;

namespace {

// ---- process-wide state ----

// Hosts with several outputs call from several threads, each with its own
// GL context; any of them may be the first to need the query instance or the
// GL entry points. This lock guards both, and every use of the query
// instance's records.
std::mutex libraryMutex;
// A complete effect instance that never receives GL; its records describe
// every instance.
std::unique_ptr<CFFGLPlugin> queryInstance;
// GL entry points are loaded once per process; a failure is never retried.
bool glewAttempted = false;
bool glewReady     = false;

std::atomic<HostLogFunction> logCallback = nullptr;

// An instance id is the instance's address. Every id the host sends is
// looked up here before anything is read through it, so a destroyed or
// unknown id is refused instead of followed.
std::mutex liveMutex;
std::unordered_set<const CFFGLPlugin*> liveInstances;

using ffcode::FunctionCode;
using ffcode::CapabilityHostTime;
using ffcode::CapabilityMaxInputs;
using ffcode::CapabilityMinInputs;
using ffcode::CapabilityTopLeftTextures;

// ---- the 64-bit values ----

constexpr uint64_t Success = FF_RESULT_SUCCESS;
constexpr uint64_t Failure = FF_RESULT_FAILURE;

uint64_t FloatValue(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

float ValueFloat(uint64_t value)
{
    const auto bits = static_cast<uint32_t>(value);
    float result    = 0.0f;
    std::memcpy(&result, &bits, sizeof(result));
    return result;
}

uint64_t PointerValue(const void* pointer)
{
    return reinterpret_cast<uintptr_t>(pointer);
}

template <typename T>
T* ValuePointer(uint64_t value)
{
    return reinterpret_cast<T*>(static_cast<uintptr_t>(value));
}

uint32_t ValueIndex(uint64_t value)
{
    return static_cast<uint32_t>(value);
}

bool IsTextKind(uint32_t kind)
{
    return ffglqs::IsTextKind(static_cast<ParamKind>(kind));
}

// ---- live instances ----

bool IsLive(const CFFGLPlugin* plugin)
{
    std::lock_guard<std::mutex> lock(liveMutex);
    return liveInstances.count(plugin) != 0;
}

void RememberLive(const CFFGLPlugin* plugin)
{
    std::lock_guard<std::mutex> lock(liveMutex);
    liveInstances.insert(plugin);
}

// Takes the instance out of the live set; false when it was not in it, so
// of two destroys of one id only the first goes ahead.
bool ForgetLive(const CFFGLPlugin* plugin)
{
    std::lock_guard<std::mutex> lock(liveMutex);
    return liveInstances.erase(plugin) != 0;
}

// ---- the query instance (callers hold libraryMutex) ----

void DestroyInstance(CFFGLPlugin* plugin)
{
    delete plugin;
}

// Calls the factory; null when it fails or makes nothing.
std::unique_ptr<CFFGLPlugin> MakeInstance(PluginFactory factory)
{
    CFFGLPlugin* made = nullptr;
    if (factory(&made) == FF_RESULT_FAILURE)
    {
        DestroyInstance(made);
        return nullptr;
    }
    return std::unique_ptr<CFFGLPlugin>(made);
}

// Makes sure the query instance exists. Answers 0, or the initialisation
// hook's non-zero answer, or failure.
uint64_t EnsureQueryInstance()
{
    PluginRegistration* registration = Registration();
    if (!registration)
        return Failure;
    if (registration->initialiseHook)
    {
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

const ParamRecord* QueryRecord(uint32_t index)
{
    CFFGLPlugin* query = QueryInstance();
    return query ? query->FindRecord(index) : nullptr;
}

// The named instance's record when the host names one, else the query
// instance's.
const ParamRecord* OwnOrQueryRecord(CFFGLPlugin* instance, uint32_t index)
{
    return instance ? instance->FindRecord(index) : QueryRecord(index);
}

// ---- texts into the host's buffer ----

// Copies as much of the text as fits and always leaves it terminated inside
// the buffer, so a host that does not clear its buffer never reads past it.
void CopyTextToHost(const std::string& text, char* buffer, uint32_t size)
{
    const size_t count = std::min<size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), count);
    buffer[count] = '\0';
}

bool IsUsableTextQuery(const TextQuery* query)
{
    return query && query->size != 0 && query->buffer;
}

// An index no record has leaves an empty text.
void CopyRecordText(const ParamRecord* record, std::string ParamRecord::*field, const TextQuery& query)
{
    CopyTextToHost(record ? record->*field : std::string(), query.buffer, query.size);
}

// ---- library-level requests ----

uint64_t AnswerInfo(bool details)
{
    PluginRegistration* registration = Registration();
    if (!registration)
        return 0;
    return details ? PointerValue(&registration->blocks.details) : PointerValue(&registration->blocks.identity);
}

uint64_t AnswerDeinitialise()
{
    PluginRegistration* registration = Registration();
    if (!registration)
        return Failure;
    // The query instance never had GL, so it is only destroyed.
    queryInstance.reset();
    if (registration->deinitialiseHook)
        registration->deinitialiseHook();
    return Success;
}

uint64_t AnswerParameterCount()
{
    CFFGLPlugin* query = QueryInstance();
    return query ? static_cast<uint64_t>(query->records.size()) : Failure;
}

uint64_t AnswerParameterName(uint32_t index)
{
    const ParamRecord* record = QueryRecord(index);
    return record ? PointerValue(record->name.c_str()) : 0;
}

// The default of parameter index as code 6 answers it: a text pointer for
// text kinds, float bits otherwise.
uint64_t DefaultOf(const ParamRecord& record)
{
    if (IsTextKind(record.kind))
        return PointerValue(record.defaultText.c_str());
    return FloatValue(record.defaultValue);
}

uint64_t AnswerParameterDefault(uint32_t index)
{
    const ParamRecord* record = QueryRecord(index);
    return record ? DefaultOf(*record) : Failure;
}

uint64_t AnswerCapability(uint32_t capability)
{
    CFFGLPlugin* query = QueryInstance();
    if (!query)
        return Failure;
    switch (capability)
    {
    case CapabilityHostTime:
        return query->supportsHostTime;
    case CapabilityMinInputs:
        return query->minInputs < 0 ? 0 : static_cast<uint64_t>(query->minInputs);
    case CapabilityMaxInputs:
        return query->maxInputs < 0 ? 0 : static_cast<uint64_t>(query->maxInputs);
    case CapabilityTopLeftTextures:
        return query->supportsTopLeftTextures;
    default:
        return 0;
    }
}

uint64_t AnswerRecordField(CFFGLPlugin* instance, uint32_t index, bool ownRecord,
                           uint64_t (*field)(const ParamRecord&))
{
    const ParamRecord* record = ownRecord ? OwnOrQueryRecord(instance, index) : QueryRecord(index);
    return record ? field(*record) : Failure;
}

uint64_t AnswerShortName()
{
    CFFGLPlugin* query = QueryInstance();
    return query ? PointerValue(query->ShortName()) : 0;
}

uint64_t AnswerElementName(CFFGLPlugin* instance, const ElementAddress* address)
{
    if (!address)
        return 0;
    const ParamRecord* record = OwnOrQueryRecord(instance, address->index);
    if (!record || address->element >= record->elements.size())
        return 0;
    return PointerValue(record->elements[address->element].name.c_str());
}

uint64_t AnswerElementValue(CFFGLPlugin* instance, const ElementAddress* address)
{
    if (!address)
        return Failure;
    const ParamRecord* record = OwnOrQueryRecord(instance, address->index);
    if (!record || address->element >= record->elements.size())
        return Failure;
    return FloatValue(record->elements[address->element].value);
}

uint64_t AnswerRange(RangeQuery* query)
{
    if (!query || !QueryInstance())
        return Failure;
    const ParamRecord* record = QueryRecord(query->index);
    const ffglqs::ValueRange range = record ? record->range : ffglqs::ValueRange{0.0f, 1.0f};
    query->min = range.min;
    query->max = range.max;
    return Success;
}

uint64_t AnswerThumbnail(ThumbnailQuery* query)
{
    // No thumbnail is registered.
    if (query)
    {
        query->width  = 0;
        query->height = 0;
    }
    return Failure;
}

uint64_t AnswerFileExtensionCount(uint32_t index)
{
    if (!QueryInstance())
        return Failure;
    const ParamRecord* record = QueryRecord(index);
    return record ? record->fileExtensions.size() : 0;
}

uint64_t AnswerFileExtension(const ElementAddress* address)
{
    if (!address)
        return 0;
    const ParamRecord* record = QueryRecord(address->index);
    if (!record || address->element >= record->fileExtensions.size())
        return 0;
    return PointerValue(record->fileExtensions[address->element].c_str());
}

uint64_t AnswerValueListCount(uint32_t index)
{
    const ParamRecord* record = QueryRecord(index);
    return record ? record->valueList.size() : 0;
}

uint64_t AnswerValueListEntry(const ElementAddress* address)
{
    if (!address)
        return Failure;
    const ParamRecord* record = QueryRecord(address->index);
    if (!record || address->element >= record->valueList.size())
        return Failure;
    return record->valueList[address->element];
}

uint64_t AnswerParameterGroup(const TextQuery* query)
{
    if (!IsUsableTextQuery(query))
        return Failure;
    CFFGLPlugin* queryPlugin = QueryInstance();
    if (!queryPlugin)
        return Failure;
    CopyRecordText(queryPlugin->FindRecord(query->index), &ParamRecord::group, *query);
    return Success;
}

// ---- instance requests ----

uint64_t AnswerDisplay(CFFGLPlugin& plugin, uint32_t index)
{
    const char* text = plugin.FormatParamDisplay(index);
    return text ? PointerValue(text) : Failure;
}

// Whether the query instance's records give parameter index a text kind
// (an index no record has is a value); nothing when there is no query
// instance.
std::optional<bool> HasTextKind(uint32_t index)
{
    std::lock_guard<std::mutex> lock(libraryMutex);
    CFFGLPlugin* query = QueryInstance();
    if (!query)
        return std::nullopt;
    const ParamRecord* record = query->FindRecord(index);
    return record && IsTextKind(record->kind);
}

uint64_t SetParameterValue(CFFGLPlugin& plugin, const ParamAssignment* assignment)
{
    if (!assignment)
        return Failure;
    const std::optional<bool> isText = HasTextKind(assignment->index);
    if (!isText)
        return Failure;
    if (*isText)
        return plugin.StoreParamText(assignment->index, ValuePointer<const char>(assignment->value));
    return plugin.StoreParamValue(assignment->index, ValueFloat(assignment->value));
}

uint64_t GetParameterValue(CFFGLPlugin& plugin, uint32_t index)
{
    const std::optional<bool> isText = HasTextKind(index);
    if (!isText)
        return Failure;
    if (*isText)
    {
        const char* text = plugin.LoadParamText(index);
        return text ? PointerValue(text) : Failure;
    }
    return FloatValue(plugin.LoadParamValue(index));
}

uint64_t ProcessFrame(CFFGLPlugin& plugin, const FrameData* frameData)
{
    if (!frameData)
        return Failure;
    if (!plugin.connected)
    {
        plugin.OnConnect();
        plugin.connected = 1;
    }
    return plugin.RunFrame(*frameData);
}

bool IsUsableViewport(const Viewport* viewport)
{
    return viewport && viewport->width > 0 && viewport->height > 0;
}

// Loads the GL entry points at the first instance creation of the process.
bool GLEntryPointsReady()
{
    std::lock_guard<std::mutex> lock(libraryMutex);
    if (!glewAttempted)
    {
        glewAttempted = true;
        glewReady     = platform::LoadGLEntryPoints();
    }
    return glewReady;
}

// Hands every default of the query instance's records to the new instance,
// in index order, before it sees GL.
bool PushDefaults(CFFGLPlugin& query, CFFGLPlugin& plugin)
{
    const auto count = static_cast<uint32_t>(query.records.size());
    for (uint32_t i = 0; i < count; ++i)
    {
        const ParamRecord* record = query.FindRecord(i);
        if (!record)
            return false;
        const uint64_t defaultValue = DefaultOf(*record);
        const FFResult result       = IsTextKind(record->kind)
                                          ? plugin.StoreParamText(i, ValuePointer<const char>(defaultValue))
                                          : plugin.StoreParamValue(i, ValueFloat(defaultValue));
        if (result == FF_RESULT_FAILURE)
            return false;
    }
    return true;
}

// A new instance from the factory with every default of the query
// instance's records; null when either cannot be made.
std::unique_ptr<CFFGLPlugin> MakeInstanceWithDefaults(const PluginRegistration& registration)
{
    std::lock_guard<std::mutex> lock(libraryMutex);
    CFFGLPlugin* query = QueryInstance();
    if (!query || !registration.factory)
        return nullptr;
    std::unique_ptr<CFFGLPlugin> plugin = MakeInstance(registration.factory);
    if (!plugin)
        return nullptr;
    plugin->instanceId = plugin.get();
    if (!PushDefaults(*query, *plugin))
        return nullptr;
    return plugin;
}

// GL set-up of a new instance. When it fails, or throws (memory exhausted
// while a program is built), what it made is released before the instance
// goes.
bool AcquireInstanceGL(CFFGLPlugin& plugin, const Viewport& hostViewport)
{
    try
    {
        if (plugin.AcquireGL(hostViewport) == FF_RESULT_SUCCESS)
            return true;
    }
    catch (...)
    {
    }
    plugin.ReleaseGL();
    return false;
}

uint64_t CreateInstance(const Viewport* hostViewport)
{
    PluginRegistration* registration = Registration();
    if (!registration || !IsUsableViewport(hostViewport))
        return Failure;
    std::unique_ptr<CFFGLPlugin> plugin = MakeInstanceWithDefaults(*registration);
    if (!plugin || !GLEntryPointsReady() || !AcquireInstanceGL(*plugin, *hostViewport))
        return Failure;
    RememberLive(plugin.get());
    return PointerValue(plugin.release());
}

uint64_t DestroyLiveInstance(CFFGLPlugin* plugin)
{
    if (!ForgetLive(plugin))
        return Failure;
    if (plugin->connected)
    {
        plugin->OnDisconnect();
        plugin->connected = 0;
    }
    plugin->ReleaseGL();
    DestroyInstance(plugin);
    return Success;
}

uint64_t SetHostTime(CFFGLPlugin& plugin, const double* seconds)
{
    // A time that is not a number would stop the instance's clock for good.
    if (!seconds || !std::isfinite(*seconds))
        return Failure;
    return plugin.TakeHostTime(*seconds);
}

uint64_t SetConnected(CFFGLPlugin& plugin, bool connect)
{
    const FFResult result = connect ? plugin.OnConnect() : plugin.OnDisconnect();
    if (result != FF_RESULT_SUCCESS)
        return result;
    plugin.connected = connect ? 1 : 0;
    return Success;
}

uint64_t ResizeViewport(CFFGLPlugin& plugin, const Viewport* hostViewport)
{
    if (!IsUsableViewport(hostViewport))
        return Failure;
    return plugin.TakeViewport(*hostViewport);
}

uint64_t SetElementValue(CFFGLPlugin& plugin, const ElementAssignment* assignment)
{
    if (!assignment)
        return Failure;
    ParamRecord* record = plugin.FindRecord(assignment->index);
    if (!record || assignment->element >= record->elements.size())
        return Failure;
    record->elements[assignment->element].value = assignment->value;
    return Success;
}

uint64_t SetBeat(CFFGLPlugin& plugin, const BeatInfo* beat)
{
    if (!beat || !std::isfinite(beat->bpm) || !std::isfinite(beat->barPhase))
        return Failure;
    plugin.TakeBeat(beat->bpm, beat->barPhase);
    return Success;
}

uint64_t SetHostIdentity(CFFGLPlugin& plugin, const HostInfo* info)
{
    if (!info)
        return Failure;
    plugin.TakeHostIdentity(info->name ? info->name : "", info->version ? info->version : "");
    return Success;
}

uint64_t AnswerEvents(CFFGLPlugin& plugin, EventQuery* query)
{
    if (!query)
        return Failure;
    plugin.PrepareEvents();
    query->count = query->entries ? plugin.TakeRecordEvents(query->entries, query->count) : plugin.CountRecordEvents();
    return Success;
}

uint64_t EnableCapability(CFFGLPlugin& plugin, uint32_t capability)
{
    if (capability != CapabilityTopLeftTextures)
        return Failure;
    std::unique_lock<std::mutex> lock(libraryMutex);
    const bool supported = AnswerCapability(capability) == 1;
    lock.unlock();
    if (!supported)
        return Failure;
    plugin.topLeftTexturesEnabled = 1;
    return Success;
}

uint64_t AnswerDisplayName(CFFGLPlugin& plugin, const TextQuery* query)
{
    if (!IsUsableTextQuery(query))
        return Failure;
    CopyRecordText(plugin.FindRecord(query->index), &ParamRecord::displayName, *query);
    return Success;
}

// Requests that need an instance; plugin is never null here.
uint64_t DispatchInstance(uint32_t code, uint64_t input, CFFGLPlugin* plugin)
{
    switch (static_cast<FunctionCode>(code))
    {
    case FunctionCode::GetParameterDisplay:
        return AnswerDisplay(*plugin, ValueIndex(input));
    case FunctionCode::SetParameter:
        return SetParameterValue(*plugin, ValuePointer<const ParamAssignment>(input));
    case FunctionCode::GetParameter:
        return GetParameterValue(*plugin, ValueIndex(input));
    case FunctionCode::GetInputStatus:
        return plugin->InputInUse(ValueIndex(input));
    case FunctionCode::ProcessOpenGL:
        return ProcessFrame(*plugin, ValuePointer<const FrameData>(input));
    case FunctionCode::DeinstantiateGL:
        return DestroyLiveInstance(plugin);
    case FunctionCode::SetTime:
        return SetHostTime(*plugin, ValuePointer<const double>(input));
    case FunctionCode::Connect:
        return SetConnected(*plugin, true);
    case FunctionCode::Disconnect:
        return SetConnected(*plugin, false);
    case FunctionCode::Resize:
        return ResizeViewport(*plugin, ValuePointer<const Viewport>(input));
    case FunctionCode::SetElementValue:
        return SetElementValue(*plugin, ValuePointer<const ElementAssignment>(input));
    case FunctionCode::SetBeatInfo:
        return SetBeat(*plugin, ValuePointer<const BeatInfo>(input));
    case FunctionCode::SetHostInfo:
        return SetHostIdentity(*plugin, ValuePointer<const HostInfo>(input));
    case FunctionCode::SetSampleRate:
        plugin->TakeSampleRate(ValueIndex(input));
        return Success;
    case FunctionCode::GetParameterEvents:
        return AnswerEvents(*plugin, ValuePointer<EventQuery>(input));
    case FunctionCode::EnablePluginCap:
        return EnableCapability(*plugin, ValueIndex(input));
    case FunctionCode::GetDisplayName:
        return AnswerDisplayName(*plugin, ValuePointer<const TextQuery>(input));
    default:
        return Failure;
    }
}

bool NeedsInstance(uint32_t code)
{
    switch (static_cast<FunctionCode>(code))
    {
    case FunctionCode::GetParameterDisplay:
    case FunctionCode::SetParameter:
    case FunctionCode::GetParameter:
    case FunctionCode::GetInputStatus:
    case FunctionCode::ProcessOpenGL:
    case FunctionCode::DeinstantiateGL:
    case FunctionCode::SetTime:
    case FunctionCode::Connect:
    case FunctionCode::Disconnect:
    case FunctionCode::Resize:
    case FunctionCode::SetElementValue:
    case FunctionCode::SetBeatInfo:
    case FunctionCode::SetHostInfo:
    case FunctionCode::SetSampleRate:
    case FunctionCode::GetParameterEvents:
    case FunctionCode::EnablePluginCap:
    case FunctionCode::GetDisplayName:
        return true;
    default:
        return false;
    }
}

// Library-level requests that read the named instance's own records when
// the host names one.
bool MayUseInstance(uint32_t code)
{
    switch (static_cast<FunctionCode>(code))
    {
    case FunctionCode::GetNumElements:
    case FunctionCode::GetElementName:
    case FunctionCode::GetElementValue:
    case FunctionCode::GetVisibility:
        return true;
    default:
        return NeedsInstance(code);
    }
}

// The answer to a request whose instance id names no live instance: the
// failure of its row (element names answer a null pointer).
uint64_t NotLiveAnswer(uint32_t code)
{
    return static_cast<FunctionCode>(code) == FunctionCode::GetElementName ? 0 : Failure;
}

uint64_t DispatchLibrary(uint32_t code, uint64_t input, CFFGLPlugin* instance)
{
    if (static_cast<FunctionCode>(code) == FunctionCode::InstantiateGL)
        return CreateInstance(ValuePointer<const Viewport>(input));

    std::lock_guard<std::mutex> lock(libraryMutex);
    const uint32_t index = ValueIndex(input);
    switch (static_cast<FunctionCode>(code))
    {
    case FunctionCode::GetInfo:
        return AnswerInfo(false);
    case FunctionCode::Deinitialise:
        return AnswerDeinitialise();
    case FunctionCode::GetNumParameters:
        return AnswerParameterCount();
    case FunctionCode::GetParameterName:
        return AnswerParameterName(index);
    case FunctionCode::GetParameterDefault:
        return AnswerParameterDefault(index);
    case FunctionCode::GetPluginCaps:
        return AnswerCapability(index);
    case FunctionCode::GetExtendedInfo:
        return AnswerInfo(true);
    case FunctionCode::GetParameterType:
        return AnswerRecordField(nullptr, index, false, [](const ParamRecord& r) -> uint64_t { return r.kind; });
    case FunctionCode::GetNumElements:
        return AnswerRecordField(instance, index, true,
                                 [](const ParamRecord& r) -> uint64_t { return r.elements.size(); });
    case FunctionCode::GetParameterUsage:
        return AnswerRecordField(nullptr, index, false, [](const ParamRecord& r) -> uint64_t { return r.usage; });
    case FunctionCode::GetShortName:
        return AnswerShortName();
    case FunctionCode::Initialise:
        return EnsureQueryInstance();
    case FunctionCode::GetElementName:
        return AnswerElementName(instance, ValuePointer<const ElementAddress>(input));
    case FunctionCode::GetElementValue:
        return AnswerElementValue(instance, ValuePointer<const ElementAddress>(input));
    case FunctionCode::GetRange:
        return AnswerRange(ValuePointer<RangeQuery>(input));
    case FunctionCode::GetThumbnail:
        return AnswerThumbnail(ValuePointer<ThumbnailQuery>(input));
    case FunctionCode::GetNumFileExtensions:
        return AnswerFileExtensionCount(index);
    case FunctionCode::GetFileExtension:
        return AnswerFileExtension(ValuePointer<const ElementAddress>(input));
    case FunctionCode::GetVisibility:
        return AnswerRecordField(instance, index, true, [](const ParamRecord& r) -> uint64_t { return r.visible; });
    case FunctionCode::GetNumValueListEntries:
        return AnswerValueListCount(index);
    case FunctionCode::GetValueListEntry:
        return AnswerValueListEntry(ValuePointer<const ElementAddress>(input));
    case FunctionCode::GetParameterGroup:
        return AnswerParameterGroup(ValuePointer<const TextQuery>(input));
    default:
        return Failure;
    }
}

uint64_t Dispatch(uint32_t code, uint64_t input, CFFGLPlugin* instance)
{
    if (instance && MayUseInstance(code) && !IsLive(instance))
        return NotLiveAnswer(code);
    if (NeedsInstance(code))
        return instance ? DispatchInstance(code, input, instance) : Failure;
    return DispatchLibrary(code, input, instance);
}

}  // namespace

extern "C" {

QIV_EXPORT uint64_t plugMain(uint32_t code, uint64_t input, uint64_t instance)
{
    // Nothing may unwind into the host: an exception (memory exhausted while
    // an instance is built) becomes the failure answer.
    try
    {
        return Dispatch(code, input, ValuePointer<CFFGLPlugin>(instance));
    }
    catch (...)
    {
        return Failure;
    }
}

QIV_EXPORT void SetLogCallback(HostLogFunction callback)
{
    logCallback.store(callback);
}

}
