// Body physics and generic inertia through the whole frame: the host's
// picture goes through stabilisation, the mask field and its smoothing before
// the physics sees it.
#include "PipelineRig.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ffglqs
{
namespace
{

// Draws the input at the framework's (inertia-shifted) coordinate.
const char* const kPassThrough = "void main() { fragColor = texture( inputTexture, fxUV ); }\n";

constexpr double kStep = 1.0 / 60.0;

struct DiscMotion
{
    const char* name;
    float dx, dy;  // input pixels per frame
};

class DiscThroughPipeline : public PipelineRig, public ::testing::WithParamInterface< DiscMotion >
{
};

TEST_P( DiscThroughPipeline, PhysFieldVelocityFollowsTheDisc )
{
    // 320 x 90 output: the field is 480 x 135, 1.5 field texels per pixel.
    constexpr int kW = 320, kH = 90, kFrames = 40;
    const DiscMotion m = GetParam();
    ProbeEffect fx( kPassThrough );
    ASSERT_TRUE( Acquire( fx, kW, kH ) );
    headless::HostFramebuffer out( kW, kH );

    float cx = 160.0f - kFrames / 2 * m.dx, cy = 45.0f - kFrames / 2 * m.dy;
    const float radius = 20.0f;
    Picture first      = SoftDisc( kW, kH, cx, cy, radius, 4.0f );
    headless::InputTexture input( kW, kH, first.rgba );
    for( int frame = 0; frame < kFrames; ++frame )
    {
        input.Upload( SoftDisc( kW, kH, cx, cy, radius, 4.0f ).rgba );
        ASSERT_EQ( Frame( fx, input, out, 1.0 + frame * kStep ), FF_RESULT_SUCCESS );
        cx += m.dx;
        cy += m.dy;
    }
    cx -= m.dx;
    cy -= m.dy;

    const TargetSize field = FXBaseProbe::FieldSize( fx );
    ASSERT_EQ( field, ( TargetSize{ 480, 135 } ) );
    const std::vector< float > phys = Read( FXBaseProbe::Phys( fx ) );
    const float tvx = m.dx / kW / static_cast< float >( kStep ), tvy = m.dy / kH / static_cast< float >( kStep );
    const float speed = std::hypot( tvx, tvy );

    // Edge texels whose normal (in uv) faces along the motion.
    const float sx = 480.0f / kW, sy = 135.0f / kH;
    double sumX = 0, sumY = 0;
    int count = 0, within = 0;
    for( int y = 0; y < field.height; ++y )
        for( int x = 0; x < field.width; ++x )
        {
            const float px = ( x + 0.5f ) / sx - cx, py = ( y + 0.5f ) / sy - cy;  // input pixels
            const float d  = std::hypot( px, py );
            const float nx = px * kW, ny = py * kH;  // gradient direction in uv (up to scale)
            if( std::fabs( d - radius ) > 2.5f ||
                std::fabs( nx * tvx + ny * tvy ) < 0.9f * std::hypot( nx, ny ) * speed )
                continue;
            const float vx = phys[ ( static_cast< size_t >( y ) * field.width + x ) * 4 + 0 ];
            const float vy = phys[ ( static_cast< size_t >( y ) * field.width + x ) * 4 + 1 ];
            within += ( vx * tvx + vy * tvy ) > std::cos( 20.0f * 3.14159265f / 180.0f ) * std::hypot( vx, vy ) * speed;
            sumX += vx;
            sumY += vy;
            ++count;
        }
    ASSERT_GT( count, 10 );
    const double mx = sumX / count, my = sumY / count, measured = std::hypot( mx, my );
    const double angle =
        std::acos( std::clamp( ( mx * tvx + my * tvy ) / ( measured * speed ), -1.0, 1.0 ) ) * 180.0 / 3.14159265;
    std::printf(
        "[ measure  ] through the frame, %s: true %.3f uv/s, physField %.3f uv/s (%.2f of true), "
        "direction off by %.1f deg, %d of %d edge texels within 20 deg\n",
        m.name, speed, measured, measured / speed, angle, within, count );
    EXPECT_LT( angle, 20.0 );
    EXPECT_GE( within, count * 9 / 10 );
    EXPECT_GT( measured, 0.5 * speed );
    EXPECT_LT( measured, 1.25 * speed );
    Release( fx );
}

INSTANTIATE_TEST_SUITE_P( Directions, DiscThroughPipeline,
                          ::testing::Values( DiscMotion{ "right", 0.67f, 0.0f }, DiscMotion{ "down", 0.0f, -0.5f },
                                             DiscMotion{ "up_right", 0.67f, 0.5f } ),
                          []( const auto& info ) { return std::string( info.param.name ); } );

class PhysicsThroughPipeline : public PipelineRig
{
protected:
    static float LargestVelocity( const std::vector< float >& phys )
    {
        float m = 0.0f;
        for( size_t i = 0; i < phys.size(); i += 4 )
            m = std::max( { m, std::fabs( phys[ i ] ), std::fabs( phys[ i + 1 ] ) } );
        return m;
    }
};

TEST_F( PhysicsThroughPipeline, PicturesWithoutMovingStructureGiveNoVelocity )
{
    constexpr int kW = 240, kH = 60;  // a 480 x 120 field
    struct Case
    {
        const char* name;
        bool fullFrame;   // "Scope" "Full Frame": the mask is 1 everywhere
        float grey[ 2 ];  // brightness on even and odd frames
        bool disc;
    } cases[] = {
        { "still disc", false, { 0.6f, 0.6f }, true },
        { "uniform opaque picture, flickering", false, { 0.2f, 0.8f }, false },
        { "full frame, flickering", true, { 0.1f, 0.9f }, false },
    };
    for( const Case& c : cases )
    {
        ProbeEffect fx( kPassThrough );
        ASSERT_TRUE( Acquire( fx, kW, kH ) );
        if( c.fullFrame )
            SetParameter( fx, "Scope", 0.0f );
        headless::HostFramebuffer out( kW, kH );
        headless::InputTexture input( kW, kH, Uniform( kW, kH, 0.0f ).rgba );
        for( int frame = 0; frame < 10; ++frame )
        {
            const float grey = c.grey[ frame % 2 ];
            input.Upload( ( c.disc ? SoftDisc( kW, kH, 120, 30, 16, 4, grey ) : Uniform( kW, kH, grey ) ).rgba );
            ASSERT_EQ( Frame( fx, input, out, frame * kStep ), FF_RESULT_SUCCESS );
        }
        const std::vector< float > phys = Read( FXBaseProbe::Phys( fx ) );
        EXPECT_EQ( LargestVelocity( phys ), 0.0f ) << c.name;
        Release( fx );
    }
}

TEST_F( PhysicsThroughPipeline, InertiaLowPassRunsAtEverySizeWithInertia )
{
    // The main pass takes the shift from the low-pass at every output size;
    // with "Inertia" 0 there is no shift to low-pass.
    struct Case
    {
        int w, h;
        float inertia;
        bool lowPass;
    } cases[] = {
        { 2100, 1920, 1.0f, true },
        { 2100, 1920, 0.0f, false },
        { 640, 360, 1.0f, true },
    };
    constexpr int kInW = 64, kInH = 36;
    for( const Case& c : cases )
    {
        ProbeEffect fx( kPassThrough );
        ASSERT_TRUE( Acquire( fx, c.w, c.h ) );
        SetParameter( fx, "Inertia", c.inertia );
        headless::HostFramebuffer out( c.w, c.h );
        headless::InputTexture input( kInW, kInH, SoftDisc( kInW, kInH, 32, 18, 8, 2 ).rgba );
        ASSERT_EQ( Frame( fx, input, out, 0.0 ), FF_RESULT_SUCCESS );
        EXPECT_EQ( FXBaseProbe::InertiaPreRan( fx ), c.lowPass ) << c.w << "x" << c.h << " inertia " << c.inertia;
        if( c.lowPass )
        {
            // Written this frame: the physics field is still zero, so is its
            // low-pass, and the target's alpha is 1.
            const std::vector< float > low = Read( FXBaseProbe::Inertia( fx ) );
            EXPECT_EQ( low[ 3 ], 1.0f );
            EXPECT_EQ( low[ 0 ], 0.0f );
        }
        Release( fx );
    }
}

// Horizontal centre of the output's alpha in row y.
float AlphaCentre( const std::vector< uint8_t >& rgba, int w, int y )
{
    double sum = 0, weighted = 0;
    for( int x = 0; x < w; ++x )
    {
        const double a = rgba[ ( static_cast< size_t >( y ) * w + x ) * 4 + 3 ];
        sum += a;
        weighted += a * ( x + 0.5 );
    }
    return sum > 0 ? static_cast< float >( weighted / sum ) : -1.0f;
}

TEST_F( PhysicsThroughPipeline, GenericInertiaLagsAndOvershootsAMovingBody )
{
    // A disc moves right for 25 frames and stops. The framework's main moves
    // the whole effect by the spring: behind the disc while it moves, past it
    // after it stops. With "Inertia" 0 the effect sits exactly on the input.
    constexpr int kW = 240, kH = 60, kMoving = 25, kFrames = 55;
    for( float inertia : { 0.0f, 2.0f } )
    {
        ProbeEffect fx( kPassThrough );
        ASSERT_TRUE( Acquire( fx, kW, kH ) );
        SetParameter( fx, "Inertia", inertia );
        headless::HostFramebuffer out( kW, kH );
        float cx = 40.0f;
        headless::InputTexture input( kW, kH, SoftDisc( kW, kH, cx, 30, 14, 3 ).rgba );
        float lagWhileMoving = 0.0f, swingAfterStop = 0.0f;
        for( int frame = 0; frame < kFrames; ++frame )
        {
            input.Upload( SoftDisc( kW, kH, cx, 30, 14, 3 ).rgba );
            ASSERT_EQ( Frame( fx, input, out, frame * kStep ), FF_RESULT_SUCCESS );
            // Offset of the drawn disc from the input disc, in pixels.
            const float offset = AlphaCentre( out.Read(), kW, 30 ) - cx;
            if( frame < kMoving )
                lagWhileMoving = std::min( lagWhileMoving, offset );
            else
                swingAfterStop = std::max( swingAfterStop, offset );
            if( frame < kMoving - 1 )
                cx += 2.0f;
        }
        std::printf(
            "[ measure  ] inertia %.0f: drawn disc at most %.2f px behind while moving, %.2f px ahead after the stop\n",
            inertia, -lagWhileMoving, swingAfterStop );
        if( inertia == 0.0f )
        {
            EXPECT_LT( std::fabs( lagWhileMoving ), 0.05f );
            EXPECT_LT( std::fabs( swingAfterStop ), 0.05f );
        }
        else
        {
            EXPECT_LT( lagWhileMoving, -0.5f );
            EXPECT_GT( swingAfterStop, 0.5f );
            // The shift never exceeds 0.02 x "Inertia" of the width.
            EXPECT_LE( -lagWhileMoving, 0.02f * inertia * kW + 0.5f );
            EXPECT_LE( swingAfterStop, 0.02f * inertia * kW + 0.5f );
        }
        Release( fx );
    }
}

}  // namespace
}  // namespace ffglqs
