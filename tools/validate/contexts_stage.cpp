// Stage 7: instances torn down the way a host with several outputs may do
// it. An instance made and drawn in one context is destroyed while another
// context is current: none of that context's objects may go. An instance
// drawing frames on one thread is destroyed from another thread in the
// middle of a frame: the destroy waits for the frame or the frame finishes
// unharmed, and a frame asked for after the destroy fails.

#include "host/FunctionCodes.h"
#include "tools/validate/validate.h"

#include <GL/glew.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

namespace validate {

namespace {

// The objects a host holds in its own context, counted by asking glIs*.
struct HostNames {
    std::vector<GLuint> textures, buffers, framebuffers, programs, vertexArrays;

    // Needs the context under test to be current. A name from glGen* becomes an object only when
    // it is first bound, and glIs* answers false until then, so each name is bound once here;
    // otherwise Missing would report objects nobody deleted.
    void Make()
    {
        textures.resize(24);
        glGenTextures(GLsizei(textures.size()), textures.data());
        for (GLuint texture : textures) {
            glBindTexture(GL_TEXTURE_2D, texture);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        buffers.resize(8);
        glGenBuffers(GLsizei(buffers.size()), buffers.data());
        for (GLuint buffer : buffers) {
            glBindBuffer(GL_ARRAY_BUFFER, buffer);
            glBufferData(GL_ARRAY_BUFFER, 64, nullptr, GL_STATIC_DRAW);
        }
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        framebuffers.resize(4);
        glGenFramebuffers(GLsizei(framebuffers.size()), framebuffers.data());
        for (GLuint framebuffer : framebuffers)
            glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        vertexArrays.resize(4);
        glGenVertexArrays(GLsizei(vertexArrays.size()), vertexArrays.data());
        for (GLuint vertexArray : vertexArrays)
            glBindVertexArray(vertexArray);
        glBindVertexArray(0);
        // Programs need no binding: glCreateProgram makes the object at once.
        for (int i = 0; i < 4; ++i)
            programs.push_back(glCreateProgram());
    }

    // What of these is gone, as text; empty when all are there.
    std::string Missing() const
    {
        std::ostringstream out;
        // Counts the names of one kind that no longer exist. It must run in the context Make ran
        // in, because names mean nothing elsewhere. With 3 textures and 1 buffer gone the text
        // reads "3 of its 24 textures, 1 of its 8 buffers".
        auto count = [&](const char* kind, const std::vector<GLuint>& names, GLboolean (*isObject)(GLuint)) {
            uint32_t gone = 0;
            for (GLuint name : names)
                gone += isObject(name) ? 0 : 1;
            if (gone)
                out << (out.tellp() > 0 ? ", " : "") << gone << " of its " << names.size() << " " << kind;
        };
        count("textures", textures, [](GLuint n) { return glIsTexture(n); });
        count("buffers", buffers, [](GLuint n) { return glIsBuffer(n); });
        count("framebuffers", framebuffers, [](GLuint n) { return glIsFramebuffer(n); });
        count("vertex arrays", vertexArrays, [](GLuint n) { return glIsVertexArray(n); });
        count("programs", programs, [](GLuint n) { return glIsProgram(n); });
        return out.str();
    }

    void Release()
    {
        glDeleteTextures(GLsizei(textures.size()), textures.data());
        glDeleteBuffers(GLsizei(buffers.size()), buffers.data());
        glDeleteFramebuffers(GLsizei(framebuffers.size()), framebuffers.data());
        glDeleteVertexArrays(GLsizei(vertexArrays.size()), vertexArrays.data());
        for (GLuint program : programs)
            glDeleteProgram(program);
    }
};

void ReleaseCurrent()
{
    headless::GLContext::ReleaseCurrent();
}

// Runs the teardown cases against one loaded plugin. The two GuardedPlugin members share its entry
// point but each checks the host state of its own context, so a call goes through the one whose
// context is current on the calling thread.
class Contexts {
public:
    Contexts(StageContext& stage, headless::PlugMainFn plugMain, headless::GLContext& first,
             headless::GLContext& second)
        : stage(stage),
          first(first),
          second(second),
          inFirst(plugMain, first, stage.channel),
          inSecond(plugMain, second, stage.channel)
    {}

