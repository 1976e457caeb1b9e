// Small GL harness for driving one pass shader at a time on headless EGL:
// float textures in, float pixels out, so the physics and motion shaders can
// be checked against ground truth without the rest of the frame.
#pragma once

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace passtest
{

using Texel = std::array< float, 4 >;

// One headless debug GL context for the whole test program.
bool EnsureContext( std::string* error );
// GL errors reported by the context since the last call, one per line.
std::string TakeGLErrors();

// A test of pass shaders on that context: skipped where it cannot be made
// (a fixture deriving from it returns from its own SetUp when IsSkipped()),
// and failed by any GL error the test leaves.
class PassFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
};

class Image
{
public:
    Image( int width, int height ) : w( width ), h( height ), texels( size_t( width ) * height, Texel{ 0, 0, 0, 0 } ) {}
    Texel& At( int x, int y ) { return texels[ size_t( y ) * w + x ]; }
    const Texel& At( int x, int y ) const { return texels[ size_t( y ) * w + x ]; }
    int w, h;
    std::vector< Texel > texels;
};

// A texture with a framebuffer, linear filtering and clamp-to-edge like the
// pipeline's render targets.
class Target
{
public:
    Target()                           = default;
    Target( const Target& )            = delete;
    Target& operator=( const Target& ) = delete;
    ~Target();
    bool Create( int width, int height, GLenum internalFormat );
    void Upload( const Image& image );
    Image Read() const;
    GLuint Texture() const { return texture; }
    GLuint Framebuffer() const { return framebuffer; }
    int Width() const { return w; }
    int Height() const { return h; }

private:
    GLuint texture     = 0;
    GLuint framebuffer = 0;
    int w = 0, h = 0;
};

// A pass program: the pass vertex stage plus one of the embedded fragment
// texts.
class Pass
{
public:
    ~Pass();
    bool Compile( const char* fragmentSource, std::string* log );
    bool Compile( const char* vertexSource, const char* fragmentSource, std::string* log );
    // Draws the full-target quad (`instances` times) into target with the
    // given textures on units 0, 1, 2... (null leaves a unit empty) and
    // uniforms set by setUniforms.
    void Draw( Target& target, const std::vector< const Target* >& units,
               const std::function< void( Pass& ) >& setUniforms, int instances = 1 );
    void Set( const char* name, float v );
    void Set( const char* name, float x, float y );
    void SetSampler( const char* name, int unit );
    void SetInt( const char* name, int v ) { SetSampler( name, v ); }

private:
    GLuint program      = 0;
    GLuint vertexArray  = 0;
    GLuint vertexBuffer = 0;
};

}  // namespace passtest
