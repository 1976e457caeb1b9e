// The 8-bit histories inside the whole frame: the stabilised alpha of a
// figure that has left and the motion reveal's trail must fade to nothing,
// and a reveal frame without its history shows the effect unmasked.
#include "PipelineRig.h"

#include <cmath>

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

}  // namespace
}  // namespace ffglqs
