// The body-physics shader against a soft disc moved by a known amount.
#include "PassHarness.h"
#include "physics_pass_glsl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{

using passtest::Image;
using passtest::Pass;
using passtest::Target;

constexpr int kW       = 160;
constexpr int kH       = 90;
constexpr float kFrame = 1.0f / 60.0f;

// A keyed grey person seen through the mask field: g is the soft mask, a the
// premultiplied luma.
struct Disc
{
    float cx, cy, radius;
};

float Coverage( const Disc& d, float x, float y )
{
    float dist = std::hypot( x - d.cx, y - d.cy );
    float t    = std::clamp( ( dist - ( d.radius - 4.0f ) ) / 8.0f, 0.0f, 1.0f );
    return 1.0f - t * t * ( 3.0f - 2.0f * t );
}

Image DiscField( const Disc& d )
{
    Image field( kW, kH );
    for( int y = 0; y < kH; ++y )
        for( int x = 0; x < kW; ++x )
        {
            float m          = Coverage( d, x + 0.5f, y + 0.5f );
            field.At( x, y ) = { m, m, m, 0.5f * m };
        }
    return field;
}

Image UniformField( float mask, float luma )
{
    Image field( kW, kH );
    for( auto& t : field.texels )
        t = { mask, mask, mask, luma };
    return field;
}

// The two physics stages with their ping-pong pairs and warm-up, as the
// frame runs them.
class PhysicsRig
{
public:
    void SetUp()
    {
        std::string log;
        ASSERT_TRUE( pass.Compile( passglsl::physics_two_stage, &log ) ) << log;
        ASSERT_TRUE( field.Create( kW, kH, GL_RGBA16F ) );
        const Image zero( kW, kH );
        for( int k = 0; k < 2; ++k )
        {
            ASSERT_TRUE( phys[ k ].Create( kW, kH, GL_RGBA16F ) );
            ASSERT_TRUE( physV[ k ].Create( kW, kH, GL_RGBA16F ) );
            phys[ k ].Upload( zero );
            physV[ k ].Upload( zero );
        }
    }

    void Step( const Image& fieldImage, float dt, float inertia )
    {
        field.Upload( fieldImage );
        const float warmValue = warm < 1 ? 1.0f : 0.0f;
        for( int stage = 0; stage < 2; ++stage )
        {
            Target& out = stage == 0 ? physV[ index ^ 1 ] : phys[ index ^ 1 ];
            pass.Draw( out, { &field, &phys[ index ], &physV[ index ] },
                       [ & ]( Pass& p )
                       {
                           p.SetSampler( "fieldTex", 0 );
                           p.SetSampler( "physTex", 1 );
                           p.SetSampler( "physVTex", 2 );
                           p.Set( "fieldTexel", 1.0f / kW, 1.0f / kH );
                           p.Set( "dt", dt );
                           p.Set( "warm", warmValue );
                           p.Set( "inertia", inertia );
                           p.Set( "stage", float( stage ) );
                       } );
        }
        index ^= 1;
        if( warm > 0 )
            --warm;
    }

    // Forgets the previous velocity and displacement, so that the next step
    // shows the flow estimate of that frame alone (vel = 0.6 w vn).
    void ForgetVelocity() { phys[ index ].Upload( Image( kW, kH ) ); }

    Image Phys() const { return phys[ index ].Read(); }
    Image PhysV() const { return physV[ index ].Read(); }

private:
    Pass pass;
    Target field;
    Target phys[ 2 ], physV[ 2 ];
    int index = 0;
    int warm  = 2;
};

class PhysicsPass : public passtest::PassFixture
{
protected:
    void SetUp() override
    {
        PassFixture::SetUp();
        if( IsSkipped() )
            return;
        rig.SetUp();
    }
    PhysicsRig rig;
};

float MaxAbsVelocity( const Image& phys )
{
    float m = 0.0f;
    for( const auto& t : phys.texels )
        m = std::max( { m, std::fabs( t[ 0 ] ), std::fabs( t[ 1 ] ) } );
    return m;
}

float MaxAbsDisplacement( const Image& phys )
{
    float m = 0.0f;
    for( const auto& t : phys.texels )
        m = std::max( { m, std::fabs( t[ 2 ] ), std::fabs( t[ 3 ] ) } );
    return m;
}

