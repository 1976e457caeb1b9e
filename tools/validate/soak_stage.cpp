// Stage 4: a soak. Frames in repeated cycles, each cycle making a new
// instance in place of the oldest, walking the same list of sizes (resizes
// and frames of those sizes) and the same parameter changes before every
// frame. At the end of every cycle the live GL objects and the heap are
// measured; after the warm-up cycles no kind of object may grow, and the
// heap may show no trend over the whole soak (when it does, the soak goes on
// and fails only if the heap keeps growing).

#include "host/FunctionCodes.h"
#include "tools/validate/heap_trend.h"
#include "tools/validate/validate.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <sstream>

namespace validate {

namespace {

struct Size {
    uint32_t width, height;
};

// The sizes a cycle walks through, in order; every cycle the same, so the
// plugin's allocations repeat and their totals can be compared.
const Size kCycleSizes[] = {{320, 180}, {161, 91}, {640, 360}, {1, 1}, {333, 177}, {64, 36}};
constexpr uint32_t kFramesPerSize = 2;
constexpr uint32_t kInstances = 2;
constexpr uint32_t kFramesPerCycle = kInstances * kFramesPerSize * (sizeof kCycleSizes / sizeof kCycleSizes[0]);
constexpr uint32_t kChangesPerFrame = 3;
constexpr uint32_t kWarmUpCycles = 2;
// A heap that crossed the tolerance is soaked on for as many cycles again as
// were measured, and at least this many.
constexpr uint64_t kLeastFurtherCycles = 9;
static_assert(kMinimumSoakFrames == (kWarmUpCycles + 3) * kFramesPerCycle);

// llvmpipe draws on worker threads, each with malloc arenas of its own that
// fill and drain as the threads get to run: on a quiet machine that reads as
// a heap growing by a megabyte or more per cycle for many cycles, though
// nothing leaks. The soak measures the plugin's heap, so in a process of its
// own, before the driver has started, it has llvmpipe draw on the calling
// thread, unless the user chose the number of threads. With --in-process
// (and on Windows, where the stages share the validator's process) the
// driver may have started already, so nothing is set. Returns how the frames
// are drawn, for the summary; "" when that is left to the driver.
std::string DrawOnCallingThread(const Options& options)
{
    if (const char* given = std::getenv("LP_NUM_THREADS"))
        return std::string("; LP_NUM_THREADS=") + given + " as given";
#ifdef _WIN32
    (void)options;
    return "";
#else
    if (options.inProcess)
        return "";
    setenv("LP_NUM_THREADS", "0", 1);
    return "; drawn on the calling thread (LP_NUM_THREADS=0)";
#endif
}

std::string Megabytes(int64_t bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%+.2f MB", double(bytes) / (1 << 20));
    return text;
}

class Soak {
public:
    Soak(StageContext& stage, GuardedPlugin& plugin, std::string drawing)
        : stage(stage), plugin(plugin), rng(stage.options.seed ^ 0x50A4), drawing(std::move(drawing))
    {}

    void Run(uint64_t totalFrames)
    {
        info = ReadPluginInfo(plugin);
        DrawSchedule();
        stage.channel.Plan(totalFrames, "frames");
        // The measurements are kept without growing the heap they measure:
        // room for the soak and for soaking on as long again.
        const uint64_t mostCycles = 2 * (totalFrames / kFramesPerCycle + kLeastFurtherCycles + 1);
        heap.reserve(mostCycles);
        resident.reserve(mostCycles);
        const bool cyclesRan = SoakFrames(totalFrames);
        askedFrames = frames;
        trend = JudgeHeap(SettledHeap());
        if (cyclesRan && trend.crosses) {
            // Soaking on tells a leak, which keeps growing, from memory the
            // driver holds for a while or fills once.
            measuredBefore = heap.size() - kWarmUpCycles;
            const uint64_t moreFrames = std::max<uint64_t>(measuredBefore, kLeastFurtherCycles) * kFramesPerCycle;
            stage.channel.Plan(frames + moreFrames, "frames");
            stage.channel.Advance(frames);
            SoakFrames(frames + moreFrames);
            further = JudgeFurtherGrowth(SettledHeap(), measuredBefore);
        }
        for (const auto& [id, number] : instances)
            plugin.Call(ffcode::DeinstantiateGL, uint64_t(0), id, "code 19 (destroy) #" + std::to_string(number));
        objects.Clear();
        Judge();
    }

private:
    // Cycles until `totalFrames` frames are drawn, measuring after every
    // whole one (their allocations repeat); false when a cycle cannot run.
    bool SoakFrames(uint64_t totalFrames)
    {
        while (frames < totalFrames) {
            const uint64_t before = frames;
            if (!Cycle(cycles++, totalFrames))
                return false;
            if (frames - before == kFramesPerCycle)
                Measure();
        }
        return true;
    }

