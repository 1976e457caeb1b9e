#include "pipeline/inertia_pass.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include "pipeline/PipelineGlsl.h"
#include "pipeline/pass_draw.h"

namespace ffglqs
{

namespace
{

// The shift is low-passed with a Gaussian of this deviation, in picture
// heights: the scale of a body, so that the whole body rides the spring
// rather than each limb and each passing edge pulling the picture its own way.
constexpr float kBodyScale = 0.15f;
// Largest slope of the low-passed shift (picture heights per picture height).
// Below 1 the shifted coordinate cannot fold; the margin covers the bilinear
// upsampling in the main pass.
constexpr float kMaxSlope = 0.8f;
constexpr int kMaxTaps    = 32;  // on each side

struct BlurAxis
{
    float sigma = 0.0f;  // in coarse texels
    int radius  = 0;
    float steps = 0.0f;  // sum of the kernel's steps from one tap to the next
};

BlurAxis Kernel( float sigmaTexels )
{
    BlurAxis k;
    k.sigma   = std::max( sigmaTexels, 0.01f );
    k.radius  = std::clamp( static_cast< int >( std::ceil( 3.0f * k.sigma ) ), 1, kMaxTaps );
    float sum = 0.0f;
    for( int i = -k.radius; i <= k.radius; ++i )
        sum += std::exp( -0.5f * static_cast< float >( i * i ) / ( k.sigma * k.sigma ) );
    // A kernel that rises to its centre weight and falls again steps up and
    // down by that weight once each.
    k.steps = 2.0f / sum;
    return k;
}

int CoarseSize( int fieldTexels )
{
    return std::max( 4, ( fieldTexels + 2 ) / 4 );
}

// The low-pass's kernels for an output of w x h over a field of the given
// size, and the longest shift that keeps the blurred shift's slope below
// kMaxSlope.
struct InertiaKernels
{
    BlurAxis x, y;
    float maxShift = 0.0f;
    float aspXY    = 1.0f;
};

InertiaKernels KernelsFor( TargetSize field, int w, int h )
{
    const int cw = CoarseSize( field.width );
    const int ch = CoarseSize( field.height );
    InertiaKernels k;
    k.aspXY = static_cast< float >( std::max( w, 1 ) ) / static_cast< float >( std::max( h, 1 ) );
    // Round on the output picture: the x deviation in coarse texels follows
    // the output's aspect ratio.
    k.x = Kernel( kBodyScale / k.aspXY * static_cast< float >( cw ) );
    k.y = Kernel( kBodyScale * static_cast< float >( ch ) );
    // Slope per unit of shift along x and y, in picture heights.
    const float slopeX = k.x.steps * static_cast< float >( cw ) / k.aspXY;
    const float slopeY = k.y.steps * static_cast< float >( ch );
    k.maxShift         = kMaxSlope / std::sqrt( slopeX * slopeX + slopeY * slopeY );
    return k;
}

}  // namespace

bool InertiaPass::Compile( const PassCompiler& compiler )
{
    return !enabled || ( compiler.Fixed( blurProgram, pipeline_glsl::inertia ) &&
                         compiler.Fixed( blockProgram, pipeline_glsl::inertia_block ) );
}

void InertiaPass::Release()
{
    blurProgram.Release();
    blockProgram.Release();
    referenceProgram.Release();
    block.Release();
    scratch.Release();
    shift.Release();
    size = {};
    ran  = false;
}

std::vector< uint32_t > InertiaPass::ObjectNames() const
{
    std::vector< uint32_t > names{ blurProgram.ProgramId(), blockProgram.ProgramId(), referenceProgram.ProgramId() };
    AppendTargetNames( names, block );
    AppendTargetNames( names, scratch );
    AppendTargetNames( names, shift );
    return names;
}

bool InertiaPass::AnyProgramReady() const
{
    return blurProgram.IsReady() || blockProgram.IsReady() || referenceProgram.IsReady();
}

bool InertiaPass::EnsureTargets( TargetSize field )
{
    if( !enabled || ( size == field && IsValid( shift ) ) )
        return true;
    size        = {};
    const int w = field.width, h = field.height;
    if( !Recreate( block, CoarseSize( w ) + 2 * kMaxTaps, CoarseSize( h ), GL_RGBA32F ) ||
        !Recreate( scratch, CoarseSize( w ), CoarseSize( h ), GL_RGBA16F ) ||
        !Recreate( shift, CoarseSize( w ), CoarseSize( h ), GL_RGBA16F ) )
        return false;
    size = field;
    return true;
}

void InertiaPass::Draw( uint32_t physics, TargetSize field, int W, int H, float inertia,
                        const ffglex::ScreenQuad& quad )
{
    ran = false;
    if( !IsValid( scratch ) || !IsValid( shift ) )
        return;
    if( referenceText != nullptr )
    {
        DrawReference( physics, field, W, H, inertia, quad );
        return;
    }
    if( !blurProgram.IsReady() || !blockProgram.IsReady() || !IsValid( block ) )
        return;

    const int cw           = CoarseSize( field.width );
    const int ch           = CoarseSize( field.height );
    const InertiaKernels k = KernelsFor( field, W, H );
    // The block shifts, with kMaxTaps columns on each side for the x blur.
    {
        TargetScope target( block.FramebufferId(), cw + 2 * kMaxTaps, ch );
        ffglex::ScopedProgramBinding use( blockProgram.ProgramId() );
        PassTextures textures;
        textures.Bind( 0, physics );
        blockProgram.SetInt( "srcTex", 0 );
        blockProgram.SetVec2( "srcTexel", 1.0f / static_cast< float >( field.width ),
                              1.0f / static_cast< float >( field.height ) );
        blockProgram.SetVec2( "coarseSize", static_cast< float >( cw ), static_cast< float >( ch ) );
        blockProgram.SetInt( "pad", kMaxTaps );
        blockProgram.SetFloat( "inertia", inertia );
        blockProgram.SetFloat( "aspXY", k.aspXY );
        blockProgram.SetFloat( "maxShift", k.maxShift );
        quad.Draw();
    }
    // Along x into the scratch, along y into the shift.
    for( int axis = 0; axis < 2; ++axis )
    {
        const ffglex::RenderTarget& from = axis == 0 ? block : scratch;
        const ffglex::RenderTarget& out  = axis == 0 ? scratch : shift;
        const BlurAxis& kernel           = axis == 0 ? k.x : k.y;
        TargetScope target( out.FramebufferId(), cw, ch );
        ffglex::ScopedProgramBinding use( blurProgram.ProgramId() );
        PassTextures textures;
        textures.Bind( 0, TextureOf( from ) );
        blurProgram.SetInt( "srcTex", 0 );
        blurProgram.SetInt( "axis", axis );
        blurProgram.SetInt( "pad", axis == 0 ? kMaxTaps : 0 );
        blurProgram.SetFloat( "sigma", kernel.sigma );
        blurProgram.SetInt( "radius", kernel.radius );
        quad.Draw();
    }
    ran = true;
}

void InertiaPass::DrawReference( uint32_t physics, TargetSize field, int W, int H, float inertia,
                                 const ffglex::ScreenQuad& quad )
{
    if( !referenceProgram.IsReady() && !referenceProgram.Compile( PassVertexShader(), referenceText ) )
        return;
    const int cw                   = CoarseSize( field.width );
    const int ch                   = CoarseSize( field.height );
    const InertiaKernels k         = KernelsFor( field, W, H );
    ffglex::ShaderProgram& program = referenceProgram;
    for( int stage = 0; stage < 2; ++stage )
    {
        const ffglex::RenderTarget& out = stage == 0 ? scratch : shift;
        const BlurAxis& kernel          = stage == 0 ? k.x : k.y;
        TargetScope target( out.FramebufferId(), cw, ch );
        ffglex::ScopedProgramBinding use( program.ProgramId() );
        PassTextures textures;
        textures.Bind( 0, stage == 0 ? physics : TextureOf( scratch ) );
        program.SetInt( "srcTex", 0 );
        if( stage == 0 )
            program.SetVec2( "srcTexel", 1.0f / static_cast< float >( field.width ),
                             1.0f / static_cast< float >( field.height ) );
        else
            program.SetVec2( "srcTexel", 1.0f / static_cast< float >( cw ), 1.0f / static_cast< float >( ch ) );
        program.SetVec2( "tapStep", stage == 0 ? 1.0f / static_cast< float >( cw ) : 0.0f,
                         stage == 0 ? 0.0f : 1.0f / static_cast< float >( ch ) );
        program.SetFloat( "sigma", kernel.sigma );
        program.SetInt( "radius", kernel.radius );
        program.SetFloat( "stage", static_cast< float >( stage ) );
        program.SetFloat( "inertia", inertia );
        program.SetFloat( "aspXY", k.aspXY );
        program.SetFloat( "maxShift", k.maxShift );
        quad.Draw();
    }
    ran = true;
}

}  // namespace ffglqs
