// The main program's lean variants, built without the studio look, the
// motion reveal, the volume look or the crossfade to the host's input,
// against the full program: a frame whose looks are off draws with the
// variant that leaves them out, and its pictures are the full program's.
// Two instances are fed the same frames of the walking demo figure, one of
// them held to the full program.
#include "PipelineRig.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "effect/ORBA_CurrentStone.h"
#include "framework/ShaderAssembly.h"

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

struct LooksCase
{
    const char* name;
    std::vector< std::pair< const char*, float > > settings;
    bool reveal;        // the settings switch the motion reveal on
    int expectedLooks;  // the looks the chosen program keeps; -1 the full program
};

class LeanMain : public PipelineRig, public ::testing::WithParamInterface< LooksCase >
{
};

TEST_P( LeanMain, DrawsTheFullProgramsPictures )
{
    const LooksCase c = GetParam();
    constexpr int kW = 331, kH = 187, kFrames = 8;
    ORBA_CurrentStone lean, full;
    FXBaseProbe::SetFullMainOnly( full, true );
    ASSERT_TRUE( AcquireTwins( lean, full, kW, kH, c.settings ) );
    headless::HostFramebuffer outLean( kW, kH ), outFull( kW, kH );
    headless::InputTexture input( kW, kH, DemoFigurePicture( kW, kH, 0.0 ) );
    int worst = 0;
    for( int frame = 0; frame < kFrames; ++frame )
    {
        const double t = 1.0 + frame / 30.0;
        input.Upload( DemoFigurePicture( kW, kH, t ) );
        ASSERT_EQ( Frame( lean, input, outLean, t ), FF_RESULT_SUCCESS );
        ASSERT_EQ( Frame( full, input, outFull, t ), FF_RESULT_SUCCESS );
        const std::vector< uint8_t > a = outLean.Read(), b = outFull.Read();
        for( size_t i = 0; i < a.size(); ++i )
            worst = std::max( worst, std::abs( int( a[ i ] ) - int( b[ i ] ) ) );
    }
    // Those with the crossfade are made in the first frame.
    for( int looks = 0; looks < ( kStudioLook | kRevealLook | kVolumeLook | kCrossfadeLook ); ++looks )
        EXPECT_TRUE( FXBaseProbe::LeanMainReady( lean, looks ) ) << "looks " << looks;
    EXPECT_EQ( FXBaseProbe::ChosenMainLooks( lean, c.reveal ), c.expectedLooks );
    EXPECT_EQ( worst, 0 ) << "largest difference, in 1/255";
    Release( lean );
    Release( full );
}

TEST_F( PipelineRig, ALeanMainVariantThatDoesNotCompileLeavesTheFullProgramDrawing )
{
    constexpr int kW = 160, kH = 90;
    ORBA_CurrentStone broken, full;
    FXBaseProbe::SetLeanMainSource( broken, 0, "void main() { fragColor = broken; }\n" );
    FXBaseProbe::SetFullMainOnly( full, true );
    ASSERT_TRUE( Acquire( broken, kW, kH ) );
    ASSERT_TRUE( Acquire( full, kW, kH ) );
    headless::HostFramebuffer outBroken( kW, kH ), outFull( kW, kH );
    headless::InputTexture input( kW, kH, DemoFigurePicture( kW, kH, 1.0 ) );
    for( int frame = 0; frame < 3; ++frame )
    {
        const double t = 1.0 + frame / 30.0;
        ASSERT_EQ( Frame( broken, input, outBroken, t ), FF_RESULT_SUCCESS );
        ASSERT_EQ( Frame( full, input, outFull, t ), FF_RESULT_SUCCESS );
        EXPECT_EQ( outBroken.Read(), outFull.Read() ) << "frame " << frame;
    }
    ForgiveCompileErrors( "broken" );
    EXPECT_EQ( FXBaseProbe::ChosenMainLooks( broken, false ), -1 );
    EXPECT_FALSE( FXBaseProbe::LeanMainReady( broken, 0 ) );
    Release( broken );
    Release( full );
}

INSTANTIATE_TEST_SUITE_P(
    Looks, LeanMain,
    ::testing::Values(
        LooksCase{ "defaults", {}, false, 0 }, LooksCase{ "studio_3d", { { "Studio_3D", 1.0f } }, false, kStudioLook },
        LooksCase{ "studio_3d_faint", { { "Studio_3D", 0.0005f } }, false, 0 },
        LooksCase{ "motion_reveal", { { "Motion_Mode", 1.0f }, { "Motion", 1.0f } }, true, kRevealLook },
        LooksCase{ "motion_reveal_at_0", { { "Motion_Mode", 1.0f }, { "Motion", 0.0f } }, false, 0 },
        LooksCase{ "volume_3d", { { "Volume_3D", 1.0f } }, false, kVolumeLook },
        LooksCase{ "volume_3d_faint", { { "Volume_3D", 0.0005f } }, false, 0 },
        LooksCase{ "studio_and_reveal",
                   { { "Studio_3D", 1.0f }, { "Motion_Mode", 1.0f }, { "Motion", 1.0f } },
                   true,
                   kStudioLook | kRevealLook },
        LooksCase{ "crossfade", { { "Mix", 0.5f } }, false, kCrossfadeLook },
        LooksCase{ "crossfade_at_0", { { "Mix", 0.0f } }, false, kCrossfadeLook },
        LooksCase{ "crossfade_nearly_full", { { "Mix", 0.9995f } }, false, 0 },
        LooksCase{
            "studio_and_crossfade", { { "Studio_3D", 1.0f }, { "Mix", 0.3f } }, false, kStudioLook | kCrossfadeLook },
        LooksCase{ "all_but_the_crossfade",
                   { { "Studio_3D", 1.0f }, { "Motion_Mode", 1.0f }, { "Motion", 1.0f }, { "Volume_3D", 0.7f } },
                   true,
                   kStudioLook | kRevealLook | kVolumeLook },
        LooksCase{ "all",
                   { { "Studio_3D", 1.0f },
                     { "Motion_Mode", 1.0f },
                     { "Motion", 1.0f },
                     { "Volume_3D", 0.7f },
                     { "Mix", 0.6f } },
                   true,
                   -1 } ),
    []( const auto& info ) { return std::string( info.param.name ); } );

}  // namespace
}  // namespace ffglqs
