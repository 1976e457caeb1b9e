#pragma once
// Test seam: read access to FXBase's pass bookkeeping and targets, which the
// class grants to this one struct.

#include <cstdint>
#include <string>
#include <vector>

#include "framework/FXBase.h"
#include "pipeline/size_rules.h"

namespace ffglqs
{

// Test seam: read access to the pipeline's bookkeeping and targets.
struct FXBaseProbe
{
    static TargetSize PreSize( const FXBase& f ) { return f.preSize; }
    static TargetSize StateSize( const FXBase& f ) { return f.stateSize; }
    static TargetSize EchoSize( const FXBase& f ) { return f.echo.Size(); }
    static TargetSize FieldSize( const FXBase& f ) { return f.fieldSize; }
    static TargetSize StabSize( const FXBase& f ) { return f.stabSize; }
    // The stabilisation ran in the last frame.
    static bool StabActive( const FXBase& f ) { return f.stabActive; }
    static TargetSize ScaledOffscreenSize( const FXBase& f ) { return f.scaledOffscreenSize; }
    static float FrameDt( const FXBase& f ) { return f.frameDt; }
    static float StateDt( const FXBase& f ) { return f.stateDt; }
    static bool MotionOwned( const FXBase& f ) { return f.motionOwned; }
    static bool GenericInertia( const FXBase& f ) { return f.genericInertia; }
    static bool IsPreEnabled( const FXBase& f ) { return f.preEnabled; }
    static bool IsStateEnabled( const FXBase& f ) { return f.stateEnabled; }
    static int32_t AutoMaterial( const FXBase& f ) { return f.autoMaterial; }
    static TargetSize PreSizeFor( const FXBase& f, int W, int H )
    {
        return PreTargetSize( W, H, H, f.preScale, f.prePixelBudget, f.fixedPreWidth, f.fixedPreHeight );
    }
    static TargetSize StateSizeFor( const FXBase& f, int W, int H ) { return StateTargetSize( W, H, f.stateScale ); }
    static int StateIterations( const FXBase& f ) { return f.stateIterations; }
    static int HistoryCount( const FXBase& f ) { return f.echo.Count(); }
    static const std::string& PreSource( const FXBase& f ) { return f.preSource; }
    static const std::string& StateSource( const FXBase& f ) { return f.stateSource; }
    static const RenderTarget& PreTarget( const FXBase& f ) { return f.preTarget; }
    static const RenderTarget& State( const FXBase& f ) { return f.statePair[ f.stateIndex ]; }
    static const RenderTarget& MaskField( const FXBase& f ) { return f.maskFieldPair[ f.maskFieldIndex ]; }
    static const RenderTarget& Stabilised( const FXBase& f ) { return f.stabPair[ f.stabIndex ]; }
    static const SharedTargetSlot& ScaledOffscreen( const FXBase& f ) { return f.scaledOffscreen; }
    static const RenderTarget& Phys( const FXBase& f ) { return f.physPair[ f.physIndex ]; }
    static const RenderTarget& PhysV( const FXBase& f ) { return f.physVPair[ f.physIndex ]; }
    static const RenderTarget& Motion( const FXBase& f ) { return f.motionPair[ f.motionIndex ]; }
    static const RenderTarget& Reveal( const FXBase& f ) { return f.revealPair[ f.revealIndex ]; }
    static const RenderTarget& Inertia( const FXBase& f ) { return f.inertiaTarget; }
    static bool InertiaPreRan( const FXBase& f ) { return f.inertiaPreRan; }
    // Current debris state of stage 0..3, the current atlas, the offscreen.
    static const RenderTarget& DebrisState( const FXBase& f, int stage ) { return f.debrisStatePairs[ 2 * stage + f.debrisIndex ]; }
    static const RenderTarget& DebrisAtlas( const FXBase& f ) { return f.debrisAtlasPair[ f.debrisIndex ]; }
    static const SharedTargetSlot& DebrisOffscreen( const FXBase& f ) { return f.debrisOffscreen; }
    static bool DebrisCompileFailed( const FXBase& f ) { return f.debrisCompileFailed; }
    // Frames that ran the debris passes since the instance was made.
    static int32_t DebrisFrames( const FXBase& f ) { return f.debrisFrame; }
    // As if the reveal program had failed to compile.
    static void FailRevealProgram( FXBase& f ) { f.revealCompileFailed = true; }
    static bool DebrisProgramsReady( const FXBase& f )
    {
        return f.debrisSimProgram.IsReady() && f.debrisAtlasProgram.IsReady() && f.debrisDrawProgram.IsReady() &&
               f.debrisTileProgram.IsReady() && f.debrisBareProgram.IsReady() && f.debrisViewProgram.IsReady();
    }
    static const DebrisTiles& DebrisTileLists( const FXBase& f ) { return f.debrisTiles; }
    static bool DebrisShapeCompositeReady( const FXBase& f, int shape ) { return f.debrisShapePrograms[ shape ].IsReady(); }
    // Replaces the fragment text of debris program 0 (simulation), 1 (atlas),
    // 2 (drawing), 3 (tile lists) or 4 (bare image); null = the built-in text.
    static void SetDebrisFragmentText( FXBase& f, int program, const char* text ) { f.debrisFragmentTexts[ program ] = text; }
    // Draws the composite of the current debris state again into the bound
    // framebuffer at (0, 0, w, h): from the tile lists with the material
    // shape's own composite, or visiting every piece with the composite for
    // every shape.
    static void RedrawDebrisComposite( FXBase& f, int w, int h, bool everyPiece )
    {
        FrameInputs in;
        in.W                = w;
        in.H                = h;
        f.debrisEveryPiece       = everyPiece;
        f.debrisGenericComposite = everyPiece;
        f.DrawDebrisComposite( in );
        f.debrisEveryPiece       = false;
        f.debrisGenericComposite = false;
    }
    // Runs the physics as two draws of this two-stage program text.
    static void SetPhysicsReferenceText( FXBase& f, const char* text ) { f.physicsReferenceText = text; }
    static void SetInertiaReferenceText( FXBase& f, const char* text ) { f.inertiaReferenceText = text; }
    static void SetFullMainOnly( FXBase& f, bool full ) { f.fullMainOnly = full; }
    // The looks kept by the main program a frame would draw with (-1: the
    // full program), and whether the lean variant with those looks exists.
    static int ChosenMainLooks( FXBase& f, bool reveal )
    {
        FrameInputs in;
        in.reveal                    = reveal;
        in.studio                    = f.common[ CommonParam::Studio3D ].Value() > 0.001f;
        const ShaderProgram& chosen  = f.ChooseMainProgram( in );
        for( size_t k = 0; k < f.leanMainPrograms.size(); ++k )
            if( &chosen == &f.leanMainPrograms[ k ] )
                return static_cast< int >( k );
        return -1;
    }
    static bool LeanMainReady( const FXBase& f, int looks ) { return f.leanMainPrograms[ looks ].IsReady(); }
    static void SetLeanMainSource( FXBase& f, int looks, const std::string& body ) { f.leanMainSources[ looks ] = body; }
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
    for( const ShaderProgram* p : { &f.fieldProgram, &f.blurProgram, &f.motionProgram, &f.stateProgram, &f.preProgram,
                                    &f.physicsProgram, &f.stabProgram, &f.smoothProgram,
                                    &f.inertiaProgram, &f.inertiaBlockProgram, &f.leanMainPrograms[ 0 ], &f.revealProgram, &f.blitProgram, &f.debrisSimProgram,
                                    &f.debrisAtlasProgram, &f.debrisDrawProgram, &f.debrisTileProgram, &f.debrisBareProgram,
                                    &f.debrisViewProgram } )
        if( p->IsReady() )
            return true;
    for( const Pass* pass : f.passes )
        if( pass->AnyProgramReady() )
            return true;
    return false;
}

inline FXBaseProbe::Programs FXBaseProbe::ReadyPrograms( const FXBase& f )
{
    return { f.fieldProgram.IsReady(),   f.blurProgram.IsReady(),    f.motionProgram.IsReady(),
             f.stateProgram.IsReady(),   f.preProgram.IsReady(),     f.echo.AnyProgramReady(),
             f.physicsProgram.IsReady(), f.stabProgram.IsReady(),    f.smoothProgram.IsReady(),
             f.inertiaProgram.IsReady() };
}

inline std::vector< uint32_t > FXBaseProbe::OwnedObjectNames( const FXBase& f )
{
    std::vector< uint32_t > names;
    auto add = [ &names ]( const RenderTarget& t ) {
        names.push_back( t.FramebufferId() );
        names.push_back( t.ColourTexture() );
    };
    for( const Pass* pass : f.passes )
        for( uint32_t name : pass->ObjectNames() )
            names.push_back( name );
    add( f.preTarget );
    for( const auto& t : f.statePair ) add( t );
    for( const auto& t : f.motionPair ) add( t );
    for( const auto& t : f.physPair ) add( t );
    for( const auto& t : f.physVPair ) add( t );
    add( f.physSignal );
    names.push_back( f.physDrawFramebuffers[ 0 ] );
    names.push_back( f.physDrawFramebuffers[ 1 ] );
    add( f.inertiaBlock );
    add( f.inertiaScratch );
    add( f.inertiaTarget );
    for( const auto& t : f.stabPair ) add( t );
    for( const auto& t : f.maskFieldPair ) add( t );
    for( const auto& t : f.revealPair ) add( t );
    add( f.fieldTarget );
    add( f.fieldScratch );
    for( const auto& t : f.debrisStatePairs ) add( t );
    for( const auto& t : f.debrisAtlasPair ) add( t );
    for( uint32_t name : f.debrisTiles.ObjectNames() ) names.push_back( name );
    names.push_back( f.scaledOffscreen.FramebufferId() );
    names.push_back( f.debrisOffscreen.FramebufferId() );
    return names;
}

}  // namespace ffglqs
