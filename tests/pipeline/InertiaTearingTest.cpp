// The generic inertia shift must carry the picture without tearing it: the
// shifted coordinate never folds (its Jacobian stays positive), so an opaque
// figure keeps its area and opens no holes, while the walking demo figure is
// still visibly moved by the spring; and a figure crossing the frame lags
// and overshoots by a distance a viewer sees.
#include "PipelineRig.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <queue>

#include "tools/render/demo_figure.h"
#include "tools/render/image.h"

namespace ffglqs
{
namespace
{

// Red: the shifted coordinate folds at this pixel (the determinant of its
// derivative over the screen is not positive). Green: the length of the
// shift in output pixels / 64. Alpha: the input's alpha where the effect
// reads it.
const char* const kFoldProbe =
    "void main()\n"
    "{\n"
    "    vec2 ax   = dFdx( fxUV / maxUV ) * resolution;\n"
    "    vec2 ay   = dFdy( fxUV / maxUV ) * resolution;\n"
    "    float det = ax.x * ay.y - ax.y * ay.x;\n"
    "    float moved = length( ( fxUV - fxUV0 ) / maxUV * resolution );\n"
    "    fragColor = vec4( det <= 0.0 ? 1.0 : 0.0, clamp( moved / 64.0, 0.0, 1.0 ), 0.0, texture( inputTexture, fxUV "
    ").a );\n"
    "}\n";

// The demo figure as the host hands it over (premultiplied, rows bottom-up),
// hard-edged: every covered pixel fully opaque.
std::vector< uint8_t > DemoInput( int w, int h, double seconds )
{
    render::Image image = render::DrawDemoFigure( w, h, seconds );
    for( size_t i = 3; i < image.rgba.size(); i += 4 )
        image.rgba[ i ] = image.rgba[ i ] >= 128 ? 255 : 0;
    image = render::ToPremultiplied( image );
    render::FlipRows( image );
    return image.rgba;
}

// Covered area in pixels (the sum of the alpha), which a shift by a fraction
// of a pixel keeps.
double Coverage( const std::vector< uint8_t >& rgba )
{
    double sum = 0.0;
    for( size_t i = 3; i < rgba.size(); i += 4 )
        sum += rgba[ i ];
    return sum / 255.0;
}

// Transparent pixels that the frame's transparent surroundings cannot reach
// (4-connected): holes in the figure.
size_t EnclosedTransparent( const std::vector< uint8_t >& rgba, int w, int h )
{
    std::vector< uint8_t > reached( static_cast< size_t >( w ) * h, 0 );
    std::queue< int > todo;
    auto visit = [ & ]( int x, int y )
    {
        const size_t i = static_cast< size_t >( y ) * w + x;
        if( reached[ i ] || rgba[ i * 4 + 3 ] >= 128 )
            return;
        reached[ i ] = 1;
        todo.push( static_cast< int >( i ) );
    };
    for( int x = 0; x < w; ++x )
    {
        visit( x, 0 );
        visit( x, h - 1 );
    }
    for( int y = 0; y < h; ++y )
    {
        visit( 0, y );
        visit( w - 1, y );
    }
    while( !todo.empty() )
    {
        const int i = todo.front();
        todo.pop();
        const int x = i % w, y = i / w;
        if( x > 0 )
            visit( x - 1, y );
        if( x < w - 1 )
            visit( x + 1, y );
        if( y > 0 )
            visit( x, y - 1 );
        if( y < h - 1 )
            visit( x, y + 1 );
    }
    size_t n = 0;
    for( size_t i = 0; i < reached.size(); ++i )
        n += !reached[ i ] && rgba[ i * 4 + 3 ] < 128;
    return n;
}

struct WalkCase
{
    const char* name;
    double fps;
    float inertia;
};

class DemoFigureInertia : public PipelineRig, public ::testing::WithParamInterface< WalkCase >
{
protected:
    static constexpr int kW = 480, kH = 270;  // one field texel per pixel
    static constexpr double kSeconds = 2.0;
};

TEST_P( DemoFigureInertia, ShiftNeverFoldsAndKeepsTheOpaqueFigureWhole )
{
    const WalkCase c = GetParam();
    ProbeEffect fx( kFoldProbe );
    ASSERT_TRUE( Acquire( fx, kW, kH ) );
    SetParameter( fx, "Inertia", c.inertia );
    SetParameter( fx, "Edge_Smooth", 0.0f );  // the input's alpha as it is, no fading edge
    headless::HostFramebuffer out( kW, kH );
    headless::InputTexture input( kW, kH, DemoInput( kW, kH, 0.0 ) );

    const int frames = static_cast< int >( kSeconds * c.fps );
    size_t folded = 0, inputHoles = 0, drawnHoles = 0;
    double figure          = 0.0;
    float largestShift     = 0.0f;
    double worstAreaChange = 0.0;
    for( int frame = 0; frame < frames; ++frame )
    {
        const double t                       = frame / c.fps;
        const std::vector< uint8_t > picture = DemoInput( kW, kH, t );
        input.Upload( picture );
        ASSERT_EQ( Frame( fx, input, out, t ), FF_RESULT_SUCCESS );
        const std::vector< uint8_t > drawn = out.Read();
        for( size_t i = 0; i < drawn.size(); i += 4 )
        {
            folded += drawn[ i ] > 127;
            largestShift = std::max( largestShift, drawn[ i + 1 ] * 64.0f / 255.0f );
        }
        const double area = Coverage( picture );
        figure += area;
        worstAreaChange = std::max( worstAreaChange, std::fabs( Coverage( drawn ) - area ) / area );
        inputHoles += EnclosedTransparent( picture, kW, kH );
        drawnHoles += EnclosedTransparent( drawn, kW, kH );
    }
    std::printf(
        "[ measure  ] demo figure, %s: %zu folded pixels in %d frames (%.2f %% of the figure's area); "
        "largest shift %.1f px; opaque area off by up to %.2f %%; enclosed transparent pixels %zu in the "
        "input, %zu drawn\n",
        c.name, folded, frames, 100.0 * static_cast< double >( folded ) / figure, largestShift, 100.0 * worstAreaChange,
        inputHoles, drawnHoles );
    EXPECT_EQ( folded, 0u );
    // Limbs that swing against the body are stretched a little, in proportion
    // to "Inertia".
    EXPECT_LT( worstAreaChange, 0.045 * c.inertia );
    EXPECT_LE( drawnHoles, inputHoles + inputHoles / 10 + 8 );
    // The spring still moves the picture visibly.
    EXPECT_GT( largestShift, 2.0f );
    Release( fx );
}

// "Inertia" shows: a figure that starts across the frame at a third of its
// width per second and stops again is carried late at the start and past
// its stop by the spring, by about 10 to 20 output pixels at 960 x 540 for
// "Inertia" 2, about half that for 1, and not at all for 0.
struct LagCase
{
    const char* name;
    float inertia;
    double least, most;  // lag and overshoot, output pixels
};

class FigureCrossingInertia : public PipelineRig, public ::testing::WithParamInterface< LagCase >
{
protected:
    static constexpr int kW = 960, kH = 540;
    static constexpr double kFps = 30.0;

