/*
 * Smooths the input over time in a pair of targets and hands the newest entry on as the frame's
 * input. Four programs cover two choices: exact or filtered reads, and with or without marking
 * changed texels. A frame calls EnsureTargets before Draw, since Draw relies on the size and
 * framebuffers made there. The change texture and its two framebuffers are tied to the pair's
 * textures, so they are rebuilt whenever the pair is.
 */
#include "pipeline/stabilise_pass.h"

#include <GL/glew.h>

#include <algorithm>
#include <string>

#include "pipeline/PipelineGlsl.h"
#include "pipeline/pass_draw.h"

namespace ffglqs
{

bool StabilisePass::Wanted( const FrameInputs& in )
{
    return ( in.person && in.edgeSmooth > 0.001f ) || in.reveal;
}

bool StabilisePass::Compile( const PassCompiler& compiler )
{
    return compiler.Fixed( program, pipeline_glsl::stab ) &&
           compiler.FixedWithDefine( exactProgram, pipeline_glsl::stab, "STAB_EXACT" );
}

void StabilisePass::StartSelectable()
{
    if( !withChanges )
        return;
    // The defines go in after the version line because GLSL wants #version ahead of them.
    const std::string marking = WithLinesAfterVersion( pipeline_glsl::stab, "#define STAB_CHANGES 1\n" );
    const std::string exactMarking =
        WithLinesAfterVersion( pipeline_glsl::stab, "#define STAB_EXACT 1\n#define STAB_CHANGES 1\n" );
    changesProgram.Start( PassVertexShader(), nullptr, marking.c_str() );
    exactChangesProgram.Start( PassVertexShader(), nullptr, exactMarking.c_str() );
}

bool StabilisePass::FinishSelectable( bool waitForDriver )
{
    // Both are polled before the results are combined, so one unfinished program does not keep the
    // other from being finished.
    const bool filteredDone = changesProgram.Finish( waitForDriver );
    const bool exactDone    = exactChangesProgram.Finish( waitForDriver );
    return filteredDone && exactDone;
}

void StabilisePass::Release()
{
    program.Release();
    exactProgram.Release();
    changesProgram.Release();
    exactChangesProgram.Release();
    for( ffglex::RenderTarget& target : pair.targets )
        target.Release();
    ReleaseChangeTargets();
    size   = {};
    active = false;
}

std::vector< uint32_t > StabilisePass::ObjectNames() const
{
    std::vector< uint32_t > names{ program.ProgramId(),        exactProgram.ProgramId(),
                                   changesProgram.ProgramId(), exactChangesProgram.ProgramId(),
                                   bothFramebuffers[ 0 ],      bothFramebuffers[ 1 ] };
    AppendTargetNames( names, pair.targets );
    AppendTargetNames( names, changes );
    return names;
}

uint32_t StabilisePass::Changes() const
{
    return TextureOf( changes );
}

bool StabilisePass::Switch( bool on )
{
    // Only the step from off to on counts as a restart; staying on keeps the warm-up count where
    // it is.
    const bool restarted = on && !active;
    if( restarted )
        pair.warm = 2;
    active = on;
    return restarted;
}

bool StabilisePass::EnsureTargets( const FrameInputs& in )
{
    int sw = std::max( 1, in.hardwareWidth );
    int sh = std::max( 1, in.hardwareHeight );
    // Below full render scale the copy needs no more than the reduced size,
    // unless the picture is put back at full size from it.
    if( in.scale < 0.999f && !keepInputSize )
    {
        // The smaller of the two sizes wins, so a 1920 x 1080 input rendered at 960 x 540 gets a
        // 960 x 540 copy, and the copy never exceeds the input.
        sw = std::min( sw, in.sW );
        sh = std::min( sh, in.sH );
    }
    if( size == TargetSize{ sw, sh } && IsValid( pair.targets[ 0 ] ) )
    {
        // Tried again while they could not be made.
        if( withChanges && bothFramebuffers[ 0 ] == 0 )
            EnsureChangeTargets();
        return true;
    }

    bool made = Recreate( pair.targets[ 0 ], sw, sh, GL_RGBA8 );
    pair.targets[ 1 ].Release();
    made = made && pair.targets[ 1 ].Create( static_cast< uint32_t >( sw ), static_cast< uint32_t >( sh ), GL_RGBA8 );
    pair.warm = 2;
    if( !made )
    {
        // An empty size fails the comparison above on the next call, which leads to another
        // attempt.
        size = {};
        return false;
    }
    size = { sw, sh };
    ClearTarget( pair.targets[ 0 ] );
    ClearTarget( pair.targets[ 1 ] );
    // Without them the copy is still made; the reveal then does not run.
    if( withChanges )
        EnsureChangeTargets();
    return true;
}

bool StabilisePass::EnsureChangeTargets()
{
    // The old framebuffers refer to the previous textures, so they go before new ones are made.
    ReleaseChangeTargets();
    if( !Recreate( changes, size.width, size.height, GL_R8 ) )
        return false;
    for( int k = 0; k < 2; ++k )
    {
        bothFramebuffers[ k ] = FramebufferWritingBoth( TextureOf( pair.targets[ k ] ), TextureOf( changes ) );
        if( bothFramebuffers[ k ] == 0 )
        {
            // All or nothing: EnsureTargets looks only at the first framebuffer to decide on a
            // retry, so a lone survivor would stop it from trying again.
            ReleaseChangeTargets();
            return false;
        }
    }
    return true;
}

void StabilisePass::ReleaseChangeTargets()
{
    for( uint32_t& framebuffer : bothFramebuffers )
    {
        if( framebuffer != 0 )
            glDeleteFramebuffers( 1, &framebuffer );
        // Zero stands for no framebuffer, which prevents a second deletion and tells Draw that
        // marking is unavailable.
        framebuffer = 0;
    }
    changes.Release();
}

bool StabilisePass::Draw( FrameInputs& in, const ffglex::ScreenQuad& quad, bool markChanges, float changeThreshold )
{
    // A copy of the input's size reads both pictures at texel centres, where
    // an exact read gives what filtering gives.
    const bool inputSize           = size == TargetSize{ in.hardwareWidth, in.hardwareHeight };
    ffglex::ShaderProgram& marking = inputSize ? exactChangesProgram : changesProgram;
    // The framebuffer must belong to the entry about to be written: with index 0 that is entry 1.
    // If the marking program or framebuffer is not there, the plain program of the same read mode
    // draws the copy alone.
    const bool marks               = markChanges && marking.IsReady() && bothFramebuffers[ pair.index ^ 1 ] != 0;
    ffglex::ShaderProgram& use     = marks ? marking : inputSize ? exactProgram : program;
    const uint32_t framebuffer     = marks ? bothFramebuffers[ pair.index ^ 1 ] : 0;  // 0: the entry's own
    DrawSmoothingStep(
        pair, size, use, in.inputTexture, quad,
        [ & ]
        {
            // A higher keep gives a lower amin: 0.75 becomes 0.25.
            use.SetFloat( "amin", 1.0f - in.keep );
            if( marks )
                use.SetFloat( "thr", changeThreshold );
        },
        framebuffer );
    // Replaced only after the draw, which still reads the original input.
    in.inputTexture = TextureOf( pair.Current() );
    // False tells the caller that Changes does not hold this frame's marks.
    return marks;
}

}  // namespace ffglqs
