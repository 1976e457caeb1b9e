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
#include <functional>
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

// Two instances fed the same frames of the walking demo figure: the
// largest difference of their pictures, in 1/255 (-1 when a frame failed
// or `drawn` said the pass under test was not drawn).
class TwinPictures : public PipelineRig, public ::testing::WithParamInterface< FilterCase >
{
protected:
    int WorstDifference( ORBA_CurrentStone& tested, ORBA_CurrentStone& reference,
                         const std::function< bool( const FXBase& ) >& drawn )
    {
        const FilterCase c    = GetParam();
        constexpr int kFrames = 6;
        if( !AcquireTwins( tested, reference, c.w, c.h, c.settings ) )
            return -1;
        headless::HostFramebuffer outTested( c.w, c.h ), outReference( c.w, c.h );
        headless::InputTexture input( c.w, c.h, DemoFigurePicture( c.w, c.h, 0.0 ) );
        int worst = 0;
        for( int frame = 0; frame < kFrames && worst >= 0; ++frame )
        {
            const double t = 2.0 + frame / 30.0;
            input.Upload( DemoFigurePicture( c.w, c.h, t ) );
            if( Frame( tested, input, outTested, t ) != FF_RESULT_SUCCESS ||
                Frame( reference, input, outReference, t ) != FF_RESULT_SUCCESS || !drawn( tested ) )
                worst = -1;
            const std::vector< uint8_t > a = outTested.Read(), b = outReference.Read();
            for( size_t i = 0; i < a.size() && worst >= 0; ++i )
                worst = std::max( worst, std::abs( int( a[ i ] ) - int( b[ i ] ) ) );
        }
        Release( tested );
        Release( reference );
        return worst;
    }
};

using StateFilter = TwinPictures;

TEST_P( StateFilter, DrawsThePicturesOfTheStateReads )
{
    ORBA_CurrentStone filtered, direct;
    FXBaseProbe::SetFullMainOnly( filtered, true );
    FXBaseProbe::ReadStateUnfiltered( direct );
    const int worst = WorstDifference( filtered, direct, FXBaseProbe::StateFilterDrawn );
    EXPECT_GE( worst, 0 ) << "a frame failed or the filter was not drawn";
    EXPECT_LE( worst, 1 ) << "largest difference, in 1/255";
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

using ReliefPass = TwinPictures;

TEST_P( ReliefPass, DrawsThePicturesOfTheFieldReads )
{
    ORBA_CurrentStone fromPass, direct;
    FXBaseProbe::SetFullMainOnly( fromPass, true );
    FXBaseProbe::ReadReliefFromTheField( direct );
    const int worst = WorstDifference( fromPass, direct, FXBaseProbe::ReliefDrawn );
    EXPECT_GE( worst, 0 ) << "a frame failed or the relief pass was not drawn";
    EXPECT_LE( worst, 1 ) << "largest difference, in 1/255";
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
