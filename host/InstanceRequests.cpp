// Requests on one instance, each called with the instance's call lock held:
// parameter values and texts, time, beat, connection, viewport, events.

#include <cmath>

#include "host/FunctionCodes.h"
#include "host/HostValues.h"
#include "host/QueryInstance.h"
#include "host/Requests.h"

namespace host {

uint64_t AnswerDisplay(CFFGLPlugin& plugin, uint32_t index)
{
    // The answer is the address of the text the plugin returns, not a copy; a null text becomes
    // the failure answer.
    const char* text = plugin.FormatParamDisplay(index);
    return text ? PointerValue(text) : Failure;
}

// The parameter's kind decides how the 64-bit value is read, so it is looked up before the value
// is touched. For a text kind the value is a pointer; otherwise its low 32 bits are a float, so
// 0x3F800000 stores 1.0.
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
    // An empty optional means the kind is unknown and fails the call; it is not the same as an
    // optional holding false, which selects the float path.
    const std::optional<bool> isText = HasTextKind(index);
    if (!isText)
        return Failure;
    if (*isText) {
        const char* text = plugin.LoadParamText(index);
        return text ? PointerValue(text) : Failure;
    }
    return FloatValue(plugin.LoadParamValue(index));
}

uint64_t AnswerInputStatus(CFFGLPlugin& plugin, uint32_t index)
{
    return plugin.InputInUse(index);
}

uint64_t SetHostTime(CFFGLPlugin& plugin, const double* seconds)
{
    // A time that is not a number would stop the instance's clock for good.
    if (!seconds || !std::isfinite(*seconds))
        return Failure;
    return plugin.TakeHostTime(*seconds);
}

// The flag follows the hook only when the hook succeeds. ProcessFrame connects an instance whose
// flag is 0, and DestroyInstance disconnects one whose flag is 1, so a failed call here must leave
// the flag as it was.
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
    ffglqs::ParamRecord* record = plugin.FindRecord(assignment->index);
    // The element must be below the count: a record with 4 elements takes 0 to 3.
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
    // A null name or version is passed on as empty text, so the plugin always receives two valid
    // pointers.
    plugin.TakeHostIdentity(info->name ? info->name : "", info->version ? info->version : "");
    return Success;
}

uint64_t SetSampleRate(CFFGLPlugin& plugin, uint32_t rate)
{
    plugin.TakeSampleRate(rate);
    return Success;
}

uint64_t AnswerEvents(CFFGLPlugin& plugin, EventQuery* query)
{
    if (!query)
        return Failure;
    plugin.PrepareEvents();
    // The count is read as the capacity before it is overwritten with the result. With 5 records
    // pending and room for 3, it becomes 3 and 2 records stay pending. Without an entries array
    // the pending records are only counted, so a host can ask for the size first.
    query->count = query->entries ? plugin.TakeRecordEvents(query->entries, query->count) : plugin.CountRecordEvents();
    return Success;
}

uint64_t EnableCapability(CFFGLPlugin& plugin, uint32_t capability)
{
    // Only this one capability can be switched on, and only when the query instance reports it as
    // supported. AnswerCapability takes the library lock while the instance's call lock is held,
    // so code holding the library lock must not wait for a call lock.
    if (capability != ffcode::CapabilityTopLeftTextures || AnswerCapability(capability) != 1)
        return Failure;
    plugin.topLeftTexturesEnabled = 1;
    return Success;
}

uint64_t AnswerDisplayName(CFFGLPlugin& plugin, const TextQuery* query)
{
    if (!IsUsableTextQuery(query))
        return Failure;
    // An index no record has gives an empty text and still succeeds.
    CopyRecordText(plugin.FindRecord(query->index), &ffglqs::ParamRecord::displayName, *query);
    return Success;
}

}  // namespace host
