/*
 * Draws the premultiplied, bottom-up test pictures and sets the environment variable that ties the
 * effects' clocks to the host time.
 */
#include "PipelineRig.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "tools/render/demo_figure.h"
#include "tools/render/image.h"

namespace ffglqs
{

namespace
{

uint8_t Byte( float v )
{
    return static_cast< uint8_t >( std::lround( std::clamp( v, 0.0f, 1.0f ) * 255.0f ) );
}

}  // namespace

void Picture::Set( int x, int y, float r, float g, float b, float a )
{
    // There is no bounds check: x and y must lie inside the picture, with y counted from the
    // bottom row.
    uint8_t* p = &rgba[ ( static_cast< size_t >( y ) * w + x ) * 4 ];
    p[ 0 ]     = Byte( r * a );
    p[ 1 ]     = Byte( g * a );
    p[ 2 ]     = Byte( b * a );
    p[ 3 ]     = Byte( a );
}

std::vector< uint8_t > DemoFigurePicture( int w, int h, double seconds )
{
    render::Image image = render::ToPremultiplied( render::DrawDemoFigure( w, h, seconds ) );
    render::FlipRows( image );
    return image.rgba;
}

void MakeClocksFollowHostTime()
{
    // The plugin reads this once per process, at its first frame.
    setenv( "FX_ZAZU_CLOCK", "1", 1 );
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
            // The ramp is centred on the radius: with radius 20 and edge 4 the alpha is 1 up to
            // distance 18, 0.5 at 20 and 0 from 22. The edge must be above 0, as it is the
            // divisor.
            float a = std::clamp( ( radius + 0.5f * edge - d ) / edge, 0.0f, 1.0f );
            p.Set( x, y, grey, grey, grey, a );
        }
    return p;
}

}  // namespace ffglqs
