#pragma once
// Drives FXBase-derived test effects directly, as the host layer would, on a
// headless llvmpipe context: GL set-up, parameters, host time and beat, and
// frames from an input texture into a host framebuffer. Every call runs under
// the host-state guard, so a stray binding or GL error shows in Failures().

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FXBaseProbe.h"
#include "framework/FXBase.h"
#include "tools/headless/HeadlessHost.h"

namespace ffglqs
{

struct TestEffectConfig
{
    std::string glsl;
    bool pre              = false;
    float preScale        = 0.5f;
    double preBudget      = 1036800.0;
    bool state            = false;
    float stateScale      = 1.0f;
    int stateIterations   = 1;
    int history           = 0;
    float historyInterval = 0.1f;
    bool delayParam       = false;  // declares "Delay" (0..2, default 0.1)
    bool with3D           = false;
    int maskPreset        = 0;
    bool pictureOnTop     = false;  // FXBase::PlacePictureOnTop
};

// The GLSL of a test effect that hands its input on unchanged.
inline constexpr const char* kCopyInput = R"(
void main()
{
    fragColor = srcPM( i_uv / maxUV );
}
)";

// A small effect of the family whose GLSL and configuration the test chooses.
class TestEffect : public FXBase
{
public:
    explicit TestEffect( const TestEffectConfig& config );
};

// Premultiplied RGBA8 pictures, rows bottom-up.
std::vector< uint8_t > UniformPicture( int w, int h, float r, float g, float b, float a );
// An opaque disc of the given straight colour on a transparent background.
std::vector< uint8_t > DiscPicture( int w, int h, float cx, float cy, float radius, float r, float g, float b );

class PipelineTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // GL set-up of the effect at w x h (code 18's AcquireGL).
    bool Acquire( FXBase& fx, int w, int h );
    void Release( FXBase& fx );
    // Sets a parameter by name; fails the test when there is none.
    void SetParameter( FXBase& fx, const char* name, float value );
    // One frame at host time t and bar phase into out; input may be null.
    FFResult Frame( FXBase& fx, headless::InputTexture* input, headless::HostFramebuffer& out, double t,
                    float barPhase = 0.0f );

    std::vector< float > ReadFloat( const RenderTarget& target );
    // A texture, a framebuffer and a program made as markers before frames
    // that must make no GL object: ExpectNothingMadeSince then fails for any
    // of them made after the markers, and deletes the markers.
    struct NameMarkers
    {
        GLuint texture, framebuffer, program;
    };
    static NameMarkers MarkNextNames();
    static void ExpectNothingMadeSince( const NameMarkers& markers );
    // Drops the expected lines of a deliberately broken shader (those naming
    // marker) from the collected host-state failures.
    void ForgiveCompileErrors( const char* marker );

    std::unique_ptr< headless::GLContext > gl;
    std::string failures;
};

// Pixel (x, y) of an RGBA8 read-back, channel c.
inline int At( const std::vector< uint8_t >& rgba, int w, int x, int y, int c )
{
    return rgba[ ( static_cast< size_t >( y ) * w + x ) * 4 + c ];
}

}  // namespace ffglqs
