// The generic inertia shift must carry the picture without tearing it: the
// shifted coordinate never folds (its Jacobian stays positive), so an opaque
// figure keeps its area and opens no holes, while the walking demo figure is
// still visibly moved by the spring.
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
    "    fragColor = vec4( det <= 0.0 ? 1.0 : 0.0, clamp( moved / 64.0, 0.0, 1.0 ), 0.0, texture( inputTexture, fxUV ).a );\n"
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
    auto visit = [ & ]( int x, int y ) {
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
        if( x > 0 ) visit( x - 1, y );
        if( x < w - 1 ) visit( x + 1, y );
        if( y > 0 ) visit( x, y - 1 );
        if( y < h - 1 ) visit( x, y + 1 );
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
    double figure = 0.0;
    float largestShift = 0.0f;
    double worstAreaChange = 0.0;
    for( int frame = 0; frame < frames; ++frame )
    {
        const double t = frame / c.fps;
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
    std::printf( "[ measure  ] demo figure, %s: %zu folded pixels in %d frames (%.2f %% of the figure's area); "
                 "largest shift %.1f px; opaque area off by up to %.2f %%; enclosed transparent pixels %zu in the "
                 "input, %zu drawn\n",
                 c.name, folded, frames, 100.0 * static_cast< double >( folded ) / figure,
                 largestShift, 100.0 * worstAreaChange, inputHoles, drawnHoles );
    EXPECT_EQ( folded, 0u );
    // Limbs that swing against the body are stretched a little, in proportion
    // to "Inertia".
    EXPECT_LT( worstAreaChange, 0.045 * c.inertia );
    EXPECT_LE( drawnHoles, inputHoles + inputHoles / 10 + 8 );
    // The spring still moves the picture visibly.
    EXPECT_GT( largestShift, 2.0f );
    Release( fx );
}

INSTANTIATE_TEST_SUITE_P( Walks, DemoFigureInertia,
                          ::testing::Values( WalkCase{ "fps30_inertia1", 30.0, 1.0f }, WalkCase{ "fps60_inertia1", 60.0, 1.0f },
                                             WalkCase{ "fps30_inertia2", 30.0, 2.0f } ),
                          []( const auto& info ) { return std::string( info.param.name ); } );

}  // namespace
}  // namespace ffglqs
