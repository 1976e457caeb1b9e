// The host-state check made around every plugin call: what the host had
// bound and enabled before the call must be there after it, and the call
// must leave no GL error behind.

#include "tools/validate/validate.h"

#include <GL/glew.h>

#include <algorithm>
#include <sstream>

namespace validate {

namespace {

const char* ErrorName(GLenum error)
{
    switch (error) {
        case GL_INVALID_ENUM:
            return "GL_INVALID_ENUM";
        case GL_INVALID_VALUE:
            return "GL_INVALID_VALUE";
        case GL_INVALID_OPERATION:
            return "GL_INVALID_OPERATION";
        case GL_INVALID_FRAMEBUFFER_OPERATION:
            return "GL_INVALID_FRAMEBUFFER_OPERATION";
        case GL_OUT_OF_MEMORY:
            return "GL_OUT_OF_MEMORY";
        default:
            return "GL error";
    }
}

}  // namespace

namespace {

// The units the host may use: every one the context has.
int UnitCount()
{
    // Asked once, at the first use, which therefore needs a current context; later calls reuse the
    // count on every context. The clamp bounds the work done around each call and keeps a usable
    // count if the query yields nothing.
    static const int count = [] {
        GLint units = 0;
        glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
        return std::clamp(units, 8, 192);
    }();
    return count;
}

constexpr int kUniformBindings = 8;

// One row of the state table. Names and Read both walk the table and take `components` to decide
// how many values a row yields, so the two lists line up by index. Read's buffer limits a row to
// four values.
struct Entry {
    const char* name;
    GLenum pname;
    int components;  // glGetIntegerv values; 0 for glIsEnabled
};

// Values that need no texture unit or index.
const Entry kEntries[] = {
    {"draw framebuffer", GL_DRAW_FRAMEBUFFER_BINDING, 1},
    {"read framebuffer", GL_READ_FRAMEBUFFER_BINDING, 1},
    {"viewport", GL_VIEWPORT, 4},
    {"current program", GL_CURRENT_PROGRAM, 1},
    {"vertex array", GL_VERTEX_ARRAY_BINDING, 1},
    {"array buffer", GL_ARRAY_BUFFER_BINDING, 1},
    {"pixel unpack buffer", GL_PIXEL_UNPACK_BUFFER_BINDING, 1},
    {"pixel pack buffer", GL_PIXEL_PACK_BUFFER_BINDING, 1},
    {"uniform buffer", GL_UNIFORM_BUFFER_BINDING, 1},
    {"copy read buffer", GL_COPY_READ_BUFFER_BINDING, 1},
    {"copy write buffer", GL_COPY_WRITE_BUFFER_BINDING, 1},
    {"blend enable", GL_BLEND, 0},
    {"blend source colour", GL_BLEND_SRC_RGB, 1},
    {"blend destination colour", GL_BLEND_DST_RGB, 1},
    {"blend source alpha", GL_BLEND_SRC_ALPHA, 1},
    {"blend destination alpha", GL_BLEND_DST_ALPHA, 1},
    {"blend equation colour", GL_BLEND_EQUATION_RGB, 1},
    {"blend equation alpha", GL_BLEND_EQUATION_ALPHA, 1},
    {"scissor enable", GL_SCISSOR_TEST, 0},
    {"scissor box", GL_SCISSOR_BOX, 4},
    {"depth test enable", GL_DEPTH_TEST, 0},
    {"depth function", GL_DEPTH_FUNC, 1},
    {"depth write mask", GL_DEPTH_WRITEMASK, 1},
    {"stencil test enable", GL_STENCIL_TEST, 0},
    {"stencil function", GL_STENCIL_FUNC, 1},
    {"stencil write mask", GL_STENCIL_WRITEMASK, 1},
    {"cull face enable", GL_CULL_FACE, 0},
    {"cull face mode", GL_CULL_FACE_MODE, 1},
    {"front face", GL_FRONT_FACE, 1},
    {"colour write mask", GL_COLOR_WRITEMASK, 4},
    {"sRGB framebuffer enable", GL_FRAMEBUFFER_SRGB, 0},
    {"unpack alignment", GL_UNPACK_ALIGNMENT, 1},
    {"unpack row length", GL_UNPACK_ROW_LENGTH, 1},
    {"unpack skip pixels", GL_UNPACK_SKIP_PIXELS, 1},
    {"unpack skip rows", GL_UNPACK_SKIP_ROWS, 1},
    {"unpack image height", GL_UNPACK_IMAGE_HEIGHT, 1},
    {"pack alignment", GL_PACK_ALIGNMENT, 1},
    {"pack row length", GL_PACK_ROW_LENGTH, 1},
    {"pack skip pixels", GL_PACK_SKIP_PIXELS, 1},
    {"pack skip rows", GL_PACK_SKIP_ROWS, 1},
    {"clear colour", GL_COLOR_CLEAR_VALUE, 4},
    {"active texture unit", GL_ACTIVE_TEXTURE, 1},
};

// What the plugin contract lets a plugin put back to GL's default.
bool ContractReset(const std::string& name)
{
    // The match is on the text that Names builds, so renaming a table row means changing it here
    // too. rfind with position 0 tests for a prefix, which covers the numbered names such as
    // "clear colour [2]".
    return name == "current program" || name == "vertex array" || name == "active texture unit" ||
           name.rfind("clear colour", 0) == 0 || name.rfind("2D texture on unit", 0) == 0 ||
           name.rfind("rectangle texture on unit", 0) == 0;
}

}  // namespace

// Builds the labels once, in the exact order in which Read pushes its values: table rows, uniform
// bindings, then three per texture unit. A change to one order must be made in the other, or
// differences are reported under the wrong name.
const std::vector<std::string>& HostState::Names()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const Entry& entry : kEntries) {
            // A row with 0 components still yields one value, its enable flag. "viewport" becomes
            // "viewport [0]" to "viewport [3]", while single values keep the plain name.
            for (int i = 0; i < std::max(entry.components, 1); ++i)
                out.push_back(entry.components > 1 ? std::string(entry.name) + " [" + std::to_string(i) + "]"
                                                   : std::string(entry.name));
        }
        for (int i = 0; i < kUniformBindings; ++i)
            out.push_back("uniform buffer binding " + std::to_string(i));
        for (int unit = 0; unit < UnitCount(); ++unit) {
            out.push_back("2D texture on unit " + std::to_string(unit));
            out.push_back("rectangle texture on unit " + std::to_string(unit));
            out.push_back("sampler on unit " + std::to_string(unit));
        }
        return out;
    }();
    return names;
}

