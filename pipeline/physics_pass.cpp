/*
 * Steps a damped spring state on the GPU from one frame's mask field to the next. EnsureTargets
 * has to succeed before Draw does anything. Draw then reads entry `index` of both pairs, writes
 * entry `index ^ 1` and flips `index`, so the state just written becomes the input of the next
 * step. The helper targets and framebuffers of the one-draw form are made inside Draw when first
 * needed, while the two-stage form writes the same pairs without them.
 */
#include "pipeline/physics_pass.h"

#include <GL/glew.h>

#include "pipeline/PipelineGlsl.h"
#include "pipeline/pass_draw.h"

namespace ffglqs
{

namespace
{

// The signal target's margin on each side: the reach of the flow's window.
constexpr int kSignalMargin = 3;

}  // namespace

// Stops at the first program that fails. The reference program is not built here but by
// DrawTwoStage on its first use.
bool PhysicsPass::Compile( const PassCompiler& compiler )
{
    return compiler.Fixed( program, pipeline_glsl::physics ) &&
           compiler.Fixed( signalProgram, pipeline_glsl::physics_signal ) &&
           compiler.Fixed( gatherProgram, pipeline_glsl::physics_gather );
}

// Needs the GL context that owns the objects to be current. `referenceText` stays set, so a later
// two-stage draw compiles its program again.
void PhysicsPass::Release()
{
    program.Release();
    signalProgram.Release();
    gatherProgram.Release();
    referenceProgram.Release();
    for( int k = 0; k < 2; ++k )
    {
        position[ k ].Release();
        velocity[ k ].Release();
    }
    ReleaseOneDraw();
    signal.Release();
    gathered.Release();
    size = {};
}

std::vector< uint32_t > PhysicsPass::ObjectNames() const
{
    // The framebuffer entries are 0 until EnsureOneDraw has made them.
    std::vector< uint32_t > names{ program.ProgramId(),          signalProgram.ProgramId(), gatherProgram.ProgramId(),
                                   referenceProgram.ProgramId(), bothFramebuffers[ 0 ],     bothFramebuffers[ 1 ] };
    AppendTargetNames( names, position );
    AppendTargetNames( names, velocity );
    AppendTargetNames( names, signal );
    AppendTargetNames( names, gathered );
    return names;
}

bool PhysicsPass::AnyProgramReady() const
{
    return program.IsReady() || signalProgram.IsReady() || gatherProgram.IsReady() || referenceProgram.IsReady();
}

bool PhysicsPass::EnsureTargets( TargetSize field )
{
    // Looking at entry 0 is enough, because `size` is set only once all four targets exist.
    // Clearing it before the rebuild means a failure halfway cannot pass for a finished set, and
    // the next call starts over.
    if( size == field && IsValid( position[ 0 ] ) && IsValid( velocity[ 0 ] ) )
        return true;
    size = {};
    for( int k = 0; k < 2; ++k )
    {
        if( !Recreate( position[ k ], field.width, field.height, GL_RGBA16F ) ||
            !Recreate( velocity[ k ], field.width, field.height, GL_RGBA16F ) )
            return false;
        // Both entries are cleared, so `index` can keep its value: whichever entry is read first
        // holds zeros.
        ClearTarget( position[ k ] );
        ClearTarget( velocity[ k ] );
    }
    warm = 2;
    size = field;
    return true;
}

void PhysicsPass::Draw( uint32_t maskField, float frameDt, float inertia, const ffglex::ScreenQuad& quad )
{
    // `program` must be ready even for the two-stage form, which does not draw with it.
    if( !program.IsReady() || !IsValid( position[ 0 ] ) || !IsValid( position[ 1 ] ) || !IsValid( velocity[ 0 ] ) ||
        !IsValid( velocity[ 1 ] ) )
        return;
    const Step step{ maskField, frameDt, inertia };
    if( referenceText != nullptr )
        DrawTwoStage( step, quad );
    else if( signalProgram.IsReady() && gatherProgram.IsReady() && EnsureOneDraw() )
        DrawOneDraw( step, quad );
    else
        return;
    // Reached only past the early returns above, so a step skipped there leaves both the current
    // entry and the warm-up count as they were.
    index ^= 1;
    if( warm > 0 )
        --warm;
}

// Expects `target` to be the bound program. Units 0 to 2 are fixed here, so each caller has to
// bind its textures to match.
void PhysicsPass::SetUniforms( ffglex::ShaderProgram& target, const Step& step )
{
    target.SetInt( "fieldTex", 0 );
    target.SetInt( "physTex", 1 );
    target.SetInt( "physVTex", 2 );
    target.SetVec2( "fieldTexel", 1.0f / static_cast< float >( size.width ),
                    1.0f / static_cast< float >( size.height ) );
    target.SetFloat( "dt", step.frameDt );
    // With `warm` at 2 after EnsureTargets, the first two steps send 0 and every step from the
    // third on sends 1.
    target.SetFloat( "warm", warm < 1 ? 1.0f : 0.0f );
    target.SetFloat( "inertia", step.inertia );
}

void PhysicsPass::DrawOneDraw( const Step& step, const ffglex::ScreenQuad& quad )
{
    const uint32_t phys    = TextureOf( position[ index ] );
    const uint32_t physVel = TextureOf( velocity[ index ] );

    // Per texel: the previous body velocity beside this frame's mask field.
    {
        // The braces end this pass's target, program and texture scopes before the next pass opens
        // its own. This pass and the signal pass must both come before the final draw, which
        // samples their results.
        TargetScope target( gathered.FramebufferId(), size.width, size.height );
        ffglex::ScopedProgramBinding use( gatherProgram.ProgramId() );
        PassTextures textures;
        textures.Bind( 0, step.field );
        textures.Bind( 1, phys );
        gatherProgram.SetInt( "fieldTex", 0 );
        gatherProgram.SetInt( "physTex", 1 );
        quad.Draw();
    }
    // Per texel: the signal's gradient and its change since the last frame.
    {
        TargetScope target( signal.FramebufferId(), size.width + 2 * kSignalMargin, size.height + 2 * kSignalMargin );
        ffglex::ScopedProgramBinding use( signalProgram.ProgramId() );
        PassTextures textures;
        textures.Bind( 0, step.field );
        textures.Bind( 2, physVel );
        SetUniforms( signalProgram, step );
        signalProgram.SetInt( "margin", kSignalMargin );
        quad.Draw();
    }
    // Both new entries in one draw.
    TargetScope target( bothFramebuffers[ index ^ 1 ], size.width, size.height );
    ffglex::ScopedProgramBinding use( program.ProgramId() );
    PassTextures textures;
    // Unit 0 carries the gathered texture in this draw, not the mask field itself, so `gatherTex`
    // is set to the unit that SetUniforms gave to `fieldTex`.
    textures.Bind( 0, TextureOf( gathered ) );
    textures.Bind( 1, phys );
    textures.Bind( 2, physVel );
    textures.Bind( 3, signal.ColourTexture() );
    SetUniforms( program, step );
    program.SetInt( "gatherTex", 0 );
    program.SetInt( "signalTex", 3 );
    quad.Draw();
}

void PhysicsPass::DrawTwoStage( const Step& step, const ffglex::ScreenQuad& quad )
{
    if( !referenceProgram.IsReady() && !referenceProgram.Compile( PassVertexShader(), referenceText ) )
        return;
    for( int stage = 0; stage < 2; ++stage )
    {
        // Velocity is written first, then position, but both stages read entry `index`. The second
        // stage therefore sees the old velocity, not the one just written, and both results come
        // from the same previous state, as in the single draw.
        const ffglex::RenderTarget& out = stage == 0 ? velocity[ index ^ 1 ] : position[ index ^ 1 ];
        TargetScope target( out.FramebufferId(), size.width, size.height );
        ffglex::ScopedProgramBinding use( referenceProgram.ProgramId() );
        PassTextures textures;
        textures.Bind( 0, step.field );
        textures.Bind( 1, TextureOf( position[ index ] ) );
        textures.Bind( 2, TextureOf( velocity[ index ] ) );
        SetUniforms( referenceProgram, step );
        referenceProgram.SetFloat( "stage", static_cast< float >( stage ) );
        quad.Draw();
    }
}

bool PhysicsPass::EnsureOneDraw()
{
    // The margin is added on both sides: a 160 x 90 field gives a 166 x 96 signal target, while
    // `gathered` stays at 160 x 90.
    const int w      = size.width + 2 * kSignalMargin;
    const int h      = size.height + 2 * kSignalMargin;
    const bool sized = IsValid( signal ) && signal.Width() == static_cast< uint32_t >( w ) &&
                       signal.Height() == static_cast< uint32_t >( h ) && IsValid( gathered ) &&
                       gathered.Width() == static_cast< uint32_t >( size.width ) &&
                       gathered.Height() == static_cast< uint32_t >( size.height );
    // The framebuffers count as current only while the texture names recorded for them equal those
    // the pairs hold now.
    bool attached = bothFramebuffers[ 0 ] != 0 && bothFramebuffers[ 1 ] != 0;
    for( int k = 0; k < 2 && attached; ++k )
        attached =
            bothAttached[ k ] == std::array< uint32_t, 2 >{ TextureOf( velocity[ k ] ), TextureOf( position[ k ] ) };
    if( sized && attached )
        return true;

    if( !sized &&
        ( !Recreate( signal, w, h, GL_RGBA32F ) || !Recreate( gathered, size.width, size.height, GL_RGBA16F ) ) )
        return false;
    // Both framebuffers are remade even if only a helper target had the wrong size; helper targets
    // that already fit are kept.
    ReleaseOneDraw();
    for( int k = 0; k < 2; ++k )
    {
        bothFramebuffers[ k ] = FramebufferWritingBoth( TextureOf( velocity[ k ] ), TextureOf( position[ k ] ) );
        // If the second framebuffer fails, the first is deleted too, so there is never half a
        // pair. Draw then skips this step and tries again on its next call.
        if( bothFramebuffers[ k ] == 0 )
        {
            ReleaseOneDraw();
            return false;
        }
        bothAttached[ k ] = { TextureOf( velocity[ k ] ), TextureOf( position[ k ] ) };
    }
    return true;
}

// Deletes only the framebuffers; the attached textures stay with their targets. Zeroing the names
// makes a repeated call do nothing and forces EnsureOneDraw to rebuild.
void PhysicsPass::ReleaseOneDraw()
{
    for( int k = 0; k < 2; ++k )
    {
        if( bothFramebuffers[ k ] != 0 )
            glDeleteFramebuffers( 1, &bothFramebuffers[ k ] );
        bothFramebuffers[ k ] = 0;
        bothAttached[ k ]     = {};
    }
}

}  // namespace ffglqs
