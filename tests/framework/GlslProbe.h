#pragma once
// Runs GLSL on the GPU for the framework tests: compiles one vertex and
// fragment pair, binds float textures to named samplers, sets uniforms by
// name, draws a full-screen quad into a small RGBA32F target and reads the
// floats back. Needs a current GL context (headless::GLContext).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fxtest
{

struct Rgba
{
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
};

// A w x h float picture, rows bottom-up, four floats per texel.
struct FloatImage
{
    int width  = 0;
    int height = 0;
    std::vector< float > texels;

    Rgba At( int x, int y ) const;
    void Set( int x, int y, Rgba c );
    static FloatImage Filled( int w, int h, Rgba c );
};

class GlslProbe
{
public:
    GlslProbe();
    ~GlslProbe();
    GlslProbe( const GlslProbe& )            = delete;
    GlslProbe& operator=( const GlslProbe& ) = delete;

    // Compiles and links; on failure answers false and the GL log in *log.
    bool Build( const std::string& vertex, const std::string& fragment, std::string* log );

    void SetFloat( const std::string& name, float x ) { floats[ name ] = { x }; }
    void SetVec2( const std::string& name, float x, float y ) { floats[ name ] = { x, y }; }
    void SetInt( const std::string& name, int x ) { ints[ name ] = x; }
    // Linear-filtered, edge-clamped RGBA32F texture for the named sampler.
    void SetTexture( const std::string& sampler, const FloatImage& image );

    // Draws into a fresh w x h RGBA32F target and reads it back.
    FloatImage Render( int w, int h );

private:
    uint32_t program      = 0;
    uint32_t vertexArray  = 0;
    uint32_t vertexBuffer = 0;
    std::map< std::string, std::vector< float > > floats;
    std::map< std::string, int > ints;
    std::map< std::string, uint32_t > textures;
};

// An effect text whose main writes the given vec4 expression, assembled as
// a main variant with every switch 0 and completed with the runtime's
// header and the effect's parameter uniforms.
std::string ExpressionShader( const std::string& helpers, const std::string& expression );

}  // namespace fxtest
