#pragma once
// Every GL program of the system is made, used and released through a
// ShaderProgram. Wrappers that compile byte-identical texts while the same GL
// context is current share one linked program through a process-wide
// registry, kept alive by a reference count; the last Release deletes it.

#include "platform/Context.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace ffglex {

struct ProgramEntry;

class ShaderProgram {
public:
    ShaderProgram() = default;
    // Frees memory only: GL objects are freed by Release in the owner's GL
    // tear-down.
    ~ShaderProgram() = default;
    ShaderProgram(const ShaderProgram&) = delete;
    ShaderProgram& operator=(const ShaderProgram&) = delete;

    // Compiles and links (or adopts an identical program of the current
    // context). A null or empty vertex or fragment text answers false and
    // leaves the wrapper as it was; any other failure logs the error line and
    // leaves the wrapper empty.
    bool Compile(const char* vertex, const char* geometry, const char* fragment);
    bool Compile(const char* vertex, const char* fragment);
    void Release();

    // Compile in two steps, for drivers that build programs in the
    // background: Start hands the texts to the driver (or adopts an
    // identical program of the current context) without asking how it went,
    // and the program is usable once Finish answers true. A null or empty
    // text answers false and changes nothing.
    bool Start(const char* vertex, const char* geometry, const char* fragment);
    bool IsPending() const { return pending; }
    // For a started program: true once it is ready or has failed (logged as
    // Compile logs, the wrapper left empty). With waitForDriver false, a
    // program the driver is still building answers false and is asked again
    // later (only where the driver offers parallel shader compilation).
    bool Finish(bool waitForDriver);

    bool IsReady() const { return programId != 0 && !pending; }
    uint32_t ProgramId() const { return programId; }

    // Cached per wrapper, negative answers included: GL is asked at most once
    // per name and program.
    int32_t UniformLocation(const char* name);

    // Act on the current program (the caller makes ProgramId() current). A
    // value the program already holds is not sent again, nor one for a
    // uniform the program does not have; every value a program receives
    // goes through these.
    void SetFloat(const char* name, float x);
    void SetVec2(const char* name, float x, float y);
    void SetVec3(const char* name, float x, float y, float z);
    void SetVec4(const char* name, float x, float y, float z, float w);
    void SetInt(const char* name, int32_t x);

private:
    bool AdoptShared(platform::ContextHandle context, const std::string& key);
    bool BuildProgram(const char* vertex, const char* geometry, const char* fragment);
    bool CompileStage(uint32_t& shader, uint32_t stage, const char* text, const char* errorPrefix);
    bool StageCompiled(uint32_t shader, const char* errorPrefix);
    bool Link();
    void LogLinkError();
    void Register(platform::ContextHandle context, const std::string& key);
    void DeleteShaderObjects();
    bool NeedsSending(int32_t location, const std::array<uint32_t, 4>& bits);

    uint32_t vertexShader = 0;
    uint32_t geometryShader = 0;
    uint32_t fragmentShader = 0;
    uint32_t programId = 0;
    std::unordered_map<std::string, int32_t> uniformLocations;
    ProgramEntry* sharedEntry = nullptr;
    // Started and not yet finished: the key and context it is registered
    // under once it links.
    bool pending = false;
    std::string pendingKey;
    platform::ContextHandle pendingContext{};
};

// The driver builds programs in the background (GL_KHR_parallel_shader_compile
// or GL_ARB_parallel_shader_compile in the current context).
bool DriverCompilesInBackground();

// Number of entries in the process-wide program registry (for diagnostics
// and tests).
std::size_t RegisteredProgramCount();

}  // namespace ffglex