    std::vector<uint64_t> SettledHeap() const
    {
        return heap.size() > kWarmUpCycles ? std::vector<uint64_t>(heap.begin() + kWarmUpCycles, heap.end())
                                           : std::vector<uint64_t>();
    }

    // One instance is replaced per cycle; the others stay alive.
    bool Churn(uint64_t cycle)
    {
        if (instances.size() >= kInstances) {
            const auto [id, number] = instances.front();
            instances.pop_front();
            if (plugin.Call(ffcode::DeinstantiateGL, uint64_t(0), id, "code 19 (destroy) #" + std::to_string(number)) !=
                0)
                stage.channel.Fail("cycle " + std::to_string(cycle) + ": destroying #" + std::to_string(number) +
                                   " fails");
        }
        while (instances.size() < kInstances) {
            const uint32_t number = ++made;
            const uint64_t id = CreateInstance(plugin, kCycleSizes[0].width, kCycleSizes[0].height,
                                               "code 18 (create) #" + std::to_string(number));
            if (id == 0) {
                stage.channel.Fail("cycle " + std::to_string(cycle) + ": code 18 makes no instance");
                return false;
            }
            instances.push_back({id, number});
        }
        return true;
    }

    // The parameter changes of one cycle, drawn once from the seed and
    // repeated every cycle: what a plugin makes lazily for a setting it
    // meets is then made in the first cycles and the counts can settle.
    void DrawSchedule()
    {
        for (uint32_t slot = 0; slot < kFramesPerCycle * kChangesPerFrame && !info.params.empty(); ++slot) {
            const uint32_t index = rng.Below(uint32_t(info.params.size()));
            const ParamInfo& param = info.params[index];
            if (param.IsText())
                continue;
            float value = rng.Between(param.min, param.max);
            if (param.kind == 11)
                value = float(rng.Below(std::max(param.elements, 1u)));
            else if (param.kind == 0 || param.kind == 1)
                value = float(rng.Below(2));
            schedule.push_back({slot, {index, headless::FloatBits(value)}});
        }
    }

    void ChangeParams(uint64_t id, const std::string& name, uint32_t frameInCycle)
    {
        for (const auto& [slot, assignment] : schedule) {
            if (slot / kChangesPerFrame != frameInCycle)
                continue;
            plugin.Call(ffcode::SetParameter, &assignment, id,
                        "code 8 (set) on " + name + ": parameter " + std::to_string(assignment.index));
        }
    }

    bool Cycle(uint64_t cycle, uint64_t totalFrames)
    {
        if (!Churn(cycle))
            return false;
        uint32_t frameInCycle = 0;
        for (const Size& size : kCycleSizes) {
            const std::string sizeText = std::to_string(size.width) + "x" + std::to_string(size.height);
            for (const auto& [id, number] : instances) {
                const headless::ViewportRecord viewport{0, 0, size.width, size.height};
                plugin.Call(ffcode::Resize, &viewport, id,
                            "code 23 (resize) #" + std::to_string(number) + " to " + sizeText);
            }
            auto& target = objects.Framebuffer(size.width, size.height);
            headless::TextureRecordHost* input =
                &objects.Input(size.width, size.height, size.width, size.height).record;
            const std::vector<headless::TextureRecordHost*> inputs(std::max(info.minInputs, info.maxInputs), input);
            for (uint32_t f = 0; f < kFramesPerSize; ++f) {
                for (const auto& [id, number] : instances) {
                    if (frames >= totalFrames)
                        return true;
                    const std::string name = "#" + std::to_string(number);
                    ChangeParams(id, name, frameInCycle++);
                    clock += 1.0 / 60.0;
                    plugin.Call(ffcode::SetTime, &clock, id, "code 20 (host time) on " + name);
                    const std::string what =
                        "code 17 (frame) on " + name + " at " + sizeText + ", cycle " + std::to_string(cycle);
                    if (RenderFrame(plugin, id, target, inputs, what) != 0 && failedFrames++ < 5)
                        stage.channel.Fail(what + ": fails");
                    stage.channel.Advance(++frames);
                }
            }
        }
        return true;
    }

