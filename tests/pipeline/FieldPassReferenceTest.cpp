// The field passes against their earlier forms, in the same run: the
// physics in one draw with shared samples against its two-stage program, and
// the inertia low-pass from padded block shifts against its two-pass program.
// Two instances of the effect are fed the same frames, one of them running
// the earlier forms, and must give the same physics field, the same inertia
// shift and the same pictures. After each frame the reference takes over the
// other's physics state and the effect's memory, so every frame compares one
// step of the two forms from the same state (half-float rounding would
// otherwise add up through the spring, the neighbour velocities and the
// smoke the velocities push).
#include "PipelineRig.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

#include "effect/ORBA_CurrentStone.h"
#include "physics_reference_glsl.h"
#include "tests/windows/TestFigure.h"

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

void CopyTarget( const RenderTarget& from, const RenderTarget& to )
{
    GLint draw = 0, read = 0;
    glGetIntegerv( GL_DRAW_FRAMEBUFFER_BINDING, &draw );
    glGetIntegerv( GL_READ_FRAMEBUFFER_BINDING, &read );
    glBindFramebuffer( GL_READ_FRAMEBUFFER, from.FramebufferId() );
    glBindFramebuffer( GL_DRAW_FRAMEBUFFER, to.FramebufferId() );
    const GLint w = static_cast< GLint >( from.Width() ), h = static_cast< GLint >( from.Height() );
    glBlitFramebuffer( 0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST );
    glBindFramebuffer( GL_DRAW_FRAMEBUFFER, static_cast< GLuint >( draw ) );
    glBindFramebuffer( GL_READ_FRAMEBUFFER, static_cast< GLuint >( read ) );
}

struct FixtureCase
{
    const char* name;
    int w, h;
    std::function< std::vector< uint8_t >( int, int, double ) > picture;
    std::vector< std::pair< const char*, float > > settings;  // besides the defaults
};

class FieldPassReferences : public PipelineRig, public ::testing::WithParamInterface< FixtureCase >
{
};

TEST_P( FieldPassReferences, PicturesAndFieldsMatchTheEarlierForms )
{
    const FixtureCase c   = GetParam();
    constexpr int kFrames = 12;
    constexpr double kFps = 30.0;
    ORBA_CurrentStone shared, reference;
    FXBaseProbe::SetPhysicsReferenceText( reference, physics_reference::physics_two_stage );
    FXBaseProbe::SetInertiaReferenceText( reference, physics_reference::inertia_two_pass );
    ASSERT_TRUE( AcquireTwins( shared, reference, c.w, c.h, c.settings ) );
    headless::HostFramebuffer outShared( c.w, c.h ), outReference( c.w, c.h );
    headless::InputTexture input( c.w, c.h, c.picture( c.w, c.h, 0.0 ) );

    int worstPixel   = 0;
    size_t beyondOne = 0, values = 0;
    float worstRelative = 0.0f, largestVelocity = 0.0f, worstShift = 0.0f, largestShift = 0.0f;
    for( int frame = 0; frame < kFrames; ++frame )
    {
        const double t = 1.0 + frame / kFps;
        input.Upload( c.picture( c.w, c.h, t ) );
        ASSERT_EQ( Frame( shared, input, outShared, t ), FF_RESULT_SUCCESS );
        ASSERT_EQ( Frame( reference, input, outReference, t ), FF_RESULT_SUCCESS );

        const std::vector< uint8_t > a = outShared.Read(), b = outReference.Read();
        values += a.size();
        for( size_t i = 0; i < a.size(); ++i )
        {
            const int d = std::abs( int( a[ i ] ) - int( b[ i ] ) );
            beyondOne += d > 1;
            worstPixel = std::max( worstPixel, d );
        }

        // Each channel against the largest magnitude it reaches in the field.
        const std::vector< float > pa = Read( FXBaseProbe::Phys( shared ) ),
                                   pb = Read( FXBaseProbe::Phys( reference ) );
        for( int ch = 0; ch < 4; ++ch )
        {
            float scale = 0.0f, diff = 0.0f;
            for( size_t i = ch; i < pa.size(); i += 4 )
            {
                scale = std::max( { scale, std::fabs( pa[ i ] ), std::fabs( pb[ i ] ) } );
                diff  = std::max( diff, std::fabs( pa[ i ] - pb[ i ] ) );
            }
            if( ch < 2 )
                largestVelocity = std::max( largestVelocity, scale );
            if( scale > 0.0f )
                worstRelative = std::max( worstRelative, diff / scale );
        }
        // The inertia shift, in uv.
        const std::vector< float > sa = Read( FXBaseProbe::Inertia( shared ) ),
                                   sb = Read( FXBaseProbe::Inertia( reference ) );
        for( size_t i = 0; i < sa.size(); i += 4 )
            for( size_t k = i; k < i + 2; ++k )
            {
                largestShift = std::max( { largestShift, std::fabs( sa[ k ] ), std::fabs( sb[ k ] ) } );
                worstShift   = std::max( worstShift, std::fabs( sa[ k ] - sb[ k ] ) );
            }
        CopyTarget( FXBaseProbe::Phys( shared ), FXBaseProbe::Phys( reference ) );
        CopyTarget( FXBaseProbe::PhysV( shared ), FXBaseProbe::PhysV( reference ) );
        // The effect's memory carries the velocities it was moved by.
        if( FXBaseProbe::State( shared ).IsCreated() )
            CopyTarget( FXBaseProbe::State( shared ), FXBaseProbe::State( reference ) );
    }
    std::printf(
        "[ measure  ] %s: physField off by up to %.2e of each channel's largest value (velocity up to "
        "%.3f uv/s); inertia shift off by up to %.2e uv (shift up to %.2e uv); pictures off by up to "
        "%d/255, %zu of %zu channel values by more than 1/255\n",
        c.name, worstRelative, largestVelocity, worstShift, largestShift, worstPixel, beyondOne, values );
    EXPECT_GT( largestVelocity, 0.05f );  // the physics is under way
    EXPECT_GT( largestShift, 1e-3f );     // and moves the picture
    EXPECT_LE( worstRelative, 1e-3f );
    EXPECT_LE( worstShift, 1e-3f * largestShift );
    // A velocity one half-float step apart can move a steep edge of the smoke
    // by 2/255 at a few single pixels; nowhere more.
    EXPECT_LE( worstPixel, 2 );
    EXPECT_LE( beyondOne * 100000, values );
    Release( shared );
    Release( reference );
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, FieldPassReferences,
    ::testing::Values( FixtureCase{ "test_figure_640x360", 640, 360, DrawTestFigure, {} },
                       FixtureCase{ "test_figure_331x187", 331, 187, DrawTestFigure, {} },
                       FixtureCase{ "demo_figure_640x360", 640, 360, DemoFigurePicture, {} },
                       FixtureCase{ "demo_figure_331x187", 331, 187, DemoFigurePicture, {} },
                       FixtureCase{ "demo_studio_3d_331x187", 331, 187, DemoFigurePicture, { { "Studio_3D", 1.0f } } },
                       FixtureCase{ "demo_motion_reveal_331x187",
                                    331,
                                    187,
                                    DemoFigurePicture,
                                    { { "Motion_Mode", 1.0f }, { "Motion", 1.0f } } } ),
    []( const auto& info ) { return std::string( info.param.name ); } );

}  // namespace
}  // namespace ffglqs
