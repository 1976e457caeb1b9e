// The debris simulation and atlas shaders against hand-made fields: where
// pieces are born, how each material moves, collisions, the floor and the
// walls, death, the spawn chance and the sprites captured at birth.

#include <algorithm>
#include <cmath>

#include "DebrisRig.h"

namespace debristest
{
namespace
{

// Equals the default aspect in SimSettings, so distances measured here agree with those the
// simulation is given.
constexpr float kAspect = 16.0f / 9.0f;

// Distance from the frame's centre in frame heights.
float CentreDistance( float u, float v )
{
    // The x offset is scaled by the aspect to be in heights as well: u = 0.640625 at v = 0.5 gives
    // 0.140625 x 16 / 9 = 0.25, a point on the disc's outline.
    return std::hypot( ( u - 0.5f ) * kAspect, v - 0.5f );
}

// A round body of radius 0.25 frame heights in the middle of the frame: the
// mask inside, the large blur falling through 0.5 at the outline.
Texel DiscField( float u, float v )
{
    const float d = CentreDistance( u, v );
    // The blur drops from 1 to 0 over 0.2 heights: 1 at d = 0.15, 0.5 at 0.25, 0 at 0.35. Its
    // slope lets a test turn a distance from the outline into a blur value and back.
    const float b = std::clamp( 0.5f + ( 0.25f - d ) / 0.2f, 0.0f, 1.0f );
    const float m = d < 0.25f ? 1.0f : 0.0f;
    return { m, b, b, 0.5f };
}

// Everything a piece needs to be born anywhere: on an outline, moving fast
// to the right, with motion and a visible effect.
SimInputs EverywhereBorn()
{
    // Only the body velocity is replaced. The defaults of SimInputs supply the rest: an opaque
    // effect, a blur of 0.5 (the outline value) and motion 1 in the whole frame.
    SimInputs in;
    in.phys = []( float, float )
    {
        return Texel{ 0.8f, 0, 0, 0 };
    };
    return in;
}

// Goes by the spawned flag, which LivingPiece leaves at 0, so hand-placed pieces don't count as
// births.
int CountSpawned( const std::array< Piece, kPieces >& pieces )
{
    return static_cast< int >(
        std::count_if( pieces.begin(), pieces.end(), []( const Piece& p ) { return p.Spawned(); } ) );
}

int CountLiving( const std::array< Piece, kPieces >& pieces )
{
    return static_cast< int >(
        std::count_if( pieces.begin(), pieces.end(), []( const Piece& p ) { return p.Life() > 0.0f; } ) );
}

using DebrisSim = DebrisRig;

// ---- where pieces are born ----

struct BirthCase
{
    const char* name;
    // Each field feeds one input of the step. The first row below is the passing baseline and the
    // others depart from it to show which condition blocks a birth.
    float speed;   // body velocity x (field units; x 1.6 gives uv/s)
    float motion;  // motion field r
    float alpha;   // effect alpha
    float fieldB;  // large mask blur
    float useMotion;
    bool born;
};

// Conditions are spread evenly over the whole frame, so where a piece tries to be born makes no
// difference and a blocked case must give exactly 0 births.
TEST_F( DebrisSim, PiecesAreBornOnlyOnMovingOutlinesWhereTheEffectIsVisible )
{
    const BirthCase cases[] = {
        { "fast edge", 0.8f, 1.0f, 1.0f, 0.5f, 1.0f, true },
        { "still body", 0.0f, 1.0f, 1.0f, 0.5f, 1.0f, false },
        { "slow body (0.14 uv/s)", 0.14f / 1.6f / kAspect, 1.0f, 1.0f, 0.5f, 1.0f, false },
        { "no motion detected", 0.8f, 0.2f, 1.0f, 0.5f, 1.0f, false },
        { "motion field not owned", 0.8f, 0.0f, 1.0f, 0.5f, 0.0f, true },
        { "effect alpha 0.55", 0.8f, 1.0f, 0.55f, 0.5f, 1.0f, false },
        { "deep inside the body", 0.8f, 1.0f, 1.0f, 0.9f, 1.0f, false },
        { "far outside the body", 0.8f, 1.0f, 1.0f, 0.1f, 1.0f, false },
    };
    for( const BirthCase& c : cases )
    {
        SCOPED_TRACE( c.name );
        SimInputs in;
        // Capturing c by reference is fine here: SetInputs samples the functions at once, while c
        // is still in scope.
        in.phys = [ & ]( float, float )
        {
            return Texel{ c.speed, 0, 0, 0 };
        };
        in.motion = [ & ]( float, float )
        {
            return Texel{ c.motion, 0, 0, 0 };
        };
        in.fx = [ & ]( float, float )
        {
            return Texel{ c.alpha, c.alpha, c.alpha, c.alpha };
        };
        in.field = [ & ]( float, float )
        {
            // Both blurs get the same value and the mask stays 0. A blur of 0.5 stands for the
            // outline, 0.9 for well inside and 0.1 for well outside.
            return Texel{ 0, c.fieldB, c.fieldB, 0 };
        };
        SetInputs( in );
        // Empties all slots, so pieces born in the previous case can't occupy them or be counted
        // again.
        ClearState();
        SimSettings s;
        s.amount    = 1.0f;
        // With 0 the motion picture is to be ignored, which is why the "not owned" row expects
        // births although its motion is 0.
        s.useMotion = c.useMotion;
        Step( Material( "Fragment" ), s );
        const int spawned = CountSpawned( Pieces() );
        if( c.born )
            EXPECT_GT( spawned, 60 );
        else
            EXPECT_EQ( spawned, 0 );
    }
}

// Births are collected over several seeds, since a single step may hit the thin outline with few
// pieces.
TEST_F( DebrisSim, NewbornPiecesLieOnTheOutlineAndOnlyWhereTheEffectShows )
{
    SimInputs in = EverywhereBorn();
    in.field     = DiscField;
    // The effect is only visible in the right half.
    in.fx = []( float u, float )
    {
        // 0.3 is below the alpha of 0.55 that already prevents births in the test above, so the
        // left half must stay empty.
        return u > 0.5f ? Texel{ 1, 1, 1, 1 } : Texel{ 0.3f, 0.3f, 0.3f, 0.3f };
    };
    SetInputs( in );
    SimSettings s;
    s.amount  = 1.0f;
    int total = 0;
    for( int frame = 0; frame < 6; ++frame )
    {
        ClearState();
        // A new seed for each round gives other birth places; with the same one, the cleared state
        // and equal inputs would repeat the same step.
        s.seed = 1.0f + 0.61803f * static_cast< float >( frame + 1 );
        Step( Material( "Fragment" ), s );
        for( const Piece& p : Pieces() )
        {
            if( !p.Spawned() )
                continue;
            ++total;
            // 0.075 heights off the outline is a blur of 0.5 +- 0.375, so 0.125..0.875. That lies
            // between the values 0.1 and 0.9, at which the birth test expects nothing.
            EXPECT_NEAR( CentreDistance( p.X(), p.Y() ), 0.25f, 0.075f ) << p.X() << ", " << p.Y();
            // Slightly below 0.5, because the effect's step from dim to opaque sits between two
            // texels and may be smoothed there.
            EXPECT_GT( p.X(), 0.49f );
            // Exactly 1: a piece doesn't age in the step that bears it.
            EXPECT_EQ( p.Life(), 1.0f );
        }
    }
    // Without births the loop would check nothing and still pass, so a minimum is required.
    EXPECT_GT( total, 20 );
}

// The two Water rows differ only in which side the body is on, and Fragment shows that a
// downward-facing edge isn't enough without a dripping material.
TEST_F( DebrisSim, DripsFallOnlyFromSlowDownwardFacingEdgesOfDrippingMaterials )
{
    struct Case
    {
        const char* material;
        bool bodyAbove;  // the edge faces down
        bool drips;
    };
    const Case cases[] = {
        { "Water", true, true },
        { "Viscous", true, true },
        { "Water", false, false },
        { "Fragment", true, false },
    };
    for( const Case& c : cases )
    {
        SCOPED_TRACE( std::string( c.material ) + ( c.bodyAbove ? " under a body" : " over a body" ) );
        // The default body velocity is 0, which rules out births from fast edges, so each spawned
        // piece here is a drip.
        SimInputs in;  // a still body
        in.field = [ & ]( float, float v )
        {
            // A vertical ramp that passes 0.5 at mid-height. With the body above, v = 0.6 gives
            // 0.7 and v = 0.4 gives 0.3; the other branch mirrors this.
            const float b =
                std::clamp( c.bodyAbove ? 0.5f + ( v - 0.5f ) * 2.0f : 0.5f - ( v - 0.5f ) * 2.0f, 0.0f, 1.0f );
            return Texel{ 0, b, b, 0 };
        };
        SetInputs( in );
        int drips = 0;
        SimSettings s;
        s.amount = 1.0f;
        for( int frame = 0; frame < 4; ++frame )
        {
            ClearState();
            s.seed = 1.0f + 0.61803f * static_cast< float >( frame + 1 );
            Step( Material( c.material ), s );
            for( const Piece& p : Pieces() )
            {
                if( !p.Spawned() )
                    continue;
                ++drips;
                EXPECT_FLOAT_EQ( p.Vx(), 0.0f );
                // The exact start speed, so gravity hasn't acted yet in the step of birth.
                // Fast-edge pieces would carry sideways speed instead.
                EXPECT_FLOAT_EQ( p.Vy(), -0.05f );
                EXPECT_FLOAT_EQ( p.Vz(), 0.0f );
            }
        }
        if( c.drips )
            EXPECT_GT( drips, 5 );
        else
            EXPECT_EQ( drips, 0 );
    }
}

TEST_F( DebrisSim, SpawnChanceFollowsAmountAndMaterialUpToTheCap )
{
    struct Case
    {
        float amount;
        const char* material;
        float chance;
    };
    // The chance is amount x 0.6 x a factor of the material, at most 0.95. The Fragment rows have
    // factor 1: 0.5 x 0.6 = 0.3.
    const Case cases[] = {
        { 2.0f, "Sand Dust", 0.95f },  // 2 x 0.6 x 3 = 3.6, capped
        { 1.0f, "Fragment", 0.6f },
        { 0.5f, "Fragment", 0.3f },
        { 0.0f, "Fragment", 0.0f },
    };
    SetInputs( EverywhereBorn() );
    for( const Case& c : cases )
    {
        SCOPED_TRACE( std::string( c.material ) + " at " + std::to_string( c.amount ) );
        int spawned      = 0;
        // 40 frames of 96 pieces are 3840 trials. At a chance of 0.6 the standard deviation of the
        // rate is about 0.008, so the tolerance of 0.03 below leaves nearly four of them.
        const int frames = 40;
        SimSettings s;
        s.amount = c.amount;
        for( int frame = 0; frame < frames; ++frame )
        {
            // Needed for a true rate: a living piece isn't reborn, so leftovers would reduce the
            // number of trials in later frames.
            ClearState();
            // A different seed per frame, from 17 x 0.61803 + 1 = 11.5 upwards, makes the frames
            // separate samples while keeping the test repeatable.
            s.seed = static_cast< float >( ( frame + 17 ) % 9973 ) * 0.61803f + 1.0f;
            Step( Material( c.material ), s );
            spawned += CountSpawned( Pieces() );
        }
        const float rate = static_cast< float >( spawned ) / static_cast< float >( frames * kPieces );
        EXPECT_NEAR( rate, c.chance, 0.03f );
    }
}

// Places one living piece among dead ones where all birth conditions but the amount hold, then
// checks that one step leaves that single piece alive and not marked as newborn.
TEST_F( DebrisSim, LivingPiecesAreNotRebornAndDeadOnesKeepTheirState )
{
    SetInputs( EverywhereBorn() );
    std::array< Piece, kPieces > pieces{};
    pieces[ 3 ] = LivingPiece( 0.3f, 0.6f );
    SetPieces( pieces );
    SimSettings s;
    // Amount 0 makes the spawn chance 0, so a second living piece could only come from a dead one
    // wrongly revived.
    s.amount = 0.0f;
    Step( Material( "Light" ), s );
    std::array< Piece, kPieces > after = Pieces();
    EXPECT_FALSE( after[ 3 ].Spawned() );
    // One step of 1/60 s takes about 0.017 from the life of a Light piece, which lasts 1 s,
    // leaving about 0.983.
    EXPECT_GT( after[ 3 ].Life(), 0.9f );
    EXPECT_EQ( CountLiving( after ), 1 );
}

// ---- how pieces move ----

TEST_F( DebrisSim, EachMaterialPullsWithItsOwnGravity )
{
    struct Case
    {
        const char* material;
        float lo, hi;
    };
    // Positive gravity pulls down. The last three ranges are a middle value +- 20 %: -0.9 for Gas
    // Fire, 4.9 for Solid, 2.2 for Sparks.
    const Case cases[] = {
        { "Fragment", 0.02f, 0.14f },                                  // gentle random fall
        { "Light", 0.02f, 0.14f },    { "Gas Fire", -1.08f, -0.72f },  // rises
        { "Solid", 3.92f, 5.88f },    { "Sparks", 1.76f, 2.64f },
    };
    SetInputs( EverywhereBorn() );
    for( const Case& c : cases )
    {
        SCOPED_TRACE( c.material );
        ClearState();
        SimSettings s;
        s.amount = 1.0f;
        Step( Material( c.material ), s );
        // If no piece is born, these start values pass both range checks but make hi - lo hugely
        // negative, so the spread check fails.
        float lo = 1e9f, hi = -1e9f;
        for( const Piece& p : Pieces() )
            if( p.Spawned() )
            {
                lo = std::min( lo, p.Gravity() );
                hi = std::max( hi, p.Gravity() );
            }
        EXPECT_GE( lo, c.lo - 1e-4f );
        // The small margin absorbs float rounding at the ends of the range.
        EXPECT_LE( hi, c.hi + 1e-4f );
        // The spread is used, not one value.
        EXPECT_GT( hi - lo, 0.5f * ( c.hi - c.lo ) );
    }
}

// How the pieces born in the first frame have moved after a time: their
// mean rise and mean vertical velocity, over those still alive.
struct Drift
{
    float rise = 0.0f;
    float vy   = 0.0f;
};

// Bears pieces in one step, then runs on without births and averages over the pieces that were
// newborn then and still live. The caller sets the inputs; the state is cleared here.
Drift Follow( DebrisRig& rig, const char* material, float seconds )
{
    rig.ClearState();
    SimSettings s;
    s.amount = 1.0f;
    // Without the floor, falling pieces aren't stopped, and the averages show gravity and drag
    // alone at the bottom of the frame.
    s.ground = 0.0f;
    rig.Step( DebrisRig::Material( material ), s );
    std::array< Piece, kPieces > born = rig.Pieces();
    // No births from here on, so a slot emptied by a death isn't refilled and index i means the
    // same piece in both readings.
    s.amount                          = 0.0f;
    for( int f = 0; f < static_cast< int >( seconds * 60.0f ); ++f )
        rig.Step( DebrisRig::Material( material ), s );
    std::array< Piece, kPieces > later = rig.Pieces();
    Drift d;
    int n = 0;
    for( int i = 0; i < kPieces; ++i )
        if( born[ i ].Spawned() && later[ i ].Life() > 0.0f )
        {
            d.rise += later[ i ].Y() - born[ i ].Y();
            d.vy += later[ i ].Vy();
            ++n;
        }
    // Guards against an average over a handful of pieces. As EXPECT lets the function go on, the
    // division below needs its own check for n = 0.
    EXPECT_GT( n, 10 ) << material;
    if( n > 0 )
    {
        d.rise /= static_cast< float >( n );
        d.vy /= static_cast< float >( n );
    }
    return d;
}

// Compares directions and rough sizes rather than exact paths, because the gravity of each newborn
// piece is random within its range.
TEST_F( DebrisSim, GasFireRisesWhileFragmentsDriftDownAndSolidsDrop )
{
    SetInputs( EverywhereBorn() );
    EXPECT_GT( Follow( *this, "Gas Fire", 0.5f ).rise, 0.05f );
    // Fragments settle into a slow fall: gravity 0.02..0.14 times the drag
    // time of at most 0.84 s.
    const Drift fragment = Follow( *this, "Fragment", 1.0f );
    EXPECT_LT( fragment.vy, -0.01f );
    // The strongest case is 0.14 x 0.84 = 0.118, just within this bound.
    EXPECT_GT( fragment.vy, -0.12f );
    EXPECT_LT( Follow( *this, "Solid", 0.5f ).rise, -0.3f );
}

TEST_F( DebrisSim, MotionDoesNotDependOnTheFrameRate )
{
    // Solid has no turbulence; without collisions the path is closed-form.
    std::array< Piece, kPieces > pieces{};
    pieces[ 0 ]         = LivingPiece( 0.2f, 0.9f, 0.02f, 1.0f, 4.9f );
    // Replaces the whole first stage, so the position is repeated along with a start velocity.
    // Depth speed and spin are set too, to give these parts of the state something to integrate.
    pieces[ 0 ].s0      = { 0.2f, 0.9f, 0.4f, 0.3f };
    pieces[ 0 ].s3      = { 0.0f, 0.5f, 0.0f, 1.0f };
    pieces[ 0 ].s1[ 3 ] = 2.0f;  // spin
    SimSettings s;
    s.amount  = 0.0f;
    s.collide = 0.0f;

    std::array< Piece, 2 > results;
    const float rates[] = { 60.0f, 20.0f };
    for( int r = 0; r < 2; ++r )
    {
        SetPieces( pieces );
        s.dt = 1.0f / rates[ r ];
        // 36 steps at 60 Hz and 12 at 20 Hz both cover 0.6 s, so the two results describe the same
        // moment.
        for( int f = 0; f < static_cast< int >( rates[ r ] * 0.6f ); ++f )
            Step( Material( "Solid" ), s );
        results[ r ] = Pieces()[ 0 ];
    }
    for( int k = 0; k < 4; ++k )
        EXPECT_NEAR( results[ 0 ].s0[ k ], results[ 1 ].s0[ k ], 2e-4f ) << "position/velocity " << k;
    EXPECT_NEAR( results[ 0 ].Life(), results[ 1 ].Life(), 1e-4f );
    // Depth gets a wider tolerance than the in-plane position and velocity.
    EXPECT_NEAR( results[ 0 ].Z(), results[ 1 ].Z(), 0.01f );
    // And it did move: 0.6 s of a fall with drag.
    EXPECT_LT( results[ 0 ].Y(), 0.9f - 0.3f );
}

TEST_F( DebrisSim, PiecesThatLeaveTheFrameAreaDie )
{
    struct Case
    {
        float x, y;
        bool lives;
    };
    // Each pair brackets a limit by 0.01: about -0.2 and 1.2 in x, -0.2 and 1.35 in y. The pieces
    // start at rest without gravity, so one step hardly shifts them.
    const Case cases[] = {
        { -0.21f, 0.5f, false }, { 1.21f, 0.5f, false }, { 0.5f, -0.21f, false }, { 0.5f, 1.36f, false },
        { -0.19f, 0.5f, true },  { 1.19f, 0.5f, true },  { 0.5f, 1.34f, true },   { 0.5f, -0.19f, true },
    };
    std::array< Piece, kPieces > pieces{};
    // One case per slot, so a single step tests them all; the remaining slots stay dead.
    for( size_t i = 0; i < std::size( cases ); ++i )
        pieces[ i ] = LivingPiece( cases[ i ].x, cases[ i ].y );
    SetPieces( pieces );
    SimSettings s;
    s.amount  = 0.0f;
    s.collide = 0.0f;  // no walls, no floor
    Step( Material( "Light" ), s );
    std::array< Piece, kPieces > after = Pieces();
    for( size_t i = 0; i < std::size( cases ); ++i )
    {
        SCOPED_TRACE( std::to_string( cases[ i ].x ) + ", " + std::to_string( cases[ i ].y ) );
        if( cases[ i ].lives )
            EXPECT_GT( after[ i ].Life(), 0.9f );
        else
            EXPECT_EQ( after[ i ].Life(), 0.0f );
    }
}

// A step costs dt / (life time x life scale): 0.05 / (1 x 1) leaves 0.95 and 0.05 / (1 x 0.5)
// leaves 0.90.
TEST_F( DebrisSim, LifeRunsOutAfterTheMaterialsLifeTimesThePiecesScale )
{
    std::array< Piece, kPieces > pieces{};
    pieces[ 0 ]         = LivingPiece( 0.5f, 0.5f );
    pieces[ 1 ]         = LivingPiece( 0.6f, 0.5f );
    pieces[ 1 ].s2[ 3 ] = 0.5f;  // half the life time
    SetPieces( pieces );
    SimSettings s;
    s.amount = 0.0f;
    s.dt     = 0.05f;
    Step( Material( "Light" ), s );  // mLife 1 s
    std::array< Piece, kPieces > after = Pieces();
    EXPECT_NEAR( after[ 0 ].Life(), 0.95f, 1e-5f );
    EXPECT_NEAR( after[ 1 ].Life(), 0.90f, 1e-5f );
}

// ---- collisions, floor and walls ----

TEST_F( DebrisSim, CollideSwitchesBodyFloorAndWallsAndGroundOnlyTheFloor )
{
    SimInputs in = EverywhereBorn();
    in.field     = DiscField;
    // The body stands still, so a bounce can't pick up speed from it and the signs checked below
    // come from the collision alone.
    in.phys      = []( float, float )
    {
        return Texel{ 0, 0, 0, 0 };
    };
    SetInputs( in );

    // Life falls evenly from 1 to 0 over mLife seconds, so an age is turned into a life this way.
    // 0.2 s is past the 0.08 s during which collisions are off.
    const float aged = 1.0f - 0.2f / Material( "Solid" ).mLife;  // 0.2 s old
    std::array< Piece, kPieces > pieces{};
    // 0: falling onto the floor.
    pieces[ 0 ]    = LivingPiece( 0.2f, 0.035f, 0.02f, aged, 4.9f );
    // Starts at 0.035, already under its resting height of 0.03 + 0.02 / 2 = 0.04, so the floor
    // must lift it in the first step.
    pieces[ 0 ].s0 = { 0.2f, 0.035f, 0.0f, -0.5f };
    // 1: flying out through the left wall.
    pieces[ 1 ]    = LivingPiece( 0.001f, 0.6f, 0.02f, aged, 4.9f );
    // So close to the wall that one step at this speed takes it past x = 0.
    pieces[ 1 ].s0 = { 0.001f, 0.6f, -0.5f, 0.0f };
    // 2: just inside the body's right edge, flying into it.
    const float bx = 0.5f + 0.22f / kAspect;
    // 0.22 heights from the centre is 0.03 inside the outline, where the disc's blur is 0.5 + 0.03
    // / 0.2 = 0.65.
    pieces[ 2 ]    = LivingPiece( bx, 0.5f, 0.02f, aged, 0.0f );
    pieces[ 2 ].s0 = { bx, 0.5f, -0.1f, 0.0f };
    // 3: the same, 0.05 s old (younger than 0.08 s): no collision yet.
    pieces[ 3 ]         = pieces[ 2 ];
    // One step later it is about 0.067 s old, still under the limit of 0.08 s.
    pieces[ 3 ].s1[ 0 ] = 1.0f - 0.05f / Material( "Solid" ).mLife;
    // 4: the same, well in front of the body.
    pieces[ 4 ]    = pieces[ 2 ];
    // Negative depth is towards the viewer. At -0.3 the piece passes in front of the body although
    // it overlaps it in the picture.
    pieces[ 4 ].s3 = { -0.3f, 0.0f, 0.0f, 0.0f };

    struct Case
    {
        float collide, ground;
        bool floor, walls, body;
    };
    // The last row shows that Ground has no effect by itself: with Collide off, the floor is gone
    // too.
    const Case cases[] = {
        { 1.0f, 1.0f, true, true, true },
        { 1.0f, 0.0f, false, true, true },
        { 0.0f, 1.0f, false, false, false },
    };
    for( const Case& c : cases )
    {
        SCOPED_TRACE( "Collide " + std::to_string( c.collide ) + " Ground " + std::to_string( c.ground ) );
        // Uploaded afresh for each case, since the step before has moved the pieces.
        SetPieces( pieces );
        SimSettings s;
        s.amount  = 0.0f;
        s.collide = c.collide;
        s.ground  = c.ground;
        Step( Material( "Solid" ), s );
        std::array< Piece, kPieces > a = Pieces();

        // Floor at 0.03 + size / 2.
        if( c.floor )
        {
            EXPECT_FLOAT_EQ( a[ 0 ].Y(), 0.04f );
            // Either bounced or stopped, but no longer falling.
            EXPECT_GE( a[ 0 ].Vy(), 0.0f );
        }
        else
            EXPECT_LT( a[ 0 ].Y(), 0.035f );

        if( c.walls )
        {
            // The piece is put back exactly onto the wall and its sideways speed is turned round.
            EXPECT_FLOAT_EQ( a[ 1 ].X(), 0.0f );
            EXPECT_GT( a[ 1 ].Vx(), 0.0f );
        }
        else
            EXPECT_LT( a[ 1 ].X(), 0.0f );

        // Pushed out of the body and bounced, or flying on into it.
        const float before = CentreDistance( bx, 0.5f );
        if( c.body )
        {
            EXPECT_GT( CentreDistance( a[ 2 ].X(), a[ 2 ].Y() ), before );
            EXPECT_GE( a[ 2 ].Vx(), 0.0f );
        }
        else
        {
            EXPECT_LT( CentreDistance( a[ 2 ].X(), a[ 2 ].Y() ), before );
            EXPECT_LT( a[ 2 ].Vx(), 0.0f );
        }
        // Too young or too far in front: never.
        for( int i : { 3, 4 } )
        {
            // Holds in all three cases, so these two pieces show that age and depth overrule the
            // switches.
            EXPECT_LT( CentreDistance( a[ i ].X(), a[ i ].Y() ), before ) << "piece " << i;
            EXPECT_LT( a[ i ].Vx(), 0.0f ) << "piece " << i;
        }
    }
}

TEST_F( DebrisSim, APieceLandsOnTheFloorAndSettles )
{
    std::array< Piece, kPieces > pieces{};
    pieces[ 0 ]    = LivingPiece( 0.4f, 0.5f, 0.02f, 1.0f, 4.9f );
    pieces[ 0 ].s3 = { 0.0f, 0.0f, 1.0f, 3.0f };  // tumbling
    SetPieces( pieces );
    SimSettings s;
    s.amount = 0.0f;
    // 90 steps are 1.5 s, time for the fall, the bounces and coming to rest.
    for( int f = 0; f < 90; ++f )
        Step( Material( "Solid" ), s );
    Piece p = Pieces()[ 0 ];
    // ASSERT, because the position and speed of a dead piece would say nothing about settling.
    ASSERT_GT( p.Life(), 0.0f );
    EXPECT_FLOAT_EQ( p.Y(), 0.04f );
    // Exactly 0: the piece has come to rest rather than making ever smaller bounces.
    EXPECT_FLOAT_EQ( p.Vy(), 0.0f );
    // Lying down: the tilt ends near a multiple of pi.
    const float tilt = p.s3[ 2 ];
    // Rounds to the nearest half turn, as a flat piece may lie on either face: a tilt of 3.10
    // gives 1 x 3.14159, which is 0.042 away and passes.
    EXPECT_NEAR( tilt, std::round( tilt / 3.14159f ) * 3.14159f, 0.05f );
}

// ---- sprites ----

TEST_F( DebrisSim, NewbornPiecesCaptureTheirSpriteAndOtherTilesAreKept )
{
    SimInputs in = EverywhereBorn();
    // Red and green hold the place in the picture, so a sprite's colour tells where it was
    // captured.
    in.fx        = []( float u, float v )
    {
        return Texel{ u, v, 0.25f, 1.0f };
    };
    SetInputs( in );
    // Blue 1 and red 0 mark untouched tiles, as a captured sprite has blue 0.25.
    FillAtlas( { 0.0f, 0.0f, 1.0f, 1.0f } );
    SimSettings s;
    // Gives Fragment a spawn chance of 0.3, about 29 of 96 pieces, so both captured and kept tiles
    // occur in one step.
    s.amount = 0.5f;
    Step( Material( "Fragment" ), s );
    std::array< Piece, kPieces > pieces = Pieces();
    Image sprites                       = Atlas();
    int captured = 0, kept = 0;
    // The atlas has 12 tiles of 32 x 32 texels per row: piece 13 is in column 1, row 1, with its
    // centre at (48, 48).
    for( int i = 0; i < kPieces; ++i )
    {
        // The tile's centre is the birth point.
        const Texel& c = sprites.At( ( i % 12 ) * 32 + 16, ( i / 12 ) * 32 + 16 );
        if( pieces[ i ].Spawned() )
        {
            ++captured;
            EXPECT_NEAR( c[ 0 ], pieces[ i ].X(), 0.02f ) << "piece " << i;
            EXPECT_NEAR( c[ 1 ], pieces[ i ].Y(), 0.02f ) << "piece " << i;
            // The tile spans the piece's size around it.
            const Texel& corner = sprites.At( ( i % 12 ) * 32 + 1, ( i / 12 ) * 32 + 1 );
            // Texel 1 has its centre at 1.5 / 32 of the tile, which is -0.906 when the tile runs
            // from -1 to 1. For a size of 0.02 that is 0.018 below the birth point.
            const float reach   = ( 1.5f / 32.0f ) * 2.0f - 1.0f;
            // Size is in frame heights, hence the division by the aspect for x. The clamp covers
            // tiles that reach over the frame's edge: they show the outermost texels, whose
            // centres are at 0.5 / 160 = 0.003 and 0.997.
            EXPECT_NEAR( corner[ 0 ],
                         std::clamp( pieces[ i ].X() + reach * pieces[ i ].Size() / kAspect, 0.003f, 0.997f ), 0.01f )
                << "piece " << i;
            // The same for y, where the outermost centres are at 0.5 / 90 = 0.006 and 0.994.
            EXPECT_NEAR( corner[ 1 ], std::clamp( pieces[ i ].Y() + reach * pieces[ i ].Size(), 0.006f, 0.994f ),
                         0.01f )
                << "piece " << i;
        }
        else
        {
            ++kept;
            // Compared exactly, since 0 and 1 survive 8-bit storage and a kept tile is copied
            // unchanged from the previous atlas.
            EXPECT_EQ( c[ 2 ], 1.0f ) << "piece " << i;
            EXPECT_EQ( c[ 0 ], 0.0f ) << "piece " << i;
        }
    }
    // Both groups must be large enough, or one branch above could go untested.
    EXPECT_GT( captured, 10 );
    EXPECT_GT( kept, 10 );
}

}  // namespace
}  // namespace debristest
