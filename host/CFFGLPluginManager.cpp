/*
 * Keeps the parameter records of an instance and the change events waiting on them. The Record
 * functions append a record, after which the setters find it by index and adjust it; a setter
 * called for an index not yet recorded does nothing and reports nothing. Setters with a raise flag
 * can mark event bits on the record, and these collect there until TakeRecordEvents hands them out
 * and clears them.
 */
#include "host/CFFGLPluginManager.h"

#include <algorithm>

using ffglqs::OptionElement;
using ffglqs::ParamKind;
using ffglqs::ParamRecord;

namespace {

ParamRecord NewRecord(uint32_t index, const std::string& name, ParamKind kind)
{
    ParamRecord record;
    record.index = index;
    record.name = name;
    record.kind = static_cast<uint32_t>(kind);
    return record;
}

}  // namespace

CFFGLPluginManager::CFFGLPluginManager(bool supportsTopLeftTextures)
    : supportsTopLeftTextures(supportsTopLeftTextures ? 1 : 0)
{}

CFFGLPluginManager::~CFFGLPluginManager() = default;

// Index uniqueness is left to the caller: a second record with the same index is stored, but
// FindRecord keeps returning the first.
void CFFGLPluginManager::RecordFloatParam(uint32_t index, const std::string& name, ParamKind kind, float defaultValue)
{
    ParamRecord record = NewRecord(index, name, kind);
    record.elements.resize(1);
    // The host's generic float parameter is normalised; a default outside
    // [0, 1] is brought inside. A ranged parameter puts its own default back
    // afterwards. NaN stays NaN: clamping cannot place it.
    record.defaultValue = kind == ParamKind::Standard ? std::clamp(defaultValue, 0.0f, 1.0f) : defaultValue;
    records.push_back(std::move(record));
}

void CFFGLPluginManager::RecordOptionParam(uint32_t index, const std::string& name, size_t elementCount,
                                           float defaultValue)
{
    ParamRecord record = NewRecord(index, name, ParamKind::Option);
    // Creates the elements with default contents; SetRecordElement fills them in afterwards and
    // cannot add more.
    record.elements.resize(elementCount);
    record.defaultValue = defaultValue;
    records.push_back(std::move(record));
}

void CFFGLPluginManager::RecordTextParam(uint32_t index, const std::string& name, ParamKind kind,
                                         const std::string& text)
{
    ParamRecord record = NewRecord(index, name, kind);
    record.elements.resize(1);
    record.defaultText = text;
    records.push_back(std::move(record));
}

void CFFGLPluginManager::RecordFileParam(uint32_t index, const std::string& name,
                                         const std::vector<std::string>& extensions, const std::string& path)
{
    ParamRecord record = NewRecord(index, name, ParamKind::File);
    record.defaultText = path;
    record.fileExtensions = extensions;
    records.push_back(std::move(record));
}

void CFFGLPluginManager::RecordBufferParam(uint32_t index, const std::string& name, size_t binCount, uint32_t usage)
{
    ParamRecord record = NewRecord(index, name, ParamKind::Buffer);
    record.elements.resize(binCount);
    record.usage = usage;
    records.push_back(std::move(record));
}

void CFFGLPluginManager::SetRecordElement(uint32_t index, size_t element, const std::string& name, float value)
{
    ParamRecord* record = FindRecord(index);
    if (!record || element >= record->elements.size())
        return;
    record->elements[element] = OptionElement{name, value};
}

void CFFGLPluginManager::SetRecordDefault(uint32_t index, float value)
{
    // Stored without clamping, which is how a ranged parameter regains its default: 5 recorded as
    // Standard is held as 1 until this sets 5 again.
    if (ParamRecord* record = FindRecord(index))
        record->defaultValue = value;
}

void CFFGLPluginManager::SetRecordRange(uint32_t index, ffglqs::ValueRange range)
{
    if (ParamRecord* record = FindRecord(index))
        record->range = range;
}

void CFFGLPluginManager::SetRecordGroup(uint32_t index, const std::string& group)
{
    if (ParamRecord* record = FindRecord(index))
        record->group = group;
}

void CFFGLPluginManager::SetRecordDisplayName(uint32_t index, const std::string& text, bool raise)
{
    ParamRecord* record = FindRecord(index);
    if (!record)
        return;
    // Compared before the assignment below, or the difference would be lost. Setting the same text
    // again raises nothing, and without raise the text changes silently.
    if (raise && record->displayName != text)
        record->events |= ffglqs::ParamEvents::DisplayNameChanged;
    record->displayName = text;
}

void CFFGLPluginManager::SetRecordVisible(uint32_t index, bool visible, bool raise)
{
    ParamRecord* record = FindRecord(index);
    if (!record)
        return;
    // Brought to 0 or 1 first, so that the comparison with the stored byte detects real changes
    // only.
    const uint8_t newVisible = visible ? 1 : 0;
    if (raise && record->visible != newVisible)
        record->events |= ffglqs::ParamEvents::VisibilityChanged;
    record->visible = newVisible;
}

void CFFGLPluginManager::ReplaceRecordElements(uint32_t index, const std::vector<std::string>& names,
                                               const std::vector<float>& values, bool raise)
{
    ParamRecord* record = FindRecord(index);
    // Checked before anything is touched, so a refused call leaves the old elements whole. Two
    // empty lists pass and leave the option without elements.
    if (!record || record->kind != static_cast<uint32_t>(ParamKind::Option) || names.size() != values.size())
        return;
    record->elements.resize(names.size());
    for (size_t i = 0; i < names.size(); ++i)
        record->elements[i] = OptionElement{names[i], values[i]};
    // Raised even when the new elements equal the old ones; the default value is not adjusted to
    // the new list.
    if (raise)
        record->events |= ffglqs::ParamEvents::ElementsChanged;
}

// Linear search in recording order. The pointer leads into records, so do not hold it across a
// later Record call, which may move them.
ParamRecord* CFFGLPluginManager::FindRecord(uint32_t index)
{
    for (ParamRecord& record : records)
        if (record.index == index)
            return &record;
    return nullptr;
}

const ParamRecord* CFFGLPluginManager::FindRecord(uint32_t index) const
{
    for (const ParamRecord& record : records)
        if (record.index == index)
            return &record;
    return nullptr;
}

// Events that do not fit stay pending for the next call: with five changed records and a capacity
// of 3, the first call returns 3 and the second 2. A null array takes nothing and clears nothing.
uint32_t CFFGLPluginManager::TakeRecordEvents(ParamEventEntry* entries, uint32_t capacity)
{
    if (!entries)
        return 0;
    uint32_t written = 0;
    for (ParamRecord& record : records) {
        if (written >= capacity)
            break;
        if (record.events == 0)
            continue;
        entries[written].index = record.index;
        entries[written].flags = record.events;
        // Cleared only once copied out, so no flag is dropped when the array fills up.
        record.events = 0;
        ++written;
    }
    return written;
}

// Counts records, not flags: a record whose name and visibility both changed counts once, matching
// the single entry TakeRecordEvents writes for it.
uint32_t CFFGLPluginManager::CountRecordEvents() const
{
    return static_cast<uint32_t>(
        std::count_if(records.begin(), records.end(), [](const ParamRecord& r) { return r.events != 0; }));
}
