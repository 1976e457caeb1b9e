// The state filter against the state reads it stands for: the effect's main
// program reads its smoothed smoke densities from the filter (two reads per
// pixel) instead of the state (nine). Two instances of the effect are fed the
// same frames of the walking demo figure, one of them reading the state
// itself; their pictures, premultiplied as the host receives them, must agree
// within 1/255 (the filter keeps its sums in half floats). The studio look's
// relief gradients from the relief pass (one read per pixel) against the
// four mask field reads they stand for, likewise.
#include "PipelineRig.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "effect/ORBA_CurrentStone.h"

namespace ffglqs
{
namespace
{

// Both instances must see the same clock.
const bool kHostClock = []
{
    MakeClocksFollowHostTime();
    return true;
}();

struct FilterCase
{
    const char* name;
    int w, h;
    std::vector< std::pair< const char*, float > > settings;
};

class StateFilter : public PipelineRig, public ::testing::WithParamInterface< FilterCase >
{
};

TEST_P( StateFilter, DrawsThePicturesOfTheStateReads )
{
    const FilterCase c    = GetParam();
    constexpr int kFrames = 6;
    ORBA_CurrentStone filtered, direct;
    FXBaseProbe::SetFullMainOnly( filtered, true );
    FXBaseProbe::ReadStateUnfiltered( direct );
    ASSERT_TRUE( AcquireTwins( filtered, direct, c.w, c.h, c.settings ) );
    headless::HostFramebuffer outFiltered( c.w, c.h ), outDirect( c.w, c.h );
    headless::InputTexture input( c.w, c.h, DemoFigurePicture( c.w, c.h, 0.0 ) );
    int worst = 0;
    for( int frame = 0; frame < kFrames; ++frame )
    {
        const double t = 2.0 + frame / 30.0;
        input.Upload( DemoFigurePicture( c.w, c.h, t ) );
        ASSERT_EQ( Frame( filtered, input, outFiltered, t ), FF_RESULT_SUCCESS );
        ASSERT_EQ( Frame( direct, input, outDirect, t ), FF_RESULT_SUCCESS );
        ASSERT_TRUE( FXBaseProbe::StateFilterDrawn( filtered ) );
        const std::vector< uint8_t > a = outFiltered.Read(), b = outDirect.Read();
        for( size_t i = 0; i < a.size(); ++i )
            worst = std::max( worst, std::abs( int( a[ i ] ) - int( b[ i ] ) ) );
    }
    EXPECT_LE( worst, 1 ) << "largest difference, in 1/255";
    Release( filtered );
    Release( direct );
}

// Odd and even sizes (the state is half the output, rounded), the smoke
// reaching the frame's edges with the stream turned, the glow at full heat
// and a reduced render scale.
INSTANTIATE_TEST_SUITE_P(
    Sizes, StateFilter,
    ::testing::Values( FilterCase{ "defaults_odd", 331, 187, {} }, FilterCase{ "defaults_even", 320, 180, {} },
                       FilterCase{
                           "stream_turned_full_heat",
                           257,
                           143,
                           { { "Direction", 200.0f }, { "Flow", 1.0f }, { "Heat", 1.0f }, { "Density", 1.0f } } },
                       FilterCase{ "render_scale_50", 331, 187, { { "Render_Scale", 3.0f } } } ),
    []( const auto& info ) { return std::string( info.param.name ); } );

class ReliefPass : public PipelineRig, public ::testing::WithParamInterface< FilterCase >
{
};

TEST_P( ReliefPass, DrawsThePicturesOfTheFieldReads )
{
    const FilterCase c    = GetParam();
    constexpr int kFrames = 6;
    ORBA_CurrentStone fromPass, direct;
    FXBaseProbe::SetFullMainOnly( fromPass, true );
    FXBaseProbe::ReadReliefFromTheField( direct );
    ASSERT_TRUE( AcquireTwins( fromPass, direct, c.w, c.h, c.settings ) );
    headless::HostFramebuffer outFromPass( c.w, c.h ), outDirect( c.w, c.h );
    headless::InputTexture input( c.w, c.h, DemoFigurePicture( c.w, c.h, 0.0 ) );
    int worst = 0;
    for( int frame = 0; frame < kFrames; ++frame )
    {
        const double t = 2.0 + frame / 30.0;
        input.Upload( DemoFigurePicture( c.w, c.h, t ) );
        ASSERT_EQ( Frame( fromPass, input, outFromPass, t ), FF_RESULT_SUCCESS );
        ASSERT_EQ( Frame( direct, input, outDirect, t ), FF_RESULT_SUCCESS );
        ASSERT_TRUE( FXBaseProbe::ReliefDrawn( fromPass ) );
        const std::vector< uint8_t > a = outFromPass.Read(), b = outDirect.Read();
        for( size_t i = 0; i < a.size(); ++i )
            worst = std::max( worst, std::abs( int( a[ i ] ) - int( b[ i ] ) ) );
    }
    EXPECT_LE( worst, 1 ) << "largest difference, in 1/255";
    Release( fromPass );
    Release( direct );
}

// The figure moved by a strong spring ("Inertia" 2), so the look reads past
// the picture's edge, and a reduced render scale.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ReliefPass,
    ::testing::Values( FilterCase{ "studio_odd", 331, 187, { { "Studio_3D", 1.0f } } },
                       FilterCase{ "studio_even_half", 320, 180, { { "Studio_3D", 0.5f } } },
                       FilterCase{ "studio_strong_inertia", 257, 143, { { "Studio_3D", 1.0f }, { "Inertia", 2.0f } } },
                       FilterCase{
                           "studio_render_scale_50", 331, 187, { { "Studio_3D", 1.0f }, { "Render_Scale", 3.0f } } } ),
    []( const auto& info ) { return std::string( info.param.name ); } );

}  // namespace
}  // namespace ffglqs
