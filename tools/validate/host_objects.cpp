// The host side of a validation: loading the plugin, the host's framebuffers
// and input pictures, and the plain requests every stage makes.

#include "host/FunctionCodes.h"
#include "tools/validate/validate.h"

#include <GL/glew.h>

#include <chrono>
#include <cmath>
#include <cstring>

namespace validate {

namespace {

// A premultiplied picture: a colour gradient inside an opaque disc on a
// transparent background, so a keying effect has an outline to work with.
std::vector<uint8_t> KeyedDisc(uint32_t width, uint32_t height)
{
    // Widening to size_t before multiplying keeps large sizes from wrapping in 32 bits. The zero
    // fill is the transparent background that pixels outside the disc keep.
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    // The extra half pixel keeps tiny pictures from coming out empty: at 1x1 the radius is 0.8 and
    // the only pixel centre lies 0.05 from the disc's centre.
    const float cx = width * 0.5f, cy = height * 0.45f, r = 0.3f * float(std::min(width, height)) + 0.5f;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
            const float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
            if (dx * dx + dy * dy > r * r)
                continue;
            // The gradient runs from 0 to 255 across the full width; the bound of 1 avoids
            // dividing by zero in a picture one pixel wide.
            p[0] = uint8_t(255 * x / std::max(1u, width - 1));
            p[1] = uint8_t(255 * y / std::max(1u, height - 1));
            p[2] = 160;
            p[3] = 255;
        }
    }
    return rgba;
}

}  // namespace

// Creates the framebuffer on the first request for a size and returns the same one afterwards. The
// first request needs a current context, and the reference holds until Clear.
headless::HostFramebuffer& HostObjects::Framebuffer(uint32_t width, uint32_t height)
{
    auto& slot = framebuffers[{width, height}];
    if (!slot)
        slot = std::make_unique<headless::HostFramebuffer>(width, height);
    return *slot;
}

headless::InputTexture& HostObjects::Input(uint32_t width, uint32_t height, uint32_t hardwareWidth,
                                           uint32_t hardwareHeight)
{
    // Keyed by the sizes as asked for, so a zero-sized request has its own entry and does not
    // alter the record of a normal one.
    auto& slot = inputs[{width, height, hardwareWidth, hardwareHeight}];
    if (!slot) {
        // A used size of 0 is an edge case the plugin must refuse; the
        // texture itself still needs a picture to hold.
        const uint32_t w = std::max(width, 1u), h = std::max(height, 1u);
        // The allocated size is raised to at least the picture's. A request for 0x90 makes a
        // picture of 1x90, and the record below is then set back to width 0 for the plugin to see.
        slot = std::make_unique<headless::InputTexture>(w, h, KeyedDisc(w, h), std::max(hardwareWidth, w),
                                                        std::max(hardwareHeight, h));
        slot->record.width = width;
        slot->record.height = height;
    }
    return *slot;
}

// Call with the context that made the objects current; references handed out earlier are invalid
// afterwards.
void HostObjects::Clear()
{
    framebuffers.clear();
    inputs.clear();
}