    void Run()
    {
        stage.channel.Plan(2 + kRaces, "cases");
        // The queries in ReadPluginInfo go through GuardedPlugin::Call, which reads GL state, so a
        // context must be current first.
        first.MakeCurrent();
        info = ReadPluginInfo(inFirst);
        DestroyUnderAnotherContext();
        stage.channel.Advance(1);
        for (int race = 0; race < kRaces; ++race) {
            DestroyRacingAFrame(race);
            stage.channel.Advance(2 + race);
        }
        // The last race leaves no context current on this thread, and the cached framebuffers and
        // inputs were made in the first context, so it has to be current again before they are
        // deleted.
        first.MakeCurrent();
        objects.Clear();
        std::ostringstream summary;
        summary << "destroyed under another context; " << kRaces << " destroys racing a frame on another thread ("
                << destroyedMidFrame << " landed during a frame)";
        stage.channel.Summary(summary.str());
    }

private:
    static constexpr int kRaces = 4;

    std::vector<headless::TextureRecordHost*> Inputs(uint32_t width, uint32_t height)
    {
        // One picture fills every input slot. An effect without inputs gets an empty list, and the
        // pointers stay valid until objects is cleared.
        return std::vector<headless::TextureRecordHost*>(std::max(info.minInputs, info.maxInputs),
                                                         &objects.Input(width, height, width, height).record);
    }

    void DestroyUnderAnotherContext()
    {
        first.MakeCurrent();
        const uint64_t instance = CreateInstance(inFirst, 160, 90, "code 18 (create) in context A");
        if (instance == 0)
            return stage.channel.Fail("code 18 makes no instance in context A");
        // Drawing first gives the plugin the chance to create its GL objects in context A, so the
        // destroy has something to delete.
        for (int f = 0; f < 2; ++f)
            RenderFrame(inFirst, instance, objects.Framebuffer(160, 90), Inputs(160, 90),
                        "code 17 (frame) in context A");
        glFinish();
        second.MakeCurrent();
        // Object names are plain numbers that separate contexts can both hand out. A plugin
        // deleting its context A numbers while B is current would hit objects like these, which
        // Missing then reports.
        HostNames host;
        host.Make();
        const std::string what = "code 19 (destroy) of context A's instance with context B current";
        // Goes through inSecond because B is the context that must still be current, with its
        // state unchanged, after the call.
        if (inSecond.Call(ffcode::DeinstantiateGL, uint64_t(0), instance, what) != 0)
            stage.channel.Fail(what + ": fails");
        const std::string missing = host.Missing();
        if (!missing.empty())
            stage.channel.Fail(what + ": context B lost " + missing);
        host.Release();
        first.MakeCurrent();
    }