TEST_F( PhysicsPass, WarmUpFramesWriteZeroVelocityAndDisplacement )
{
    Disc d{ 60, 45, 18 };
    for( int frame = 0; frame < 2; ++frame )
    {
        rig.Step( DiscField( d ), kFrame, 1.0f );
        d.cx += 3.0f;
        EXPECT_EQ( MaxAbsVelocity( rig.Phys() ), 0.0f ) << "frame " << frame;
        EXPECT_EQ( MaxAbsDisplacement( rig.Phys() ), 0.0f ) << "frame " << frame;
    }
    // The spring-velocity target still records this frame's mask and luma,
    // which the next frame differentiates against.
    const Image v = rig.PhysV();
    EXPECT_NEAR( v.At( int( d.cx - 3 ), 45 )[ 2 ], 1.0f, 1e-3f );
    EXPECT_NEAR( v.At( int( d.cx - 3 ), 45 )[ 3 ], 0.5f, 1e-3f );
}

struct MotionCase
{
    const char* name;
    float dx, dy;  // texels per frame
};

class DiscFlow : public PhysicsPass, public ::testing::WithParamInterface< MotionCase >
{
protected:
    void SetUp() override
    {
        PhysicsPass::SetUp();
        if( !IsSkipped() )
            flowOnly.SetUp();
    }
    PhysicsRig flowOnly;
};

struct EdgeVelocity
{
    double x = 0, y = 0;  // mean over the edge texels
    int count = 0, within20 = 0;
};

// Edge texels whose normal in uv faces along the motion: there the flow has
// structure to track (where the edge runs along the motion only the normal
// flow can be seen).
EdgeVelocity MeasureEdges( const Image& phys, const Disc& d, float tvx, float tvy )
{
    EdgeVelocity r;
    const float speed = std::hypot( tvx, tvy );
    for( int y = 0; y < kH; ++y )
        for( int x = 0; x < kW; ++x )
        {
            float rx = x + 0.5f - d.cx, ry = y + 0.5f - d.cy;
            float dist = std::hypot( rx, ry );
            float nx = rx * kW, ny = ry * kH;  // gradient direction in uv
            if( std::fabs( dist - d.radius ) > 2.0f ||
                std::fabs( nx * tvx + ny * tvy ) < 0.9f * std::hypot( nx, ny ) * speed )
                continue;
            const auto& t = phys.At( x, y );
            float c       = ( t[ 0 ] * tvx + t[ 1 ] * tvy ) / ( std::hypot( t[ 0 ], t[ 1 ] ) * speed + 1e-9f );
            r.within20 += c > std::cos( 20.0f * float( M_PI ) / 180.0f );
            r.x += t[ 0 ];
            r.y += t[ 1 ];
            ++r.count;
        }
    r.x /= std::max( r.count, 1 );
    r.y /= std::max( r.count, 1 );
    return r;
}

double AngleDegrees( double ax, double ay, double bx, double by )
{
    double c = ( ax * bx + ay * by ) / ( std::hypot( ax, ay ) * std::hypot( bx, by ) + 1e-12 );
    return std::acos( std::clamp( c, -1.0, 1.0 ) ) * 180.0 / M_PI;
}

TEST_P( DiscFlow, VelocityOnMovingEdgesFollowsTheDisc )
{
    const MotionCase c = GetParam();
    Disc d{ 80 - 24 * c.dx, 45 - 24 * c.dy, 18 };
    constexpr int kFrames = 36;
    for( int frame = 0; frame < kFrames; ++frame )
    {
        if( frame == kFrames - 1 )
            flowOnly.ForgetVelocity();
        rig.Step( DiscField( d ), kFrame, 1.0f );
        flowOnly.Step( DiscField( d ), kFrame, 1.0f );
        d.cx += c.dx;
        d.cy += c.dy;
    }
    d.cx -= c.dx;  // the disc as the last frame showed it
    d.cy -= c.dy;

    // True velocity in uv per second, y up like the texture.
    const float tvx = c.dx / kW / kFrame, tvy = c.dy / kH / kFrame;
    const double trueSpeed = std::hypot( tvx, tvy );
    const EdgeVelocity v   = MeasureEdges( rig.Phys(), d, tvx, tvy );
    const EdgeVelocity raw = MeasureEdges( flowOnly.Phys(), d, tvx, tvy );
    ASSERT_GT( v.count, 8 );

    const double speed = std::hypot( v.x, v.y ), rawSpeed = std::hypot( raw.x, raw.y ) / 0.6;
    std::printf(
        "[ measure  ] %s: true %.3f uv/s; physField %.3f uv/s (%.2f of true), flow of one frame alone "
        "%.3f uv/s (%.2f); direction off by %.1f deg; %d of %d edge texels within 20 deg\n",
        c.name, trueSpeed, speed, speed / trueSpeed, rawSpeed, rawSpeed / trueSpeed, AngleDegrees( v.x, v.y, tvx, tvy ),
        v.within20, v.count );
    EXPECT_LT( AngleDegrees( v.x, v.y, tvx, tvy ), 20.0 );
    EXPECT_GE( v.within20, v.count * 9 / 10 );
    // The physics must see the motion, not some fraction of it.
    EXPECT_GT( speed, 0.5 * trueSpeed );
    EXPECT_LT( speed, 1.25 * trueSpeed );
}