// Takes a snapshot of the current context, so the caller must have the right one current. It
// leaves the context as it found it.
HostState HostState::Read()
{
    HostState s;
    s.values.reserve(Names().size());
    for (const Entry& entry : kEntries) {
        if (entry.components == 0) {
            s.values.push_back(glIsEnabled(entry.pname));
            continue;
        }
        // Zeroed because a query the context rejects writes nothing; both snapshots then hold 0
        // and show no difference.
        GLint value[4] = {0, 0, 0, 0};
        if (entry.pname == GL_COLOR_CLEAR_VALUE) {
            GLfloat colour[4];
            glGetFloatv(entry.pname, colour);
            // Clear colours are kept in thousandths, so 0.5 is stored as 500 and a change smaller
            // than that step can go unnoticed.
            for (int i = 0; i < 4; ++i)
                value[i] = GLint(colour[i] * 1000.0f);
        } else {
            glGetIntegerv(entry.pname, value);
        }
        // Stored as an index, so the default unit reads 0, the value Differences accepts as a
        // reset.
        if (entry.pname == GL_ACTIVE_TEXTURE)
            value[0] -= GL_TEXTURE0;
        for (int i = 0; i < entry.components; ++i)
            s.values.push_back(value[i]);
    }
    for (int i = 0; i < kUniformBindings; ++i) {
        GLint buffer = 0;
        glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, GLuint(i), &buffer);
        s.values.push_back(buffer);
    }
    // Every unit: ask each, then put the active unit back.
    GLint active = GL_TEXTURE0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    for (int unit = 0; unit < UnitCount(); ++unit) {
        // Texture and sampler bindings can be read only for the active unit, so each is made
        // active in turn. Without the restore after the loop, the check itself would change the
        // host's state.
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        GLint texture2D = 0, rectangle = 0, sampler = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture2D);
        glGetIntegerv(GL_TEXTURE_BINDING_RECTANGLE, &rectangle);
        glGetIntegerv(GL_SAMPLER_BINDING, &sampler);
        s.values.insert(s.values.end(), {texture2D, rectangle, sampler});
    }
    glActiveTexture(GLenum(active));
    return s;
}

