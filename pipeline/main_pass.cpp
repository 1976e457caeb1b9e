// The main pass: the effect's own program drawn into the host framebuffer,
// or into a shared offscreen that is blitted up (render scale below 1) or
// turned into the debris composite, with the framework's textures on fixed
// units so the sampler uniforms never collide.

#include <GL/glew.h>

#include <cmath>
#include <optional>

#include "framework/FXBase.h"
#include "framework/ShaderAssembly.h"
#include "pipeline/pass_draw.h"
#include "pipeline/PipelineGlsl.h"
#include "pipeline/texture_units.h"

namespace ffglqs
{

// The main pass covers every pixel of an offscreen, unblended, so what the
// offscreen held before (another instance's frame: the offscreens are
// shared) never shows and it needs no clear.
MainTarget FXBase::ChooseMainTarget( const FrameInputs& in )
{
    const int material = common[ CommonParam::Material ].Choice();
    if( material != 0 && common[ CommonParam::Debris ].Value() > 0.001f && DebrisProgramsReady() && EnsureDebrisResources( in.sW, in.sH ) )
        return MainTarget::DebrisOffscreen;

    if( in.scale < 0.999f )
    {
        if( blitProgram.IsReady() && AcquireSharedTarget( scaledOffscreen, in.sW, in.sH ) )
        {
            scaledOffscreenSize = { in.sW, in.sH };
            return MainTarget::ScaledOffscreen;
        }
        scaledOffscreenSize = {};
    }
    return MainTarget::Host;
}

MainTarget FXBase::RunMainPass( const FrameInputs& in )
{
    const MainTarget target = ChooseMainTarget( in );

    std::optional< TargetScope > offscreen;
    if( target == MainTarget::DebrisOffscreen )
        offscreen.emplace( debrisOffscreen.FramebufferId(), in.sW, in.sH );
    else if( target == MainTarget::ScaledOffscreen )
        offscreen.emplace( scaledOffscreen.FramebufferId(), in.sW, in.sH );
    else
        RestoreViewport( in );
    const HostDrawBlending blending( target == MainTarget::Host && in.hostBlends );

    {
        ShaderProgram& mainProgram = ChooseMainProgram( in );
        ffglex::ScopedProgramBinding use( mainProgram.ProgramId() );
        if( &mainProgram != &program )
        {
            UploadBuiltinUniforms( mainProgram );
            UploadParamUniforms( mainProgram );
        }
        SetMainUniforms( mainProgram, in, target );
        if( extraMainHooks )
            OnMainUniforms( mainProgram );
        BeforeMainDraw();
        quad.Draw();
        AfterMainDraw();
        if( extraMainHooks )
            OnAfterMainExtra();
        UnbindMainUnits();
    }
    return target;
}

ShaderProgram& FXBase::ChooseMainProgram( const FrameInputs& in )
{
    int looks = 0;
    if( ( mainLooks & kStudioLook ) != 0 && in.studio )
        looks |= kStudioLook;
    // The reveal masks only with this frame's history (see SetMainUniforms).
    if( ( mainLooks & kRevealLook ) != 0 && in.reveal && IsValid( revealPair[ revealIndex ] ) )
        looks |= kRevealLook;
    if( fullMainOnly || looks == mainLooks || !leanMainPrograms[ looks ].IsReady() )
        return program;
    return leanMainPrograms[ looks ];
}

void FXBase::SetMainUniforms( ShaderProgram& mainProgram, const FrameInputs& in, MainTarget target )
{
    BindUnit( kInputUnit, in.inputTexture );
    mainProgram.SetInt( "inputTexture", kInputUnit );
    BindUnit( kHostUnit, in.hostTexture );
    mainProgram.SetInt( "hostInput", kHostUnit );
    mainProgram.SetVec2( "maxUV", in.maxUVx, in.maxUVy );
    mainProgram.SetVec2( "fieldTexel", 1.0f / static_cast< float >( fieldSize.width ), 1.0f / static_cast< float >( fieldSize.height ) );
    if( target != MainTarget::Host )
        mainProgram.SetVec2( "resolution", static_cast< float >( in.sW ), static_cast< float >( in.sH ) );
    BindUnit( kMaskUnit, TextureOf( maskFieldPair[ maskFieldIndex ] ) );
    mainProgram.SetInt( "maskField", kMaskUnit );
    mainProgram.SetFloat( "beatClock", BeatClock() );

    if( motionOwned )
    {
        BindUnit( kMotionUnit, TextureOf( motionPair[ motionIndex ] ) );
        mainProgram.SetInt( "motionField", kMotionUnit );
    }
    BindUnit( kPhysicsUnit, TextureOf( physPair[ physIndex ] ) );
    mainProgram.SetInt( "physField", kPhysicsUnit );

    if( genericInertia )
    {
        // Without this frame's low-pass ("Inertia" 0, or no target) the
        // effect is not shifted.
        // The target stays bound while unread, so switching "Inertia" off
        // changes no sampler state (a driver may build a new shader variant
        // for that on the next draw).
        if( IsValid( inertiaTarget ) )
        {
            BindUnit( kInertiaUnit, TextureOf( inertiaTarget ) );
            mainProgram.SetInt( "inertiaField", kInertiaUnit );
        }
        mainProgram.SetFloat( "fxInertiaPre", inertiaPreRan ? 1.0f : 0.0f );
    }

    if( motionOwned && IsValid( revealPair[ revealIndex ] ) )
    {
        BindUnit( kRevealUnit, TextureOf( revealPair[ revealIndex ] ) );
        mainProgram.SetInt( "revealField", kRevealUnit );
    }
    else if( in.reveal )
    {
        // No history this frame (its program or targets failed): the reveal
        // would mask with whatever its sampler points at. The frame draws as
        // "No Motion" instead, the effect unmasked; the parameter uniforms
        // are uploaded afresh every frame.
        mainProgram.SetFloat( "Motion_Mode", 0.0f );
    }

    echo.BindForMain( mainProgram, in.now );

    if( stateEnabled && stateSize.width > 0 )
    {
        BindUnit( kStateUnit, TextureOf( statePair[ stateIndex ] ) );
        mainProgram.SetInt( "stateTex", kStateUnit );
        mainProgram.SetVec2( "stateTexel", 1.0f / static_cast< float >( stateSize.width ), 1.0f / static_cast< float >( stateSize.height ) );
        mainProgram.SetFloat( "stateDt", stateDt );
    }

    if( preEnabled && preSize.width > 0 )
    {
        BindUnit( kPreUnit, TextureOf( preTarget ) );
        mainProgram.SetInt( "preTex", kPreUnit );
        mainProgram.SetVec2( "preTexel", 1.0f / static_cast< float >( preSize.width ), 1.0f / static_cast< float >( preSize.height ) );
    }
    glActiveTexture( GL_TEXTURE0 );
}

void FXBase::UnbindMainUnits()
{
    for( const SamplerUnit& each : kFrameworkSamplers )
        BindUnit( each.unit, 0 );
    glActiveTexture( GL_TEXTURE0 );
}

void FXBase::RunBlit( const FrameInputs& in )
{
    RestoreViewport( in );
    const HostDrawBlending blending( in.hostBlends );
    ffglex::ScopedProgramBinding use( blitProgram.ProgramId() );
    PassTextures textures;
    textures.Bind( 0, scaledOffscreen.TextureId() );
    blitProgram.SetInt( "src", 0 );
    blitProgram.SetInt( "pictureOnTop", pictureOnTop ? 1 : 0 );
    if( pictureOnTop )
    {
        // The picture as the main pass read it, moved by the same shift.
        textures.Bind( 1, in.inputTexture );
        blitProgram.SetInt( "pictureTex", 1 );
        blitProgram.SetVec2( "maxUV", in.maxUVx, in.maxUVy );
        blitProgram.SetVec2( "lowSize", static_cast< float >( in.sW ), static_cast< float >( in.sH ) );
        const bool shifted = genericInertia && inertiaPreRan && IsValid( inertiaTarget );
        if( shifted )
            textures.Bind( 2, TextureOf( inertiaTarget ) );
        blitProgram.SetInt( "shiftTex", 2 );
        blitProgram.SetInt( "shifted", shifted ? 1 : 0 );
        blitProgram.SetInt( "lumaKeyed", in.maskMode == 1 ? 1 : 0 );
        blitProgram.SetFloat( "lumaKey", in.lumaKey );
    }
    quad.Draw();
}

}  // namespace ffglqs
