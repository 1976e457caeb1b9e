// The soak's heap judgement on series recorded from real soaks: one heap
// reading per settled cycle, as the soak takes them. A leak must fail, and a
// driver holding memory for a while must not.

#include "tools/validate/heap_trend.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using validate::HeapTrend;
using validate::JudgeFurtherGrowth;
using validate::JudgeHeap;

struct RecordedSoak {
    const char* name;
    // The quick soak's nine settled readings, then (when it crossed) the nine
    // it soaked on for.
    std::vector<uint64_t> readings;
    int64_t perCycle, floorRise;  // the trend of the first nine
    bool crosses;
    bool goesOn;  // the growth over the further nine, when there are any
};

void PrintTo(const RecordedSoak& soak, std::ostream* out)
{
    *out << soak.name;
}

class HeapJudgement : public testing::TestWithParam<RecordedSoak> {};

TEST_P(HeapJudgement, FailsOnlyGrowthThatGoesOn)
{
    const RecordedSoak& soak = GetParam();
    const std::vector<uint64_t> first(soak.readings.begin(), soak.readings.begin() + 9);
    const HeapTrend trend = JudgeHeap(first);
    EXPECT_EQ(trend.perCycle, soak.perCycle);
    EXPECT_EQ(trend.floorRise, soak.floorRise);
    EXPECT_EQ(trend.steps, 8u);
    EXPECT_EQ(trend.crosses, soak.crosses);
    if (soak.readings.size() > 9) {
        const HeapTrend further = JudgeFurtherGrowth(soak.readings, 9);
        EXPECT_EQ(further.steps, soak.readings.size() - 9);
        EXPECT_EQ(further.crosses, soak.goesOn);
    }
}

INSTANTIATE_TEST_SUITE_P(Recorded, HeapJudgement,
                         testing::Values(
                             // Our plugin: a driver texture held over one reading (+6.2 MB) and
                             // back to the floor.
                             RecordedSoak{"plugin_noisy_pass",
                                          {101830032, 101514224, 102355232, 101832640, 101833152, 101030560, 107494096,
                                           101031344, 101834000},
                                          512,
                                          -482880,
                                          false,
                                          false},
                             // Our plugin: the last third stays up (+0.46 MB median step, floor
                             // +1.72 MB), a failure before the soak went on.
                             RecordedSoak{"plugin_alarm",
                                          {100494880, 101093840, 102307168, 101020784, 101505840, 101021760, 103167536,
                                           102293968, 102714048},
                                          485056,
                                          1799088,
                                          true,
                                          false},
                             // Our plugin, cycles 70 to 87 of a 100-cycle soak: the trend crosses
                             // (floor +1.22 MB), and over the nine cycles after it the floor falls
                             // back to where it was.
                             RecordedSoak{"plugin_alarm_falls_back",
                                          {101027200, 102315280, 101027648, 101512320, 101027792, 101448944, 102320208,
                                           102306832, 102790352, 103231792, 101028240, 101831424, 101102864, 101027760,
                                           105196352, 101028016, 101028160, 101512288},
                                          483520,
                                          1279632,
                                          true,
                                          false},
                             // The fixture that leaks 8 KB a frame: 0.19 MB a cycle, on and on.
                             RecordedSoak{"fixture_slow_leak",
                                          {16327120, 16523648, 16722256, 16920080, 17117920, 17314832, 17513504,
                                           17709200, 17906080, 18103056, 18301568, 18495920, 18693888, 18891552,
                                           19087696, 19285536, 19482128, 19681504},
                                          197824,
                                          1186384,
                                          true,
                                          true}),
                         [](const testing::TestParamInfo<RecordedSoak>& info) { return std::string(info.param.name); });

}  // namespace
