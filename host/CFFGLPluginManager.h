#pragma once
// CFFGLPluginManager: the host-facing half of an instance. It keeps the
// parameter records the host's requests are answered from and the input and
// capability settings.

#include <cstdint>
#include <string>
#include <vector>

#include "host/HostRecords.h"
#include "params/ParamRecord.h"

class CFFGLPluginManager {
public:
    explicit CFFGLPluginManager(bool supportsTopLeftTextures);
    virtual ~CFFGLPluginManager();

    CFFGLPluginManager(const CFFGLPluginManager&) = delete;
    CFFGLPluginManager& operator=(const CFFGLPluginManager&) = delete;

    void SetMinInputs(int32_t n) { minInputs = n; }
    void SetMaxInputs(int32_t n) { maxInputs = n; }

    // ---- appending records ----
    // One record with one empty element. A Standard default is clamped to
    // [0, 1]; other kinds keep theirs.
    void RecordFloatParam(uint32_t index, const std::string& name, ffglqs::ParamKind kind, float defaultValue);
    // An Option record with elementCount empty elements; the default is kept.
    void RecordOptionParam(uint32_t index, const std::string& name, size_t elementCount, float defaultValue);
    // A Text record: one empty element, the text as default.
    void RecordTextParam(uint32_t index, const std::string& name, ffglqs::ParamKind kind, const std::string& text);
    // A File record: no elements, the path as default, the extensions.
    void RecordFileParam(uint32_t index, const std::string& name, const std::vector<std::string>& extensions,
                         const std::string& path);
    // A Buffer record: one empty element per bin and the buffer's usage code.
    void RecordBufferParam(uint32_t index, const std::string& name, size_t binCount, uint32_t usage);

    // ---- changing records (each ignored for an index no record has) ----
    // Ignored when element is not below the record's element count.
    void SetRecordElement(uint32_t index, size_t element, const std::string& name, float value);
    void SetRecordDefault(uint32_t index, float value);
    void SetRecordRange(uint32_t index, ffglqs::ValueRange range);
    void SetRecordGroup(uint32_t index, const std::string& group);
    // Raises the display-name event when asked and the text changed.
    void SetRecordDisplayName(uint32_t index, const std::string& text, bool raise);
    // Raises the visibility event when asked and the value changed.
    void SetRecordVisible(uint32_t index, bool visible, bool raise);
    // Option records only, and only when names and values match in count.
    void ReplaceRecordElements(uint32_t index, const std::vector<std::string>& names, const std::vector<float>& values,
                               bool raise);

    // The first record whose index field equals index, or null.
    ffglqs::ParamRecord* FindRecord(uint32_t index);
    const ffglqs::ParamRecord* FindRecord(uint32_t index) const;

    // Writes one entry per record with pending events, in record order, up
    // to capacity entries, and clears those records' events. Answers the
    // number written.
    uint32_t TakeRecordEvents(ParamEventEntry* entries, uint32_t capacity);
    // Number of records with pending events; clears nothing.
    uint32_t CountRecordEvents() const;

    // ---- fields ----
    std::vector<ffglqs::ParamRecord> records;
    int32_t minInputs = 0;
    int32_t maxInputs = 0;
    uint8_t supportsHostTime = 1;
    uint8_t supportsTopLeftTextures = 0;
    uint32_t topLeftTexturesEnabled = 0;
};
