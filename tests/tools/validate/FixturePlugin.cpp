// A small FFGL 2.1 effect for the validator's own tests: two parameters
// ("Level", a range, and "Pick", an option of three), one program that fills
// the host's viewport with the level's grey, read from a small texture it
// uploads every frame. Built once clean and once per fault, each fault
// chosen by FIXTURE_FAULT, so every fault the validator must catch has a
// plugin that has it and nothing else.
//
// The clean plugin keeps the host contract a validator checks: calls on
// instances are serialised (a destroy waits for a frame on another thread),
// an instance's GL objects are deleted only in the context it was made in,
// and its upload and sampling do not depend on the host's unpack buffer or
// sampler objects.

#include <GL/glew.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "host/FunctionCodes.h"
#include "platform/Context.h"
#include "platform/GLLoader.h"

// These codes are macros, not enumerators, because they are compared in #if lines, where the
// preprocessor would read an enumerator's name as 0.
#define FAULT_NONE 0
#define FAULT_PROGRAM_LEFT_BOUND 1
#define FAULT_GL_ERROR 2
#define FAULT_UNTERMINATED_DISPLAY 3
#define FAULT_CRASH_ON_STALE_ID 4
#define FAULT_LEAKS_TEXTURES 5
#define FAULT_LEAKS_MEMORY 6
#define FAULT_PROGRAM_SHARED_ACROSS_CONTEXTS 7
#define FAULT_EXTRA_EXPORT 8
#define FAULT_WRITES_PAST_BUFFER 9
#define FAULT_BLEND_LEFT_ENABLED 10
#define FAULT_CRASH_AT_UNLOAD 11
#define FAULT_HANGS_IN_FRAME 12
#define FAULT_SLOW_FRAMES 13
#define FAULT_LEAKS_MEMORY_SLOWLY 14
#define FAULT_DRAWS_NOTHING 15
#define FAULT_IGNORES_VIEWPORT_ORIGIN 16
#define FAULT_OPTION_OFF_BY_ONE 17
#define FAULT_USES_HOST_UNPACK_BUFFER 18
#define FAULT_USES_HOST_SAMPLER 19
#define FAULT_USES_RECORDED_VIEWPORT 20
#define FAULT_DELETES_IN_OTHER_CONTEXT 21
#define FAULT_FREES_UNDER_FRAME 22

#ifndef FIXTURE_FAULT
#define FIXTURE_FAULT FAULT_NONE
#endif

namespace {

constexpr uint64_t kSuccess = 0;
// A failure sets the low 32 bits and leaves the high ones zero. Results share one 64-bit type,
// which also carries counts, float bits and pointers, so a caller must know from the code how to
// read what it gets.
constexpr uint64_t kFailure = 0xFFFFFFFFull;

// Handed out by address, so it must outlive the call. The id fills its four bytes with no
// terminator, while the name is padded with zeros to sixteen.
struct Identity {
    uint32_t apiMajor = 2, apiMinor = 1;
    char id[4] = {'Q', 'V', 'F', 'X'};
    char name[16] = "Fixture";
    uint32_t type = 0;
} identity;

const char kEmpty[] = "";
// Also handed out by address. With 64-bit pointers the explicit padding puts the last pointer at
// offset 32, so the layout has no hidden gap.
struct Details {
    uint32_t major = 1, minor = 0;
    const char* description = kEmpty;
    const char* about = kEmpty;
    uint32_t extraSize = 0, padding = 0;
    void* extra = nullptr;
} details;

// The tables of names are indexed by parameter number, so each needs kParamCount entries in the
// same order as Instance::values.
const char* const kNames[] = {"Level", "Pick"};
const char* const kDisplayNames[] = {"Level of grey", "Pick"};
const char* const kElements[] = {"A", "B", "C"};
constexpr uint32_t kParamCount = 2;

constexpr uint32_t kAlive = 0xA11FE;

// The state behind one host id, which is simply this object's address. The option's value is kept
// as a float holding the element's number: 0, 1 or 2.
struct Instance {
    float values[kParamCount] = {0.5f, 0.0f};
    float elementValues[3] = {0, 1, 2};
    GLuint program = 0, vertexArray = 0, levelTexture = 0;
    // Recorded at creation and compared in Destroy, because GL names mean something only in the
    // context, or sharing group, that made them.
    platform::ContextHandle context = nullptr;
    uint32_t viewport[4] = {0, 0, 0, 0};  // as the host last reported it
    // Atomic because one build reads it in Frame while Destroy may clear it on another thread,
    // with no lock between them.
    std::atomic<uint32_t> alive{kAlive};
};

// Not recursive, and Live takes it, so no caller may hold it when calling Live. Where both locks
// are needed, calls is taken first.
std::mutex mutex;  // the live set and GL loading
// Every call on an instance holds this, so a destroy waits for a frame in
// flight on another thread.
std::recursive_mutex calls;
// An id is looked up here before it is used as a pointer, so a stale or invented one is refused
// without touching its memory.
std::set<uint64_t> live;
bool glLoaded = false;
// Stays 0 except in the build that shares one program, and Destroy relies on that to tell whether
// an instance owns its program.
GLuint sharedProgram = 0;

// Carries a float's bit pattern in the low half of a result, the high half zero: 0.5f becomes
// 0x3F000000. A plain conversion to an integer would give 0 instead.
uint64_t Bits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// Turns a host's id into an instance, or null if it is not in the live set. The lock is released
// on return, so it is the calls lock that keeps the result valid while the caller uses it.
Instance* Live(uint64_t id)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (live.count(id))
        return reinterpret_cast<Instance*>(id);
#if FIXTURE_FAULT == FAULT_CRASH_ON_STALE_ID
    // Stands in for reading a destroyed instance through its old address.
    if (id != 0)
        std::raise(SIGSEGV);
#endif
    return nullptr;
}

