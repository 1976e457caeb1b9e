#include "pipeline/blit_pass.h"

#include "pipeline/PipelineGlsl.h"
#include "pipeline/pass_draw.h"

namespace ffglqs
{

void BlitPass::StartSelectable()
{
    program.Start( PassVertexShader(), nullptr, pipeline_glsl::blit );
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
    program.SetInt( "pictureOnTop", pictureOnTop ? 1 : 0 );
    if( pictureOnTop )
    {
        // The picture as the main pass read it, moved by the same shift.
        textures.Bind( 1, in.inputTexture );
        program.SetInt( "pictureTex", 1 );
        program.SetVec2( "maxUV", in.maxUVx, in.maxUVy );
        program.SetVec2( "lowSize", static_cast< float >( in.sW ), static_cast< float >( in.sH ) );
        const bool shifted = inertia.Enabled() && inertia.Ran() && IsValid( inertia.Shift() );
        if( shifted )
            textures.Bind( 2, TextureOf( inertia.Shift() ) );
        program.SetInt( "shiftTex", 2 );
        program.SetInt( "shifted", shifted ? 1 : 0 );
        program.SetInt( "lumaKeyed", in.maskMode == 1 ? 1 : 0 );
        program.SetFloat( "lumaKey", in.lumaKey );
    }
    quad.Draw();
}

}  // namespace ffglqs
