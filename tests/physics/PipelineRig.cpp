/*
 * Builds 8-bit premultiplied test pictures and drives an effect through acquire, frames and
 * release as a host would. SetUp creates the GL context that the later steps use. Calls into the
 * effect run under a state guard whose findings collect in one string, and TearDown fails the test
 * if that string is not empty or GL reported errors.
 */
#include "PipelineRig.h"

#include <algorithm>
#include <cmath>

#include "params/Param.h"
#include "platform/GLLoader.h"

namespace ffglqs
{

namespace
{

uint8_t Byte( float v )
{
    // Clamping first keeps the cast in range; 0.5 gives 127.5, which rounds to 128.
    return static_cast< uint8_t >( std::lround( std::clamp( v, 0.0f, 1.0f ) * 255.0f ) );
}

}  // namespace

void Picture::Set( int x, int y, float r, float g, float b, float a )
{
    uint8_t* p = &rgba[ ( static_cast< size_t >( y ) * w + x ) * 4 ];
    // Colour is multiplied by alpha before rounding: 0.5 at alpha 0.5 is 0.25, stored as 64.
    p[ 0 ] = Byte( r * a );
    p[ 1 ] = Byte( g * a );
    p[ 2 ] = Byte( b * a );
    p[ 3 ] = Byte( a );
}

Picture Uniform( int w, int h, float grey, float alpha )
{
    Picture p( w, h );
    for( int y = 0; y < h; ++y )
        for( int x = 0; x < w; ++x )
            p.Set( x, y, grey, grey, grey, alpha );
    return p;
}

Picture SoftDisc( int w, int h, float cx, float cy, float radius, float edge, float grey )
{
    Picture p( w, h );
    for( int y = 0; y < h; ++y )
        for( int x = 0; x < w; ++x )
        {
            float d = std::hypot( x + 0.5f - cx, y + 0.5f - cy );
            // The ramp is centred on the radius: with radius 10 and edge 4, alpha is 1 at distance
            // 8, 0.5 at 10 and 0 at 12.
            float a = std::clamp( ( radius + 0.5f * edge - d ) / edge, 0.0f, 1.0f );
            p.Set( x, y, grey, grey, grey, a );
        }
    return p;
}

void PipelineRig::SetUp()
{
    std::string error;
    gl = headless::GLContext::Create( &error );
    ASSERT_TRUE( gl ) << error;
    ASSERT_TRUE( platform::LoadGLEntryPoints() );
}

void PipelineRig::TearDown()
{
    EXPECT_EQ( failures, "" );
    // TearDown also runs after a failed SetUp, when there may be no context.
    if( gl )
    {
        gl->MakeCurrent();
        for( const auto& message : gl->TakeErrors() )
            ADD_FAILURE() << "GL debug error: " << message.text;
    }
}

bool PipelineRig::Acquire( FXBase& fx, int w, int h )
{
    headless::HostStateGuard guard( *gl );
    Viewport viewport{ 0, 0, static_cast< uint32_t >( w ), static_cast< uint32_t >( h ) };
    bool ok = fx.AcquireGL( viewport ) == FF_RESULT_SUCCESS;
    failures += guard.Check( "AcquireGL" );
    return ok;
}

void PipelineRig::Release( FXBase& fx )
{
    headless::HostStateGuard guard( *gl );
    fx.ReleaseGL();
    failures += guard.Check( "ReleaseGL" );
}

void PipelineRig::SetParameter( FXBase& fx, const char* name, float value )
{
    for( size_t i = 0; i < fx.params.size(); ++i )
    {
        if( fx.params[ i ]->Name() == name )
        {
            fx.StoreParamValue( static_cast< uint32_t >( i ), value );
            return;
        }
    }
    // An unknown name fails the test but does not stop it.
    ADD_FAILURE() << "no parameter " << name;
}

FFResult PipelineRig::Frame( FXBase& fx, headless::InputTexture& input, headless::HostFramebuffer& out, double t )
{
    // The output is bound before the guard is made, so this counts as the host's state and not as
    // a change by the effect.
    glBindFramebuffer( GL_FRAMEBUFFER, out.Id() );
    glViewport( 0, 0, static_cast< GLsizei >( out.Width() ), static_cast< GLsizei >( out.Height() ) );
    headless::HostStateGuard guard( *gl );

    // The time is handed over before the frame that is to use it.
    fx.TakeHostTime( t );
    const headless::TextureRecordHost& r = input.record;
    TextureRecord record{ r.width, r.height, r.hardwareWidth, r.hardwareHeight, r.handle };
    // The record and its pointer array live on this stack frame, so they are valid only until
    // Frame returns.
    TextureRecord* records[ 1 ] = { &record };
    FrameData frame{ 1, records, out.Id() };
    FFResult result = fx.RunFrame( frame );
    failures += guard.Check( "RunFrame" );
    return result;
}

std::vector< float > PipelineRig::Read( const RenderTarget& target )
{
    return headless::ReadTextureRGBA32F( target.ColourTexture(), target.Width(), target.Height() );
}

}  // namespace ffglqs
