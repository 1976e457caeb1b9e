// Library-level requests: answered from the registration or from the query
// instance's records (or the named instance's own, where a row allows it).

#include <algorithm>
#include <cstring>
#include <string>

#include "host/FunctionCodes.h"
#include "host/HostValues.h"
#include "host/QueryInstance.h"
#include "host/Requests.h"

using ffglqs::ParamRecord;

namespace host {

namespace {

// Without a registration the answer is 0, a null pointer, rather than the failure value. The
// blocks are not copied: the host gets addresses inside the registration.
uint64_t AnswerBlock(bool details)
{
    PluginRegistration* registration = Registration();
    if (!registration)
        return 0;
    return details ? PointerValue(&registration->blocks.details) : PointerValue(&registration->blocks.identity);
}

// One field of a record as the answer; failure for an index no record has.
template <typename Field>
uint64_t AnswerRecordField(const ParamRecord* record, Field field)
{
    // The cast widens whatever the field function returns to 64 bits, so one helper serves kinds,
    // usage codes, counts and the visible flag.
    return record ? static_cast<uint64_t>(field(*record)) : Failure;
}

// Copies as much of the text as fits and always leaves it terminated inside
// the buffer, so a host that does not clear its buffer never reads past it.
void CopyTextToHost(const std::string& text, char* buffer, uint32_t size)
{
    // One byte is kept for the terminator: "abcdef" into a buffer of 4 bytes becomes "abc". The
    // size must not be 0, or the subtraction would wrap to a huge count; IsUsableTextQuery rules
    // that out beforehand.
    const size_t count = std::min<size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), count);
    buffer[count] = '\0';
}

}  // namespace

bool IsUsableTextQuery(const TextQuery* query)
{
    return query && query->size != 0 && query->buffer;
}

// The member pointer selects which text of the record is copied, so groups and display names share
// this path. A null record writes an empty text. The query must already have passed
// IsUsableTextQuery.
void CopyRecordText(const ParamRecord* record, std::string ParamRecord::*field, const TextQuery& query)
{
    CopyTextToHost(record ? record->*field : std::string(), query.buffer, query.size);
}

uint64_t AnswerIdentity()
{
    return AnswerBlock(false);
}

uint64_t AnswerDetails()
{
    return AnswerBlock(true);
}

uint64_t AnswerDeinitialise()
{
    LibraryLock lock(LibraryMutex());
    PluginRegistration* registration = Registration();
    if (!registration)
        return Failure;
    // The query instance is dropped before the hook runs, and both happen under one hold of the
    // library lock, so no other request that takes the lock sees the state in between.
    DropQueryInstance();
    if (registration->deinitialiseHook)
        registration->deinitialiseHook();
    return Success;
}

uint64_t AnswerInitialise()
{
    LibraryLock lock(LibraryMutex());
    return EnsureQueryInstance();
}

uint64_t AnswerParameterCount()
{
    LibraryLock lock(LibraryMutex());
    CFFGLPlugin* query = QueryInstance();
    return query ? static_cast<uint64_t>(query->records.size()) : Failure;
}

uint64_t AnswerParameterName(uint32_t index)
{
    LibraryLock lock(LibraryMutex());
    const ParamRecord* record = QueryRecord(index);
    // The host gets a pointer into the record's own string, valid only while that string is
    // unchanged and the record exists. A missing record answers 0 here, as this request answers
    // with a pointer.
    return record ? PointerValue(record->name.c_str()) : 0;
}

uint64_t AnswerParameterDefault(uint32_t index)
{
    LibraryLock lock(LibraryMutex());
    const ParamRecord* record = QueryRecord(index);
    return record ? DefaultOf(*record) : Failure;
}

// Failure means there is no query instance; a capability number not listed below answers 0
// instead.
uint64_t AnswerCapability(uint32_t capability)
{
    LibraryLock lock(LibraryMutex());
    CFFGLPlugin* query = QueryInstance();
    if (!query)
        return Failure;
    switch (capability) {
        case ffcode::CapabilityHostTime:
            return query->supportsHostTime;
        case ffcode::CapabilityMinInputs:
            // A negative count is answered as 0, since casting -1 to 64 bits would give an
            // enormous number of inputs.
            return query->minInputs < 0 ? 0 : static_cast<uint64_t>(query->minInputs);
        case ffcode::CapabilityMaxInputs:
            return query->maxInputs < 0 ? 0 : static_cast<uint64_t>(query->maxInputs);
        case ffcode::CapabilityTopLeftTextures:
            return query->supportsTopLeftTextures;
        default:
            return 0;
    }
}

uint64_t AnswerParameterKind(uint32_t index)
{
    LibraryLock lock(LibraryMutex());
    return AnswerRecordField(QueryRecord(index), [](const ParamRecord& r) { return r.kind; });
}