GLuint CompileProgram()
{
    // One triangle that covers the whole viewport, made from the vertex number alone: 0, 1 and 2
    // give (-1,-1), (3,-1) and (-1,3). The parts outside the clip volume are cut off, so no vertex
    // buffer is needed.
    const char* vertex =
        "#version 410 core\n"
        "void main() { vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);"
        " gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0); }\n";
    const char* fragment =
        "#version 410 core\nuniform sampler2D levelTexture; out vec4 colour;\n"
        "void main() { colour = vec4(texture(levelTexture, vec2(-0.25, 0.5)).rrr, 1.0); }\n";
    GLuint program = glCreateProgram();
    for (auto [type, text] : {std::pair{GL_VERTEX_SHADER, vertex}, std::pair{GL_FRAGMENT_SHADER, fragment}}) {
        GLuint shader = glCreateShader(type);
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        glAttachShader(program, shader);
        // The shader is only marked for deletion while it is attached, so the program keeps it and
        // takes it along when it is deleted itself.
        glDeleteShader(shader);
    }
    glLinkProgram(program);
    return program;
}

// Makes an instance and returns its address as the id. The plugin's GL context must be current,
// since the objects are made here and that context is recorded as their owner.
uint64_t Create(const uint32_t* viewport)
{
    if (!viewport)
        return kFailure;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Loading is tried until it succeeds once. A failure leaves the flag false, so the next
        // instance tries again.
        if (!glLoaded && !platform::LoadGLEntryPoints())
            return kFailure;
        glLoaded = true;
    }
    auto* instance = new Instance();
#if FIXTURE_FAULT == FAULT_PROGRAM_SHARED_ACROSS_CONTEXTS
    {
        // One program for the process, whatever context the instance is in.
        std::lock_guard<std::mutex> lock(mutex);
        if (!sharedProgram)
            sharedProgram = CompileProgram();
        instance->program = sharedProgram;
    }
#else
    instance->program = CompileProgram();
#endif
    glGenVertexArrays(1, &instance->vertexArray);
    glGenTextures(1, &instance->levelTexture);
    GLint unit = 0, bound = 0;
    // The binding query and the calls after it act on the active unit, so unit 0 is selected
    // before its binding is read. Both are put back below, leaving the host's texture state as it
    // was.
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, instance->levelTexture);
    // The default minifying filter expects mipmaps, and with only level 0 defined the texture
    // would be incomplete and not sample its texels.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, 2, 1, 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, GLuint(bound));
    glActiveTexture(GLenum(unit));
    instance->context = platform::CurrentContextHandle();
    std::memcpy(instance->viewport, viewport, sizeof instance->viewport);
    const uint64_t id = reinterpret_cast<uint64_t>(instance);
    // Registered last, when every field is set, so Live cannot hand out a half-made instance.
    std::lock_guard<std::mutex> lock(mutex);
    live.insert(id);
    return id;
}

