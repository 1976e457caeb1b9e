/*
 * Maps a host function code to the row that answers it. Each row in kRequests pairs a code with
 * its need for an instance, its answer for an id that is not live, and a captureless lambda that
 * turns the raw 64-bit input into an index or typed pointer and forwards it. RowsByCode rearranges
 * the list at compile time into an array indexed by code, so FindRequest needs one bounds check
 * and one read. The tables are constant, so a lookup takes no lock.
 */
#include "host/RequestTable.h"

#include <array>

#include "host/FunctionCodes.h"
#include "host/HostValues.h"
#include "host/Requests.h"

namespace host {

namespace {

using Use = InstanceUse;

// For the Optional rows, where an id of 0 arrives as a null instance. The null is passed on and
// makes the answer function read the query instance's records. Required rows skip this helper and
// dereference the instance directly.
CFFGLPlugin* PluginOf(LockedInstance* instance)
{
    return instance ? &instance->Plugin() : nullptr;
}

// Each row adapts the host's value to its answer's arguments.
// clang-format off
constexpr Request kRequests[] = {
    {ffcode::GetInfo, Use::None, Failure,
     [](uint64_t, uint64_t, LockedInstance*) { return AnswerIdentity(); }},
    {ffcode::Deinitialise, Use::None, Failure,
     [](uint64_t, uint64_t, LockedInstance*) { return AnswerDeinitialise(); }},
    {ffcode::GetNumParameters, Use::None, Failure,
     [](uint64_t, uint64_t, LockedInstance*) { return AnswerParameterCount(); }},
    {ffcode::GetParameterName, Use::None, Failure,
     [](uint64_t in, uint64_t, LockedInstance*) { return AnswerParameterName(ValueIndex(in)); }},
    {ffcode::GetParameterDefault, Use::None, Failure,
     [](uint64_t in, uint64_t, LockedInstance*) { return AnswerParameterDefault(ValueIndex(in)); }},
    {ffcode::GetParameterDisplay, Use::Required, Failure,
     [](uint64_t in, uint64_t, LockedInstance* i) { return AnswerDisplay(i->Plugin(), ValueIndex(in)); }},
    {ffcode::SetParameter, Use::Required, Failure,
     [](uint64_t in, uint64_t, LockedInstance* i) {
         // The input is the address of a host record, not a number, so it must stay readable
         // during the call. Dereferencing i without a test depends on this row being
         // Use::Required.
         return SetParameterValue(i->Plugin(), ValuePointer<const ParamAssignment>(in)); }},
    {ffcode::GetParameter, Use::Required, Failure,
     [](uint64_t in, uint64_t, LockedInstance* i) { return GetParameterValue(i->Plugin(), ValueIndex(in)); }},
    {ffcode::GetPluginCaps, Use::None, Failure,
     [](uint64_t in, uint64_t, LockedInstance*) { return AnswerCapability(ValueIndex(in)); }},
    {ffcode::GetExtendedInfo, Use::None, Failure,
     [](uint64_t, uint64_t, LockedInstance*) { return AnswerDetails(); }},
    {ffcode::GetParameterType, Use::None, Failure,
     [](uint64_t in, uint64_t, LockedInstance*) { return AnswerParameterKind(ValueIndex(in)); }},
    {ffcode::GetInputStatus, Use::Required, Failure,
     [](uint64_t in, uint64_t, LockedInstance* i) { return AnswerInputStatus(i->Plugin(), ValueIndex(in)); }},
    {ffcode::ProcessOpenGL, Use::Required, Failure,
     [](uint64_t in, uint64_t, LockedInstance* i) { return ProcessFrame(*i, ValuePointer<const FrameData>(in)); }},
    {ffcode::InstantiateGL, Use::None, Failure,
     [](uint64_t in, uint64_t, LockedInstance*) { return CreateInstance(ValuePointer<const Viewport>(in)); }},
    {ffcode::DeinstantiateGL, Use::Required, Failure,
     [](uint64_t, uint64_t id, LockedInstance* i) { return DestroyInstance(id, *i); }},
    {ffcode::SetTime, Use::Required, Failure,
     [](uint64_t in, uint64_t, LockedInstance* i) { return SetHostTime(i->Plugin(), ValuePointer<const double>(in)); }},
    {ffcode::Connect, Use::Required, Failure,
     [](uint64_t, uint64_t, LockedInstance* i) { return SetConnected(i->Plugin(), true); }},
    {ffcode::Disconnect, Use::Required, Failure,
     [](uint64_t, uint64_t, LockedInstance* i) { return SetConnected(i->Plugin(), false); }},
    {ffcode::Resize, Use::Required, Failure,
     [](uint64_t in, uint64_t, LockedInstance* i) {
         // Takes the same Viewport record as InstantiateGL, but acts on an existing instance with
         // its lock held, while the creation row has no instance to be given.
         return ResizeViewport(i->Plugin(), ValuePointer<const Viewport>(in)); }},
    {ffcode::GetNumElements, Use::Optional, Failure,
     [](uint64_t in, uint64_t, LockedInstance* i) { return AnswerElementCount(PluginOf(i), ValueIndex(in)); }},
    {ffcode::GetParameterUsage, Use::None, Failure,
     [](uint64_t in, uint64_t, LockedInstance*) { return AnswerParameterUsage(ValueIndex(in)); }},
    {ffcode::GetShortName, Use::None, Failure,
     [](uint64_t, uint64_t, LockedInstance*) { return AnswerShortName(); }},
    {ffcode::Initialise, Use::None, Failure,
     [](uint64_t, uint64_t, LockedInstance*) { return AnswerInitialise(); }},
    {ffcode::GetElementName, Use::Optional, 0,
     [](uint64_t in, uint64_t, LockedInstance* i) {
         // The only row whose answer for an id that is not live is 0 instead of Failure. An id of
         // 0 is a different case: it reaches the handler with a null instance.
         return AnswerElementName(PluginOf(i), ValuePointer<const ElementAddress>(in)); }},
    {ffcode::GetElementValue, Use::Optional, Failure,
     [](uint64_t in, uint64_t, LockedInstance* i) {
         // Optional like the name lookup above, so both can be asked before any instance exists.
         // An id that is not live answers Failure here.
         return AnswerElementValue(PluginOf(i), ValuePointer<const ElementAddress>(in)); }},
    {ffcode::SetElementValue, Use::Required, Failure,
     [](uint64_t in, uint64_t, LockedInstance* i) {
         // Writing an element needs a real instance, unlike the two element reads above: with
         // Optional, an id of 0 would leave i null and this dereference would be invalid.
         return SetElementValue(i->Plugin(), ValuePointer<const ElementAssignment>(in)); }},
    {ffcode::SetBeatInfo, Use::Required, Failure,
     [](uint64_t in, uint64_t, LockedInstance* i) { return SetBeat(i->Plugin(), ValuePointer<const BeatInfo>(in)); }},
    {ffcode::SetHostInfo, Use::Required, Failure,
     [](uint64_t in, uint64_t, LockedInstance* i) {
         return SetHostIdentity(i->Plugin(), ValuePointer<const HostInfo>(in)); }},
    {ffcode::SetSampleRate, Use::Required, Failure,
     [](uint64_t in, uint64_t, LockedInstance* i) { return SetSampleRate(i->Plugin(), ValueIndex(in)); }},
    {ffcode::GetRange, Use::None, Failure,
     [](uint64_t in, uint64_t, LockedInstance*) { return AnswerRange(ValuePointer<RangeQuery>(in)); }},
    {ffcode::GetThumbnail, Use::None, Failure,
     [](uint64_t in, uint64_t, LockedInstance*) { return AnswerThumbnail(ValuePointer<ThumbnailQuery>(in)); }},
    {ffcode::GetNumFileExtensions, Use::None, Failure,
     [](uint64_t in, uint64_t, LockedInstance*) { return AnswerFileExtensionCount(ValueIndex(in)); }},
    {ffcode::GetFileExtension, Use::None, Failure,
     [](uint64_t in, uint64_t, LockedInstance*) {
         // The count row takes a bare parameter index, while this one takes the address of an
         // ElementAddress. Both are Use::None, so an id sent with them has no effect.
         return AnswerFileExtension(ValuePointer<const ElementAddress>(in)); }},
    {ffcode::GetVisibility, Use::Optional, Failure,
     [](uint64_t in, uint64_t, LockedInstance* i) { return AnswerVisibility(PluginOf(i), ValueIndex(in)); }},
    {ffcode::GetParameterEvents, Use::Required, Failure,
     [](uint64_t in, uint64_t, LockedInstance* i) { return AnswerEvents(i->Plugin(), ValuePointer<EventQuery>(in)); }},
    {ffcode::GetNumValueListEntries, Use::None, Failure,
     [](uint64_t in, uint64_t, LockedInstance*) { return AnswerValueListCount(ValueIndex(in)); }},
    {ffcode::GetValueListEntry, Use::None, Failure,
     [](uint64_t in, uint64_t, LockedInstance*) {
         // Works like the file extension pair: the count takes an index, the entry an
         // ElementAddress, and neither looks at an instance.
         return AnswerValueListEntry(ValuePointer<const ElementAddress>(in)); }},
    {ffcode::EnablePluginCap, Use::Required, Failure,
     [](uint64_t in, uint64_t, LockedInstance* i) { return EnableCapability(i->Plugin(), ValueIndex(in)); }},
    {ffcode::GetParameterGroup, Use::None, Failure,
     [](uint64_t in, uint64_t, LockedInstance*) {
         // The query record is const because the handler does not change the record itself; text
         // answers are written to the buffer it refers to.
         return AnswerParameterGroup(ValuePointer<const TextQuery>(in)); }},
    {ffcode::GetDisplayName, Use::Required, Failure,
     [](uint64_t in, uint64_t, LockedInstance* i) {
         // Uses the same TextQuery as the group row but is Required, since the display name is
         // asked of one instance and the group at library level.
         return AnswerDisplayName(i->Plugin(), ValuePointer<const TextQuery>(in)); }},
};
// clang-format on

// The rows by code; null where a code is not answered.
constexpr std::array<const Request*, ffcode::LastCode + 1> RowsByCode()
{
    // The empty braces set every entry to null, so a code without a row stays null and FindRequest
    // needs no separate test for gaps.
    std::array<const Request*, ffcode::LastCode + 1> rows{};
    // Two rows with the same code would leave only the later one reachable. A code above LastCode
    // would index past the array, which constant evaluation rejects, so it stops the build.
    for (const Request& request : kRequests)
        rows[request.code] = &request;
    return rows;
}

// Being constexpr, the array is complete before any code runs and does not depend on static
// initialisation order. Its pointers lead into kRequests, which lives as long as the library.
constexpr std::array<const Request*, ffcode::LastCode + 1> kRowsByCode = RowsByCode();

}  // namespace

const Request* FindRequest(uint32_t code)
{
    // The array has LastCode + 1 entries, so LastCode is the highest code looked up; anything
    // larger, up to 0xFFFFFFFF, answers null without touching the array.
    return code < kRowsByCode.size() ? kRowsByCode[code] : nullptr;
}

}  // namespace host
