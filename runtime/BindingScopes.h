#pragma once
// Scopes that bind a GL object for a block and put back a fixed or saved
// binding at its end (also when an exception passes through).

#include <cstdint>

namespace ffglex {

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