// Removes and frees an instance. plugMain calls this before it reaches its own lock, so the lock
// is taken here. A second destroy of the same id fails, because the first took it out of the live
// set.
uint64_t Destroy(uint64_t id)
{
#if FIXTURE_FAULT != FAULT_FREES_UNDER_FRAME
    std::lock_guard<std::recursive_mutex> serialised(calls);
#endif
    Instance* instance = Live(id);
    if (!instance)
        return kFailure;
    {
        std::lock_guard<std::mutex> lock(mutex);
        live.erase(id);
    }
#if FIXTURE_FAULT != FAULT_DELETES_IN_OTHER_CONTEXT
    // Under another context the names are that context's: they are left
    // (leaked knowingly) rather than deleting the other context's objects.
    if (instance->context == platform::CurrentContextHandle())
#endif
    {
        // A shared program may still be in use by other instances, so it is left alone. In the
        // other builds sharedProgram is 0 and the instance's own program goes.
        if (instance->program != sharedProgram)
            glDeleteProgram(instance->program);
        glDeleteVertexArrays(1, &instance->vertexArray);
        glDeleteTextures(1, &instance->levelTexture);
    }
    instance->alive = 0;
    delete instance;
    return kSuccess;
}

// The level goes into the level texture from client memory: the host's
// unpack buffer is set aside for the upload and put back.
void UploadLevel(Instance* instance)
{
    // The level, then black: the draw samples left of the texture, which
    // edge clamping (the texture's own setting) turns into the level.
    const uint8_t texels[2] = {uint8_t(std::clamp(instance->values[0], 0.0f, 1.0f) * 255.0f + 0.5f), 0};
    // While an unpack buffer is bound, GL takes the upload's pointer as an offset into that
    // buffer, not as an address in client memory.
    GLint unpackBuffer = 0;
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpackBuffer);
#if FIXTURE_FAULT != FAULT_USES_HOST_UNPACK_BUFFER
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
#endif
    // The host's pixel-store settings are set aside too.
    const GLenum store[] = {GL_UNPACK_ALIGNMENT, GL_UNPACK_ROW_LENGTH, GL_UNPACK_SKIP_PIXELS, GL_UNPACK_SKIP_ROWS};
    // Together these describe a tightly packed row that starts at the first texel. A row length of
    // 0 means the width of the upload, and a skip left by the host would read beyond the two
    // bytes.
    const GLint ours[] = {1, 0, 0, 0};
    GLint hosts[4];
    for (int i = 0; i < 4; ++i) {
        glGetIntegerv(store[i], &hosts[i]);
        glPixelStorei(store[i], ours[i]);
    }
    // Writes to whatever texture is bound on the active unit, so Frame binds the level texture
    // first. A level of 0.5 arrives as 0.5 * 255 + 0.5 = 128, and levels outside 0 to 1 have been
    // clamped.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 2, 1, GL_RED, GL_UNSIGNED_BYTE, texels);
    for (int i = 0; i < 4; ++i)
        glPixelStorei(store[i], hosts[i]);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, GLuint(unpackBuffer));
}

// Draws one frame and puts back the state it changes. The frame argument is only checked for null;
// its contents are not read.
uint64_t Frame(Instance* instance, const void* frame)
{
    if (!frame)
        return kFailure;
#if FIXTURE_FAULT == FAULT_HANGS_IN_FRAME
    // Counts frames over the whole process, not per instance, so the third frame hangs whichever
    // instances drew the first two.
    static int framesSeen = 0;
    if (++framesSeen == 3)
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(1));
#endif
#if FIXTURE_FAULT == FAULT_SLOW_FRAMES
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
#endif
#if FIXTURE_FAULT == FAULT_FREES_UNDER_FRAME
    // No lock: a destroy on another thread frees the instance under the
    // frame, found by its cleared mark (standing in for a use after free).
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (instance->alive != kAlive)
        std::raise(SIGSEGV);
#endif
#if FIXTURE_FAULT == FAULT_DRAWS_NOTHING
    return kSuccess;
#endif
    // The clean build draws with the host's viewport as it stands. It is saved because two of the
    // faults replace it, and it is restored below in every build that draws.
    GLint hostViewport[4];
    glGetIntegerv(GL_VIEWPORT, hostViewport);
#if FIXTURE_FAULT == FAULT_IGNORES_VIEWPORT_ORIGIN
    glViewport(0, 0, hostViewport[2], hostViewport[3]);
#elif FIXTURE_FAULT == FAULT_USES_RECORDED_VIEWPORT
    // Takes the size from the last Create or Resize, which shows up only when the host draws at a
    // size it has not reported.
    glViewport(hostViewport[0], hostViewport[1], GLsizei(instance->viewport[2]), GLsizei(instance->viewport[3]));
