// The 480-texel-wide analysis targets and the mask field: the field pass,
// its two blurs and the temporal smoothing into maskFieldPair ("maskField").

#include <GL/glew.h>

#include "framework/FXBase.h"
#include "pipeline/pass_draw.h"

namespace ffglqs
{

// Rebuilds the field, mask history, motion and physics targets together, since they share one
// size. Returns true at once when the size matches and the field and scratch targets are valid.
bool FXBase::EnsureFieldTargets( int w, int h )
{
    if( fieldSize == TargetSize{ w, h } && IsValid( fieldTarget ) && IsValid( fieldScratch ) )
        return true;
    // Cleared before the work and set again only at the end, so a failure halfway leaves a size
    // that no real request matches and the next call starts over.
    fieldSize = {};

    if( !Recreate( fieldTarget, w, h, GL_RGBA16F ) || !Recreate( fieldScratch, w, h, GL_RGBA16F ) ||
        !Recreate( maskFieldPair[ 0 ], w, h, GL_RGBA16F ) || !Recreate( maskFieldPair[ 1 ], w, h, GL_RGBA16F ) )
        return false;
    // Zero-filled so that nothing stale can leak in; warm-up ignores them anyway.
    ClearTarget( maskFieldPair[ 0 ] );
    ClearTarget( maskFieldPair[ 1 ] );
    maskFieldWarm = 2;

    if( motionOwned )
    {
        for( RenderTarget& target : motionPair )
        {
            if( !Recreate( target, w, h, GL_RGBA16F ) )
                return false;
            ClearTarget( target );
        }
        motionWarm = 2;
    }

    for( int k = 0; k < 2; ++k )
    {
        if( !Recreate( physPair[ k ], w, h, GL_RGBA16F ) || !Recreate( physVPair[ k ], w, h, GL_RGBA16F ) )
            return false;
        // The inertia targets are a single set, not a pair, so they are made in the first round
        // only.
        if( k == 0 && genericInertia && !CreateInertiaTargets( w, h ) )
            return false;
        ClearTarget( physPair[ k ] );
        ClearTarget( physVPair[ k ] );
    }
    physWarm     = 2;
    // The physics restart with their targets: the negative time marks that no earlier step belongs
    // to the new, cleared textures.
    physLastTime = -1.0;

    fieldSize = { w, h };
    return true;
}

// Runs field pass, blurs and smoothing in that order, each reading what the one before wrote.
// EnsureFieldTargets must have succeeded first, because the texel sizes divide by fieldSize.
void FXBase::RunMaskField( const FrameInputs& in )
{
    const int w = fieldSize.width;
    const int h = fieldSize.height;
    const float texelX = 1.0f / static_cast< float >( w );
    const float texelY = 1.0f / static_cast< float >( h );

    // Field pass: mask and premultiplied luma, four taps per texel.
    {
        TargetScope target( fieldTarget.FramebufferId(), w, h );
        ffglex::ScopedProgramBinding use( fieldProgram.ProgramId() );
        PassTextures textures;
        textures.Bind( 0, in.inputTexture );
        fieldProgram.SetInt( "inputTexture", 0 );
        fieldProgram.SetVec2( "maxUV", in.maxUVx, in.maxUVy );
        fieldProgram.SetVec2( "fieldTexel", texelX, texelY );
        fieldProgram.SetFloat( "maskMode", static_cast< float >( in.maskMode ) );
        fieldProgram.SetFloat( "lumaKey", in.lumaKey );
        quad.Draw();
    }

    // Blurs: horizontal into the scratch target, vertical back.
    auto blur = [ & ]( RenderTarget& from, RenderTarget& to, float dirX, float dirY, float passIndex ) {
        TargetScope target( to.FramebufferId(), w, h );
        ffglex::ScopedProgramBinding use( blurProgram.ProgramId() );
        PassTextures textures;
        textures.Bind( 0, TextureOf( from ) );
        blurProgram.SetInt( "src", 0 );
        blurProgram.SetVec2( "dir", dirX, dirY );
        blurProgram.SetFloat( "passIndex", passIndex );
        quad.Draw();
    };
    blur( fieldTarget, fieldScratch, texelX, 0.0f, 0.0f );
    // Two targets are needed because a pass must not sample the texture it draws into. The result
    // ends up in fieldTarget, where the smoothing reads it.
    blur( fieldScratch, fieldTarget, 0.0f, texelY, 1.0f );

    // Temporal smoothing into the other maskFieldPair entry.
    {
        // XOR with 1 swaps 0 and 1, so the pass writes one entry while it reads last frame's
        // result from the other.
        RenderTarget& next = maskFieldPair[ maskFieldIndex ^ 1 ];
        TargetScope target( next.FramebufferId(), w, h );
        ffglex::ScopedProgramBinding use( smoothProgram.ProgramId() );
        PassTextures textures;
        textures.Bind( 0, TextureOf( fieldTarget ) );
        textures.Bind( 1, TextureOf( maskFieldPair[ maskFieldIndex ] ) );
        smoothProgram.SetInt( "curTex", 0 );
        smoothProgram.SetInt( "prevTex", 1 );
        // With the default keep of 0.72 this passes 0.28; an edgeSmooth of 0.001 or less passes 1
        // whatever keep is.
        smoothProgram.SetFloat( "amin", in.edgeSmooth > 0.001f ? 1.0f - in.keep : 1.0f );
        // The counter starts at 2, so two frames pass 0 and the third passes 1. By then both
        // entries have been drawn once and no cleared texture serves as history.
        smoothProgram.SetFloat( "warm", maskFieldWarm < 1 ? 1.0f : 0.0f );
        quad.Draw();
    }
    // Flipped after the draw, so that maskFieldIndex names the entry just written.
    maskFieldIndex ^= 1;
    if( maskFieldWarm > 0 )
        --maskFieldWarm;
}

}  // namespace ffglqs
