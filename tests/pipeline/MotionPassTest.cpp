// The field-rate motion and reveal history shaders on
// small pictures whose answer is known.
#include "PassHarness.h"
#include "physics_pass_glsl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{

using passtest::Image;
using passtest::Pass;
using passtest::Target;
using passtest::Texel;

// Every image and target here shares this size, and Image::At does no bounds check, so coordinates
// used in the tests must stay inside 64 x 36.
constexpr int kW = 64;
constexpr int kH = 36;

// Colour is stored premultiplied: Grey( 0.5, 0.5 ) gives 0.25 in each colour channel and 0.5 in
// alpha.
Image Grey( float value, float alpha = 1.0f )
{
    Image image( kW, kH );
    for( auto& t : image.texels )
        t = { value * alpha, value * alpha, value * alpha, alpha };
    return image;
}

class PassTest : public passtest::PassFixture
{
protected:
    // A failed ASSERT returns from this helper only, so the calling SetUp runs on; gtest then
    // leaves out the test body because SetUp recorded a fatal failure.
    static void Compile( Pass& pass, const char* source )
    {
        std::string log;
        ASSERT_TRUE( pass.Compile( source, &log ) ) << log;
    }

    // The half-float default keeps steps finer than 1/255, which the tolerances of 1e-3 in the
    // motion tests need.
    static void Make( Target& t, GLenum format = GL_RGBA16F ) { ASSERT_TRUE( t.Create( kW, kH, format ) ); }
};

// ---- field-rate motion ----

class MotionPass : public PassTest
{
protected:
    void SetUp() override
    {
        PassTest::SetUp();
        // A skip in the base SetUp returns from that function only; without this check the GL
        // calls below would run with no context.
        if( IsSkipped() )
            return;
        Compile( pass, passglsl::motion );
        Make( input );
        Make( prev );
        Make( out );
    }

    // Draws one frame into out and leaves prev alone, so a test over several frames has to upload
    // the result to prev itself.
    Image Run( float sens, float decay, float warm )
    {
        pass.Draw( out, { &input, &prev },
                   [ & ]( Pass& p )
                   {
                       p.SetSampler( "inputTexture", 0 );
                       p.SetSampler( "prevTex", 1 );
                       p.Set( "maxUV", 1.0f, 1.0f );
                       p.Set( "fieldTexel", 1.0f / kW, 1.0f / kH );
                       p.Set( "sens", sens );
                       p.Set( "decay", decay );
                       p.Set( "warm", warm );
                   } );
        return out.Read();
    }

    // Previous motion field: history h everywhere, reference luma lum.
    void SetPrevious( float h, float lum )
    {
        // Same channel layout as the pass output: red history, green raw motion, blue reference
        // luma.
        Image image( kW, kH );
        for( auto& t : image.texels )
            t = { h, 0.0f, lum, 1.0f };
        prev.Upload( image );
    }

    Pass pass;
    Target input, prev, out;
};

TEST_F( MotionPass, ThresholdFollowsSensitivity )
{
    // thr = mix(0.14, 0.012, sens); raw starts above thr and is full at
    // thr * 2.5 + 0.02.
    struct Case
    {
        // At sens 0 the threshold is 0.14 and full motion starts at 0.14 * 2.5 + 0.02 = 0.37, so
        // 0.13 is still, 0.15 moves and 0.38 is full. At sens 1 the two limits are 0.012 and 0.05.
        float sens, change;
        bool moving, full;
    } cases[] = {
        { 0.0f, 0.13f, false, false },  { 0.0f, 0.15f, true, false },  { 0.0f, 0.38f, true, true },
        { 1.0f, 0.011f, false, false }, { 1.0f, 0.014f, true, false }, { 1.0f, 0.06f, true, true },
    };
    for( const auto& c : cases )
    {
        SetPrevious( 0.0f, 0.3f );
        input.Upload( Grey( 0.3f + c.change ) );
        const Texel t = Run( c.sens, 0.9f, 1.0f ).At( 20, 20 );
        SCOPED_TRACE( testing::Message() << "sens " << c.sens << " change " << c.change );
        EXPECT_EQ( t[ 1 ] > 0.0f, c.moving ) << t[ 1 ];
        if( c.full )
        {
            EXPECT_NEAR( t[ 1 ], 1.0f, 1e-3f );
        }
        EXPECT_NEAR( t[ 2 ], 0.3f + c.change, 2e-3f );  // reference luma for the next frame
        EXPECT_FLOAT_EQ( t[ 0 ], t[ 1 ] );              // empty trail: history = raw
    }
}

TEST_F( MotionPass, WarmUpReportsNoMotion )
{
    // Black to white at full sensitivity is far above the threshold, so only warm = 0 can hold the
    // motion at zero. The luma is still stored, giving the next frame a true reference.
    SetPrevious( 0.0f, 0.0f );
    input.Upload( Grey( 1.0f ) );
    const Image field = Run( 1.0f, 0.9f, 0.0f );
    EXPECT_EQ( field.At( 5, 5 )[ 1 ], 0.0f );
    EXPECT_EQ( field.At( 5, 5 )[ 0 ], 0.0f );
    EXPECT_NEAR( field.At( 5, 5 )[ 2 ], 1.0f, 1e-3f );
}