    // Thread A renders frames of its instance in context A; this thread,
    // with context B current, destroys the instance once A is inside a
    // frame.
    void DestroyRacingAFrame(int race)
    {
        // A context can be current on only one thread at a time, so this thread must let go before
        // the renderer can take the first one.
        ReleaseCurrent();
        std::atomic<uint64_t> instance{0};
        std::atomic<int> framesStarted{0};
        std::atomic<bool> destroyed{false}, inFrame{false};
        // Plain integers suffice: only the renderer touches them until join, and this thread reads
        // them afterwards.
        uint64_t framesAfter = 0, succeededAfter = 0;
        const std::string name = "race " + std::to_string(race + 1) + ": ";
        std::thread renderer([&] {
            first.MakeCurrent();
            // The thread keeps its own host objects, so the shared cache is not used from two
            // threads and these are made and deleted in the renderer's context.
            HostObjects own;
            const uint64_t id = CreateInstance(inFirst, 160, 90, name + "thread A: code 18 (create)");
            // Stored before framesStarted changes, so the destroying thread finds the instance set
            // once its wait ends.
            instance = id;
            if (id == 0) {
                // A negative count ends the other thread's wait when there will be no frames.
                framesStarted = -1;
                ReleaseCurrent();
                return;
            }
            auto& target = own.Framebuffer(160, 90);
            const std::vector<headless::TextureRecordHost*> inputs(std::max(info.minInputs, info.maxInputs),
                                                                   &own.Input(160, 90, 160, 90).record);
            // The loop normally ends after two frames begun past the destroy; the cap bounds it if
            // the destroy comes late.
            for (int f = 0; f < 400; ++f) {
                // Sampled before the frame begins, so a frame that merely overlaps the destroy is
                // not judged: it may succeed or fail.
                const bool after = destroyed;
                inFrame = true;
                ++framesStarted;
                const uint64_t result = RenderFrame(inFirst, id, target, inputs,
                                                    name + "thread A: code 17 (frame) " + std::to_string(f + 1));
                inFrame = false;
                if (after) {
                    ++framesAfter;
                    succeededAfter += result == 0 ? 1 : 0;
                    if (framesAfter >= 2)
                        break;
                }
            }
            // Deleting needs the context, so the objects go before it is released.
            own.Clear();
            ReleaseCurrent();
        });
        // Wait until thread A is inside its second frame, then destroy.
        while (framesStarted < 2 && framesStarted >= 0)
            std::this_thread::yield();
        bool midFrame = false;
        if (framesStarted >= 0) {
            second.MakeCurrent();
            // The delay grows from 200 to 800 microseconds over the four races, so the destroys
            // land at different points of the drawing.
            std::this_thread::sleep_for(std::chrono::microseconds(200 * (race + 1)));
            // Sampled just before the call; the frame may still end in between, so the count in
            // the summary is approximate.
            midFrame = inFrame;
            const std::string what = name + "code 19 (destroy) on this thread while thread A draws";
            if (inSecond.Call(ffcode::DeinstantiateGL, uint64_t(0), instance, what) != 0)
                stage.channel.Fail(what + ": fails on a live instance");
            // Set only after the destroy has returned. Setting it earlier would hold frames begun
            // during the destroy to the rule for later ones.
            destroyed = true;
            ReleaseCurrent();
        }
        renderer.join();
        if (instance == 0)
            return stage.channel.Fail(name + "code 18 makes no instance in context A");
        destroyedMidFrame += midFrame ? 1 : 0;
        // The count spans several calls, so it is reported without a call number.
        if (succeededAfter)
            stage.channel.FailOverall(name + std::to_string(succeededAfter) +
                                      " frames asked for after the destroy answered success");
    }

    StageContext& stage;
    headless::GLContext& first;
    headless::GLContext& second;
    GuardedPlugin inFirst, inSecond;
    PluginInfo info;
    HostObjects objects;
    int destroyedMidFrame = 0;
};

}  // namespace

void RunContextsStage(StageContext& stage)
{
    std::string error;
    auto first = headless::GLContext::Create(&error);
    // The second context is not tried when the first fails, so the error text keeps the first
    // cause.
    auto second = first ? headless::GLContext::Create(&error) : nullptr;
    if (!first || !second)
        return stage.channel.Fail("no OpenGL context: " + error);
    first->MakeCurrent();
    LoadedPlugin loaded;
    loaded.channel = &stage.channel;
    loaded.library = headless::PluginLibrary::Open(stage.options.plugin, &error);
    if (!loaded.library)
        return stage.channel.Fail("cannot load the plugin: " + error);
    Contexts(stage, loaded.library->PlugMain(), *first, *second).Run();
    // The library is released when loaded goes out of scope, ahead of the contexts declared before
    // it, and it unloads with the first context current.
    first->MakeCurrent();
}

}  // namespace validate
