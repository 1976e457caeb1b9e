// Stage 5: two contexts on two threads. The library is loaded fresh, and
// both threads make their first instance at the same moment, render frames
// with parameter changes, replace their instance half-way and render again,
// all at once.

#include "host/FunctionCodes.h"
#include "tools/validate/validate.h"

#include <barrier>
#include <sstream>
#include <thread>

namespace validate {

namespace {

// Drives one plugin library from two threads at once, each with its own GL context, instance,
// random source and host objects. RunThreadStage prepares both contexts and the library on the
// calling thread; each RenderThread::Run then takes over its context and waits at a barrier before
// its first plugin call. Failures from both threads go to the one channel of the stage, and the
// counts of rendered frames are added up once both have joined.
struct Size {
    uint32_t width, height;
};

class RenderThread {
public:
    // Members initialise in declaration order, so context must stay declared above plugin, which
    // is built from *this->context. The this-> matters: the parameter of the same name has been
    // moved from and is null by then.
    RenderThread(StageContext& stage, headless::PlugMainFn plugMain, std::unique_ptr<headless::GLContext> context,
                 const char* name, Size size, uint64_t seed)
        : context(std::move(context)),
          stage(stage),
          plugin(plugMain, *this->context, stage.channel),
          name(name),
          size(size),
          rng(seed)
    {}

    void Run(std::barrier<>& start, uint64_t frames)
    {
        context->MakeCurrent();
        // The context is made current before the wait, so creating the instance is the first thing
        // each thread does after it.
        start.arrive_and_wait();
        uint64_t id = Create();
        const PluginInfo info = ReadPluginInfo(plugin);
        for (uint64_t frame = 0; frame < frames && id != 0; ++frame) {
            // With 12 frames, 0 to 5 use the first instance and 6 to 11 the second. Frame numbers,
            // and so the host time, run on across the change.
            if (frame == frames / 2) {
                plugin.Call(ffcode::DeinstantiateGL, uint64_t(0), id, name + ": code 19 (destroy)");
                id = Create();
                if (id == 0)
                    break;
            }
            Frame(id, frame, info);
        }
        if (id != 0)
            plugin.Call(ffcode::DeinstantiateGL, uint64_t(0), id, name + ": code 19 (destroy)");
        // Must come before the release: GL objects are deleted through the current context, and
        // the destructor runs later on the main thread, which has none.
        objects.Clear();
        headless::GLContext::ReleaseCurrent();
    }

    uint64_t rendered = 0;
    std::unique_ptr<headless::GLContext> context;

private:
    uint64_t Create()
    {
        const uint64_t id = CreateInstance(plugin, size.width, size.height, name + ": code 18 (create)");
        if (id == 0)
            stage.channel.Fail(name + ": code 18 makes no instance");
        return id;
    }

    void Frame(uint64_t id, uint64_t frame, const PluginInfo& info)
    {
        if (!info.params.empty()) {
            const uint32_t index = rng.Below(uint32_t(info.params.size()));
            const ParamInfo& param = info.params[index];
            if (!param.IsText()) {
                // Kind 11 gets a whole number below its element count: 4 elements give 0 to 3, and
                // a count of 0 gives 0.
                const float value = param.kind == 11 ? float(rng.Below(std::max(param.elements, 1u)))
                                                     : rng.Between(param.min, param.max);
                const headless::ParamAssignmentHost assignment{index, headless::FloatBits(value)};
                plugin.Call(ffcode::SetParameter, &assignment, id,
                            name + ": code 8 (set) parameter " + std::to_string(index));
            }
        }
        const double time = double(frame) / 60.0;
        plugin.Call(ffcode::SetTime, &time, id, name + ": code 20 (host time)");
        auto& target = objects.Framebuffer(size.width, size.height);
        headless::TextureRecordHost* input = &objects.Input(size.width, size.height, size.width, size.height).record;
        const std::vector<headless::TextureRecordHost*> inputs(std::max(info.minInputs, info.maxInputs), input);
        const std::string what = name + ": code 17 (frame) " + std::to_string(frame);
        // Zero means success. Each thread reports its first three failed frames; later ones show
        // only in the summary's count.
        if (RenderFrame(plugin, id, target, inputs, what) == 0)
            ++rendered;
        else if (failed++ < 3)
            stage.channel.Fail(what + ": fails");
    }

    StageContext& stage;
    GuardedPlugin plugin;
    std::string name;
    Size size;
    Random rng;
    HostObjects objects;
    uint64_t failed = 0;
};

}  // namespace

void RunThreadStage(StageContext& stage)
{
    // Both contexts are made here, before any thread starts, so the GL entry
    // points are loaded once; each thread then makes its own current.
    std::string error;
    auto first = headless::GLContext::Create(&error);
    auto second = first ? headless::GLContext::Create(&error) : nullptr;
    if (!first || !second)
        return stage.channel.Fail("no OpenGL context: " + error);
    // A context can be current on only one thread at a time, so this thread lets go before the
    // workers start.
    headless::GLContext::ReleaseCurrent();
    auto library = headless::PluginLibrary::Open(stage.options.plugin, &error);
    if (!library)
        return stage.channel.Fail("cannot load the plugin: " + error);

    // Nothing is asked of the library before the threads: its first use,
    // query instance and GL loading included, happens in both at once.
    const uint64_t frames = stage.options.level == Level::Full ? 200 : 12;
    RenderThread a(stage, library->PlugMain(), std::move(first), "thread A", {320, 180}, stage.options.seed);
    RenderThread b(stage, library->PlugMain(), std::move(second), "thread B", {161, 91}, stage.options.seed + 1);
    // The count must match the number of threads that wait, or they would block forever.
    std::barrier start(2);
    std::thread threadA([&] { a.Run(start, frames); });
    std::thread threadB([&] { b.Run(start, frames); });
    threadA.join();
    threadB.join();
    std::ostringstream summary;
    summary << "2 contexts, " << a.rendered + b.rendered << " of " << 2 * frames << " frames rendered at once";
    stage.channel.Summary(summary.str());
}

}  // namespace validate
