// Body physics and inertia: the optical flow of the mask field with its
// damped spring into physPair / physVPair ("physField") in one draw after a
// per-texel pass that computes what the flow's window points share, and the generic
// inertia shift, low-passed at body scale once per frame into inertiaTarget
// ("inertiaField").

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include "framework/FXBase.h"
#include "pipeline/pass_draw.h"

namespace ffglqs
{

namespace
{

// physSignal's margin on each side: the reach of the flow's window.
constexpr int kSignalMargin = 3;

}  // namespace

void FXBase::RunPhysics( const FrameInputs& in )
{
    if( !physicsProgram.IsReady() || !IsValid( physPair[ 0 ] ) || !IsValid( physPair[ 1 ] ) ||
        !IsValid( physVPair[ 0 ] ) || !IsValid( physVPair[ 1 ] ) )
        return;
    if( physicsReferenceText != nullptr )
        RunPhysicsTwoStage( in );
    else if( physicsSignalProgram.IsReady() && EnsurePhysicsDraw() )
        RunPhysicsOneDraw( in );
    else
        return;
    physIndex ^= 1;
    if( physWarm > 0 )
        --physWarm;
}

void FXBase::SetPhysicsUniforms( ShaderProgram& program, float inertia ) const
{
    program.SetInt( "fieldTex", 0 );
    program.SetInt( "physTex", 1 );
    program.SetInt( "physVTex", 2 );
    program.SetVec2( "fieldTexel", 1.0f / static_cast< float >( fieldSize.width ), 1.0f / static_cast< float >( fieldSize.height ) );
    program.SetFloat( "dt", frameDt );
    program.SetFloat( "warm", physWarm < 1 ? 1.0f : 0.0f );
    program.SetFloat( "inertia", inertia );
}

void FXBase::RunPhysicsOneDraw( const FrameInputs& in )
{
    const int w            = fieldSize.width;
    const int h            = fieldSize.height;
    const uint32_t field   = TextureOf( maskFieldPair[ maskFieldIndex ] );
    const uint32_t phys    = TextureOf( physPair[ physIndex ] );
    const uint32_t physVel = TextureOf( physVPair[ physIndex ] );

    // Per texel: the signal's gradient and its change since the last frame.
    {
        TargetScope target( physSignal.FramebufferId(), w + 2 * kSignalMargin, h + 2 * kSignalMargin );
        ffglex::ScopedProgramBinding use( physicsSignalProgram.ProgramId() );
        PassTextures textures;
        textures.Bind( 0, field );
        textures.Bind( 2, physVel );
        SetPhysicsUniforms( physicsSignalProgram, in.inertia );
        physicsSignalProgram.SetInt( "margin", kSignalMargin );
        quad.Draw();
    }
    // Both new entries in one draw.
    TargetScope target( physDrawFramebuffers[ physIndex ^ 1 ], w, h );
    ffglex::ScopedProgramBinding use( physicsProgram.ProgramId() );
    PassTextures textures;
    textures.Bind( 0, field );
    textures.Bind( 1, phys );
    textures.Bind( 2, physVel );
    textures.Bind( 3, physSignal.ColourTexture() );
    SetPhysicsUniforms( physicsProgram, in.inertia );
    physicsProgram.SetInt( "signalTex", 3 );
    quad.Draw();
}

void FXBase::RunPhysicsTwoStage( const FrameInputs& in )
{
    if( !physicsReferenceProgram.IsReady() && !physicsReferenceProgram.Compile( PassVertexShader(), physicsReferenceText ) )
        return;
    const int w = fieldSize.width;
    const int h = fieldSize.height;
    for( int stage = 0; stage < 2; ++stage )
    {
        RenderTarget& out = stage == 0 ? physVPair[ physIndex ^ 1 ] : physPair[ physIndex ^ 1 ];
        TargetScope target( out.FramebufferId(), w, h );
        ffglex::ScopedProgramBinding use( physicsReferenceProgram.ProgramId() );
        PassTextures textures;
        textures.Bind( 0, TextureOf( maskFieldPair[ maskFieldIndex ] ) );
        textures.Bind( 1, TextureOf( physPair[ physIndex ] ) );
        textures.Bind( 2, TextureOf( physVPair[ physIndex ] ) );
        SetPhysicsUniforms( physicsReferenceProgram, in.inertia );
        physicsReferenceProgram.SetFloat( "stage", static_cast< float >( stage ) );
        quad.Draw();
    }
}

bool FXBase::EnsurePhysicsDraw()
{
    const int w = fieldSize.width + 2 * kSignalMargin;
    const int h = fieldSize.height + 2 * kSignalMargin;
    const bool sized = IsValid( physSignal ) && physSignal.Width() == static_cast< uint32_t >( w ) &&
                       physSignal.Height() == static_cast< uint32_t >( h );
    bool attached = physDrawFramebuffers[ 0 ] != 0 && physDrawFramebuffers[ 1 ] != 0;
    for( int k = 0; k < 2 && attached; ++k )
        attached = physDrawAttached[ k ] == std::array< uint32_t, 2 >{ TextureOf( physVPair[ k ] ), TextureOf( physPair[ k ] ) };
    if( sized && attached )
        return true;

    if( !sized && !Recreate( physSignal, w, h, GL_RGBA32F ) )
        return false;
    ReleasePhysicsDraw();
    for( int k = 0; k < 2; ++k )
    {
        glGenFramebuffers( 1, &physDrawFramebuffers[ k ] );
        ffglex::ScopedFramebufferBinding binding( physDrawFramebuffers[ k ] );
        glFramebufferTexture2D( GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, TextureOf( physVPair[ k ] ), 0 );
        glFramebufferTexture2D( GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, TextureOf( physPair[ k ] ), 0 );
        const GLenum buffers[ 2 ] = { GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1 };
        glDrawBuffers( 2, buffers );
        if( glCheckFramebufferStatus( GL_FRAMEBUFFER ) != GL_FRAMEBUFFER_COMPLETE )
        {
            ReleasePhysicsDraw();
            return false;
        }
        physDrawAttached[ k ] = { TextureOf( physVPair[ k ] ), TextureOf( physPair[ k ] ) };
    }
    return true;
}

void FXBase::ReleasePhysicsDraw()
{
    for( int k = 0; k < 2; ++k )
    {
        if( physDrawFramebuffers[ k ] != 0 )
            glDeleteFramebuffers( 1, &physDrawFramebuffers[ k ] );
        physDrawFramebuffers[ k ] = 0;
        physDrawAttached[ k ]     = {};
    }
}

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
    k.sigma  = std::max( sigmaTexels, 0.01f );
    k.radius = std::clamp( static_cast< int >( std::ceil( 3.0f * k.sigma ) ), 1, kMaxTaps );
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
    k.maxShift = kMaxSlope / std::sqrt( slopeX * slopeX + slopeY * slopeY );
    return k;
}

}  // namespace

