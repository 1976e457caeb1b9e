#include "pipeline/relief_pass.h"

#include <GL/glew.h>

#include "pipeline/PipelineGlsl.h"
#include "pipeline/pass_draw.h"

namespace ffglqs
{

namespace
{

// Texels added on each side: the differences reach two texels, and one more
// keeps reads between the border's texels what clamped field reads give.
constexpr int kBorder = 3;

}  // namespace

void ReliefPass::StartSelectable()
{
    if( enabled )
        program.Start( PassVertexShader(), nullptr, pipeline_glsl::relief );
}

bool ReliefPass::FinishSelectable( bool waitForDriver )
{
    return program.Finish( waitForDriver );
}

void ReliefPass::Release()
{
    program.Release();
    gradients.Release();
    size  = {};
    drawn = false;
}

std::vector< uint32_t > ReliefPass::ObjectNames() const
{
    std::vector< uint32_t > names{ program.ProgramId() };
    AppendTargetNames( names, gradients );
    return names;
}

bool ReliefPass::EnsureTargets( TargetSize field )
{
    if( !enabled || ( size == field && IsValid( gradients ) ) )
        return true;
    size = {};
    if( !Recreate( gradients, field.width + 2 * kBorder, field.height + 2 * kBorder, GL_RGBA32F ) )
        return false;
    // Flat until drawn: a frame whose draw failed shows the look unlit.
    ClearTarget( gradients );
    size = field;
    return true;
}

void ReliefPass::Draw( uint32_t maskField, const ffglex::ScreenQuad& quad )
{
    drawn = false;
    if( !program.IsReady() || !IsValid( gradients ) )
        return;
    TargetScope target( gradients.FramebufferId(), size.width + 2 * kBorder, size.height + 2 * kBorder );
    ffglex::ScopedProgramBinding use( program.ProgramId() );
    PassTextures textures;
    textures.Bind( 0, maskField );
    program.SetInt( "fieldTex", 0 );
    quad.Draw();
    drawn = true;
}

}  // namespace ffglqs
