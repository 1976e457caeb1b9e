// Input stabilisation: the input's alpha smoothed over time into stabPair,
// whose newest entry replaces the input for every later pass of the frame.

#include <GL/glew.h>

#include <algorithm>

#include "framework/FXBase.h"
#include "pipeline/pass_draw.h"

namespace ffglqs
{

void FXBase::RunStabilisation( FrameInputs& in )
{
    const bool smooth = in.person && in.edgeSmooth > 0.001f;
    if( !smooth && !in.reveal )
    {
        stabActive      = false;
        revealWasActive = false;
        return;
    }
    if( !stabActive )
    {
        stabWarm   = 2;
        revealWarm = 2;
    }
    if( in.reveal && !revealWasActive )
        revealWarm = 2;
    stabActive      = true;
    revealWasActive = in.reveal;

    if( !EnsureStabTargets( in ) )
        return;
    const int sw = stabSize.width;
    const int sh = stabSize.height;

    const bool revealReady = in.reveal && PrepareReveal( in );

    {
        RenderTarget& next = stabPair[ stabIndex ^ 1 ];
        TargetScope target( next.FramebufferId(), sw, sh );
        ffglex::ScopedProgramBinding use( stabProgram.ProgramId() );
        PassTextures textures;
        textures.Bind( 0, in.inputTexture );
        textures.Bind( 1, TextureOf( stabPair[ stabIndex ] ) );
        stabProgram.SetInt( "inputTexture", 0 );
        stabProgram.SetInt( "prevTex", 1 );
        stabProgram.SetFloat( "amin", 1.0f - in.keep );
        stabProgram.SetFloat( "warm", stabWarm < 1 ? 1.0f : 0.0f );
        quad.Draw();
    }
    stabIndex ^= 1;
    if( stabWarm > 0 )
        --stabWarm;
    in.inputTexture = TextureOf( stabPair[ stabIndex ] );

    if( revealReady )
        RunRevealPass( in );
}

bool FXBase::EnsureStabTargets( const FrameInputs& in )
{
    int sw = std::max( 1, in.hardwareWidth );
    int sh = std::max( 1, in.hardwareHeight );
    // Below full render scale the copy needs no more than the reduced size,
    // unless the picture is put back at full size from it.
    if( in.scale < 0.999f && !pictureOnTop )
    {
        sw = std::min( sw, in.sW );
        sh = std::min( sh, in.sH );
    }
    if( stabSize == TargetSize{ sw, sh } && IsValid( stabPair[ 0 ] ) )
        return true;

    bool made = Recreate( stabPair[ 0 ], sw, sh, GL_RGBA8 );
    stabPair[ 1 ].Release();
    made = made && stabPair[ 1 ].Create( static_cast< uint32_t >( sw ), static_cast< uint32_t >( sh ), GL_RGBA8 );
    revealPair[ 0 ].Release();
    revealPair[ 1 ].Release();
    stabWarm   = 2;
    revealWarm = 2;
    if( !made )
    {
        // Recorded as none, so the next frame tries again.
        stabSize = {};
        return false;
    }
    stabSize = { sw, sh };
    ClearTarget( stabPair[ 0 ] );
    ClearTarget( stabPair[ 1 ] );
    return true;
}

}  // namespace ffglqs