    // An upright oval body, opaque with a soft edge, centred at x.
    static std::vector< uint8_t > Body( double x )
    {
        Picture p( kW, kH );
        for( int py = 0; py < kH; ++py )
            for( int px = 0; px < kW; ++px )
            {
                const double dx = ( px + 0.5 - x ) / ( 0.07 * kW ), dy = ( py + 0.5 - 0.5 * kH ) / ( 0.35 * kH );
                const double a = std::clamp( ( 1.0 - std::hypot( dx, dy ) ) * 20.0, 0.0, 1.0 );
                if( a > 0.0 )
                    p.Set( px, py, 0.7f, 0.55f, 0.45f, static_cast< float >( a ) );
            }
        return p.rgba;
    }

    // Alpha-weighted mean x of a premultiplied picture, in pixels.
    static double CentreX( const std::vector< uint8_t >& rgba )
    {
        double sum = 0.0, weight = 0.0;
        for( size_t i = 3; i < rgba.size(); i += 4 )
        {
            sum += rgba[ i ] * ( static_cast< double >( ( i / 4 ) % kW ) + 0.5 );
            weight += rgba[ i ];
        }
        return sum / std::max( weight, 1.0 );
    }
};

TEST_P( FigureCrossingInertia, LagsAtTheStartAndOvershootsTheStop )
{
    const LagCase c = GetParam();
    ProbeEffect fx( kFoldProbe );
    ASSERT_TRUE( Acquire( fx, kW, kH ) );
    SetParameter( fx, "Inertia", c.inertia );
    SetParameter( fx, "Edge_Smooth", 0.0f );
    headless::HostFramebuffer out( kW, kH );
    headless::InputTexture input( kW, kH, Body( 0.25 * kW ) );

    // At rest for 1 s, then at a third of the width per second for 1 s, at
    // rest again for 1.5 s; a person speeds up and slows down over a quarter
    // of a second.
    auto smoothstep = []( double t )
    {
        t = std::clamp( t, 0.0, 1.0 );
        return t * t * ( 3.0 - 2.0 * t );
    };
    double lag = 0.0, overshoot = 0.0, x = 0.25 * kW;
    for( int frame = 0; frame < static_cast< int >( 3.5 * kFps ); ++frame )
    {
        const double t     = frame / kFps;
        const double speed = kW / 3.0 * ( smoothstep( ( t - 1.0 ) / 0.25 ) - smoothstep( ( t - 2.0 ) / 0.25 ) );
        x += speed / kFps;
        input.Upload( Body( x ) );
        ASSERT_EQ( Frame( fx, input, out, t ), FF_RESULT_SUCCESS );
        const double behind = x - CentreX( out.Read() );
        if( t < 2.0 )
            lag = std::max( lag, behind );
        else
            overshoot = std::max( overshoot, -behind );
    }
    std::printf( "[ measure  ] %s: lag %.1f px while starting, overshoot %.1f px past the stop\n", c.name, lag,
                 overshoot );
    EXPECT_GE( lag, c.least );
    EXPECT_LE( lag, c.most );
    EXPECT_GE( overshoot, c.least );
    EXPECT_LE( overshoot, c.most );
    Release( fx );
}

INSTANTIATE_TEST_SUITE_P( Crossings, FigureCrossingInertia,
                          ::testing::Values( LagCase{ "inertia0", 0.0f, 0.0, 0.5 },
                                             LagCase{ "inertia1", 1.0f, 4.0, 14.0 },
                                             LagCase{ "inertia2", 2.0f, 9.0, 28.0 } ),
                          []( const auto& info ) { return std::string( info.param.name ); } );

INSTANTIATE_TEST_SUITE_P( Walks, DemoFigureInertia,
                          ::testing::Values( WalkCase{ "fps30_inertia1", 30.0, 1.0f },
                                             WalkCase{ "fps60_inertia1", 60.0, 1.0f },
                                             WalkCase{ "fps30_inertia2", 30.0, 2.0f } ),
                          []( const auto& info ) { return std::string( info.param.name ); } );

}  // namespace
}  // namespace ffglqs
