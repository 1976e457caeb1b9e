/*
 * Keeps a history of changed texels in two targets that swap roles, one read while the other is
 * written. Follow and MatchSize restart the warm-up, Prepare checks the program and makes the
 * pair, and Draw then advances the history by one step. Draw takes the stabilisation's change
 * texture and warm-up count, so it belongs after that pass's draw.
 */
#include "pipeline/reveal_pass.h"

#include <GL/glew.h>

#include "pipeline/PipelineGlsl.h"
#include "pipeline/motion_pass.h"
#include "pipeline/pass_draw.h"

namespace ffglqs
{

void RevealPass::StartSelectable()
{
    if( enabled && !failed )
        program.Start( PassVertexShader(), nullptr, pipeline_glsl::reveal );
}

bool RevealPass::FinishSelectable( bool waitForDriver )
{
    if( !program.Finish( waitForDriver ) )
        return false;
    // Finished but not ready means the build failed, and that sticks until Release. The enabled
    // test keeps a pass whose program was never started from counting as failed.
    failed = failed || ( enabled && !program.IsReady() );
    return true;
}

void RevealPass::Release()
{
    program.Release();
    for( ffglex::RenderTarget& target : pair )
        target.Release();
    size      = {};
    failed    = false;
    wasActive = false;
}

std::vector< uint32_t > RevealPass::ObjectNames() const
{
    std::vector< uint32_t > names{ program.ProgramId() };
    AppendTargetNames( names, pair );
    return names;
}

void RevealPass::Follow( bool stabOn, bool stabRestarted, bool reveal )
{
    if( !stabOn )
    {
        // Forgetting the reveal here makes it count as newly on, with a fresh warm-up, once
        // stabilisation returns.
        wasActive = false;
        return;
    }
    if( stabRestarted || ( reveal && !wasActive ) )
        warm = 2;
    wasActive = reveal;
}

void RevealPass::MatchSize( TargetSize stab )
{
    if( size == stab )
        return;
    pair[ 0 ].Release();
    pair[ 1 ].Release();
    // The empty size makes the next EnsureTargets build the pair anew.
    size = {};
    warm = 2;
}

bool RevealPass::EnsureTargets( TargetSize stab )
{
    if( size == stab && IsValid( pair[ 0 ] ) && IsValid( pair[ 1 ] ) )
        return true;

    // Created zero-filled so that the warm-up frames read no stale content.
    if( !Recreate( pair[ 0 ], stab.width, stab.height, GL_RGBA8 ) ||
        !Recreate( pair[ 1 ], stab.width, stab.height, GL_RGBA8 ) )
    {
        pair[ 0 ].Release();
        pair[ 1 ].Release();
        size = {};
        return false;
    }
    ClearTarget( pair[ 0 ] );
    ClearTarget( pair[ 1 ] );
    size = stab;
    warm = 2;
    return true;
}

bool RevealPass::Prepare( TargetSize stab )
{
    // The order matters: targets are made only once the program is usable.
    return enabled && !failed && program.IsReady() && EnsureTargets( stab );
}

void RevealPass::Draw( const FrameInputs& in, uint32_t changed, int stabWarm, float frameDt,
                       const ffglex::ScreenQuad& quad )
{
    {
        const ffglex::RenderTarget& next = pair[ index ^ 1 ];
        TargetScope target( next.FramebufferId(), size.width, size.height );
        ffglex::ScopedProgramBinding use( program.ProgramId() );
        PassTextures textures;
        textures.Bind( 0, changed );
        textures.Bind( 2, TextureOf( pair[ index ] ) );
        program.SetInt( "changedTex", 0 );
        program.SetInt( "histTex", 2 );
        program.SetFloat( "decay", DecayPerFrame( in.motionDecay, frameDt ) );
        // With warm at 2, two draws pass 0; the third passes 1 if the stabilisation has also
        // finished warming up.
        program.SetFloat( "warm", warm < 1 && stabWarm < 1 ? 1.0f : 0.0f );
        quad.Draw();
    }
    // The entry just written becomes the one that Current returns and the next draw reads.
    index ^= 1;
    if( warm > 0 )
        --warm;
}

bool RevealPass::HasField() const
{
    return IsValid( pair[ index ] );
}

}  // namespace ffglqs
