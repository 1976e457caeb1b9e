// The reveal history on its own: once the picture stands still, the trail
// must fade to exactly nothing in about the time "Motion_Decay" implies,
// whatever the frame rate.
#include "PassHarness.h"
#include "look_pass_glsl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

namespace
{

using passtest::Image;
using passtest::Pass;
using passtest::Target;

constexpr int kW = 16;
constexpr int kH = 8;

class RevealFade : public passtest::PassFixture
{
protected:
    void SetUp() override
    {
        PassFixture::SetUp();
        if( IsSkipped() )
            return;
        std::string log;
        ASSERT_TRUE( pass.Compile( lookglsl::reveal, &log ) ) << log;
        for( Target* t : { &still, &hist[ 0 ], &hist[ 1 ] } )
            ASSERT_TRUE( t->Create( kW, kH, GL_RGBA8 ) );
        // Nothing marked as changed: the picture stands still.
        still.Upload( Image( kW, kH ) );
    }

    // A full trail everywhere: the frame after a large moving area.
    void StartFullTrail()
    {
        Image full( kW, kH );
        for( auto& t : full.texels )
            t = { 1.0f, 1.0f, 128.0f / 255.0f, 1.0f };
        hist[ 0 ].Upload( full );
        current = 0;
    }

    // One frame over a still picture with the per-frame decay.
    void Step( float decay )
    {
        pass.Draw( hist[ current ^ 1 ], { &still, nullptr, &hist[ current ] },
                   [ & ]( Pass& p )
                   {
                       p.SetSampler( "changedTex", 0 );
                       p.SetSampler( "histTex", 2 );
                       p.Set( "decay", decay );
                       p.Set( "warm", 1.0f );
                   } );
        current ^= 1;
    }

    // The history the main pass reads: to the nearest 1/255 in r, the
    // remainder in b around 128/255.
    float History() const
    {
        const auto t = hist[ current ].Read().At( kW / 2, kH / 2 );
        return t[ 0 ] + ( t[ 2 ] - 128.0f / 255.0f ) / 255.0f;
    }

    Pass pass;
    Target still, hist[ 2 ];
    int current = 0;
};

TEST_F( RevealFade, TrailReachesZeroInTheTimeTheDecayImplies )
{
    // The plain exponential d^(60 t) passes 0.02, where the reveal stops
    // showing, and then 1/255; the trail must still show before the first
    // and be exactly 0 soon after the second.
    for( float d : { 0.3f, 0.8f, 0.92f, 0.97f, 0.985f } )
        for( float fps : { 24.0f, 60.0f, 144.0f, 240.0f } )
        {
            SCOPED_TRACE( testing::Message() << "Motion_Decay " << d << " at " << fps << " fps" );
            const float perFrame   = std::pow( d, 60.0f / fps );
            const int visibleUntil = int( std::log( 0.02f ) / std::log( perFrame ) * 0.9f );
            const int zeroBy       = int( std::ceil( std::log( 1.0f / 255.0f ) / std::log( perFrame ) * 1.1f ) ) + 1;
            StartFullTrail();
            int frame = 0;
            for( ; frame < visibleUntil; ++frame )
                Step( perFrame );
            EXPECT_GT( History(), 0.02f ) << "faded out too soon, frame " << frame;
            for( ; frame < zeroBy; ++frame )
                Step( perFrame );
            // Zero to within a fraction of the finest step, 1/255 of 1/255.
            EXPECT_LT( std::fabs( History() ), 0.25f / 65025.0f ) << "still there at frame " << frame;
        }
}

TEST_F( RevealFade, FadeKeepsTheCurveOfTheDecay )
{
    // Half-way down the curve the history is where the exponential is,
    // within the 1/255 it fades towards.
    for( float fps : { 24.0f, 240.0f } )
    {
        const float perFrame = std::pow( 0.92f, 60.0f / fps );
        StartFullTrail();
        const int frames = int( fps * 0.4f );
        for( int frame = 0; frame < frames; ++frame )
            Step( perFrame );
        EXPECT_NEAR( History(), std::pow( perFrame, float( frames ) ), 1.5f / 255.0f ) << fps << " fps";
    }
}

}  // namespace
