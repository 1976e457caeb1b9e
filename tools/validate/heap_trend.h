// How the heap moves over a soak. It is read after every cycle; a driver's
// caches and its deferred frees make single readings jump both ways, a cache
// that fills once lifts every later reading, and a leak lifts every cycle by
// about the same amount and keeps on doing so.

#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace validate {

// What the heap may grow by over a soak, whatever its length.
constexpr int64_t kHeapTolerance = 1 << 20;

struct HeapTrend {
    int64_t perCycle = 0;   // the median growth from one reading to the next
    int64_t floorRise = 0;  // the lowest reading of the last third against that of the first
    size_t steps = 0;       // readings compared, less one
    bool crosses = false;   // both the median growth over all steps and the floor's rise exceed the tolerance
};

// The trend over one series of readings.
HeapTrend JudgeHeap(const std::vector<uint64_t>& readings);

// The trend of a soak that went on after its first `before` readings crossed
// the tolerance: the median growth over the readings taken since, and the
// floor of their last third against the floor of the first part's last third.
// A leak keeps growing over those cycles; memory a driver held once, or held
// for a while and gave back, does not.
HeapTrend JudgeFurtherGrowth(const std::vector<uint64_t>& readings, size_t before);

}  // namespace validate
