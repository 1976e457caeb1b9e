// The field blur reads each texel once (21 reads instead of 25) and reads
// texels exactly; it must give the two-kernel blur's own formula, computed
// here on the CPU, over a figure-like mask field at the field sizes of a
// 640x360 and of an odd 331x197 output. Filtered reads at texel centres, as
// the blur made them before, mixed in the neighbour by up to 1/256 on the
// software rasteriser (0.0015 from the formula on this fixture). When the
// blur and the motion pass took exact reads the effect's pictures moved by
// 1 to 3/255 in the first frames and by up to 25/255 (32/255 with the motion
// reveal) later, as the smoke carries the difference from frame to frame;
// debris pieces start elsewhere.
#include "PassHarness.h"
#include "look_pass_glsl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{

using passtest::Image;
using passtest::Pass;
using passtest::Target;

// One pass of the blur as its formula says: 9 taps one texel apart and 15
// taps three texels apart, the edge texel standing in for those beyond it.
// The horizontal pass blurs r into g and b, the vertical pass g and b.
Image BlurPass( const Image& from, bool horizontal )
{
    Image to( from.w, from.h );
    auto at = [ & ]( int x, int y, int step )
    {
        if( horizontal )
            return from.At( std::clamp( x + step, 0, from.w - 1 ), y );
        return from.At( x, std::clamp( y + step, 0, from.h - 1 ) );
    };
    for( int y = 0; y < from.h; ++y )
        for( int x = 0; x < from.w; ++x )
        {
            float small = 0.0f, smallWeights = 0.0f, large = 0.0f, largeWeights = 0.0f;
            for( int i = -4; i <= 4; ++i )
            {
                const float w = std::exp( -float( i * i ) / 8.0f );
                small += at( x, y, i )[ horizontal ? 0 : 1 ] * w;
                smallWeights += w;
            }
            for( int i = -7; i <= 7; ++i )
            {
                const float w = std::exp( -float( i * i ) / 32.0f );
                large += at( x, y, 3 * i )[ horizontal ? 0 : 2 ] * w;
                largeWeights += w;
            }
            const auto& c = from.At( x, y );
            to.At( x, y ) = { c[ 0 ], small / smallWeights, large / largeWeights, c[ 3 ] };
        }
    return to;
}

// A standing figure: head, torso and a raised arm, soft-edged, with a luma
// ramp; the mask runs into the field's border at the bottom.
Image FigureField( int w, int h )
{
    Image field( w, h );
    for( int y = 0; y < h; ++y )
        for( int x = 0; x < w; ++x )
        {
            const float u = ( x + 0.5f ) / w * 16.0f / 9.0f, v = ( y + 0.5f ) / h;
            const float head  = 0.07f - std::hypot( u - 0.9f, v - 0.78f );
            const float torso = std::min( 0.12f - std::fabs( u - 0.9f ), 0.62f - v );
            const float arm =
                std::min( 0.03f - std::fabs( v - 0.55f - 0.6f * ( u - 1.0f ) ), 0.3f - std::fabs( u - 1.15f ) );
            const float inside = std::max( { head, torso, arm } );
            const float m      = std::clamp( 0.5f + inside * 200.0f, 0.0f, 1.0f );
            field.At( x, y )   = { m, 0.0f, 0.0f, m * ( 0.3f + 0.5f * v ) };
        }
    return field;
}

class FieldBlur : public passtest::PassFixture
{
protected:
    void SetUp() override
    {
        PassFixture::SetUp();
        if( IsSkipped() )
            return;
        std::string log;
        ASSERT_TRUE( blur.Compile( lookglsl::blur, &log ) ) << log;
    }

    // Horizontal into the scratch target, vertical back, as the frame does.
    static Image Blur( Pass& pass, const Image& field )
    {
        Target target, scratch;
        EXPECT_TRUE( target.Create( field.w, field.h, GL_RGBA16F ) );
        EXPECT_TRUE( scratch.Create( field.w, field.h, GL_RGBA16F ) );
        target.Upload( field );
        auto draw = [ & ]( Target& from, Target& to, float index )
        {
            pass.Draw( to, { &from },
                       [ & ]( Pass& p )
                       {
                           p.SetSampler( "src", 0 );
                           p.Set( "passIndex", index );
                       } );
        };
        draw( target, scratch, 0.0f );
        draw( scratch, target, 1.0f );
        return target.Read();
    }

    Pass blur;
};

// Half-float targets round each pass's result to 11 bits; a filtered read
// that mixes in a neighbour by 1/256 shows well above that where the mask
// has an edge.
TEST_F( FieldBlur, GivesTheFormulaExactly )
{
    for( int h : { 270, 286 } )
    {
        const Image field = FigureField( 480, h );
        const Image want = BlurPass( BlurPass( field, true ), false ), got = Blur( blur, field );
        float worst = 0.0f, blurred = 0.0f;
        for( size_t i = 0; i < want.texels.size(); ++i )
            for( int c = 0; c < 4; ++c )
            {
                worst   = std::max( worst, std::fabs( want.texels[ i ][ c ] - got.texels[ i ][ c ] ) );
                blurred = std::max( blurred, std::fabs( want.texels[ i ][ 2 ] - want.texels[ i ][ 0 ] ) );
            }
        EXPECT_LE( worst, 2.0f / 2048.0f ) << "480x" << h;
        EXPECT_GT( blurred, 0.2f ) << "the fixture must give the wide blur something to do";
    }
}

}  // namespace