TEST_F( MotionPass, StillPictureHistoryOnlyDecays )
{
    // A trail from earlier motion over a still picture fades frame by frame
    // and spreads into its neighbours; it never grows.
    Image previous( kW, kH );
    for( int y = 0; y < kH; ++y )
        for( int x = 0; x < kW; ++x )
            previous.At( x, y ) = { ( x >= 20 && x < 30 ) ? 1.0f : 0.0f, 0.0f, 0.5f, 1.0f };
    prev.Upload( previous );
    input.Upload( Grey( 0.5f ) );
    // The uploaded trail peaks at 1, so the very first frame must already come out lower.
    float last = 1.0f;
    for( int frame = 0; frame < 5; ++frame )
    {
        const Image field = Run( 0.6f, 0.9f, 1.0f );
        float peak        = 0.0f;
        for( const auto& t : field.texels )
        {
            EXPECT_EQ( t[ 1 ], 0.0f );
            peak = std::max( peak, t[ 0 ] );
        }
        EXPECT_LT( peak, last );
        // The trail was uploaded to columns 20 to 29, so column 30 starts at zero and can only be
        // filled from its neighbours.
        EXPECT_GT( field.At( 30, 10 )[ 0 ], 0.0f ) << "the trail spreads into its neighbours";
        last = peak;
        prev.Upload( field );
    }
}

TEST_F( MotionPass, ZeroDecayClearsTheTrail )
{
    // The reference luma equals the input, so raw motion adds nothing and any history left would
    // come from the old trail.
    SetPrevious( 1.0f, 0.5f );
    input.Upload( Grey( 0.5f ) );
    const Image field = Run( 0.6f, 0.0f, 1.0f );
    for( const auto& t : field.texels )
        ASSERT_EQ( t[ 0 ], 0.0f );
}

// ---- reveal history at input resolution ----

class RevealPass : public PassTest
{
protected:
    void SetUp() override
    {
        PassTest::SetUp();
        if( IsSkipped() )
            return;
        Compile( pass, passglsl::reveal );
        Make( changed, GL_RGBA8 );
        Make( hist, GL_RGBA8 );
        Make( out, GL_RGBA8 );
        // Both inputs start at zero, so a test that fills only one of them meets no stray marks or
        // trail in the other.
        hist.Upload( Image( kW, kH ) );
        changed.Upload( Image( kW, kH ) );
    }

    // r 1 in the square of `size` texels at (x0, y0): the texels the
    // stabilisation marked as changed.
    void MarkChanged( int x0, int y0, int size )
    {
        Image marks( kW, kH );
        for( int y = y0; y < y0 + size; ++y )
            for( int x = x0; x < x0 + size; ++x )
                marks.At( x, y ) = { 1.0f, 0.0f, 0.0f, 1.0f };
        changed.Upload( marks );
    }

    Image Run( float decay = 0.9f )
    {
        // The null entry keeps unit 1 empty, so the history lands on unit 2, where histTex looks
        // for it.
        pass.Draw( out, { &changed, nullptr, &hist },
                   [ & ]( Pass& p )
                   {
                       p.SetSampler( "changedTex", 0 );
                       p.SetSampler( "histTex", 2 );
                       p.Set( "decay", decay );
                       p.Set( "warm", 1.0f );
                   } );
        return out.Read();
    }

    static float MaxRaw( const Image& image )
    {
        float m = 0.0f;
        for( const auto& t : image.texels )
            m = std::max( m, t[ 1 ] );
        return m;
    }

    Pass pass;
    Target changed, hist, out;
};

TEST_F( RevealPass, IsolatedChangesDoNotRevealBlocksDo )
{
    struct Case
    {
        const char* name;
        int x0, y0, size;  // changed square
        // For four changed texels, t = ( 4 - 2.5 ) / 2.5 = 0.6 and 0.6 * 0.6 * ( 3 - 2 * 0.6 ) =
        // 0.648. One texel stays below 2.5 and gives 0; nine exceed 5 and give 1.
        float expectedRaw;
    } cases[] = {
        { "single pixel", 30, 18, 1, 0.0f },
        { "2x2 pixels", 30, 18, 2, 0.648f },  // four changed neighbours: smoothstep(2.5, 5, 4)
        { "moving block", 26, 12, 8, 1.0f },
        // The neighbours past the edge repeat the edge texels, so the corner
        // texel sees nine changed ones (without the repeat, four: 0.648).
        { "2x2 pixels in the corner", 0, 0, 2, 1.0f },
    };
    for( const auto& c : cases )
    {
        MarkChanged( c.x0, c.y0, c.size );
        const Image field = Run();
        EXPECT_NEAR( MaxRaw( field ), c.expectedRaw, 0.01f ) << c.name;
    }
}

TEST_F( RevealPass, HistoryFadesWithDecayAndZeroDecayClearsIt )
{
    Image trail( kW, kH );
    for( auto& t : trail.texels )
        t = { 1.0f, 0.0f, 0.0f, 1.0f };
    hist.Upload( trail );
    // Half of 255 is 127.5, which an 8-bit target cannot hold, hence the tolerance of one step.
    // Run never writes hist, so the second call starts from the full trail again.
    EXPECT_NEAR( Run( 0.5f ).At( 32, 18 )[ 0 ], 0.5f, 1.0f / 255.0f );
    EXPECT_EQ( Run( 0.0f ).At( 32, 18 )[ 0 ], 0.0f );
}

}  // namespace
