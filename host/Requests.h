#pragma once
// The answers to the host's requests, one function per request. The request
// table (RequestTable.cpp) says which code each answers and whether it needs
// an instance; these functions take the decoded input.
//
// Library-level answers take LibraryMutex themselves. Instance answers are
// called with the instance's call lock held (InstanceTable.h).

#include <cstdint>
#include <string>

#include "host/CFFGLPlugin.h"
#include "host/HostRecords.h"
#include "host/InstanceTable.h"

namespace host {

// ---- library level (LibraryRequests.cpp) ----

uint64_t AnswerIdentity();
uint64_t AnswerDetails();
uint64_t AnswerDeinitialise();
uint64_t AnswerInitialise();
uint64_t AnswerParameterCount();
uint64_t AnswerParameterName(uint32_t index);
uint64_t AnswerParameterDefault(uint32_t index);
uint64_t AnswerCapability(uint32_t capability);
uint64_t AnswerParameterKind(uint32_t index);
uint64_t AnswerParameterUsage(uint32_t index);
uint64_t AnswerShortName();
uint64_t AnswerRange(RangeQuery* query);
uint64_t AnswerThumbnail(ThumbnailQuery* query);
uint64_t AnswerFileExtensionCount(uint32_t index);
uint64_t AnswerFileExtension(const ElementAddress* address);
uint64_t AnswerValueListCount(uint32_t index);
uint64_t AnswerValueListEntry(const ElementAddress* address);
uint64_t AnswerParameterGroup(const TextQuery* query);
// From the named instance's own records when instance is not null, else
// from the query instance's.
uint64_t AnswerElementCount(CFFGLPlugin* instance, uint32_t index);
uint64_t AnswerElementName(CFFGLPlugin* instance, const ElementAddress* address);
uint64_t AnswerElementValue(CFFGLPlugin* instance, const ElementAddress* address);
uint64_t AnswerVisibility(CFFGLPlugin* instance, uint32_t index);

// ---- instance life (InstanceLife.cpp) ----

// Code 18: answers the new instance's id.
uint64_t CreateInstance(const Viewport* hostViewport);
// Code 19.
uint64_t DestroyInstance(uint64_t id, LockedInstance& instance);
// Code 17.
uint64_t ProcessFrame(LockedInstance& instance, const FrameData* frameData);

// ---- instance requests (InstanceRequests.cpp) ----

uint64_t AnswerDisplay(CFFGLPlugin& plugin, uint32_t index);
uint64_t SetParameterValue(CFFGLPlugin& plugin, const ParamAssignment* assignment);
uint64_t GetParameterValue(CFFGLPlugin& plugin, uint32_t index);
uint64_t AnswerInputStatus(CFFGLPlugin& plugin, uint32_t index);
uint64_t SetHostTime(CFFGLPlugin& plugin, const double* seconds);
uint64_t SetConnected(CFFGLPlugin& plugin, bool connect);
uint64_t ResizeViewport(CFFGLPlugin& plugin, const Viewport* hostViewport);
uint64_t SetElementValue(CFFGLPlugin& plugin, const ElementAssignment* assignment);
uint64_t SetBeat(CFFGLPlugin& plugin, const BeatInfo* beat);
uint64_t SetHostIdentity(CFFGLPlugin& plugin, const HostInfo* info);
uint64_t SetSampleRate(CFFGLPlugin& plugin, uint32_t rate);
uint64_t AnswerEvents(CFFGLPlugin& plugin, EventQuery* query);
uint64_t EnableCapability(CFFGLPlugin& plugin, uint32_t capability);
uint64_t AnswerDisplayName(CFFGLPlugin& plugin, const TextQuery* query);

// A viewport a frame can be drawn at: not null, neither side 0.
bool IsUsableViewport(const Viewport* viewport);
// A text query with a buffer of at least one byte.
bool IsUsableTextQuery(const TextQuery* query);
// Copies the record's text into the query's buffer, cut to fit and always
// terminated; an empty text for an index no record has.
void CopyRecordText(const ffglqs::ParamRecord* record, std::string ffglqs::ParamRecord::*field, const TextQuery& query);

}  // namespace host