bool FXBase::CreateInertiaTargets( int w, int h )
{
    return Recreate( inertiaBlock, CoarseSize( w ) + 2 * kMaxTaps, CoarseSize( h ), GL_RGBA32F ) &&
           Recreate( inertiaScratch, CoarseSize( w ), CoarseSize( h ), GL_RGBA16F ) &&
           Recreate( inertiaTarget, CoarseSize( w ), CoarseSize( h ), GL_RGBA16F );
}


void FXBase::RunInertiaLowPass( const FrameInputs& in )
{
    if( !IsValid( inertiaScratch ) || !IsValid( inertiaTarget ) )
        return;
    if( inertiaReferenceText != nullptr )
    {
        RunInertiaReference( in );
        return;
    }
    if( !inertiaProgram.IsReady() || !inertiaBlockProgram.IsReady() || !IsValid( inertiaBlock ) )
        return;

    const int cw             = CoarseSize( fieldSize.width );
    const int ch             = CoarseSize( fieldSize.height );
    const InertiaKernels k   = KernelsFor( fieldSize, in.W, in.H );
    // The block shifts, with kMaxTaps columns on each side for the x blur.
    {
        TargetScope target( inertiaBlock.FramebufferId(), cw + 2 * kMaxTaps, ch );
        ffglex::ScopedProgramBinding use( inertiaBlockProgram.ProgramId() );
        PassTextures textures;
        textures.Bind( 0, TextureOf( physPair[ physIndex ] ) );
        inertiaBlockProgram.SetInt( "srcTex", 0 );
        inertiaBlockProgram.SetVec2( "srcTexel", 1.0f / static_cast< float >( fieldSize.width ), 1.0f / static_cast< float >( fieldSize.height ) );
        inertiaBlockProgram.SetVec2( "coarseSize", static_cast< float >( cw ), static_cast< float >( ch ) );
        inertiaBlockProgram.SetInt( "pad", kMaxTaps );
        inertiaBlockProgram.SetFloat( "inertia", in.inertia );
        inertiaBlockProgram.SetFloat( "aspXY", k.aspXY );
        inertiaBlockProgram.SetFloat( "maxShift", k.maxShift );
        quad.Draw();
    }
    // Along x into the scratch, along y into inertiaTarget.
    for( int axis = 0; axis < 2; ++axis )
    {
        const RenderTarget& from = axis == 0 ? inertiaBlock : inertiaScratch;
        const RenderTarget& out  = axis == 0 ? inertiaScratch : inertiaTarget;
        const BlurAxis& kernel   = axis == 0 ? k.x : k.y;
        TargetScope target( out.FramebufferId(), cw, ch );
        ffglex::ScopedProgramBinding use( inertiaProgram.ProgramId() );
        PassTextures textures;
        textures.Bind( 0, TextureOf( from ) );
        inertiaProgram.SetInt( "srcTex", 0 );
        inertiaProgram.SetInt( "axis", axis );
        inertiaProgram.SetInt( "pad", axis == 0 ? kMaxTaps : 0 );
        inertiaProgram.SetFloat( "sigma", kernel.sigma );
        inertiaProgram.SetInt( "radius", kernel.radius );
        quad.Draw();
    }
    inertiaPreRan = true;
}

