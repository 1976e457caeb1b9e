#include "runtime/ScreenQuad.h"

#include "runtime/BindingScopes.h"

#include <GL/glew.h>

#include <cstdint>

namespace ffglex {

namespace {

// u, v, x, y, z per vertex.
const float kQuadVertices[6][5] = {
    {0.0f, 1.0f, -1.0f, 1.0f, 0.0f},  {1.0f, 1.0f, 1.0f, 1.0f, 0.0f}, {0.0f, 0.0f, -1.0f, -1.0f, 0.0f},
    {0.0f, 0.0f, -1.0f, -1.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 1.0f, -1.0f, 0.0f},
};
static_assert(sizeof(kQuadVertices) == 120);

constexpr GLsizei kStride = 5 * sizeof(float);

const void* ByteOffset(uintptr_t offset)
{
    return reinterpret_cast<const void*>(offset);
}

// Binds for the block, binds 0 again at the end.
struct VertexArrayScope {
    explicit VertexArrayScope(GLuint array) { glBindVertexArray(array); }
    ~VertexArrayScope() { glBindVertexArray(0); }
};
struct ArrayBufferScope {
    explicit ArrayBufferScope(GLuint buffer) { glBindBuffer(GL_ARRAY_BUFFER, buffer); }
    ~ArrayBufferScope() { glBindBuffer(GL_ARRAY_BUFFER, 0); }
};

}  // namespace

bool ScreenQuad::Create()
{
    glGenVertexArrays(1, &vertexArray);
    glGenBuffers(1, &vertexBuffer);
    if (vertexArray == 0 || vertexBuffer == 0) {
        Release();
        return false;
    }
    // Declared in this order so the buffer is unbound before the array.
    VertexArrayScope arrayScope(vertexArray);
    ArrayBufferScope bufferScope(vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof(kQuadVertices), kQuadVertices, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, kStride, ByteOffset(2 * sizeof(float)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, kStride, ByteOffset(0));
    return true;
}

void ScreenQuad::Draw() const
{
    if (vertexArray == 0 || vertexBuffer == 0)
        return;
    // Within a frame the array stays bound for the next pass's quad.
    if (ffglex::FrameBindings::Open() != nullptr) {
        BindVertexArray(vertexArray);
        glDrawArrays(GL_TRIANGLES, 0, 6);
        return;
    }
    glBindVertexArray(vertexArray);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glBindVertexArray(0);
}

void ScreenQuad::Release()
{
    if (vertexBuffer)
        glDeleteBuffers(1, &vertexBuffer);
    if (vertexArray) {
        glDeleteVertexArrays(1, &vertexArray);
        ForgetBindings();
    }
    vertexBuffer = 0;
    vertexArray = 0;
}

}  // namespace ffglex
