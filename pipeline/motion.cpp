// Motion detection: the field-rate motion pass into motionPair
// ("motionField") and the input-resolution reveal history into revealPair
// ("revealField") that the motion reveal masks the output with.

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include "framework/FXBase.h"
#include "pipeline/pass_draw.h"
#include "pipeline/PipelineGlsl.h"

namespace ffglqs
{

namespace
{

// "Motion_Decay" is a factor per 60th of a second; raised to 60 dt it keeps
// the trail's length in seconds whatever the frame rate.
float DecayPerFrame( float decay, float frameDt )
{
    return std::pow( std::clamp( decay, 0.0f, 0.999f ), 60.0f * frameDt );
}

}  // namespace

void FXBase::RunMotionPass( const FrameInputs& in )
{
    if( !motionOwned || !motionProgram.IsReady() || !IsValid( motionPair[ 0 ] ) || !IsValid( motionPair[ 1 ] ) )
        return;

    const int w = fieldSize.width;
    const int h = fieldSize.height;
    {
        RenderTarget& next = motionPair[ motionIndex ^ 1 ];
        TargetScope target( next.FramebufferId(), w, h );
        ffglex::ScopedProgramBinding use( motionProgram.ProgramId() );
        PassTextures textures;
        textures.Bind( 0, in.inputTexture );
        textures.Bind( 1, TextureOf( motionPair[ motionIndex ] ) );
        motionProgram.SetInt( "inputTexture", 0 );
        motionProgram.SetInt( "prevTex", 1 );
        motionProgram.SetVec2( "maxUV", in.maxUVx, in.maxUVy );
        motionProgram.SetVec2( "fieldTexel", 1.0f / static_cast< float >( w ), 1.0f / static_cast< float >( h ) );
        motionProgram.SetFloat( "sens", in.motionSens );
        motionProgram.SetFloat( "decay", DecayPerFrame( in.motionDecay, frameDt ) );
        motionProgram.SetFloat( "warm", motionWarm < 1 ? 1.0f : 0.0f );
        quad.Draw();
    }
    motionIndex ^= 1;
    if( motionWarm > 0 )
        --motionWarm;
}

bool FXBase::PrepareReveal( const FrameInputs& )
{
    // A program that failed stays off until the next GL set-up.
    return motionOwned && !revealCompileFailed && revealProgram.IsReady() && EnsureRevealTargets();
}

bool FXBase::EnsureRevealTargets()
{
    if( IsValid( revealPair[ 0 ] ) && IsValid( revealPair[ 1 ] ) )
        return true;

    // The history follows the stabilised copy's size. Created zero-filled so
    // that the warm-up frames read no stale content.
    if( !Recreate( revealPair[ 0 ], stabSize.width, stabSize.height, GL_RGBA8 ) ||
        !Recreate( revealPair[ 1 ], stabSize.width, stabSize.height, GL_RGBA8 ) )
    {
        revealPair[ 0 ].Release();
        revealPair[ 1 ].Release();
        return false;
    }
    ClearTarget( revealPair[ 0 ] );
    ClearTarget( revealPair[ 1 ] );
    revealWarm = 2;
    return true;
}

void FXBase::RunRevealPass( const FrameInputs& in )
{
    const int w      = stabSize.width;
    const int h      = stabSize.height;
    const float sens = in.motionSens;
    {
        RenderTarget& next = revealPair[ revealIndex ^ 1 ];
        TargetScope target( next.FramebufferId(), w, h );
        ffglex::ScopedProgramBinding use( revealProgram.ProgramId() );
        PassTextures textures;
        textures.Bind( 0, TextureOf( stabPair[ stabIndex ] ) );      // this frame, just stabilised
        textures.Bind( 1, TextureOf( stabPair[ stabIndex ^ 1 ] ) );  // the frame before
        textures.Bind( 2, TextureOf( revealPair[ revealIndex ] ) );
        revealProgram.SetInt( "curTex", 0 );
        revealProgram.SetInt( "prevTex", 1 );
        revealProgram.SetInt( "histTex", 2 );
        revealProgram.SetVec2( "texel", 1.0f / static_cast< float >( w ), 1.0f / static_cast< float >( h ) );
        revealProgram.SetFloat( "thr", 0.14f - 0.11f * sens );
        revealProgram.SetFloat( "decay", DecayPerFrame( in.motionDecay, frameDt ) );
        revealProgram.SetFloat( "warm", revealWarm < 1 && stabWarm < 1 ? 1.0f : 0.0f );
        quad.Draw();
    }
    revealIndex ^= 1;
    if( revealWarm > 0 )
        --revealWarm;
}

}  // namespace ffglqs