uint64_t AnswerParameterUsage(uint32_t index)
{
    LibraryLock lock(LibraryMutex());
    return AnswerRecordField(QueryRecord(index), [](const ParamRecord& r) { return r.usage; });
}

uint64_t AnswerShortName()
{
    LibraryLock lock(LibraryMutex());
    CFFGLPlugin* query = QueryInstance();
    return query ? PointerValue(query->ShortName()) : 0;
}

uint64_t AnswerRange(RangeQuery* query)
{
    LibraryLock lock(LibraryMutex());
    // A missing query instance fails, but an index no record has still succeeds and gets the range
    // 0 to 1.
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
    if (query) {
        // The size is set to 0 by 0 even though the call fails, so the host's record does not keep
        // stale dimensions.
        query->width = 0;
        query->height = 0;
    }
    return Failure;
}

uint64_t AnswerFileExtensionCount(uint32_t index)
{
    LibraryLock lock(LibraryMutex());
    // Checked apart from the record so that two cases stay distinct: no query instance is a
    // failure, while an index no record has simply counts 0 extensions.
    if (!QueryInstance())
        return Failure;
    const ParamRecord* record = QueryRecord(index);
    return record ? record->fileExtensions.size() : 0;
}

uint64_t AnswerFileExtension(const ElementAddress* address)
{
    if (!address)
        return 0;
    LibraryLock lock(LibraryMutex());
    const ParamRecord* record = QueryRecord(address->index);
    // An element equal to the count is already out of range: with 2 extensions only 0 and 1 are
    // answered, and 2 gives a null pointer.
    if (!record || address->element >= record->fileExtensions.size())
        return 0;
    return PointerValue(record->fileExtensions[address->element].c_str());
}

uint64_t AnswerValueListCount(uint32_t index)
{
    LibraryLock lock(LibraryMutex());
    const ParamRecord* record = QueryRecord(index);
    // An index no record has and a record with an empty list both answer 0.
    return record ? record->valueList.size() : 0;
}

uint64_t AnswerValueListEntry(const ElementAddress* address)
{
    if (!address)
        return Failure;
    LibraryLock lock(LibraryMutex());
    const ParamRecord* record = QueryRecord(address->index);
    if (!record || address->element >= record->valueList.size())
        return Failure;
    // The entry itself is the answer, not its address, so a bad address or element gives the
    // failure value and 0 remains usable as an entry.
    return record->valueList[address->element];
}

uint64_t AnswerParameterGroup(const TextQuery* query)
{
    // The buffer is checked before the lock is taken, and CopyRecordText relies on this check.
    if (!IsUsableTextQuery(query))
        return Failure;
    LibraryLock lock(LibraryMutex());
    CFFGLPlugin* queryPlugin = QueryInstance();
    if (!queryPlugin)
        return Failure;
    // A null record is allowed here: the host gets an empty group name and the call succeeds.
    CopyRecordText(queryPlugin->FindRecord(query->index), &ParamRecord::group, *query);
    return Success;
}

// The instance may be null, as Dispatch passes none when the row's instance is optional and the id
// is 0. When one is given, its call lock is already held and the library lock is taken inside it;
// keep that order.
uint64_t AnswerElementCount(CFFGLPlugin* instance, uint32_t index)
{
    LibraryLock lock(LibraryMutex());
    return AnswerRecordField(OwnOrQueryRecord(instance, index), [](const ParamRecord& r) { return r.elements.size(); });
}

uint64_t AnswerElementName(CFFGLPlugin* instance, const ElementAddress* address)
{
    if (!address)
        return 0;
    LibraryLock lock(LibraryMutex());
    const ParamRecord* record = OwnOrQueryRecord(instance, address->index);
    if (!record || address->element >= record->elements.size())
        return 0;
    // Points into the element's own string, so replacing the record's elements or renaming this
    // one ends its validity.
    return PointerValue(record->elements[address->element].name.c_str());
}

uint64_t AnswerElementValue(CFFGLPlugin* instance, const ElementAddress* address)
{
    if (!address)
        return Failure;
    LibraryLock lock(LibraryMutex());
    const ParamRecord* record = OwnOrQueryRecord(instance, address->index);
    if (!record || address->element >= record->elements.size())
        return Failure;
    // The float's bits are answered in the low half, so 0.5 comes back as 0x3F000000.
    return FloatValue(record->elements[address->element].value);
}

uint64_t AnswerVisibility(CFFGLPlugin* instance, uint32_t index)
{
    LibraryLock lock(LibraryMutex());
    // The flag widens to 0 or 1, which keeps a hidden parameter distinct from the failure answer
    // for a missing record.
    return AnswerRecordField(OwnOrQueryRecord(instance, index), [](const ParamRecord& r) { return r.visible; });
}

}  // namespace host