uint64_t RenderFrame(GuardedPlugin& plugin, uint64_t instance, headless::HostFramebuffer& target,
                     const std::vector<headless::TextureRecordHost*>& inputs, const std::string& what)
{
    // Bound before the call, so the target and viewport belong to the host state that
    // GuardedPlugin::Call compares.
    glBindFramebuffer(GL_FRAMEBUFFER, target.Id());
    glViewport(0, 0, GLsizei(target.Width()), GLsizei(target.Height()));
    std::vector<const headless::TextureRecordHost*> pointers(inputs.begin(), inputs.end());
    // The frame record and its pointer list live on this stack and are valid only for the length
    // of the call.
    const headless::FrameDataHost frame{uint32_t(pointers.size()), pointers.empty() ? nullptr : pointers.data(),
                                        target.Id()};
    const auto start = std::chrono::steady_clock::now();
    const uint64_t result = plugin.Call(ffcode::ProcessOpenGL, &frame, instance, what);
    // The frame's time includes the drawing it queued.
    glFinish();
    // Failed frames are timed as well, and the figure includes the state reads that surround the
    // plugin call.
    plugin.Report().FrameTime(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return result;
}

uint64_t CreateInstance(GuardedPlugin& plugin, uint32_t width, uint32_t height, const std::string& what)
{
    const headless::ViewportRecord viewport{0, 0, width, height};
    const uint64_t result = plugin.Call(ffcode::InstantiateGL, &viewport, 0, what);
    // Turns the failure code into 0, so callers have a single value to test for no instance.
    return result == headless::kFailure ? 0 : result;
}

PluginInfo ReadPluginInfo(GuardedPlugin& plugin)
{
    PluginInfo info;
    const auto* identity =
        reinterpret_cast<const uint32_t*>(plugin.Call(ffcode::GetInfo, uint64_t(0), 0, "code 0 (identity)"));
    // The answer is used as an address; when it is null the type keeps its default.
    if (identity)
        info.type = identity[7];
    const uint64_t minInputs =
        plugin.Call(ffcode::GetPluginCaps, ffcode::CapabilityMinInputs, 0, "code 10 (capability 10)");
    const uint64_t maxInputs =
        plugin.Call(ffcode::GetPluginCaps, ffcode::CapabilityMaxInputs, 0, "code 10 (capability 11)");
    // The failure code is tested before narrowing, and the cap of 4 bounds the input lists built
    // from these counts: an answer of 1000 becomes 4.
    info.minInputs = minInputs == headless::kFailure ? 0 : uint32_t(std::min<uint64_t>(minInputs, 4));
    info.maxInputs = maxInputs == headless::kFailure ? 0 : uint32_t(std::min<uint64_t>(maxInputs, 4));
    uint64_t count = plugin.Call(ffcode::GetNumParameters, uint64_t(0), 0, "code 4 (parameter count)");
    if (count == headless::kFailure)
        count = 0;
    // The cap bounds the calls made when a plugin answers an absurd count.
    for (uint32_t i = 0; i < count && i < 4096; ++i) {
        ParamInfo param;
        param.kind = uint32_t(plugin.Call(ffcode::GetParameterType, i, 0, "code 15 (kind)"));
        // Copies at most 256 bytes, so a name without a terminator cannot make the read run on.
        if (const char* name =
                reinterpret_cast<const char*>(plugin.Call(ffcode::GetParameterName, i, 0, "code 5 (name)")))
            param.name.assign(name, strnlen(name, 256));
        // The first slot carries the parameter index in as raw bits, hence the memcpy, and the
        // other two are read back as minimum and maximum. A plugin that writes nothing leaves the
        // range 0 to 1.
        float range[3] = {0, 0, 1};
        uint32_t index = i;
        std::memcpy(&range[0], &index, 4);
        plugin.Call(ffcode::GetRange, range, 0, "code 41 (range)");
        param.min = range[1];
        param.max = range[2];
        // The default is decoded as the bits of a float, which has no meaning for a text
        // parameter.
        if (!param.IsText())
            param.defaultValue =
                headless::BitsFloat(plugin.Call(ffcode::GetParameterDefault, i, 0, "code 6 (default)"));
        const uint64_t elements = plugin.Call(ffcode::GetNumElements, i, 0, "code 31 (elements)");
        param.elements = elements == headless::kFailure ? 0 : uint32_t(std::min<uint64_t>(elements, 4096));
        info.params.push_back(param);
    }
    return info;
}

// The library goes before the context, so code the plugin runs while unloading still has a context
// in existence. The channel is told first, so the progress record names the unloading while it
// runs.
LoadedPlugin::~LoadedPlugin()
{
    if (library && channel)
        channel->Unloading();
    library.reset();
    context.reset();
}

bool LoadPlugin(const Options& options, Channel& channel, LoadedPlugin& loaded)
{
    std::string error;
    // Set before anything can fail, so the destructor can announce the unloading. After a failure,
    // whatever was obtained stays in loaded and is released with it.
    loaded.channel = &channel;
    loaded.context = headless::GLContext::Create(&error);
    if (!loaded.context) {
        channel.Fail("no OpenGL context: " + error);
        return false;
    }
    loaded.library = headless::PluginLibrary::Open(options.plugin, &error);
    if (!loaded.library) {
        channel.Fail("cannot load the plugin: " + error);
        return false;
    }
    return true;
}

}  // namespace validate