#endif
    GLint unit = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, instance->levelTexture);
#if FIXTURE_FAULT != FAULT_USES_HOST_SAMPLER
    GLint sampler = 0;
    glGetIntegerv(GL_SAMPLER_BINDING, &sampler);
    // A sampler object overrides the texture's own settings. With a repeating one, the coordinate
    // -0.25 would wrap to 0.75 and land on the black texel instead of the level.
    glBindSampler(0, 0);
#endif
    UploadLevel(instance);
    // Its draw needs no test or culling, and writes every channel.
    const GLenum tests[] = {GL_CULL_FACE, GL_DEPTH_TEST, GL_STENCIL_TEST};
    // Remembered one by one, so that only the tests the host had on are turned on again.
    GLboolean enabled[3];
    for (int i = 0; i < 3; ++i) {
        enabled[i] = glIsEnabled(tests[i]);
        glDisable(tests[i]);
    }
    GLboolean mask[4];
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glUseProgram(instance->program);
    // The value is a texture unit, not a texture name, and it goes to the program in use, so
    // glUseProgram has to come first.
    glUniform1i(glGetUniformLocation(instance->program, "levelTexture"), 0);
    // The draw reads no attributes, but a core profile still refuses to draw without a vertex
    // array bound.
    glBindVertexArray(instance->vertexArray);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    glColorMask(mask[0], mask[1], mask[2], mask[3]);
    for (int i = 0; i < 3; ++i)
        if (enabled[i])
            glEnable(tests[i]);
    // Done while unit 0 is still active; after the switch back it would clear the host's unit
    // instead. Texture, vertex array and program end at 0, while the other state returns to the
    // values read earlier.
    glBindTexture(GL_TEXTURE_2D, 0);
#if FIXTURE_FAULT != FAULT_USES_HOST_SAMPLER
    glBindSampler(0, GLuint(sampler));
#endif
    glActiveTexture(GLenum(unit));
    glViewport(hostViewport[0], hostViewport[1], hostViewport[2], hostViewport[3]);
#if FIXTURE_FAULT != FAULT_PROGRAM_LEFT_BOUND
    glUseProgram(0);
#endif
#if FIXTURE_FAULT == FAULT_GL_ERROR
    // In a core profile, binding a name that glGenTextures did not return raises
    // GL_INVALID_OPERATION, which stays pending until someone calls glGetError.
    glBindTexture(GL_TEXTURE_2D, 0x7FFFFFF0);  // not a texture name
#endif
#if FIXTURE_FAULT == FAULT_BLEND_LEFT_ENABLED
    glEnable(GL_BLEND);
#endif
#if FIXTURE_FAULT == FAULT_LEAKS_TEXTURES
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
#endif
#if FIXTURE_FAULT == FAULT_LEAKS_MEMORY || FIXTURE_FAULT == FAULT_LEAKS_MEMORY_SLOWLY
    // The amount lost on each frame: 64 KiB in the fast build, 8 KiB in the slow one.
    const size_t leaked = FIXTURE_FAULT == FAULT_LEAKS_MEMORY ? 64 * 1024 : 8 * 1024;
    // The volatile store keeps the compiler from dropping the allocation as unused, and filling
    // the block makes its pages count as memory in use.
    static char* volatile kept;
    char* block = static_cast<char*>(std::malloc(leaked));
    std::memset(block, 1, leaked);
    kept = block;
    (void)kept;
#endif
    return kSuccess;
}

// Returns the address of one static buffer shared by all instances and parameters, so the caller
// must copy the text before the next call overwrites it.
uint64_t Display(Instance* instance, uint32_t index)
{
    static char text[16];
    if (index >= kParamCount)
        return kFailure;
    char formatted[64];
    std::snprintf(formatted, sizeof formatted, "%f", double(instance->values[index]));
    if (index == 1) {
        // An option shows its element's name.
        const float value = instance->values[1];
        // A value outside the three elements, or not a number, falls back to the first, which
        // keeps the index inside kElements. Fractions are cut off, so 1.7 shows "B".
        int element = value >= 0 && value < 3 ? int(value) : 0;
#if FIXTURE_FAULT == FAULT_OPTION_OFF_BY_ONE
        // A shows as B and B as C. C still shows as C, since the index is held at 2 to stay inside
        // the table.
        element = std::min(element + 1, 2);
#endif
        std::snprintf(formatted, sizeof formatted, "%s", kElements[element]);
    }
#if FIXTURE_FAULT == FAULT_UNTERMINATED_DISPLAY
    std::memcpy(text, "0123456789abcdef", 16);  // sixteen characters, no room for the end
#else
    // At most fifteen characters are taken, which leaves the last byte for the terminator. A level
    // of 0.5 reads "0.500000".
    std::snprintf(text, sizeof text, "%.15s", formatted);
#endif
    return reinterpret_cast<uint64_t>(text);
}

