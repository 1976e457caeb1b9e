/*
 * Builds effects from a configuration, draws small test pictures and plays the host for them on a
 * headless GL context. SetUp makes the context; a test then acquires an effect, sets parameters,
 * runs frames and releases it. Acquire, Release and Frame each wrap one call to the effect in a
 * host-state guard and append its report to the shared string failures. TearDown expects that
 * string to be empty, so a complaint fails the test even where the call itself succeeded.
 */
#include "PipelineHarness.h"

#include <algorithm>
#include <cmath>

#include "params/Param.h"
#include "platform/GLLoader.h"

namespace ffglqs
{

TestEffect::TestEffect( const TestEffectConfig& config )
{
    // The optional passes are enabled before SetupEffect, since a pass enabled after it gets no
    // shader source.
    if( config.delayParam )
        PublishRangeParam( ParamRange::Make( "Delay", 0.1f, ValueRange{ 0.0f, 2.0f } ) );
    if( config.pre )
        EnablePre( config.preScale, config.preBudget );
    if( config.state )
        EnableState( config.stateScale, config.stateIterations );
    if( config.history > 0 )
        EnableHistory( config.history, 0.5f, config.historyInterval );
    if( config.pictureOnTop )
        PlacePictureOnTop();
    SetupEffect( config.glsl, config.with3D, 0, config.maskPreset );
}

namespace
{

uint8_t Byte( float v )
{
    // Clamping first makes values outside 0..1 saturate instead of wrapping in the cast; 0.5 x 255
    // = 127.5 rounds to 128.
    return static_cast< uint8_t >( std::lround( std::clamp( v, 0.0f, 1.0f ) * 255.0f ) );
}

}  // namespace

std::vector< uint8_t > UniformPicture( int w, int h, float r, float g, float b, float a )
{
    std::vector< uint8_t > rgba( static_cast< size_t >( w ) * h * 4 );
    for( size_t i = 0; i < rgba.size(); i += 4 )
    {
        rgba[ i + 0 ] = Byte( r * a );
        rgba[ i + 1 ] = Byte( g * a );
        rgba[ i + 2 ] = Byte( b * a );
        rgba[ i + 3 ] = Byte( a );
    }
    return rgba;
}

std::vector< uint8_t > DiscPicture( int w, int h, float cx, float cy, float radius, float r, float g, float b )
{
    std::vector< uint8_t > rgba( static_cast< size_t >( w ) * h * 4, 0 );
    for( int y = 0; y < h; ++y )
    {
        for( int x = 0; x < w; ++x )
        {
            // Distances run from pixel centres. With radius 10 the alpha is 1 up to distance 9.5
            // and 0 from 10.5.
            float dx = x + 0.5f - cx;
            float dy = y + 0.5f - cy;
            // One pixel of soft edge.
            float a       = std::clamp( radius - std::sqrt( dx * dx + dy * dy ) + 0.5f, 0.0f, 1.0f );
            size_t i      = ( static_cast< size_t >( y ) * w + x ) * 4;
            rgba[ i + 0 ] = Byte( r * a );
            rgba[ i + 1 ] = Byte( g * a );
            rgba[ i + 2 ] = Byte( b * a );
            rgba[ i + 3 ] = Byte( a );
        }
    }
    return rgba;
}

void PipelineTest::SetUp()
{
    std::string error;
    gl = headless::GLContext::Create( &error );
    // A failed assert here skips the test body but not TearDown, which therefore checks gl before
    // using it.
    ASSERT_TRUE( gl ) << error;
    ASSERT_TRUE( platform::LoadGLEntryPoints() );
}

void PipelineTest::TearDown()
{
    EXPECT_EQ( failures, "" );
    if( gl )
    {
        gl->MakeCurrent();
        for( const auto& message : gl->TakeErrors() )
            ADD_FAILURE() << "GL debug error: " << message.text;
    }
}

bool PipelineTest::Acquire( FXBase& fx, int w, int h )
{
    headless::HostStateGuard guard( *gl );
    Viewport viewport{ 0, 0, static_cast< uint32_t >( w ), static_cast< uint32_t >( h ) };
    bool ok = fx.AcquireGL( viewport ) == FF_RESULT_SUCCESS;
    failures += guard.Check( "AcquireGL" );
    return ok;
}

void PipelineTest::Release( FXBase& fx )
{
    headless::HostStateGuard guard( *gl );
    fx.ReleaseGL();
    failures += guard.Check( "ReleaseGL" );
}

void PipelineTest::SetParameter( FXBase& fx, const char* name, float value )
{
    for( size_t i = 0; i < fx.params.size(); ++i )
    {
        if( fx.params[ i ]->Name() == name )
        {
            // Stores the raw number, so an option is chosen by its number, such as 3 for the 50%
            // of "Render_Scale".
            fx.StoreParamValue( static_cast< uint32_t >( i ), value );
            return;
        }
    }
    ADD_FAILURE() << "no parameter " << name;
}

FFResult PipelineTest::Frame( FXBase& fx, headless::InputTexture* input, headless::HostFramebuffer& out, double t,
                              float barPhase )
{
    glBindFramebuffer( GL_FRAMEBUFFER, out.Id() );
    glViewport( 0, 0, static_cast< GLsizei >( out.Width() ), static_cast< GLsizei >( out.Height() ) );
    // Built after the host's framebuffer and viewport are bound, so that these belong to the state
    // the effect is held to.
    headless::HostStateGuard guard( *gl );

    fx.TakeHostTime( t );
    fx.TakeBeat( 120.0f, barPhase );
    TextureRecord record{};
    TextureRecord* records[ 1 ] = { &record };
    FrameData frame{};
    frame.hostFramebuffer = out.Id();
    if( input )
    {
        // The sizes are copied from the record at each frame, so a test can edit them between
        // frames to imitate a faulty host.
        const headless::TextureRecordHost& r = input->record;
        record           = TextureRecord{ r.width, r.height, r.hardwareWidth, r.hardwareHeight, r.handle };
        frame.inputCount = 1;
        frame.inputs     = records;
    }
    FFResult result = fx.RunFrame( frame );
    failures += guard.Check( "RunFrame" );
    return result;
}

std::vector< float > PipelineTest::ReadFloat( const RenderTarget& target )
{
    return headless::ReadTextureRGBA32F( target.ColourTexture(), target.Width(), target.Height() );
}

PipelineTest::NameMarkers PipelineTest::MarkNextNames()
{
    NameMarkers markers{};
    glGenTextures( 1, &markers.texture );
    glGenFramebuffers( 1, &markers.framebuffer );
    markers.program = glCreateProgram();
    return markers;
}

void PipelineTest::ExpectNothingMadeSince( const NameMarkers& markers )
{
    // Looks at the 63 names after each marker, so it relies on new names being handed out upwards
    // from there. Starting at 1 leaves out the markers themselves.
    for( GLuint n = 1; n < 64; ++n )
    {
        EXPECT_FALSE( glIsTexture( markers.texture + n ) ) << "texture " << markers.texture + n;
        EXPECT_FALSE( glIsFramebuffer( markers.framebuffer + n ) ) << "framebuffer " << markers.framebuffer + n;
        EXPECT_FALSE( glIsProgram( markers.program + n ) ) << "program " << markers.program + n;
    }
    glDeleteTextures( 1, &markers.texture );
    glDeleteFramebuffers( 1, &markers.framebuffer );
    glDeleteProgram( markers.program );
}

void PipelineTest::ForgiveCompileErrors( const char* marker )
{
    std::string kept;
    size_t start = 0;
    while( start < failures.size() )
    {
        size_t end             = failures.find( '\n', start );
        // Each line keeps its newline, so kept lines join up as they are; a last line without one
        // runs to the end of the string.
        end                    = end == std::string::npos ? failures.size() : end + 1;
        const std::string line = failures.substr( start, end - start );
        if( line.find( marker ) == std::string::npos )
            kept += line;
        start = end;
    }
    failures = kept;
}

}  // namespace ffglqs
