/*
 * Draws the shared scaled offscreen up to the host's framebuffer with one of two builds of the
 * same shader. Acquire readies the offscreen and reports whether the blit can run; Draw follows in
 * the same frame, once the offscreen holds the picture. The keyed build is the required one, and
 * the unkeyed one replaces it only while the luma key is off.
 */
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
    // The define goes after the version line because GLSL requires #version to come first.
    const std::string unkeyedText = WithLinesAfterVersion( text, "#define PICTURE_UNKEYED 1\n" );
    program.Start( PassVertexShader(), nullptr, text.c_str() );
    unkeyed.Start( PassVertexShader(), nullptr, unkeyedText.c_str() );
}

bool BlitPass::FinishSelectable( bool waitForDriver )
{
    // Both, so that switching the luma key on or off builds nothing in a frame.
    const bool keyedDone   = program.Finish( waitForDriver );
    // Called on its own, not behind &&, so it runs even while the first is unfinished.
    const bool unkeyedDone = unkeyed.Finish( waitForDriver );
    return keyedDone && unkeyedDone;
}

void BlitPass::Release()
{
    program.Release();
    unkeyed.Release();
    ReleaseSharedTarget( offscreen );
    size = {};
}

std::vector< uint32_t > BlitPass::ObjectNames() const
{
    return { program.ProgramId(), unkeyed.ProgramId(), offscreen.FramebufferId() };
}

ffglex::ShaderProgram& BlitPass::ProgramFor( bool lumaKeyed )
{
    return !lumaKeyed && unkeyed.IsReady() ? unkeyed : program;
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
    const PictureBack back        = PictureBackFor( in, inertia, pictureOnTop );
    ffglex::ShaderProgram& chosen = ProgramFor( back.lumaKeyed );
    ffglex::ScopedProgramBinding use( chosen.ProgramId() );
    PassTextures textures;
    textures.Bind( 0, offscreen.TextureId() );
    chosen.SetInt( "src", 0 );
    // Starts at unit 1, as unit 0 holds the offscreen.
    SetPictureBack( chosen, textures, back, 1 );
    quad.Draw();
}

}  // namespace ffglqs
