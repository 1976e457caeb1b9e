// The pre pass: the effect's fxPre evaluated once per frame into preTarget,
// the smooth and expensive part of the effect that the main pass samples.

#include <GL/glew.h>

#include "framework/FXBase.h"
#include "pipeline/pass_draw.h"
#include "pipeline/size_rules.h"

namespace ffglqs
{

void FXBase::BindFieldInputs( ShaderProgram& program, PassTextures& textures, const FrameInputs& in )
{
    textures.Bind( 0, in.inputTexture );
    program.SetInt( "inputTexture", 0 );
    program.SetVec2( "maxUV", in.maxUVx, in.maxUVy );
    textures.Bind( 1, TextureOf( maskFieldPair[ maskFieldIndex ] ) );
    program.SetInt( "maskField", 1 );
    program.SetVec2( "fieldTexel", 1.0f / static_cast< float >( fieldSize.width ), 1.0f / static_cast< float >( fieldSize.height ) );
    program.SetFloat( "beatClock", BeatClock() );
    if( motionOwned )
    {
        textures.Bind( 3, TextureOf( motionPair[ motionIndex ] ) );
        program.SetInt( "motionField", 3 );
    }
    textures.Bind( 5, TextureOf( physPair[ physIndex ] ) );
    program.SetInt( "physField", 5 );
}

void FXBase::RunPrePass( const FrameInputs& in )
{
    if( !preEnabled || !preProgram.IsReady() )
        return;

    TargetSize size = PreTargetSize( in.sW, in.sH, in.h0, preScale, prePixelBudget, fixedPreWidth, fixedPreHeight );
    if( size != preSize || !IsValid( preTarget ) )
    {
        GLenum format = fixedPreWidth > 0 ? GL_RGBA32F : GL_RGBA16F;
        if( !Recreate( preTarget, size.width, size.height, format ) )
        {
            preSize = {};
            return;
        }
        preSize = size;
    }

    {
        TargetScope target( preTarget.FramebufferId(), preSize.width, preSize.height );
        ffglex::ScopedProgramBinding use( preProgram.ProgramId() );
        UploadBuiltinUniforms( preProgram );
        UploadParamUniforms( preProgram );
        preProgram.SetVec2( "resolution", static_cast< float >( in.sW ), static_cast< float >( in.sH ) );
        PassTextures textures;
        BindFieldInputs( preProgram, textures, in );
        preProgram.SetVec2( "preTexel", 1.0f / static_cast< float >( preSize.width ), 1.0f / static_cast< float >( preSize.height ) );
        quad.Draw();
    }
    RestoreViewport( in );
}

}  // namespace ffglqs
