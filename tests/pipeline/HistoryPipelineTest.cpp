// The 8-bit histories inside the whole frame: the stabilised alpha of a
// figure that has left and the motion reveal's trail must fade to nothing,
// a reveal frame without its history shows the effect unmasked, and the
// texels the stabilisation marks as changed for the reveal are those whose
// stored copy changed.
#include "PipelineRig.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace ffglqs
{
namespace
{

// A plainly visible effect: opaque red everywhere.
const char* const kRed = "void main() { fragColor = vec4( 1.0, 0.0, 0.0, 1.0 ); }\n";

// Wide and low, so the 480-wide analysis fields stay at their 16-row minimum
// and the long fades run quickly.
constexpr int kW = 256, kH = 8;

int MaxAlpha( const std::vector< uint8_t >& rgba )
{
    int m = 0;
    for( size_t i = 3; i < rgba.size(); i += 4 )
        m = std::max( m, int( rgba[ i ] ) );
    return m;
}

class HistoryFade : public PipelineRig
{
};

TEST_F( HistoryFade, StabilisedAlphaOfAFigureThatLeftFadesToZero )
{
    // A faint figure (alpha 0.3) vanishes. The alpha low-pass keeps
    // (0.9 x "Edge_Smooth") per 60th of a second; from 0.3 that is under
    // half of 1/255 after the frames below, and then the copy must be empty.
    struct Case
    {
        float fps, edgeSmooth;
    } cases[] = { { 24, 1.0f }, { 60, 0.8f }, { 144, 0.8f }, { 240, 0.8f }, { 240, 0.5f } };
    for( const Case& c : cases )
    {
        SCOPED_TRACE( testing::Message() << c.fps << " fps, Edge_Smooth " << c.edgeSmooth );
        ProbeEffect fx( kCopyInput );
        ASSERT_TRUE( Acquire( fx, kW, kH ) );
        SetParameter( fx, "Edge_Smooth", c.edgeSmooth );
        headless::HostFramebuffer out( kW, kH );
        headless::InputTexture input( kW, kH, Uniform( kW, kH, 0.5f, 0.3f ).rgba );
        const double step = 1.0 / c.fps;
        int frame         = 0;
        for( ; frame < 4; ++frame )
            ASSERT_EQ( Frame( fx, input, out, frame * step ), FF_RESULT_SUCCESS );

        input.Upload( Uniform( kW, kH, 0.0f, 0.0f ).rgba );
        const float keep     = std::pow( 0.9f * c.edgeSmooth, 60.0f / c.fps );
        const int fadeFrames = int( std::ceil( std::log( 0.5f / 255.0f / 0.3f ) / std::log( keep ) ) ) + 2;
        for( int i = 0; i < fadeFrames; ++i, ++frame )
            ASSERT_EQ( Frame( fx, input, out, frame * step ), FF_RESULT_SUCCESS );
        const RenderTarget& stab = FXBaseProbe::Stabilised( fx );
        EXPECT_EQ( MaxAlpha( headless::ReadTextureRGBA8( stab.ColourTexture(), stab.Width(), stab.Height() ) ), 0 );
        EXPECT_EQ( MaxAlpha( out.Read() ), 0 ) << "the picture keeps a ghost";
        Release( fx );
    }
}

// Grey opaque ground with a white block of 12 x 6 whose left edge is at x.
Picture Block( int x )
{
    Picture p = Uniform( kW, kH, 0.3f );
    for( int y = 1; y < 7; ++y )
        for( int i = x; i < x + 12 && i < kW; ++i )
            p.Set( i, y, 1.0f, 1.0f, 1.0f, 1.0f );
    return p;
}

TEST_F( HistoryFade, RevealTrailEndsAndLeavesTheInputUntouched )
{
    // A block moves and stops. "Motion_Decay" 0.9 at 240 frames per second:
    // 0.9^(60 t) passes 1/255 after 0.88 s; by then the whole picture must
    // be the input again.
    ProbeEffect fx( kRed );
    ASSERT_TRUE( Acquire( fx, kW, kH ) );
    SetParameter( fx, "Motion_Mode", 1.0f );
    SetParameter( fx, "Motion", 1.0f );
    SetParameter( fx, "Motion_Decay", 0.9f );
    headless::HostFramebuffer out( kW, kH );
    headless::InputTexture input( kW, kH, Block( 4 ).rgba );
    const double step = 1.0 / 240.0;
    int frame         = 0;
    for( int x = 4; x < 40; x += 3, ++frame )
    {
        input.Upload( Block( x ).rgba );
        ASSERT_EQ( Frame( fx, input, out, frame * step ), FF_RESULT_SUCCESS );
    }
    const std::vector< uint8_t > still = Block( 37 ).rgba;
    for( int i = 0; i < 3; ++i, ++frame )
        ASSERT_EQ( Frame( fx, input, out, frame * step ), FF_RESULT_SUCCESS );
    EXPECT_GT( At( out.Read(), kW, 30, 4, 0 ), 200 ) << "no trail behind the block";

    for( int i = 0; i < int( 0.88 * 1.1 * 240 ); ++i, ++frame )
        ASSERT_EQ( Frame( fx, input, out, frame * step ), FF_RESULT_SUCCESS );
    const std::vector< uint8_t > picture = out.Read();
    for( int y = 0; y < kH; ++y )
        for( int x = 0; x < kW; ++x )
            for( int c = 0; c < 4; ++c )
                ASSERT_NEAR( At( picture, kW, x, y, c ), At( still, kW, x, y, c ), 1 )
                    << x << "," << y << " channel " << c;
    Release( fx );
}

TEST_F( HistoryFade, RevealWithoutItsHistoryShowsTheEffectUnmasked )
{
    ProbeEffect fx( kRed );
    ASSERT_TRUE( Acquire( fx, kW, kH ) );
    FXBaseProbe::FailRevealProgram( fx );
    SetParameter( fx, "Motion_Mode", 1.0f );
    SetParameter( fx, "Motion", 1.0f );
    headless::HostFramebuffer out( kW, kH );
    headless::InputTexture input( kW, kH, Uniform( kW, kH, 0.3f ).rgba );
    for( int frame = 0; frame < 3; ++frame )
    {
        ASSERT_EQ( Frame( fx, input, out, frame / 60.0 ), FF_RESULT_SUCCESS );
        const std::vector< uint8_t > picture = out.Read();
        for( int y = 0; y < kH; y += 3 )
            for( int x = 0; x < kW; x += 3 )
                ASSERT_EQ( At( picture, kW, x, y, 0 ), 255 ) << "frame " << frame << " at " << x << "," << y;
    }
    Release( fx );
}

// ---- the changes the stabilisation marks for the reveal ----

struct MarksCase
{
    const char* name;
    float motionSens;
    // The input at frame k.
    std::function< std::vector< uint8_t >( int w, int h, int k ) > picture;
};

// Premultiplied black whose alpha steps by a different amount in every
// column, from nothing at the left to 0.4 at the right: only the alpha
// changes, on both sides of the threshold.
std::vector< uint8_t > AlphaSteps( int w, int h, int k )
{
    Picture p = Uniform( w, h, 0.0f, 0.2f );
    for( int y = 0; y < h; ++y )
        for( int x = 0; x < w; ++x )
            p.Set( x, y, 0.0f, 0.0f, 0.0f, 0.2f + ( k % 2 ) * 0.4f * float( x ) / float( w - 1 ) );
    return p.rgba;
}

class ChangeMarks : public PipelineRig, public ::testing::WithParamInterface< MarksCase >
{
};

// The reveal's rule on the two stored copies: the luma changed by at least
// the threshold, or the alpha alone by the threshold / 0.8. Texels closer
// to the threshold than rounding can tell are left out.
TEST_P( ChangeMarks, AreTheTexelsWhoseStoredCopyChanged )
{
    const MarksCase c     = GetParam();
    constexpr int kMarksW = 96, kMarksH = 54;
    ProbeEffect fx( kRed );
    ASSERT_TRUE( Acquire( fx, kMarksW, kMarksH ) );
    SetParameter( fx, "Motion_Mode", 1.0f );
    SetParameter( fx, "Motion", 1.0f );
    SetParameter( fx, "Motion_Sens", c.motionSens );
    const float thr = 0.14f - 0.11f * c.motionSens;
    headless::HostFramebuffer out( kMarksW, kMarksH );
    headless::InputTexture input( kMarksW, kMarksH, c.picture( kMarksW, kMarksH, 0 ) );
    int marked = 0, unmarked = 0, wrong = 0;
    for( int frame = 0; frame < 8; ++frame )
    {
        input.Upload( c.picture( kMarksW, kMarksH, frame ) );
        ASSERT_EQ( Frame( fx, input, out, frame / 30.0 ), FF_RESULT_SUCCESS );
        const TargetSize size = FXBaseProbe::StabSize( fx );
        const auto read       = [ & ]( uint32_t texture )
        {
            return headless::ReadTextureRGBA8( texture, uint32_t( size.width ), uint32_t( size.height ) );
        };
        const std::vector< uint8_t > now    = read( FXBaseProbe::Stabilised( fx ).ColourTexture() );
        const std::vector< uint8_t > before = read( FXBaseProbe::StabilisedBefore( fx ).ColourTexture() );
        const std::vector< uint8_t > marks  = read( FXBaseProbe::StabilisedChanges( fx ) );
        ASSERT_EQ( marks.size(), now.size() );
        for( size_t i = 0; i < now.size(); i += 4 )
        {
            const auto lum = []( const uint8_t* t )
            {
                return ( 0.299f * float( t[ 0 ] ) + 0.587f * float( t[ 1 ] ) + 0.114f * float( t[ 2 ] ) ) / 255.0f;
            };
            const float d = std::max( std::fabs( lum( &now[ i ] ) - lum( &before[ i ] ) ),
                                      std::fabs( float( now[ i + 3 ] ) - float( before[ i + 3 ] ) ) / 255.0f * 0.8f );
            if( std::fabs( d - thr ) < 1e-4f )
                continue;
            const bool expected = d >= thr;
            const bool got      = marks[ i ] > 127;
            wrong += expected != got;
            ( got ? marked : unmarked ) += 1;
        }
    }
    EXPECT_EQ( wrong, 0 ) << marked << " marked, " << unmarked << " not";
    EXPECT_GT( marked, 0 );
    EXPECT_GT( unmarked, 0 );
    Release( fx );
}

INSTANTIATE_TEST_SUITE_P( Pictures, ChangeMarks,
                          ::testing::Values( MarksCase{ "walking_figure", 0.6f,
                                                        []( int w, int h, int k )
                                                        {
                                                            return DemoFigurePicture( w, h, 1.0 + k / 10.0 );
                                                        } },
                                             MarksCase{ "walking_figure_most_sensitive", 1.0f,
                                                        []( int w, int h, int k )
                                                        {
                                                            return DemoFigurePicture( w, h, 1.0 + k / 10.0 );
                                                        } },
                                             MarksCase{ "alpha_alone", 0.0f, AlphaSteps } ),
                          []( const auto& info ) { return std::string( info.param.name ); } );

}  // namespace
}  // namespace ffglqs
