#include "runtime/ShaderProgram.h"

#include "runtime/BindingScopes.h"
#include "runtime/Log.h"

#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <vector>

namespace ffglex {

struct ProgramEntry {
    platform::ContextHandle context;
    std::string key;
    uint32_t programId;
    int32_t references;
    // The value last sent to each uniform location, by any wrapper of the
    // program (a uniform's value belongs to the program, which wrappers of
    // several instances share). Used only on the thread whose context is
    // current, like the program itself.
    std::unordered_map<int32_t, std::array<uint32_t, 4>> sentValues;
};

namespace {

struct ProgramRegistry {
    std::mutex mutex;
    std::vector<ProgramEntry*> entries;
};

// Made at its first use and destroyed with the library. Wrappers release
// their entries only from their owners' GL tear-down, which the host runs
// before it unloads the library.
ProgramRegistry& Registry()
{
    static ProgramRegistry registry;
    return registry;
}

std::string ProgramKey(const char* vertex, const char* geometry, const char* fragment)
{
    std::string key = vertex;
    key += '\x01';
    if (geometry)
        key += geometry;
    key += '\x01';
    if (fragment)
        key += fragment;
    key += '\x01';
    return key;
}

bool IsEmpty(const char* text)
{
    return !text || !*text;
}

}  // namespace

std::size_t RegisteredProgramCount()
{
    ProgramRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    return registry.entries.size();
}

bool ShaderProgram::Compile(const char* vertex, const char* fragment)
{
    return Compile(vertex, nullptr, fragment);
}

bool ShaderProgram::Compile(const char* vertex, const char* geometry, const char* fragment)
{
    if (IsEmpty(vertex) || IsEmpty(fragment))
        return false;
    Release();

    const platform::ContextHandle context = platform::CurrentContextHandle();
    const std::string key = ProgramKey(vertex, geometry, fragment);
    if (AdoptShared(context, key))
        return true;

    if (!BuildProgram(vertex, geometry, fragment)) {
        Release();
        return false;
    }
    Register(context, key);
    return true;
}

void ShaderProgram::Register(platform::ContextHandle context, const std::string& key)
{
    DeleteShaderObjects();
    auto* entry = new ProgramEntry{context, key, programId, 1, {}};
    ProgramRegistry& registry = Registry();
    {
        std::lock_guard<std::mutex> lock(registry.mutex);
        registry.entries.push_back(entry);
    }
    sharedEntry = entry;
}

bool DriverCompilesInBackground()
{
    return GLEW_KHR_parallel_shader_compile || GLEW_ARB_parallel_shader_compile;
}

bool ShaderProgram::Start(const char* vertex, const char* geometry, const char* fragment)
{
    if (IsEmpty(vertex) || IsEmpty(fragment))
        return false;
    Release();

    const platform::ContextHandle context = platform::CurrentContextHandle();
    std::string key = ProgramKey(vertex, geometry, fragment);
    if (AdoptShared(context, key))
        return true;

    // Nothing is asked of the driver here: a status query would wait for
    // the build.
    auto stage = [](uint32_t& shader, uint32_t type, const char* text) {
        shader = glCreateShader(type);
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
    };
    stage(vertexShader, GL_VERTEX_SHADER, vertex);
    if (!IsEmpty(geometry))
        stage(geometryShader, GL_GEOMETRY_SHADER, geometry);
    stage(fragmentShader, GL_FRAGMENT_SHADER, fragment);
    programId = glCreateProgram();
    for (uint32_t shader : {vertexShader, geometryShader, fragmentShader})
        if (shader)
            glAttachShader(programId, shader);
    glLinkProgram(programId);
    pending = true;
    pendingKey = std::move(key);
    pendingContext = context;
    return true;
}

bool ShaderProgram::Finish(bool waitForDriver)
{
    if (!pending)
        return true;
    if (!waitForDriver) {
        GLint done = GL_TRUE;
        glGetProgramiv(programId, GL_COMPLETION_STATUS_ARB, &done);
        if (done != GL_TRUE)
            return false;
    }
    pending = false;
    const std::string key = std::move(pendingKey);
    pendingKey.clear();
    GLint linked = GL_FALSE;
    glGetProgramiv(programId, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        // The stages are asked in order, so the line logged is the one
        // Compile would log.
        if (StageCompiled(vertexShader, "Vertex Shader error: ") &&
            StageCompiled(geometryShader, "Geometry Shader error: ") &&
            StageCompiled(fragmentShader, "Fragment Shader error: "))
            LogLinkError();
        Release();
        return true;
    }
    uniformLocations.clear();
    Register(pendingContext, key);
    return true;
}

bool ShaderProgram::AdoptShared(platform::ContextHandle context, const std::string& key)
{
    ProgramRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    for (ProgramEntry* entry : registry.entries) {
        // An entry whose program is gone (its context was destroyed) is
        // skipped and left in place.
        if (entry->context == context && entry->key == key && glIsProgram(entry->programId)) {
            entry->references += 1;
            sharedEntry = entry;
            programId = entry->programId;
            uniformLocations.clear();
            return true;
        }
    }
    return false;
}

bool ShaderProgram::BuildProgram(const char* vertex, const char* geometry, const char* fragment)
{
    if (!CompileStage(vertexShader, GL_VERTEX_SHADER, vertex, "Vertex Shader error: "))
        return false;
    if (!IsEmpty(geometry) && !CompileStage(geometryShader, GL_GEOMETRY_SHADER, geometry, "Geometry Shader error: "))
        return false;
    if (!IsEmpty(fragment) && !CompileStage(fragmentShader, GL_FRAGMENT_SHADER, fragment, "Fragment Shader error: "))
        return false;
    return Link();
}

bool ShaderProgram::CompileStage(uint32_t& shader, uint32_t stage, const char* text, const char* errorPrefix)
{
    shader = glCreateShader(stage);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    return StageCompiled(shader, errorPrefix);
}

// True for no shader or a compiled one; otherwise logs its info log.
bool ShaderProgram::StageCompiled(uint32_t shader, const char* errorPrefix)
{
    if (!shader)
        return true;
    GLint status = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status == GL_TRUE)
        return true;

    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::vector<char> log(static_cast<size_t>(std::max(length, 0)) + 1, '\0');
    glGetShaderInfoLog(shader, length, nullptr, log.data());
    LogPair(errorPrefix, log.data());
    return false;
}

