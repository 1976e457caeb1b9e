#pragma once
// An offscreen framebuffer with one linear-filtered, edge-clamped 2D colour
// texture (RGBA8 or R8, or 16- or 32-bit floats with one, two or four
// components).
// Created explicitly, released explicitly from the owner's GL tear-down; the
// destructor makes no GL call.

#include "host/HostRecords.h"

#include <cstdint>

namespace ffglex {

class RenderTarget {
public:
    // False at once when already created. On failure every GL object made is
    // deleted. The framebuffer bindings are put back in every case.
    bool Create(uint32_t width, uint32_t height, int32_t internalFormat);
    // Zeroes the size (the format is kept) and deletes the GL objects.
    void Release();

    bool IsCreated() const { return framebuffer != 0; }
    uint32_t FramebufferId() const { return framebuffer; }
    // {width, height, width, height, colourTexture}: "maxUV" of (1, 1).
    TextureRecord TextureInfo() const;

    uint32_t Width() const { return width; }
    uint32_t Height() const { return height; }
    int32_t InternalFormat() const { return internalFormat; }
    uint32_t ColourTexture() const { return colourTexture; }

private:
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t internalFormat = 0;
    uint32_t framebuffer = 0;
    uint32_t depthBuffer = 0;  // never created; kept so Release covers it
    uint32_t colourTexture = 0;
};

}  // namespace ffglex
