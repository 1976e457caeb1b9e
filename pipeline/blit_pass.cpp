#include "pipeline/blit_pass.h"

#include <string>

#include "pipeline/PipelineGlsl.h"
#include "pipeline/pass_draw.h"
#include "pipeline/picture_back.h"

namespace ffglqs
{

void BlitPass::StartSelectable()
{
    const std::string text = std::string( "#version 410 core\n" ) + pipeline_glsl::picture_back + pipeline_glsl::blit;
    program.Start( PassVertexShader(), nullptr, text.c_str() );
}

bool BlitPass::FinishSelectable( bool waitForDriver )
{
    return program.Finish( waitForDriver );
}

void BlitPass::Release()
{
    program.Release();
    ReleaseSharedTarget( offscreen );
    size = {};
}

std::vector< uint32_t > BlitPass::ObjectNames() const
{
    return { program.ProgramId(), offscreen.FramebufferId() };
}

bool BlitPass::Acquire( int sW, int sH )
{
    if( program.IsReady() && AcquireSharedTarget( offscreen, sW, sH ) )
    {
        size = { sW, sH };
        return true;
    }
    size = {};
    return false;
}

void BlitPass::Draw( const FrameInputs& in, const InertiaPass& inertia, const ffglex::ScreenQuad& quad )
{
    RestoreViewport( in );
    const HostDrawBlending blending( in.hostBlends );
    ffglex::ScopedProgramBinding use( program.ProgramId() );
    PassTextures textures;
    textures.Bind( 0, offscreen.TextureId() );
    program.SetInt( "src", 0 );
    SetPictureBack( program, textures, PictureBackFor( in, inertia, pictureOnTop ), 1 );
    quad.Draw();
}

}  // namespace ffglqs