INSTANTIATE_TEST_SUITE_P( Directions, DiscFlow,
                          ::testing::Values( MotionCase{ "right", 1.0f, 0.0f }, MotionCase{ "down_left", -0.7f, -0.7f },
                                             MotionCase{ "up", 0.0f, 0.5f }, MotionCase{ "fast_right", 2.0f, 0.0f } ),
                          []( const auto& info ) { return std::string( info.param.name ); } );

TEST_F( PhysicsPass, StructurelessFieldsGiveNoVelocity )
{
    struct Case
    {
        const char* name;
        std::function< Image( int ) > field;
    } cases[] = {
        { "still disc",
          []( int )
          {
              return DiscField( { 80, 45, 18 } );
          } },
        { "uniform mask",
          []( int )
          {
              return UniformField( 1.0f, 0.4f );
          } },
        { "uniform flicker",
          []( int f )
          {
              return UniformField( f % 2 ? 1.0f : 0.6f, f % 2 ? 0.5f : 0.2f );
          } },
        // 0.05 texels a frame is 0.019 uv/s: below the noise gate of 0.03.
        { "creeping disc",
          []( int f )
          {
              return DiscField( { 80 + 0.05f * f, 45, 18 } );
          } },
    };
    for( const auto& c : cases )
    {
        PhysicsRig fresh;
        fresh.SetUp();
        for( int frame = 0; frame < 12; ++frame )
            fresh.Step( c.field( frame ), kFrame, 1.0f );
        const Image phys = fresh.Phys();
        EXPECT_EQ( MaxAbsVelocity( phys ), 0.0f ) << c.name;
        EXPECT_EQ( MaxAbsDisplacement( phys ), 0.0f ) << c.name;
    }
}

// The spring seen at the disc's centre while the disc moves to the right and
// after it stops.
struct SpringRun
{
    std::vector< float > centre;  // displacement x per frame
    float maxDisplacement  = 0;   // largest |component| anywhere, any frame
    float restDisplacement = 0;   // largest |component| anywhere, last frame
};

constexpr int kMovingFrames = 30;
constexpr int kSpringFrames = 110;

SpringRun RunSpring( PhysicsRig& rig, float inertia )
{
    SpringRun run;
    Disc d{ 40, 45, 18 };
    for( int frame = 0; frame < kSpringFrames; ++frame )
    {
        rig.Step( DiscField( d ), kFrame, inertia );
        if( frame < kMovingFrames )
            d.cx += 1.5f;
        const Image phys     = rig.Phys();
        run.maxDisplacement  = std::max( run.maxDisplacement, MaxAbsDisplacement( phys ) );
        run.restDisplacement = MaxAbsDisplacement( phys );
        run.centre.push_back( phys.At( int( d.cx ), int( d.cy ) )[ 2 ] );
    }
    return run;
}

TEST_F( PhysicsPass, SpringLagsOvershootsWhenTheBodyStopsAndSettles )
{
    for( float inertia : { 1.0f, 2.0f } )
    {
        PhysicsRig fresh;
        fresh.SetUp();
        const SpringRun run = RunSpring( fresh, inertia );
        // While the body moves the displacement lags behind it...
        const float moving = run.centre[ kMovingFrames - 1 ];
        EXPECT_LT( moving, -0.01f ) << "inertia " << inertia;
        // ...and once it stops it swings past rest to the other side.
        const float swing = *std::max_element( run.centre.begin() + kMovingFrames, run.centre.end() );
        EXPECT_GT( swing, 0.01f ) << "inertia " << inertia;
        EXPECT_LE( run.maxDisplacement, 0.08f + 1e-4f ) << "inertia " << inertia;
        EXPECT_LT( run.restDisplacement, 0.01f ) << "inertia " << inertia;
        std::printf(
            "[ measure  ] inertia %.0f: displacement while moving %.4f, swing after the stop %.4f, "
            "largest %.4f, after %d frames at rest %.4f\n",
            inertia, moving, swing, run.maxDisplacement, kSpringFrames - kMovingFrames, run.restDisplacement );
    }
}

TEST_F( PhysicsPass, NoInertiaLeavesTheSpringAtRest )
{
    const SpringRun run = RunSpring( rig, 0.0f );
    EXPECT_EQ( run.maxDisplacement, 0.0f );
    EXPECT_EQ( MaxAbsVelocity( rig.PhysV() ), 0.0f );
}

}  // namespace
