// Runs a small effect of the family through the whole frame pipeline on a
// headless context, as the host layer would, and reads the physics, motion
// and reveal fields back. Every call runs under the host-state guard of the
// pipeline tests' fixture.
#pragma once

#include <GL/glew.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "PipelineHarness.h"
#include "framework/FXBase.h"
#include "tools/headless/HeadlessHost.h"

namespace ffglqs
{

// An effect whose whole GLSL the test gives.
class ProbeEffect : public FXBase
{
public:
    explicit ProbeEffect( const std::string& glsl ) { SetupEffect( glsl, false, 0, 0 ); }
};

// A premultiplied RGBA8 picture, rows bottom-up.
struct Picture
{
    Picture( int width, int height ) : w( width ), h( height ), rgba( static_cast< size_t >( width ) * height * 4, 0 )
    {
    }
    void Set( int x, int y, float r, float g, float b, float a );
    int w, h;
    std::vector< uint8_t > rgba;
};

Picture Uniform( int w, int h, float grey, float alpha = 1.0f );
// The walking demo figure at the given second, premultiplied, rows bottom-up.
std::vector< uint8_t > DemoFigurePicture( int w, int h, double seconds );
// Makes every instance's clock follow the host time, so that two instances
// fed the same frames see the same time; call before the first frame.
void MakeClocksFollowHostTime();
// A grey disc with a soft edge (edge pixels wide) on a transparent ground.
Picture SoftDisc( int w, int h, float cx, float cy, float radius, float edge, float grey = 0.6f );

// The pipeline tests' fixture, with the names these tests read best in.
class PipelineRig : public PipelineTest
{
protected:
    // One frame at host time t from the picture into out.
    FFResult Frame( FXBase& fx, headless::InputTexture& input, headless::HostFramebuffer& out, double t )
    {
        return PipelineTest::Frame( fx, &input, out, t );
    }
    std::vector< float > Read( const RenderTarget& target ) { return ReadFloat( target ); }
    // GL set-up of two instances at w x h, then the same settings on both:
    // twins fed the same frames, for comparing two forms of a pass.
    bool AcquireTwins( FXBase& a, FXBase& b, int w, int h,
                       const std::vector< std::pair< const char*, float > >& settings )
    {
        if( !Acquire( a, w, h ) || !Acquire( b, w, h ) )
            return false;
        for( const auto& [ name, value ] : settings )
        {
            SetParameter( a, name, value );
            SetParameter( b, name, value );
        }
        return true;
    }
};

}  // namespace ffglqs