    void Measure()
    {
        // The driver keeps a queued frame's memory until it has drawn it.
        glFinish();
        // The first count after the warm-up is kept to compare every later
        // one with, and the latest.
        GLObjectCount count = CountLiveGLObjects();
        if (cyclesMeasured++ == kWarmUpCycles)
            settledObjects = count;
        else if (cyclesMeasured > kWarmUpCycles + 1 && !objectsGrew)
            CompareObjects(count);
        latestObjects = std::move(count);
        heap.push_back(HeapInUse());
        resident.push_back(ResidentBytes());
    }

    // Fewer objects is no leak (a plugin may drop what it no longer needs);
    // more of any kind is.
    void CompareObjects(const GLObjectCount& count)
    {
        objectsGrew = std::any_of(count.byKind.begin(), count.byKind.end(),
                                  [&](const auto& kind) { return kind.second > settledObjects.byKind.at(kind.first); });
        if (objectsGrew)
            stage.channel.FailOverall("live GL objects after cycle " + std::to_string(cyclesMeasured - 1) + ": " +
                                      count.Describe() + ", after warm-up " + settledObjects.Describe());
    }

    static std::string Describe(const HeapTrend& heapTrend)
    {
        return Megabytes(heapTrend.perCycle) + " per cycle, floor " + Megabytes(heapTrend.floorRise);
    }

    // The heap fails when its trend crosses the tolerance and, soaked on, it
    // keeps growing; a soak that could not go on is judged by its trend.
    void Judge()
    {
        std::ostringstream summary;
        summary << askedFrames << " frames in " << (askedFrames + kFramesPerCycle - 1) / kFramesPerCycle << " cycles";
        if (frames > askedFrames)
            summary << " and " << frames - askedFrames << " more as the heap rose";
        summary << ", " << made << " instances made";
        if (cyclesMeasured <= kWarmUpCycles) {
            stage.channel.Summary(summary.str());
            return;
        }
        const std::string grows = "heap in use grows " + Megabytes(trend.perCycle) + " per cycle (the median of " +
                                  std::to_string(trend.steps) + " cycles), its floor " + Megabytes(trend.floorRise) +
                                  " from the first third of the cycles to the last";
        if (measuredBefore == 0 && trend.crosses)
            stage.channel.FailOverall(grows + " (1 MB over the soak allowed)");
        else if (measuredBefore > 0 && further.crosses)
            stage.channel.FailOverall(grows + ", and goes on over " + std::to_string(further.steps) +
                                      " cycles more: " + Describe(further) + " (1 MB allowed over each)");
        summary << "; GL objects " << settledObjects.Total() << " -> " << latestObjects.Total() << "; heap "
                << Describe(trend);
        if (measuredBefore > 0)
            summary << ", then over " << further.steps << " cycles more " << Describe(further);
        summary << ", resident " << Megabytes(int64_t(resident.back() - resident[kWarmUpCycles])) << " after warm-up"
                << drawing;
        stage.channel.Summary(summary.str());
    }

    StageContext& stage;
    GuardedPlugin& plugin;
    Random rng;
    const std::string drawing;
    PluginInfo info;
    HostObjects objects;
    std::deque<std::pair<uint64_t, uint32_t>> instances;
    uint32_t made = 0;
    uint64_t frames = 0, failedFrames = 0;
    double clock = 0;
    uint64_t cycles = 0, cyclesMeasured = 0, askedFrames = 0;
    size_t measuredBefore = 0;  // settled readings when the soak went on, 0 if it did not
    HeapTrend trend, further;
    GLObjectCount settledObjects, latestObjects;
    bool objectsGrew = false;
    std::vector<uint64_t> heap, resident;
    std::vector<std::pair<uint32_t, headless::ParamAssignmentHost>> schedule;
};

}  // namespace

void RunSoakStage(StageContext& stage)
{
    std::string drawing = DrawOnCallingThread(stage.options);
    LoadedPlugin loaded;
    if (!LoadPlugin(stage.options, stage.channel, loaded))
        return;
    GuardedPlugin plugin(loaded.library->PlugMain(), *loaded.context, stage.channel);
    // The quick level runs 11 cycles: after the 2 of warm-up, each third of
    // the rest has 3 readings, so the heap's floors are not single readings.
    Soak(stage, plugin, std::move(drawing)).Run(stage.options.Frames());
}

}  // namespace validate
