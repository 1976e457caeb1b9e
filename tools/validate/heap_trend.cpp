/*
 * Judges from a series of heap readings whether growth is steady or a passing jump. Both entry
 * points combine the median step with the rise of a low-water mark, and Trend flags a crossing
 * only when both exceed the tolerance.
 */
#include "tools/validate/heap_trend.h"

#include <algorithm>

namespace validate {

namespace {

// Needs at least one reading after `from`, which the callers' size checks ensure. One large jump
// barely moves the median; for an even count the upper middle is taken, so steps 1, 2, 3, 4 give
// 3.
int64_t MedianStep(const std::vector<uint64_t>& readings, size_t from)
{
    std::vector<int64_t> steps;
    for (size_t i = from + 1; i < readings.size(); ++i)
        steps.push_back(int64_t(readings[i]) - int64_t(readings[i - 1]));
    std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
    return steps[steps.size() / 2];
}

// The lowest of the last third of readings [begin, end).
uint64_t LastThirdFloor(const std::vector<uint64_t>& readings, size_t begin, size_t end)
{
    const size_t third = std::max<size_t>((end - begin) / 3, 1);
    return *std::min_element(readings.begin() + (end - third), readings.begin() + end);
}

HeapTrend Trend(int64_t perCycle, int64_t floorRise, size_t steps)
{
    HeapTrend trend{perCycle, floorRise, steps, false};
    // A median of 100000 bytes over 10 steps stays under the tolerance of 1048576; over 11 steps
    // it passes, and the floor must have risen as far too.
    trend.crosses = perCycle * int64_t(steps) > kHeapTolerance && floorRise > kHeapTolerance;
    return trend;
}

}  // namespace

HeapTrend JudgeHeap(const std::vector<uint64_t>& readings)
{
    if (readings.size() < 3)
        return {};
    const size_t third = readings.size() / 3;
    const uint64_t earlyFloor = *std::min_element(readings.begin(), readings.begin() + third);
    return Trend(MedianStep(readings, 0), int64_t(LastThirdFloor(readings, 0, readings.size())) - int64_t(earlyFloor),
                 readings.size() - 1);
}

HeapTrend JudgeFurtherGrowth(const std::vector<uint64_t>& readings, size_t before)
{
    if (before < 3 || readings.size() < before + 3)
        return {};
    const int64_t floorRise =
        int64_t(LastThirdFloor(readings, before, readings.size())) - int64_t(LastThirdFloor(readings, 0, before));
    // The step into the first further reading counts too: a soak goes on
    // from where it stood.
    return Trend(MedianStep(readings, before - 1), floorRise, readings.size() - before);
}

}  // namespace validate