// Overlaid on memory the host passes in, so the order and sizes of the fields must not change. The
// padding puts the pointer at offset 8.
struct TextQuery {
    uint32_t index, padding;
    char* buffer;
    uint32_t size;
};

// Copies one parameter's text into the host's buffer, cut to its size and without a terminator:
// "Level of grey" in eight bytes becomes "Level of". An index out of range counts as success and
// leaves the buffer untouched.
uint64_t CopyText(const TextQuery* query, const char* const* texts)
{
    if (!query || query->size == 0)
        return kFailure;
    if (query->index >= kParamCount)
        return kSuccess;
    const char* text = texts[query->index];
#if FIXTURE_FAULT == FAULT_WRITES_PAST_BUFFER
    // Also writes the terminator, so even a buffer exactly as long as the text is overrun: "Pick"
    // in four bytes writes five.
    std::strcpy(query->buffer, text);  // the buffer's size is not looked at
#else
    std::memcpy(query->buffer, text, std::min<size_t>(std::strlen(text), query->size));
#endif
    return kSuccess;
}

}  // namespace

// Every host call arrives here. The first switch answers what needs no running instance, along
// with creation and destruction; codes it does not know go on to the second, which looks the
// instance up under the calls lock. The input is a plain number or a pointer, depending on the
// code.
extern "C" __attribute__((visibility("default"))) uint64_t plugMain(uint32_t code, uint64_t input, uint64_t id)
{
    // Meaningful only for codes whose input is a number; for the others it is the low half of a
    // pointer and goes unused.
    const uint32_t index = uint32_t(input);
    switch (code) {
        case ffcode::GetInfo:
            return reinterpret_cast<uint64_t>(&identity);
        case ffcode::Deinitialise:
        case ffcode::Initialise:
            return kSuccess;
        case ffcode::GetNumParameters:
            return kParamCount;
        case ffcode::GetParameterName:
            return index < kParamCount ? reinterpret_cast<uint64_t>(kNames[index]) : 0;
        case ffcode::GetParameterDefault:
            // Must agree with the initial values in Instance, or a new instance would not start at
            // the defaults reported here.
            return index == 0 ? Bits(0.5f) : index == 1 ? Bits(0.0f) : kFailure;
        case ffcode::GetPluginCaps:
            return index == ffcode::CapabilityHostTime || index == ffcode::CapabilityMinInputs ||
                           index == ffcode::CapabilityMaxInputs
                       ? 1
                       : 0;
        case ffcode::GetExtendedInfo:
            return reinterpret_cast<uint64_t>(&details);
        case ffcode::GetParameterType:
            return index == 0 ? 10 : index == 1 ? 11 : kFailure;
        case ffcode::InstantiateGL:
            return Create(reinterpret_cast<const uint32_t*>(input));
        case ffcode::DeinstantiateGL:
            return Destroy(id);
        case ffcode::GetNumElements:
            return index == 0 ? 1 : index == 1 ? 3 : kFailure;
        case ffcode::GetParameterUsage:
            return index < kParamCount ? 0 : kFailure;
        case ffcode::GetShortName:
            return 0;
        case ffcode::GetRange: {
            auto* range = reinterpret_cast<uint32_t*>(input);
            if (!range)
                return kFailure;
            // The host puts the parameter's number in the first word, and the minimum and maximum
            // are written as floats into the two after it. Pick runs from 0 to 2, the numbers of
            // its first and last elements.
            const float limits[2] = {0.0f, range[0] == 1 ? 2.0f : 1.0f};
            std::memcpy(range + 1, limits, 8);
            return kSuccess;
        }
        case ffcode::GetThumbnail:
            return kFailure;
        case ffcode::GetNumFileExtensions:
        case ffcode::GetNumValueListEntries:
            return 0;
        case ffcode::GetFileExtension:
            return 0;
        case ffcode::GetVisibility:
            return index < kParamCount ? 1 : kFailure;
        case ffcode::GetValueListEntry:
            return kFailure;
        case ffcode::GetParameterGroup: {
            static const char* const groups[] = {"", ""};
            return CopyText(reinterpret_cast<const TextQuery*>(input), groups);
        }
        case ffcode::GetElementName:
        case ffcode::GetElementValue: {
            // Two words: the parameter, then the element within it. The pair 1, 2 gives the name
            // "C" and the value 2.0.
            const auto* address = reinterpret_cast<const uint32_t*>(input);
            // A missing name is a null pointer, so the name query answers 0 where the value query
            // answers kFailure.
            if (!address)
                return code == ffcode::GetElementName ? 0 : kFailure;
            const bool option = address[0] == 1 && address[1] < 3;
            const bool single = address[0] == 0 && address[1] == 0;
            if (code == ffcode::GetElementName)
                return option   ? reinterpret_cast<uint64_t>(kElements[address[1]])
                       : single ? reinterpret_cast<uint64_t>(kEmpty)
                                : 0;
            return option ? Bits(float(address[1])) : single ? Bits(0.0f) : kFailure;
        }
        default:
            break;
    }

        // Everything else needs a live instance.
#if FIXTURE_FAULT != FAULT_FREES_UNDER_FRAME
    std::lock_guard<std::recursive_mutex> serialised(calls);
#endif
    // Looked up after the lock is taken, so in builds that lock here no destroy can come between
    // finding the instance and using it.
    Instance* instance = Live(id);
    if (!instance)
        return kFailure;
    switch (code) {
        case ffcode::GetParameterDisplay:
            return Display(instance, index);
        case ffcode::SetParameter: {
            const auto* assignment = reinterpret_cast<const uint32_t*>(input);
            if (!assignment || assignment[0] >= kParamCount)
                return kFailure;
            float value;
            // The value sits in the third word as raw float bits, so it is copied, not converted.
            // It is stored unclamped; UploadLevel and Display deal with values out of range when
            // they use it.
            std::memcpy(&value, assignment + 2, 4);
            instance->values[assignment[0]] = value;
            return kSuccess;
        }
        case ffcode::GetParameter:
            return index < kParamCount ? Bits(instance->values[index]) : Bits(0.0f);
        case ffcode::GetInputStatus:
            return index < 1 ? 1 : kFailure;
        case ffcode::ProcessOpenGL:
            return Frame(instance, reinterpret_cast<const void*>(input));
        case ffcode::Resize:
            if (!input)
                return kFailure;
            // Recorded, but the clean build never draws with it: Frame asks GL for the viewport.
            std::memcpy(instance->viewport, reinterpret_cast<const uint32_t*>(input), sizeof instance->viewport);
            return kSuccess;
        case ffcode::SetTime:
        case ffcode::SetBeatInfo:
        case ffcode::SetHostInfo:
            // Accepted and not stored, since the drawing depends on the level alone; only a null
            // input is refused.
            return input ? kSuccess : kFailure;
        case ffcode::Connect:
        case ffcode::Disconnect:
        case ffcode::SetSampleRate:
            return kSuccess;
        case ffcode::SetElementValue:
            return kFailure;
        case ffcode::GetParameterEvents: {
            auto* query = reinterpret_cast<uint32_t*>(input);
            if (!query)
                return kFailure;
            query[0] = 0;
            return kSuccess;
        }
        case ffcode::GetDisplayName:
            // Unlike GetParameterName, this is answered only for a live instance, and through the
            // caller's buffer instead of a returned pointer.
            return CopyText(reinterpret_cast<const TextQuery*>(input), kDisplayNames);
        default:
            return kFailure;
    }
}

// Exported for hosts that look it up; the callback is dropped, so the plugin logs nothing through
// it.
extern "C" __attribute__((visibility("default"))) void SetLogCallback(void (*)(const char*)) {}

#if FIXTURE_FAULT == FAULT_CRASH_AT_UNLOAD
// Runs when the library is unloaded, or at process exit if it is still loaded, so all earlier
// calls behave as in the clean build.
__attribute__((destructor)) static void CrashAtUnload()
{
    std::raise(SIGSEGV);
}
#endif

#if FIXTURE_FAULT == FAULT_EXTRA_EXPORT
// C linkage and default visibility put this name, unmangled, among the library's exported symbols,
// which is all the fault needs.
extern "C" __attribute__((visibility("default"))) int FixtureVersion()
{
    return 1;
}
#endif
