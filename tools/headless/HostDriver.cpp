/*
 * Drives a plugin through its single entry point and checks that it leaves the host's GL state as
 * it found it. The public calls pack their arguments into 64-bit values and go through Call, which
 * puts a HostStateGuard around plugMain and appends whatever Check reports to failures.
 * CreateInstance has to succeed before the calls that pass the instance handle, and TakeFailures
 * hands over the reports gathered so far.
 */
#include "tools/headless/HeadlessHost.h"

#include <GL/glew.h>

#include <sstream>

#include "host/FunctionCodes.h"

namespace headless {

// --- HostStateGuard --------------------------------------------------------

HostStateGuard::HostStateGuard(GLContext& c) : context(c)
{
    // These values are the baseline for Check, so the host has to bind its target and set its
    // viewport before the guard is constructed.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
    glGetIntegerv(GL_VIEWPORT, viewport);
}

std::string HostStateGuard::Check(const std::string& call) const
{
    std::ostringstream out;
    // Without the context current the GL queries below would not describe the host's state, so
    // this one report replaces the others.
    if (!context.IsCurrent()) {
        out << call << ": the host's context is no longer current\n";
        return out.str();
    }
    GLint draw = 0, read = 0, program = 0, unit = 0, now[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    glGetIntegerv(GL_VIEWPORT, now);
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    if (draw != drawFramebuffer)
        out << call << ": draw framebuffer " << drawFramebuffer << " became " << draw << "\n";
    if (read != readFramebuffer)
        out << call << ": read framebuffer " << readFramebuffer << " became " << read << "\n";
    if (now[0] != viewport[0] || now[1] != viewport[1] || now[2] != viewport[2] || now[3] != viewport[3])
        out << call << ": viewport " << viewport[0] << "," << viewport[1] << " " << viewport[2] << "x" << viewport[3]
            << " became " << now[0] << "," << now[1] << " " << now[2] << "x" << now[3] << "\n";
    // Program and texture unit have no saved baseline: the rule is a fixed one, no program current
    // and unit 0 active on return, whatever was set before the call.
    if (program != 0)
        out << call << ": program " << program << " left current\n";
    if (unit != GL_TEXTURE0)
        out << call << ": texture unit " << (unit - GL_TEXTURE0) << " left active\n";
    for (const auto& error : context.TakeErrors())
        out << call << ": GL debug error " << error.id << ": " << error.text << "\n";
    return out.str();
}

// --- HostDriver ------------------------------------------------------------

HostDriver::HostDriver(PlugMainFn p, GLContext& c) : plugMain(p), context(c) {}

HostDriver::~HostDriver()
{
    // A handle of 0 means there is nothing to destroy. The plugin's teardown may make GL calls, so
    // it is skipped when the context is not current.
    if (instance != 0 && context.IsCurrent())
        DestroyInstance();
}

uint64_t HostDriver::Call(uint32_t code, uint64_t input, uint64_t target, const char* what)
{
    HostStateGuard guard(context);
    const uint64_t result = plugMain(code, input, target);
    // Check runs after plugMain whether or not the call succeeded, and an empty report adds
    // nothing. With a null label, code 5 is reported as "code 5".
    failures += guard.Check(what ? std::string(what) : "code " + std::to_string(code));
    return result;
}

uint64_t HostDriver::CallInstance(uint32_t code, uint64_t input)
{
    return Call(code, input, instance);
}

bool HostDriver::CreateInstance(uint32_t width, uint32_t height)
{
    // The record lives on the stack and is passed by address, so it is valid only until Call
    // returns. The other setters pass their structs the same way.
    const ViewportRecord viewport{0, 0, width, height};
    const uint64_t result = Call(ffcode::InstantiateGL, reinterpret_cast<uint64_t>(&viewport), 0, "code 18 (create)");
    // Both values count as failure, and instance then keeps its previous value. On success the old
    // handle is overwritten, so destroy an existing instance first.
    if (result == kFailure || result == 0)
        return false;
    instance = result;
    return true;
}

bool HostDriver::DestroyInstance()
{
    const uint64_t result = Call(ffcode::DeinstantiateGL, 0, instance, "code 19 (destroy)");
    // Cleared even when the plugin reports failure, so the destructor does not destroy the same
    // handle twice.
    instance = 0;
    return result == kSuccess;
}

uint64_t HostDriver::SetParam(uint32_t index, float value)
{
    // The value field carries the float's bit pattern, not a converted integer: 1.0f travels as
    // 0x3F800000.
    const ParamAssignmentHost assignment{index, FloatBits(value)};
    return Call(ffcode::SetParameter, reinterpret_cast<uint64_t>(&assignment), instance, "code 8 (set parameter)");
}

uint64_t HostDriver::SetParamText(uint32_t index, const char* text)
{
    // Here the same field holds the address of the text, which must stay valid for the duration of
    // the call.
    const ParamAssignmentHost assignment{index, reinterpret_cast<uint64_t>(text)};
    return Call(ffcode::SetParameter, reinterpret_cast<uint64_t>(&assignment), instance, "code 8 (set text)");
}

float HostDriver::GetParam(uint32_t index)
{
    // The index goes directly in the input value rather than by address, and the low 32 bits of
    // the result are read back as a float.
    return BitsFloat(Call(ffcode::GetParameter, index, instance, "code 9 (get parameter)"));
}

uint64_t HostDriver::SetHostTime(double seconds)
{
    return Call(ffcode::SetTime, reinterpret_cast<uint64_t>(&seconds), instance, "code 20 (host time)");
}

uint64_t HostDriver::SetBeat(float bpm, float barPhase)
{
    const BeatInfoHost beat{bpm, barPhase};
    return Call(ffcode::SetBeatInfo, reinterpret_cast<uint64_t>(&beat), instance, "code 38 (beat)");
}

uint64_t HostDriver::Resize(uint32_t width, uint32_t height)
{
    const ViewportRecord viewport{0, 0, width, height};
    return Call(ffcode::Resize, reinterpret_cast<uint64_t>(&viewport), instance, "code 23 (resize)");
}

uint64_t HostDriver::ProcessFrame(InputTexture* input, HostFramebuffer& target)
{
    // Binding and viewport are set before Call so that the guard records them as the expected
    // state. For a 640x360 target the plugin must return with viewport 0,0 640x360 and this
    // framebuffer bound.
    glBindFramebuffer(GL_FRAMEBUFFER, target.Id());
    glViewport(0, 0, GLsizei(target.Width()), GLsizei(target.Height()));
    // Without an input the count is 0 and the single slot is null, so the array pointer itself is
    // still valid.
    const TextureRecordHost* inputs[1] = {input ? &input->record : nullptr};
    const FrameDataHost frame{input ? 1u : 0u, inputs, target.Id()};
    return ProcessFrameData(frame);
}

uint64_t HostDriver::ProcessFrameData(const FrameDataHost& frame)
{
    return Call(ffcode::ProcessOpenGL, reinterpret_cast<uint64_t>(&frame), instance, "code 17 (frame)");
}

std::string HostDriver::TakeFailures()
{
    std::string taken;
    // Swapping with an empty string also clears failures, so the next call returns only later
    // reports.
    taken.swap(failures);
    return taken;
}

}  // namespace headless