// Called on the later snapshot with the earlier one as `before`; each changed value gives one
// line. With contractResets on, the current program going from 7 to 0 is accepted, 7 to 9 is
// reported, and a viewport width falling to 0 is reported too.
std::string HostState::Differences(const HostState& before, const std::string& call, bool contractResets) const
{
    std::ostringstream out;
    const auto& names = Names();
    for (size_t i = 0; i < values.size() && i < before.values.size(); ++i) {
        if (values[i] == before.values[i] || (contractResets && values[i] == 0 && ContractReset(names[i])))
            continue;
        out << call << ": " << names[i] << " " << before.values[i] << " became " << values[i] << "\n";
    }
    return out.str();
}

// Collects the errors from debug output and from glGetError, and consumes them, so the next call
// does not report them again. An error seen by both appears twice.
std::string TakeGLErrors(headless::GLContext& context, const std::string& call)
{
    std::ostringstream out;
    for (const auto& error : context.TakeErrors())
        out << call << ": GL debug error " << error.id << ": " << error.text << "\n";
    // The queue glGetError reads is what the host sees next; a plugin may
    // also have raised an error with debug output switched off.
    for (int i = 0; i < 8; ++i) {
        const GLenum error = glGetError();
        if (error == GL_NO_ERROR)
            break;
        out << call << ": " << ErrorName(error) << " left for the host\n";
    }
    return out.str();
}

// The single path by which a guarded call reaches the plugin: it clears old errors, takes a
// snapshot, calls, then compares. The snapshot comes after the clearing and right before the call,
// so what differs afterwards is put down to the plugin.
uint64_t GuardedPlugin::Call(uint32_t code, uint64_t input, uint64_t instance, const std::string& what)
{
    // Past the limit the plugin is not called at all, and the caller sees an ordinary failure.
    if (steps >= limit)
        return headless::kFailure;
    ++steps;
    // Recorded before the call, so the progress record names the call while it is still running.
    channel.Step(steps, what);
    // Errors the host itself raised are not the plugin's.
    context.TakeErrors();
    while (glGetError() != GL_NO_ERROR) {
    }
    const HostState before = HostState::Read();
    const uint64_t result = plugMain(code, input, instance);
    channel.CountChecked();
    // Tested before any state is read, since a snapshot of another context would differ for no
    // useful reason. The host's context is made current again so later calls start properly, and
    // the comparison is skipped for this one.
    if (!context.IsCurrent()) {
        channel.HostStateFail(what + ": the host's context is no longer current");
        context.MakeCurrent();
        return result;
    }
    const std::string changes =
        HostState::Read().Differences(before, what, contractResets) + TakeGLErrors(context, what);
    // The changes of one call go out as a single failure; Send splits the text into lines with the
    // same call number.
    if (!changes.empty())
        channel.HostStateFail(changes);
    return result;
}

}  // namespace validate