void FXBase::RunInertiaReference( const FrameInputs& in )
{
    if( !inertiaReferenceProgram.IsReady() && !inertiaReferenceProgram.Compile( PassVertexShader(), inertiaReferenceText ) )
        return;
    const int cw           = CoarseSize( fieldSize.width );
    const int ch           = CoarseSize( fieldSize.height );
    const InertiaKernels k = KernelsFor( fieldSize, in.W, in.H );
    const uint32_t phys    = TextureOf( physPair[ physIndex ] );
    ShaderProgram& program = inertiaReferenceProgram;
    for( int stage = 0; stage < 2; ++stage )
    {
        const RenderTarget& out = stage == 0 ? inertiaScratch : inertiaTarget;
        const BlurAxis& kernel  = stage == 0 ? k.x : k.y;
        TargetScope target( out.FramebufferId(), cw, ch );
        ffglex::ScopedProgramBinding use( program.ProgramId() );
        PassTextures textures;
        textures.Bind( 0, stage == 0 ? phys : TextureOf( inertiaScratch ) );
        program.SetInt( "srcTex", 0 );
        if( stage == 0 )
            program.SetVec2( "srcTexel", 1.0f / static_cast< float >( fieldSize.width ), 1.0f / static_cast< float >( fieldSize.height ) );
        else
            program.SetVec2( "srcTexel", 1.0f / static_cast< float >( cw ), 1.0f / static_cast< float >( ch ) );
        program.SetVec2( "tapStep", stage == 0 ? 1.0f / static_cast< float >( cw ) : 0.0f, stage == 0 ? 0.0f : 1.0f / static_cast< float >( ch ) );
        program.SetFloat( "sigma", kernel.sigma );
        program.SetInt( "radius", kernel.radius );
        program.SetFloat( "stage", static_cast< float >( stage ) );
        program.SetFloat( "inertia", in.inertia );
        program.SetFloat( "aspXY", k.aspXY );
        program.SetFloat( "maxShift", k.maxShift );
        quad.Draw();
    }
    inertiaPreRan = true;
}

}  // namespace ffglqs
