#pragma once
// The two-triangle full-screen quad every pass draws. Attribute 0 (vPosition)
// takes x, y, z; attribute 1 (vUV) takes u, v; texture coordinate (0, 0) is
// the bottom-left corner of clip space.

#include <cstdint>

namespace ffglex {

class ScreenQuad {
public:
    // Makes the vertex array and buffer; when either cannot be made both are
    // deleted and the answer is false. Vertex array 0 and array buffer 0 are
    // bound afterwards.
    bool Create();
    // Draws the two triangles; nothing when the quad was never created.
    void Draw() const;
    void Release();

    bool IsCreated() const { return vertexArray != 0 && vertexBuffer != 0; }

private:
    uint32_t vertexArray = 0;
    uint32_t vertexBuffer = 0;
};

}  // namespace ffglex
