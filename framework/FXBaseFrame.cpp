// The frame: one call per step, in the pipeline's fixed order, and the
// steps that hand each pass what the passes before it left.

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "framework/FXBase.h"
#include "framework/ShaderAssembly.h"
#include "pipeline/pass_draw.h"
#include "pipeline/size_rules.h"

namespace ffglqs
{

FFResult FXBase::RenderFrame( const FrameData& frameData )
{
    // 1. Input check and the field targets.
    FrameInputs in;
    if( !ReadFrameInputs( frameData, in ) )
        return FF_RESULT_FAILURE;
    if( !EnsureFieldTargets( { 480, FieldHeight( in.W, in.H ) } ) )
        return FF_RESULT_FAILURE;

    // 2. Frame inputs: viewport, mask mode, render scale (read above). The
    // offscreen passes draw unblended whatever the host left on.
    perfLog.FrameBegin();
    const FrameBlending blending;
    in.hostBlends = blending.HostBlends();
    if( !everyLookPrepared )
        PrepareEveryLook( in );
    else if( selectablePending )
        FinishSelectablePrograms();

    // 3. Stabilisation and reveal history.
    RunStabilisation( in );

    // 4. Fields, motion, frame step, physics, inertia.
    RunFieldPasses( in );

    // 5.-7. Memory passes.
    AdvanceBeatClock();
    {
        PassTimer::Section section( passTimer, PassTimer::Hist );
        echo.Capture( in, EchoInterval(), quad );
    }
    {
        PassTimer::Section section( passTimer, PassTimer::Pre );
        pre.Draw(
            in, Fields(), [ this ]( ShaderProgram& target ) { UploadEffectUniforms( target ); }, quad );
    }
    {
        PassTimer::Section section( passTimer, PassTimer::State );
        state.Draw(
            in, Fields(), pre,
            [ this ]( ShaderProgram& target )
            {
                UploadEffectUniforms( target );
                OnStateUniforms( target );
            },
            quad );
    }

    // 8.-10. Main pass and output. The blit and debris sections are timed
    // even when they draw nothing.
    MainTarget target = MainTarget::Host;
    {
        PassTimer::Section section( passTimer, PassTimer::Main );
        target = RunMainPass( in );
    }
    {
        PassTimer::Section section( passTimer, PassTimer::Blit );
        if( target == MainTarget::ScaledOffscreen )
            blit.Draw( in, inertia, quad );
    }
    {
        PassTimer::Section section( passTimer, PassTimer::Debris );
        if( target == MainTarget::DebrisOffscreen )
            debris.Run( in, DebrisFrameInputs(), inertia, quad );
    }

    // 11. Done: close the pass timing and hand the frame to the performance log.
    RestoreViewport( in );
    passTimer.Finish();
    perfLog.FrameEnd( in.W, in.H, in.scale );
    return FF_RESULT_SUCCESS;
}

bool FXBase::ReadFrameInputs( const FrameData& frameData, FrameInputs& in )
{
    if( frameData.inputCount == 0 || frameData.inputs == nullptr || frameData.inputs[ 0 ] == nullptr )
        return false;
    const TextureRecord& input = *frameData.inputs[ 0 ];
    // A picture of no width or height would make maxUV 0 and every division
    // by it no number.
    if( input.handle == 0 || input.width == 0 || input.height == 0 || input.hardwareWidth == 0 ||
        input.hardwareHeight == 0 )
        return false;

    in.inputTexture   = input.handle;
    in.hostTexture    = input.handle;
    in.hardwareWidth  = static_cast< int >( input.hardwareWidth );
    in.hardwareHeight = static_cast< int >( input.hardwareHeight );
    in.maxUVx         = static_cast< float >( input.width ) / static_cast< float >( input.hardwareWidth );
    in.maxUVy         = static_cast< float >( input.height ) / static_cast< float >( input.hardwareHeight );

    in.maskMode = common[ CommonParam::MaskSource ].Choice();
    in.person   = common[ CommonParam::Scope ].Value() >= 0.5f;
    if( !in.person )
        in.maskMode = 2;
    in.lumaKey = common[ CommonParam::LumaKey ].Value();

    // The viewport the host drew into, read once at the frame's start.
    in.x = frameViewport.x;
    in.y = frameViewport.y;
    in.W = frameViewport.width;
    in.H = frameViewport.height;

    in.scale = ResolveRenderScale( in.W, in.H );
    in.h0    = static_cast< int >( std::lround( static_cast< float >( in.H ) * in.scale ) );
    in.sW    = std::max( 16, static_cast< int >( std::lround( static_cast< float >( in.W ) * in.scale ) ) );
    in.sH    = std::max( 16, in.h0 );
    in.now   = hostTime;

    in.edgeSmooth = common[ CommonParam::EdgeSmooth ].Value();
    in.keep       = std::pow( 0.9f * in.edgeSmooth, frameDt * 60.0f );
    in.reveal     = motionOwned && common[ CommonParam::MotionMode ].Value() > 0.5f &&
                common[ CommonParam::Motion ].Value() > 0.001f;
    in.motionSens  = common[ CommonParam::MotionSens ].Value();
    in.motionDecay = common[ CommonParam::MotionDecay ].Value();
    in.inertia     = common[ CommonParam::Inertia ].Value();
    in.studio      = common[ CommonParam::Studio3D ].Value() > 0.001f;
    in.volume      = volume.Value() > 0.001f;
    in.crossfade   = crossfade.Value() < 0.999f;
    return true;
}

void FXBase::AdvanceFrameStep( double now )
{
    if( physLastTime < 0.0 || physLastTime >= now )
        frameDt = 1.0f / 60.0f;
    else
        frameDt = std::clamp( static_cast< float >( now - physLastTime ), 1.0f / 240.0f, 1.0f / 15.0f );
    physLastTime = now;
}

void FXBase::AdvanceBeatClock()
{
    if( barPhase < lastBarPhase - 0.5f )
        barCounter += 1.0f;
    lastBarPhase = barPhase;
}

// "Delay", when the effect declares it, overrides the configured interval.
float FXBase::EchoInterval() const
{
    if( !delay.Exists() )
        return echo.Interval();
    return std::max( 0.02f, delay.Value() );
}

float FXBase::BeatClock() const
{
    return barCounter + barPhase;
}

void FXBase::PrepareEveryLook( const FrameInputs& in )
{
    everyLookPrepared = true;
    StartSelectablePrograms();
    // The stabilised copy and the reveal history are made even while
    // "Scope" or the reveal leave them unused, and the debris targets while
    // "Material" is "None"; a new input size or render scale makes them anew.
    const bool stabilised = stabilise.EnsureTargets( in );
    reveal.MatchSize( stabilise.Size() );
    if( stabilised && motionOwned && !reveal.Failed() )
        reveal.EnsureTargets( stabilise.Size() );
    if( debris.Ensure( in.sW, in.sH ) )
        debris.PrepareTiles( in.W, in.H );
}

bool FXBase::EnsureFieldTargets( TargetSize field )
{
    const bool sameSize = maskField.Size() == field;
    if( !maskField.EnsureTargets( field ) || !motion.EnsureTargets( field ) || !physics.EnsureTargets( field ) ||
        !inertia.EnsureTargets( field ) )
        return false;
    // Without it the studio look is drawn unlit; it is tried again next frame.
    relief.EnsureTargets( field );
    // New fields start the frame clock afresh.
    if( !sameSize )
        physLastTime = -1.0;
    return true;
}

void FXBase::RunStabilisation( FrameInputs& in )
{
    PassTimer::Section section( passTimer, PassTimer::Stab );
    const bool on        = StabilisePass::Wanted( in );
    const bool restarted = stabilise.Switch( on );
    reveal.Follow( on, restarted, in.reveal );
    if( !on )
        return;
    const bool made = stabilise.EnsureTargets( in );
    reveal.MatchSize( stabilise.Size() );
    if( !made )
        return;

    const bool revealReady = in.reveal && reveal.Prepare( stabilise.Size() );
    const bool marked      = stabilise.Draw( in, quad, revealReady, RevealPass::ChangeThreshold( in ) );
    PassTimer::Section revealSection( passTimer, PassTimer::Reveal );
    if( revealReady && marked )
        reveal.Draw( in, stabilise.Changes(), stabilise.Warm(), frameDt, quad );
}

void FXBase::RunFieldPasses( const FrameInputs& in )
{
    {
        PassTimer::Section section( passTimer, PassTimer::Fields );
        maskField.Draw( in, quad );
        if( relief.Enabled() && in.studio )
            relief.Draw( TextureOf( maskField.Current() ), quad );
        else
            relief.Skip();
    }
    {
        PassTimer::Section section( passTimer, PassTimer::Motion );
        motion.Draw( in, frameDt, quad );
    }
    AdvanceFrameStep( in.now );
    {
        PassTimer::Section section( passTimer, PassTimer::Physics );
        physics.Draw( TextureOf( maskField.Current() ), frameDt, in.inertia, quad );
    }
    {
        PassTimer::Section section( passTimer, PassTimer::Inertia );
        if( inertia.Enabled() && in.inertia > 0.0f )
            inertia.Draw( TextureOf( physics.Current() ), maskField.Size(), in.W, in.H, in.inertia, quad );
        else
            inertia.Skip();
    }
    RestoreViewport( in );
    AfterFields();
}

FieldTextures FXBase::Fields() const
{
    FieldTextures fields;
    fields.maskField  = TextureOf( maskField.Current() );
    fields.fieldSize  = maskField.Size();
    fields.withMotion = motionOwned;
    fields.motion     = TextureOf( motion.Current() );
    fields.physics    = TextureOf( physics.Current() );
    fields.beatClock  = BeatClock();
    return fields;
}

void FXBase::UploadEffectUniforms( ShaderProgram& target )
{
    UploadBuiltinUniforms( target );
    UploadParamUniforms( target );
}

DebrisInputs FXBase::DebrisFrameInputs() const
{
    DebrisInputs d;
    d.dt             = frameDt;
    d.amount         = common[ CommonParam::Debris ].Value();
    d.materialOption = common[ CommonParam::Material ].Value();
    d.autoRow        = autoMaterial;
    d.inertia        = common[ CommonParam::Inertia ].Value();
    d.collide        = common[ CommonParam::Collide ].Value();
    d.ground         = common[ CommonParam::Ground ].Value();
    d.useMotion      = motionOwned;
    d.physics        = TextureOf( physics.Current() );
    d.field          = TextureOf( maskField.Current() );
    d.motion         = motionOwned ? TextureOf( motion.Current() ) : d.field;
    return d;
}

// The main pass covers every pixel of an offscreen, unblended, so what the
// offscreen held before (another instance's frame: the offscreens are
// shared) never shows and it needs no clear.
MainTarget FXBase::ChooseMainTarget( const FrameInputs& in )
{
    const int material = common[ CommonParam::Material ].Choice();
    if( material != 0 && common[ CommonParam::Debris ].Value() > 0.001f && debris.ProgramsReady() &&
        debris.Ensure( in.sW, in.sH ) )
        return MainTarget::DebrisOffscreen;
    if( in.scale < 0.999f && blit.Acquire( in.sW, in.sH ) )
        return MainTarget::ScaledOffscreen;
    return MainTarget::Host;
}

MainTarget FXBase::RunMainPass( const FrameInputs& in )
{
    const MainTarget target = ChooseMainTarget( in );

    std::optional< TargetScope > offscreen;
    if( target == MainTarget::DebrisOffscreen )
        offscreen.emplace( debris.OffscreenFramebuffer(), in.sW, in.sH );
    else if( target == MainTarget::ScaledOffscreen )
        offscreen.emplace( blit.Framebuffer(), in.sW, in.sH );
    else
        RestoreViewport( in );
    const HostDrawBlending blending( target == MainTarget::Host && in.hostBlends );

    ShaderProgram& mainProgram = ChooseMainProgram( in );
    ffglex::ScopedProgramBinding use( mainProgram.ProgramId() );
    if( &mainProgram != &program )
        UploadEffectUniforms( mainProgram );
    const MainSources sources{ Fields(), inertia, reveal, echo, state, pre, relief };
    mainPass.SetUniforms( mainProgram, in, sources, target != MainTarget::Host );
    if( extraMainHooks )
        OnMainUniforms( mainProgram );
    BeforeMainDraw();
    quad.Draw();
    AfterMainDraw();
    if( extraMainHooks )
        OnAfterMainExtra();
    MainPass::UnbindUnits();
    return target;
}

ShaderProgram& FXBase::ChooseMainProgram( const FrameInputs& in )
{
    const int all = mainPass.AllLooks();
    int looks     = 0;
    if( ( all & kStudioLook ) != 0 && in.studio )
        looks |= kStudioLook;
    // The reveal masks only with this frame's history (see MainPass::SetUniforms).
    if( ( all & kRevealLook ) != 0 && in.reveal && reveal.HasField() )
        looks |= kRevealLook;
    if( ( all & kVolumeLook ) != 0 && in.volume )
        looks |= kVolumeLook;
    if( ( all & kCrossfadeLook ) != 0 && in.crossfade )
        looks |= kCrossfadeLook;
    return mainPass.Choose( program, looks );
}

}  // namespace ffglqs
