#pragma once
// Test seam: read access to FXBase's passes and their bookkeeping, which the
// class grants to this one struct.

#include <cstdint>
#include <string>
#include <vector>

#include "framework/FXBase.h"
#include "framework/ShaderAssembly.h"
#include "pipeline/pass_draw.h"
#include "pipeline/size_rules.h"

namespace ffglqs
{

struct FXBaseProbe
{
    static TargetSize PreSize( const FXBase& f ) { return f.pre.Size(); }
    static TargetSize StateSize( const FXBase& f ) { return f.state.Size(); }
    static TargetSize EchoSize( const FXBase& f ) { return f.echo.Size(); }
    static TargetSize FieldSize( const FXBase& f ) { return f.maskField.Size(); }
    static TargetSize StabSize( const FXBase& f ) { return f.stabilise.Size(); }
    // The stabilisation ran in the last frame.
    static bool StabActive( const FXBase& f ) { return f.stabilise.Active(); }
    static TargetSize ScaledOffscreenSize( const FXBase& f ) { return f.blit.Size(); }
    static float FrameDt( const FXBase& f ) { return f.frameDt; }
    static float StateDt( const FXBase& f ) { return f.state.Dt(); }
    static bool MotionOwned( const FXBase& f ) { return f.motionOwned; }
    static bool GenericInertia( const FXBase& f ) { return f.genericInertia; }
    static bool IsPreEnabled( const FXBase& f ) { return f.pre.Enabled(); }
    static bool IsStateEnabled( const FXBase& f ) { return f.state.Enabled(); }
    static int32_t AutoMaterial( const FXBase& f ) { return f.autoMaterial; }
    static TargetSize PreSizeFor( const FXBase& f, int W, int H ) { return f.pre.SizeFor( W, H, H ); }
    static TargetSize StateSizeFor( const FXBase& f, int W, int H ) { return f.state.SizeFor( W, H ); }
    static int StateIterations( const FXBase& f ) { return f.state.Iterations(); }
    static int HistoryCount( const FXBase& f ) { return f.echo.Count(); }
    static const std::string& PreSource( const FXBase& f ) { return f.pre.Source(); }
    static const std::string& StateSource( const FXBase& f ) { return f.state.Source(); }
    static const RenderTarget& PreTarget( const FXBase& f ) { return f.pre.Target(); }
    static const RenderTarget& State( const FXBase& f ) { return f.state.Current(); }
    // Components the pre and state targets keep, until the targets are next made.
    static void KeepPassChannels( FXBase& f, int pre, int state ) { f.KeepPassChannels( pre, state ); }
    static const RenderTarget& MaskField( const FXBase& f ) { return f.maskField.Current(); }
    static const RenderTarget& Stabilised( const FXBase& f ) { return f.stabilise.Current(); }
    static const RenderTarget& StabilisedBefore( const FXBase& f ) { return f.stabilise.Previous(); }
    static uint32_t StabilisedChanges( const FXBase& f ) { return f.stabilise.Changes(); }
    static const SharedTargetSlot& ScaledOffscreen( const FXBase& f ) { return f.blit.Offscreen(); }
    static const RenderTarget& Phys( const FXBase& f ) { return f.physics.Current(); }
    static const RenderTarget& PhysV( const FXBase& f ) { return f.physics.CurrentVelocity(); }
    static const RenderTarget& Motion( const FXBase& f ) { return f.motion.Current(); }
    static const RenderTarget& Reveal( const FXBase& f ) { return f.reveal.Current(); }
    static const RenderTarget& Inertia( const FXBase& f ) { return f.inertia.Shift(); }
    static bool InertiaPreRan( const FXBase& f ) { return f.inertia.Ran(); }
    // Current debris state of stage 0..3, the current atlas, the offscreen.
    static const RenderTarget& DebrisState( const FXBase& f, int stage ) { return f.debris.State( stage ); }
    static const RenderTarget& DebrisAtlas( const FXBase& f ) { return f.debris.Atlas(); }
    static const SharedTargetSlot& DebrisOffscreen( const FXBase& f ) { return f.debris.Offscreen(); }
    static bool DebrisCompileFailed( const FXBase& f ) { return f.debris.CompileFailed(); }
    // Frames that ran the debris passes since the instance was made.
    static int32_t DebrisFrames( const FXBase& f ) { return f.debris.Frames(); }
    // As if the reveal program had failed to compile.
    static void FailRevealProgram( FXBase& f ) { f.reveal.Fail(); }
    static bool DebrisProgramsReady( const FXBase& f ) { return f.debris.ProgramsReady(); }
    static const DebrisTiles& DebrisTileLists( const FXBase& f ) { return f.debris.Tiles(); }
    static bool DebrisShapeCompositeReady( const FXBase& f, int shape )
    {
        return f.debris.ShapeCompositeReady( shape );
    }
    // Replaces the fragment text of a debris program from its next start;
    // null = the built-in text.
    static void SetDebrisFragmentText( FXBase& f, DebrisProgram program, const char* text )
    {
        f.debris.ReplaceFragmentText( program, text );
    }
    // Draws the composite of the current debris state again into the bound
    // framebuffer at (0, 0, w, h): from the tile lists with the material
    // shape's own composite, or visiting every piece with the composite for
    // every shape.
    static void RedrawDebrisComposite( FXBase& f, int w, int h, bool everyPiece )
    {
        FrameInputs in;
        in.W = w;
        in.H = h;
        f.debris.VisitEveryPiece( everyPiece );
        f.debris.DrawComposite( in, f.quad, f.debris.LastPictureBack() );
        f.debris.VisitEveryPiece( false );
    }
    // Runs the physics as two draws of this two-stage program text.
    static void SetPhysicsReferenceText( FXBase& f, const char* text ) { f.physics.SetReferenceText( text ); }
    static void SetInertiaReferenceText( FXBase& f, const char* text ) { f.inertia.SetReferenceText( text ); }
    static void SetFullMainOnly( FXBase& f, bool full ) { f.mainPass.SetFullOnly( full ); }
    // Before GL set-up: the full main program reads the state itself, as it
    // does without the state filter (the filter is still drawn).
    static void ReadStateUnfiltered( FXBase& f )
    {
        f.fragmentBody = ReplaceFirst( f.fragmentBody, "#define FX_STATE_FILTER 1", "#define FX_STATE_FILTER 0" );
        f.mainPass.SetFullOnly( true );
    }
    static bool StateFilterDrawn( const FXBase& f ) { return f.state.FilterDrawn(); }
    // Before GL set-up: the full main program's studio look reads the mask
    // field four times itself instead of the relief pass's gradients once
    // (the pass is still drawn).
    static void ReadReliefFromTheField( FXBase& f )
    {
        f.fragmentBody =
            ReplaceFirst( f.fragmentBody, "FxRelief r = fxReliefFromPass( uv );", "FxRelief r = fxReliefAt( uv );" );
        f.mainPass.SetFullOnly( true );
    }
    static bool ReliefDrawn( const FXBase& f ) { return f.relief.Drawn(); }
    // The looks kept by the main program a frame would draw with (-1: the
    // full program), and whether the lean variant with those looks exists.
    static int ChosenMainLooks( FXBase& f, bool reveal )
    {
        FrameInputs in;
        in.reveal    = reveal;
        in.studio    = f.common[ CommonParam::Studio3D ].Value() > 0.001f;
        in.volume    = f.volume.Value() > 0.001f;
        in.crossfade = f.crossfade.Value() < 0.999f;
        return f.mainPass.LooksOf( f.ChooseMainProgram( in ) );
    }
    static bool LeanMainReady( const FXBase& f, int looks ) { return f.mainPass.LeanReady( looks ); }
    static void SetLeanMainSource( FXBase& f, int looks, const std::string& body )
    {
        f.mainPass.SetLeanSource( looks, body );
    }
    static bool AnyProgramReady( const FXBase& f );
    static std::vector< uint32_t > OwnedObjectNames( const FXBase& f );
    struct Programs
    {
        bool field, blur, motion, state, pre, echoCopy, physics, stab, smooth, inertia;
    };
    static Programs ReadyPrograms( const FXBase& f );
};

inline bool FXBaseProbe::AnyProgramReady( const FXBase& f )
{
    for( const Pass* pass : f.passes )
        if( pass->AnyProgramReady() )
            return true;
    return false;
}

inline FXBaseProbe::Programs FXBaseProbe::ReadyPrograms( const FXBase& f )
{
    const bool field = f.maskField.ProgramsReady();
    return { field,
             field,
             f.motion.AnyProgramReady(),
             f.state.AnyProgramReady(),
             f.pre.AnyProgramReady(),
             f.echo.AnyProgramReady(),
             f.physics.AnyProgramReady(),
             f.stabilise.AnyProgramReady(),
             field,
             f.inertia.AnyProgramReady() };
}

inline std::vector< uint32_t > FXBaseProbe::OwnedObjectNames( const FXBase& f )
{
    std::vector< uint32_t > names;
    for( const Pass* pass : f.passes )
        for( uint32_t name : pass->ObjectNames() )
            names.push_back( name );
    return names;
}

}  // namespace ffglqs
