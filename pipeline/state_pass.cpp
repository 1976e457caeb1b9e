// The state pass: the effect's fxState evaluated into a ping-pong pair that
// survives from frame to frame, with its own time step and resets.

#include <GL/glew.h>

#include <algorithm>

#include "framework/FXBase.h"
#include "pipeline/pass_draw.h"
#include "pipeline/size_rules.h"

namespace ffglqs
{

void FXBase::RunStatePasses( const FrameInputs& in )
{
    if( !stateEnabled || !stateProgram.IsReady() )
        return;

    bool created    = false;
    TargetSize size = StateTargetSize( in.W, in.H, stateScale );
    if( size != stateSize || !IsValid( statePair[ 0 ] ) )
    {
        statePair[ 0 ].Release();
        statePair[ 1 ].Release();
        bool made = statePair[ 0 ].Create( size.width, size.height, GL_RGBA16F ) &&
                    statePair[ 1 ].Create( size.width, size.height, GL_RGBA16F );
        stateSize = made ? size : TargetSize{};
        created   = made;
    }

    // Time step: a new pair, a first frame, time running backwards or a gap
    // above one second starts the state afresh.
    const double now     = in.now;
    const double elapsed = now - stateLastTime;
    const bool valid     = stateSize.width > 0;
    if( created || stateLastTime < 0.0 || elapsed < 0.0 || elapsed > 1.0 )
    {
        stateDt = 1.0f / 60.0f;
        if( valid )
        {
            ClearTarget( statePair[ 0 ] );
            ClearTarget( statePair[ 1 ] );
        }
    }
    else
    {
        stateDt = std::clamp( static_cast< float >( elapsed ), 1.0f / 240.0f, 1.0f / 15.0f );
    }
    stateLastTime = now;
    if( !valid )
        return;

    for( int i = 0; i < stateIterations; ++i )
    {
        RenderTarget& next = statePair[ stateIndex ^ 1 ];
        TargetScope target( next.FramebufferId(), stateSize.width, stateSize.height );
        ffglex::ScopedProgramBinding use( stateProgram.ProgramId() );
        stateProgram.SetInt( "stateIter", i );
        UploadBuiltinUniforms( stateProgram );
        UploadParamUniforms( stateProgram );
        OnStateUniforms( stateProgram );
        stateProgram.SetVec2( "resolution", static_cast< float >( in.W ), static_cast< float >( in.H ) );
        PassTextures textures;
        BindFieldInputs( stateProgram, textures, in );
        textures.Bind( 8, TextureOf( statePair[ stateIndex ] ) );
        stateProgram.SetInt( "stateTex", 8 );
        stateProgram.SetVec2( "stateTexel", 1.0f / static_cast< float >( stateSize.width ), 1.0f / static_cast< float >( stateSize.height ) );
        stateProgram.SetFloat( "stateDt", stateDt );
        if( preEnabled && preSize.width > 0 && IsValid( preTarget ) )
        {
            textures.Bind( 4, TextureOf( preTarget ) );
            stateProgram.SetInt( "preTex", 4 );
            stateProgram.SetVec2( "preTexel", 1.0f / static_cast< float >( preSize.width ), 1.0f / static_cast< float >( preSize.height ) );
        }
        quad.Draw();
        textures.Unbind();
        stateIndex ^= 1;
    }
    RestoreViewport( in );
}

}  // namespace ffglqs
