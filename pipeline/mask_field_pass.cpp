/*
 * Turns the input frame into a small, blurred mask field that is smoothed over time. Draw renders
 * the field, blurs it through a scratch target and back, then combines it with the previous result
 * into the other entry of a pair, whose index flips each frame. Compile and a successful
 * EnsureTargets have to come before Draw, which checks neither programs nor targets itself. The
 * pair carries state from frame to frame, so a change of size clears it and restarts the warm-up.
 */
#include "pipeline/mask_field_pass.h"

#include <GL/glew.h>

#include "pipeline/PipelineGlsl.h"
#include "pipeline/pass_draw.h"

namespace ffglqs
{

bool MaskFieldPass::Compile( const PassCompiler& compiler )
{
    // Evaluation stops at the first failure, so programs after it are not attempted and may remain
    // unready while earlier ones are ready.
    return compiler.Fixed( fieldProgram, pipeline_glsl::field ) && compiler.Fixed( blurProgram, pipeline_glsl::blur ) &&
           compiler.Fixed( smoothProgram, pipeline_glsl::smooth );
}

void MaskFieldPass::Release()
{
    fieldProgram.Release();
    blurProgram.Release();
    smoothProgram.Release();
    field.Release();
    scratch.Release();
    for( ffglex::RenderTarget& target : smoothed )
        target.Release();
    // With no size recorded, the next EnsureTargets for a real size builds the targets again.
    size = {};
}

std::vector< uint32_t > MaskFieldPass::ObjectNames() const
{
    std::vector< uint32_t > names{ fieldProgram.ProgramId(), blurProgram.ProgramId(), smoothProgram.ProgramId() };
    AppendTargetNames( names, field );
    AppendTargetNames( names, scratch );
    AppendTargetNames( names, smoothed );
    return names;
}

bool MaskFieldPass::AnyProgramReady() const
{
    return fieldProgram.IsReady() || blurProgram.IsReady() || smoothProgram.IsReady();
}

bool MaskFieldPass::ProgramsReady() const
{
    // Draw uses all three programs, so all must be ready here, whereas AnyProgramReady is
    // satisfied by one.
    return fieldProgram.IsReady() && blurProgram.IsReady() && smoothProgram.IsReady();
}

bool MaskFieldPass::EnsureTargets( TargetSize wanted )
{
    if( size == wanted && IsValid( field ) && IsValid( scratch ) )
        return true;
    // Stays 0 x 0 until every target exists, so an early return below cannot leave a size that
    // passes for complete.
    size        = {};
    const int w = wanted.width, h = wanted.height;
    if( !Recreate( field, w, h, GL_RGBA16F ) || !Recreate( scratch, w, h, GL_RGBA16F ) ||
        !Recreate( smoothed[ 0 ], w, h, GL_RGBA16F ) || !Recreate( smoothed[ 1 ], w, h, GL_RGBA16F ) )
        return false;
    // Zero-filled so that nothing stale can leak in; warm-up ignores them anyway.
    ClearTarget( smoothed[ 0 ] );
    ClearTarget( smoothed[ 1 ] );
    // One frame for each entry of the pair: after two draws both hold real results.
    warm = 2;
    size = wanted;
    return true;
}

void MaskFieldPass::Draw( const FrameInputs& in, const ffglex::ScreenQuad& quad )
{
    // Field pass: mask and premultiplied luma, four taps per texel.
    {
        TargetScope target( field.FramebufferId(), size.width, size.height );
        ffglex::ScopedProgramBinding use( fieldProgram.ProgramId() );
        PassTextures textures;
        textures.Bind( 0, in.inputTexture );
        fieldProgram.SetInt( "inputTexture", 0 );
        fieldProgram.SetVec2( "maxUV", in.maxUVx, in.maxUVy );
        fieldProgram.SetVec2( "fieldTexel", TexelX(), TexelY() );
        fieldProgram.SetFloat( "maskMode", static_cast< float >( in.maskMode ) );
        fieldProgram.SetFloat( "lumaKey", in.lumaKey );
        quad.Draw();
    }

    // Blurs: horizontal into the scratch target, vertical back.
    Blur( field, scratch, 0.0f, quad );
    // Returns the result to field, which the smoothing samples below; scratch is free again
    // afterwards.
    Blur( scratch, field, 1.0f, quad );

    // Temporal smoothing into the other entry of the pair.
    {
        // index is last frame's result and index ^ 1 the entry to overwrite, so the pass does not
        // read the texture it draws into.
        const ffglex::RenderTarget& next = smoothed[ index ^ 1 ];
        TargetScope target( next.FramebufferId(), size.width, size.height );
        ffglex::ScopedProgramBinding use( smoothProgram.ProgramId() );
        PassTextures textures;
        textures.Bind( 0, TextureOf( field ) );
        textures.Bind( 1, TextureOf( smoothed[ index ] ) );
        smoothProgram.SetInt( "curTex", 0 );
        smoothProgram.SetInt( "prevTex", 1 );
        // A keep of 0.72 gives 0.28. When edgeSmooth is at most 0.001 the value is 1, independent
        // of keep.
        smoothProgram.SetFloat( "amin", in.edgeSmooth > 0.001f ? 1.0f - in.keep : 1.0f );
        // Tested before the counter drops below, so a warm of 2 passes 0, then 0 again at 1, and 1
        // from the third frame on.
        smoothProgram.SetFloat( "warm", warm < 1 ? 1.0f : 0.0f );
        quad.Draw();
    }
    index ^= 1;
    if( warm > 0 )
        --warm;
}

// Draws one blur direction; passIndex alone tells the shader which, 0 for horizontal and 1 for
// vertical. from and to must be different targets of the recorded size.
void MaskFieldPass::Blur( const ffglex::RenderTarget& from, const ffglex::RenderTarget& to, float passIndex,
                          const ffglex::ScreenQuad& quad )
{
    TargetScope target( to.FramebufferId(), size.width, size.height );
    ffglex::ScopedProgramBinding use( blurProgram.ProgramId() );
    PassTextures textures;
    textures.Bind( 0, TextureOf( from ) );
    blurProgram.SetInt( "src", 0 );
    blurProgram.SetFloat( "passIndex", passIndex );
    quad.Draw();
}

}  // namespace ffglqs
