// The platform-neutral half of the headless GL context: starting a context
// the back-end has made, its handle and version, and the debug messages it
// collects, sorted into errors and the rest. The back-ends
// (GLContext_egl.cpp, GLContext_win.cpp) create, switch and destroy the
// native context.

#include "tools/headless/GLContextState.h"

#include "platform/GLLoader.h"

#include <GL/glew.h>

#include <string>
#include <utility>

namespace headless {

namespace {

bool CountsAsError(GLenum source, GLenum type, GLenum severity)
{
    // Mesa reports shader compiler warnings with high severity; they are not
    // GL errors (and a warm shader cache hides them, so counting them would
    // make results depend on what was compiled before).
    if (source == GL_DEBUG_SOURCE_SHADER_COMPILER && type != GL_DEBUG_TYPE_ERROR)
        return false;
    return type == GL_DEBUG_TYPE_ERROR || severity == GL_DEBUG_SEVERITY_HIGH;
}

void GLAPIENTRY CollectDebugMessage(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length,
                                    const GLchar* message, const void* user)
{
    auto* state = static_cast<GLContext::State*>(const_cast<void*>(user));
    std::string text = length >= 0 ? std::string(message, static_cast<size_t>(length)) : std::string(message);
    state->messages.push_back({source, type, id, severity, std::move(text)});
}

// Turns on synchronous debug output in the current context and collects
// every message into the state's list.
void CollectDebugOutput(GLContext::State& state)
{
    glEnable(GL_DEBUG_OUTPUT);
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    glDebugMessageCallback(CollectDebugMessage, &state);
    glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_TRUE);
}

}  // namespace

GLContext::GLContext(std::unique_ptr<State> s) : state(std::move(s)) {}

std::unique_ptr<GLContext> GLContext::Start(std::unique_ptr<State> state, const char* whenNotCurrent,
                                            std::string* error)
{
    std::unique_ptr<GLContext> context(new GLContext(std::move(state)));
    const char* failure = nullptr;
    if (!context->MakeCurrent())
        failure = whenNotCurrent;
    else if (!platform::LoadGLEntryPoints())
        failure = "GL entry points could not be loaded";
    if (failure) {
        if (error)
            *error = failure;
        return nullptr;
    }
    CollectDebugOutput(*context->state);
    return context;
}

const void* GLContext::Handle() const
{
    return state->context;
}

int GLContext::MajorVersion() const
{
    return state->major;
}

int GLContext::MinorVersion() const
{
    return state->minor;
}

std::vector<DebugMessage> GLContext::TakeErrors()
{
    std::vector<DebugMessage> errors;
    for (auto& message : state->messages) {
        if (CountsAsError(message.source, message.type, message.severity))
            errors.push_back(message);
    }
    state->messages.clear();
    return errors;
}

std::vector<DebugMessage> GLContext::TakeAllMessages()
{
    std::vector<DebugMessage> all;
    all.swap(state->messages);
    return all;
}

}  // namespace headless
