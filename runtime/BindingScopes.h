#pragma once
// Scopes that bind a GL object for a block and put back a fixed or saved
// binding at its end (also when an exception passes through).
//
// While a frame is open on the thread (FrameBindings), they remember what is
// bound: a binding already in place is not made again, and a program, vertex
// array or texture is left bound at the end of its block (the next pass binds
// over it) until the frame closes, which unbinds them once. Framebuffers and
// the viewport are put back at the end of each block, from what was
// remembered rather than read back. A sampler object the host left on a unit
// would override the textures' own filtering: the first texture the frame
// binds on a unit reads the unit's sampler and takes it off, and the frame's
// end puts it back.

#include <array>
#include <cstdint>

namespace ffglex {

class FrameBindings {
public:
    // Units whose 2D textures and samplers are looked after; binds on others
    // go straight to GL.
    static constexpr int kUnits = 32;

    // Opens the frame with the given framebuffers and viewport set.
    FrameBindings(uint32_t drawFramebuffer, uint32_t readFramebuffer, const std::array<int32_t, 4>& viewport);
    // Program 0, vertex array 0, texture 0 on every unit the frame bound,
    // unit 0 active and the framebuffers and viewport of the opening set again.
    ~FrameBindings();
    FrameBindings(const FrameBindings&) = delete;
    FrameBindings& operator=(const FrameBindings&) = delete;

    // The frame open on this thread, or null.
    static FrameBindings* Open();

    void UseProgram(uint32_t program);
    void BindVertexArray(uint32_t vertexArray);
    void BindFramebuffers(uint32_t draw, uint32_t read);
    uint32_t DrawFramebuffer() const { return draw; }
    uint32_t ReadFramebuffer() const { return read; }
    void SetViewport(const std::array<int32_t, 4>& box);
    const std::array<int32_t, 4>& Viewport() const { return viewport; }
    void ActiveUnit(uint32_t unit);
    void BindTexture(uint32_t unit, uint32_t texture);
    // A bind made by other code on the active unit: what it holds is unknown.
    void ForgetActiveUnit();
    // Names that GL may give out again once deleted.
    void ForgetTexture(uint32_t texture);
    void ForgetProgram(uint32_t program);
    void ForgetVertexArray(uint32_t vertexArray);
    void ForgetFramebuffer(uint32_t framebuffer);
    void ForgetAll();

private:
    void SetAsideHostSampler();
    static constexpr uint32_t kUnknown = 0xFFFFFFFFu;
    FrameBindings* outer = nullptr;
    uint32_t hostDraw = 0;
    uint32_t hostRead = 0;
    uint32_t draw = 0;
    uint32_t read = 0;
    std::array<int32_t, 4> hostViewport{};
    std::array<int32_t, 4> viewport{};
    uint32_t program = kUnknown;
    uint32_t vertexArray = kUnknown;
    uint32_t activeUnit = 0;
    std::array<uint32_t, kUnits> textures{};
    std::array<uint32_t, kUnits> hostSamplers{};
    uint32_t samplersRead = 0;  // one bit per unit
    uint32_t unitsBound = 0;    // one bit per unit the frame bound a texture on
    bool programUsed = false;
    bool vertexArrayBound = false;
};

// Through the open frame where there is one, else straight to GL.
void UseProgram(uint32_t program);
void BindVertexArray(uint32_t vertexArray);
void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height);
// Makes the unit active and binds the 2D texture there.
void BindTextureOnUnit(uint32_t unit, uint32_t texture);
// After other code bound on the active unit or deleted textures, programs or
// vertex arrays inside the open frame: nothing is assumed bound any more.
void ForgetBindings();

// Binds a framebuffer to GL_FRAMEBUFFER; at the end binds back the draw and
// the read framebuffers that were bound before, each to its own target.
class ScopedFramebufferBinding {
public:
    explicit ScopedFramebufferBinding(uint32_t framebuffer);
    ~ScopedFramebufferBinding();
    ScopedFramebufferBinding(const ScopedFramebufferBinding&) = delete;
    ScopedFramebufferBinding& operator=(const ScopedFramebufferBinding&) = delete;

private:
    bool active = false;
    uint32_t keptDraw = 0;
    uint32_t keptRead = 0;
};

// Makes texture unit n active; at the end unit 0 is active again.
class ScopedActiveTexture {
public:
    explicit ScopedActiveTexture(uint32_t unit);
    ~ScopedActiveTexture();
    ScopedActiveTexture(const ScopedActiveTexture&) = delete;
    ScopedActiveTexture& operator=(const ScopedActiveTexture&) = delete;

private:
    bool active = false;
};

// Makes a program current; at the end program 0 is current.
class ScopedProgramBinding {
public:
    explicit ScopedProgramBinding(uint32_t program);
    ~ScopedProgramBinding();
    ScopedProgramBinding(const ScopedProgramBinding&) = delete;
    ScopedProgramBinding& operator=(const ScopedProgramBinding&) = delete;

private:
    bool active = false;
};

// Binds a texture to a target of the active unit; at the end texture 0 is
// bound to that target.
class ScopedTextureBinding {
public:
    ScopedTextureBinding(uint32_t target, uint32_t texture);
    virtual ~ScopedTextureBinding();
    ScopedTextureBinding(const ScopedTextureBinding&) = delete;
    ScopedTextureBinding& operator=(const ScopedTextureBinding&) = delete;

private:
    bool active = false;
    uint32_t target;
};

class Scoped2DTextureBinding : public ScopedTextureBinding {
public:
    explicit Scoped2DTextureBinding(uint32_t texture);
};

}  // namespace ffglex