bool ShaderProgram::Link()
{
    uniformLocations.clear();
    programId = glCreateProgram();
    glAttachShader(programId, vertexShader);
    if (geometryShader)
        glAttachShader(programId, geometryShader);
    if (fragmentShader)
        glAttachShader(programId, fragmentShader);
    glLinkProgram(programId);
    GLint status = GL_FALSE;
    glGetProgramiv(programId, GL_LINK_STATUS, &status);
    if (status == GL_TRUE)
        return true;
    LogLinkError();
    return false;
}

// A link failure is reported with the fragment prefix.
void ShaderProgram::LogLinkError()
{
    char log[1024] = {};
    GLsizei length = 0;
    glGetProgramInfoLog(programId, sizeof log, &length, log);
    log[std::clamp<GLsizei>(length, 0, sizeof log - 1)] = '\0';
    LogPair("Fragment Shader error: ", log);
}

void ShaderProgram::DeleteShaderObjects()
{
    for (uint32_t* shader : {&vertexShader, &geometryShader, &fragmentShader}) {
        if (*shader) {
            glDetachShader(programId, *shader);
            glDeleteShader(*shader);
            *shader = 0;
        }
    }
}

void ShaderProgram::Release()
{
    if (sharedEntry) {
        ProgramEntry* entry = sharedEntry;
        sharedEntry = nullptr;
        ProgramRegistry& registry = Registry();
        std::unique_lock<std::mutex> lock(registry.mutex);
        entry->references -= 1;
        if (entry->references <= 0) {
            auto found = std::find(registry.entries.begin(), registry.entries.end(), entry);
            if (found != registry.entries.end())
                registry.entries.erase(found);
            lock.unlock();
            if (glIsProgram(entry->programId))
                glDeleteProgram(entry->programId);
            ForgetBindings();
            delete entry;
        }
        programId = 0;
    }
    for (uint32_t* shader : {&vertexShader, &geometryShader, &fragmentShader}) {
        if (*shader) {
            glDeleteShader(*shader);
            *shader = 0;
        }
    }
    if (programId) {
        glDeleteProgram(programId);  // a failed link: never registered
        programId = 0;
    }
    uniformLocations.clear();
    pending = false;
    pendingKey.clear();
}

int32_t ShaderProgram::UniformLocation(const char* name)
{
    // An empty wrapper has no program to ask: GL would answer -1 with an
    // error (and a started one would wait for the driver).
    if (!name || !IsReady())
        return -1;
    auto found = uniformLocations.find(name);
    if (found != uniformLocations.end())
        return found->second;
    const int32_t location = glGetUniformLocation(programId, name);
    uniformLocations.emplace(name, location);
    return location;
}

// True when the uniform at `location` must be sent these values: it exists,
// and the program does not hold them already. Values are compared bit for
// bit, so a changed sign of zero or a NaN is sent.
bool ShaderProgram::NeedsSending(int32_t location, const std::array<uint32_t, 4>& bits)
{
    if (location < 0)
        return false;
    if (!sharedEntry)
        return true;
    auto [held, added] = sharedEntry->sentValues.try_emplace(location, bits);
    if (added)
        return true;
    if (held->second == bits)
        return false;
    held->second = bits;
    return true;
}

namespace {

std::array<uint32_t, 4> Bits(float x, float y = 0.0f, float z = 0.0f, float w = 0.0f)
{
    std::array<uint32_t, 4> bits{};
    const float values[4] = {x, y, z, w};
    std::memcpy(bits.data(), values, sizeof values);
    return bits;
}

}  // namespace

void ShaderProgram::SetFloat(const char* name, float x)
{
    const int32_t location = UniformLocation(name);
    if (NeedsSending(location, Bits(x)))
        glUniform1f(location, x);
}

void ShaderProgram::SetVec2(const char* name, float x, float y)
{
    const int32_t location = UniformLocation(name);
    if (NeedsSending(location, Bits(x, y)))
        glUniform2f(location, x, y);
}

void ShaderProgram::SetVec3(const char* name, float x, float y, float z)
{
    const int32_t location = UniformLocation(name);
    if (NeedsSending(location, Bits(x, y, z)))
        glUniform3f(location, x, y, z);
}

void ShaderProgram::SetVec4(const char* name, float x, float y, float z, float w)
{
    const int32_t location = UniformLocation(name);
    if (NeedsSending(location, Bits(x, y, z, w)))
        glUniform4f(location, x, y, z, w);
}

void ShaderProgram::SetInt(const char* name, int32_t x)
{
    const int32_t location = UniformLocation(name);
    if (NeedsSending(location, {static_cast<uint32_t>(x), 0u, 0u, 0u}))
        glUniform1i(location, x);
}

}  // namespace ffglex
