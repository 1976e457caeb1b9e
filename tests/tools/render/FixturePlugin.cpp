// A minimal FFGL-style plugin for the renderer's tests: it copies its input
// to the host's framebuffer unchanged (a blit, no shaders), has two
// parameters, and fails on request so the renderer's error paths can be
// driven: RENDER_FIXTURE_FAIL=create fails code 18, =frame fails code 17.
// RENDER_FIXTURE_MARK=1 paints the top two rows with the parameter values
// (red = "Level", green = "Blend Mode"), so a test can read them per frame;
// RENDER_FIXTURE_GPU_WORK=N queues N large scaled copies for the GPU after
// the frame, work that is still running when code 17 returns.
#include <GL/glew.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/FunctionCodes.h"

namespace {

// All ones in the low 32 bits of the 64-bit answer, with the high half zero.
constexpr uint64_t kFail = 0xFFFFFFFFull;

struct Viewport {
    uint32_t x, y, width, height;
};
// Read straight from the caller's memory, so field order and sizes are part of the interface.
// width and height give the picture; the hardware sizes give the allocation around it, which may
// be larger.
struct TextureRecord {
    uint32_t width, height, hardwareWidth, hardwareHeight, handle;
};
// Also laid over the caller's memory. inputs points to an array of pointers to records, not to the
// records themselves.
struct FrameData {
    uint32_t inputCount;
    const TextureRecord* const* inputs;
    uint32_t hostFramebuffer;
};
// The parameter's float travels as raw bits in the low half of value.
struct Assignment {
    uint32_t index;
    uint64_t value;
};

// State of one plugin instance. Its address serves as the instance id from InstantiateGL until
// DeinstantiateGL deletes it. A zero work[0] means that the GPU objects were never made.
struct Instance {
    float level = 0.5f;
    float mode = 0.0f;
    GLuint work[2] = {0, 0};  // RENDER_FIXTURE_GPU_WORK
    GLuint workFramebuffers[2] = {0, 0};
};

// Indexed by parameter, like kDisplay. The two tables differ for parameter 1, so a test can tell
// the plain name from the display name.
const char* const kNames[] = {"Level", "Blend_Mode"};
const char* const kDisplay[] = {"Level", "Blend Mode"};
// The element labels of parameter 1, the one with two elements.
const char* const kLabels[] = {"Copy", "Invert"};

// A static object, because GetInfo returns its address and the caller reads it afterwards. The id
// fills its four bytes with no terminator; the name is padded with zeros to 16.
struct Identity {
    uint32_t apiMajor = 2, apiMinor = 1;
    char id[4] = {'T', 'F', 'X', '1'};
    char name[16] = "Render Fixture";
    uint32_t type = 0;
} identity;

// Reads the environment at each call. An unset variable gives null and counts as not failing.
bool Failing(const char* what)
{
    const char* v = std::getenv("RENDER_FIXTURE_FAIL");
    return v && std::strcmp(v, what) == 0;
}

// Carries a float's bit pattern in an integer, with the high half zero: 0.5f becomes 0x3F000000.
// Copying the bytes avoids the undefined behaviour of a pointer cast.
uint64_t Bits(float v)
{
    uint32_t b;
    std::memcpy(&b, &v, 4);
    return b;
}

// The reverse of Bits; the high half of the value is ignored.
float FloatOf(uint64_t v)
{
    const uint32_t b = uint32_t(v);
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

// An unset variable and a text that is not a number both give 0, which the callers treat as off.
int EnvNumber(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::atoi(v) : 0;
}

// Paints the top rows of the bound draw framebuffer with the parameters.
void MarkParams(const Instance& instance, const TextureRecord& in)
{
    // The scissor state and clear colour belong to the host, so they are read first and put back
    // at the end.
    GLboolean scissorOn = glIsEnabled(GL_SCISSOR_TEST);
    GLint box[4];
    GLfloat clear[4];
    glGetIntegerv(GL_SCISSOR_BOX, box);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    glEnable(GL_SCISSOR_TEST);
    // GL counts rows from the bottom, so for a height of 36 this covers rows 34 and 35. glClear
    // obeys the scissor box, which keeps the rest of the picture untouched.
    glScissor(0, GLint(in.height) - 2, GLint(in.width), 2);
    glClearColor(instance.level, instance.mode, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
    glScissor(box[0], box[1], box[2], box[3]);
    if (!scissorOn)
        glDisable(GL_SCISSOR_TEST);
}

// Large scaled copies between two offscreen textures of the instance, left
// queued: the textures live on, so nothing makes the GPU finish them early.
void QueueGpuWork(Instance& instance, int copies)
{
    constexpr GLint kSize = 1024;
    // The objects are made on first use and kept for later frames of the same instance.
    if (!instance.work[0]) {
        glGenTextures(2, instance.work);
        glGenFramebuffers(2, instance.workFramebuffers);
        // Only the texture binding is restored here; Frame puts the framebuffer bindings back
        // after this call.
        GLint texture = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
        for (int i = 0; i < 2; ++i) {
            glBindTexture(GL_TEXTURE_2D, instance.work[i]);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSize, kSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            glBindFramebuffer(GL_FRAMEBUFFER, instance.workFramebuffers[i]);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, instance.work[i], 0);
        }
        glBindTexture(GL_TEXTURE_2D, GLuint(texture));
    }
    // One target for all copies: a change of target would make the GPU
    // take up the work queued so far.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, instance.workFramebuffers[0]);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, instance.workFramebuffers[1]);
    // The source width varies from 1023 down to 1017 pixels and is stretched to 1024, so each copy
    // needs filtering.
    for (int i = 0; i < copies; ++i)
        glBlitFramebuffer(0, 0, kSize - 1 - i % 7, kSize - 1, 0, 0, kSize, kSize, GL_COLOR_BUFFER_BIT, GL_LINEAR);
}

// Copies the input to the host's framebuffer, then does the optional extras. The checks come
// before any GL call, so a refused frame changes no GL state.
uint64_t Frame(Instance* instance, const FrameData* frame)
{
    if (Failing("frame") || !frame || frame->inputCount < 1 || !frame->inputs[0])
        return kFail;
    const TextureRecord& in = *frame->inputs[0];
    // Draw and read bindings are saved separately, since the host may have different framebuffers
    // on the two.
    GLint draw = 0, read = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    GLuint source = 0;
    glGenFramebuffers(1, &source);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
    // A texture cannot be blitted directly, so it is attached to a short-lived framebuffer as the
    // read source.
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, in.handle, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, frame->hostFramebuffer);
    // Uses the picture size, not the hardware size, so any unused part of the allocation is left
    // out.
    glBlitFramebuffer(0, 0, GLint(in.width), GLint(in.height), 0, 0, GLint(in.width), GLint(in.height),
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    if (EnvNumber("RENDER_FIXTURE_MARK"))
        MarkParams(*instance, in);
    // Has to come after the marking, because it binds its own framebuffers while MarkParams paints
    // whatever is bound for drawing.
    if (const int copies = EnvNumber("RENDER_FIXTURE_GPU_WORK"))
        QueueGpuWork(*instance, copies);
    // Restored before the delete: deleting a framebuffer that is still bound would reset the
    // binding to 0.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(draw));
    glDeleteFramebuffers(1, &source);
    return 0;
}

}  // namespace

// The single entry point, exported under its plain C name so that a loader can find it. Depending
// on code, input is a plain number or the address of a structure, and the answer is a number,
// float bits or an address.
extern "C" __attribute__((visibility("default"))) uint64_t plugMain(uint32_t code, uint64_t input, uint64_t instanceId)
{
    // An id of 0 becomes a null pointer, which the cases that need an instance test for.
    auto* instance = reinterpret_cast<Instance*>(instanceId);
    switch (code) {
        case ffcode::GetInfo:
            return reinterpret_cast<uint64_t>(&identity);
        case ffcode::GetNumParameters:
            return 2;
        case ffcode::GetParameterName:
            return input < 2 ? reinterpret_cast<uint64_t>(kNames[input]) : 0;
        case ffcode::GetParameterDefault:
            return input == 0 ? Bits(0.5f) : input == 1 ? Bits(0.0f) : kFail;
        case ffcode::GetParameterType:
            return input == 0 ? 10 : input == 1 ? 11 : kFail;
        case ffcode::GetNumElements:
            return input == 0 ? 1 : input == 1 ? 2 : kFail;
        case ffcode::GetElementName: {
            // Two 32-bit words: the parameter index, then the element index. Anything but
            // parameter 1 with element 0 or 1 answers 0.
            const auto* a = reinterpret_cast<const uint32_t*>(input);
            return a && a[0] == 1 && a[1] < 2 ? reinterpret_cast<uint64_t>(kLabels[a[1]]) : 0;
        }
        case ffcode::GetRange: {
            auto* q = reinterpret_cast<uint32_t*>(input);
            if (!q)
                return kFail;
            const float range[2] = {0.0f, 1.0f};
            // Skips the first 32-bit word and writes minimum and maximum behind it. The range is 0
            // to 1 whichever parameter is asked for.
            std::memcpy(q + 1, range, 8);
            return 0;
        }
        case ffcode::GetDisplayName: {
            if (!instance || !input)
                return kFail;
            // The request is read by byte offset: index at 0, the caller's buffer address at 8,
            // its size at 16. An unknown index leaves the buffer as it was and still answers 0.
            const auto* q = reinterpret_cast<const uint8_t*>(input);
            uint32_t index, size;
            char* buffer;
            std::memcpy(&index, q, 4);
            std::memcpy(&buffer, q + 8, 8);
            std::memcpy(&size, q + 16, 4);
            if (index < 2)
                std::strncpy(buffer, kDisplay[index], size);
            return 0;
        }
        case ffcode::SetParameter: {
            const auto* a = reinterpret_cast<const Assignment*>(input);
            // Checked before the write below, which would take any index other than 0 as the mode.
            if (!instance || !a || a->index > 1)
                return kFail;
            (a->index == 0 ? instance->level : instance->mode) = FloatOf(a->value);
            return 0;
        }
        case ffcode::GetParameter:
            if (!instance || input > 1)
                return kFail;
            return Bits(input == 0 ? instance->level : instance->mode);
        case ffcode::InstantiateGL:
            if (Failing("create") || !input)
                return kFail;
            // The address doubles as the id for later calls; ownership stays here until
            // DeinstantiateGL.
            return reinterpret_cast<uint64_t>(new Instance);
        case ffcode::DeinstantiateGL:
            // The GPU objects exist only if work was queued. Deleting them needs the instance's
            // context to be current.
            if (instance && instance->work[0]) {
                glDeleteFramebuffers(2, instance->workFramebuffers);
                glDeleteTextures(2, instance->work);
            }
            delete instance;
            return 0;
        case ffcode::ProcessOpenGL:
            return instance ? Frame(instance, reinterpret_cast<const FrameData*>(input)) : kFail;
        // These calls are accepted for a live instance, but their data is not used.
        case ffcode::SetTime:
        case ffcode::SetBeatInfo:
        case ffcode::SetHostInfo:
        case ffcode::Resize:
            return instance ? 0 : kFail;
        case ffcode::Deinitialise:
        case ffcode::Initialise:
            return 0;
        default:
            return kFail;
    }
}
