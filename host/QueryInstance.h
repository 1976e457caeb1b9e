#pragma once
// The process-wide query instance (a complete effect instance that never
// receives GL; its records describe every instance) and the once-only
// loading of the GL entry points.
//
// Hosts with several outputs call from several threads, any of which may be
// the first to need the query instance or the GL entry points. LibraryLock
// guards both and every use of the query instance's records; a caller that
// also holds an instance's call lock takes that one first.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "host/CFFGLPlugin.h"
#include "host/PluginRegistration.h"

namespace host {

using LibraryLock = std::lock_guard<std::mutex>;
std::mutex& LibraryMutex();

// The rest is called with LibraryMutex held.

// Makes sure the query instance exists. Answers 0, or the initialisation
// hook's non-zero answer, or failure.
uint64_t EnsureQueryInstance();
// The query instance, made on demand; null when it cannot be made.
CFFGLPlugin* QueryInstance();
// Destroys the query instance (it never had GL); a later query makes another.
void DropQueryInstance();
// The query instance's record with that index, or null.
const ffglqs::ParamRecord* QueryRecord(uint32_t index);
// The instance's own record when the host names one, else the query
// instance's.
const ffglqs::ParamRecord* OwnOrQueryRecord(CFFGLPlugin* instance, uint32_t index);
// The default as code 6 answers it: a text pointer for the text kinds, float
// bits otherwise.
uint64_t DefaultOf(const ffglqs::ParamRecord& record);
bool IsTextKind(uint32_t kind);
// A new instance from the factory with every default of the query
// instance's records pushed in index order; null when either cannot be made.
std::unique_ptr<CFFGLPlugin> MakeInstanceWithDefaults(const PluginRegistration& registration);

// Takes LibraryMutex itself.

// Whether the query instance's records give the index a text kind (an index
// no record has is a value); nothing when there is no query instance.
std::optional<bool> HasTextKind(uint32_t index);
// Loads the GL entry points at the first instance creation of the process;
// a failure is never retried.
bool GLEntryPointsReady();

}  // namespace host
