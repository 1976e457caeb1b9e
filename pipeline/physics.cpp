// Body physics and inertia: the optical flow of the mask field with its
// damped spring into physPair / physVPair ("physField") in one draw after a
// per-texel pass that computes what the flow's window points share, and the generic
// inertia shift, low-passed at body scale once per frame into inertiaTarget
// ("inertiaField").

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include "framework/FXBase.h"
#include "pipeline/PassDraw.h"

namespace ffglqs
{

void FXBase::RunPhysics( const FrameInputs& )
{
    if( !physicsProgram.IsReady() || !IsValid( physPair[ 0 ] ) || !IsValid( physPair[ 1 ] ) ||
        !IsValid( physVPair[ 0 ] ) || !IsValid( physVPair[ 1 ] ) )
        return;
    if( physicsReferenceText != nullptr )
        RunPhysicsTwoStage();
    else if( physicsSignalProgram.IsReady() && EnsurePhysicsDraw() )
        RunPhysicsOneDraw();
    else
        return;
    physIndex ^= 1;
    if( physWarm > 0 )
        --physWarm;
}

void FXBase::SetPhysicsUniforms( ShaderProgram& program ) const
{
    program.SetInt( "fieldTex", 0 );
    program.SetInt( "physTex", 1 );
    program.SetInt( "physVTex", 2 );
    program.SetVec2( "fieldTexel", 1.0f / static_cast< float >( fieldSize.width ), 1.0f / static_cast< float >( fieldSize.height ) );
    program.SetFloat( "dt", frameDt );
    program.SetFloat( "warm", physWarm < 1 ? 1.0f : 0.0f );
    program.SetFloat( "inertia", ParamValueOr( "Inertia", 1.0f ) );
}

void FXBase::RunPhysicsOneDraw()
{
    const int w            = fieldSize.width;
    const int h            = fieldSize.height;
    const uint32_t field   = TextureOf( maskFieldPair[ maskFieldIndex ] );
    const uint32_t phys    = TextureOf( physPair[ physIndex ] );
    const uint32_t physVel = TextureOf( physVPair[ physIndex ] );

    // Per texel: the signal's gradient and its change since the last frame.
    {
        TargetScope target( physSignal.FramebufferId(), w, h );
        ffglex::ScopedProgramBinding use( physicsSignalProgram.ProgramId() );
        PassTextures textures;
        textures.Bind( 0, field );
        textures.Bind( 2, physVel );
        SetPhysicsUniforms( physicsSignalProgram );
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
    SetPhysicsUniforms( physicsProgram );
    physicsProgram.SetInt( "signalTex", 3 );
    quad.Draw();
}

void FXBase::RunPhysicsTwoStage()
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
        SetPhysicsUniforms( physicsReferenceProgram );
        physicsReferenceProgram.SetFloat( "stage", static_cast< float >( stage ) );
        quad.Draw();
    }
}

bool FXBase::EnsurePhysicsDraw()
{
    const int w = fieldSize.width;
    const int h = fieldSize.height;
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

}  // namespace

bool FXBase::CreateInertiaTargets( int w, int h )
{
    return Recreate( inertiaScratch, CoarseSize( w ), CoarseSize( h ), GL_RGBA16F ) &&
           Recreate( inertiaTarget, CoarseSize( w ), CoarseSize( h ), GL_RGBA16F );
}

void FXBase::RunInertiaLowPass( const FrameInputs& in )
{
    if( !inertiaProgram.IsReady() || !IsValid( inertiaScratch ) || !IsValid( inertiaTarget ) )
        return;

    const int cw       = CoarseSize( fieldSize.width );
    const int ch       = CoarseSize( fieldSize.height );
    const float aspXY  = static_cast< float >( std::max( in.W, 1 ) ) / static_cast< float >( std::max( in.H, 1 ) );
    // Round on the output picture: the x deviation in coarse texels follows
    // the output's aspect ratio.
    const BlurAxis kx  = Kernel( kBodyScale / aspXY * static_cast< float >( cw ) );
    const BlurAxis ky  = Kernel( kBodyScale * static_cast< float >( ch ) );
    // Slope per unit of shift along x and y, in picture heights.
    const float slopeX = kx.steps * static_cast< float >( cw ) / aspXY;
    const float slopeY = ky.steps * static_cast< float >( ch );
    const float maxShift = kMaxSlope / std::sqrt( slopeX * slopeX + slopeY * slopeY );

    const uint32_t phys = TextureOf( physPair[ physIndex ] );
    for( int stage = 0; stage < 2; ++stage )
    {
        const RenderTarget& out = stage == 0 ? inertiaScratch : inertiaTarget;
        const BlurAxis& k       = stage == 0 ? kx : ky;
        TargetScope target( out.FramebufferId(), cw, ch );
        ffglex::ScopedProgramBinding use( inertiaProgram.ProgramId() );
        PassTextures textures;
        textures.Bind( 0, stage == 0 ? phys : TextureOf( inertiaScratch ) );
        inertiaProgram.SetInt( "srcTex", 0 );
        if( stage == 0 )
            inertiaProgram.SetVec2( "srcTexel", 1.0f / static_cast< float >( fieldSize.width ), 1.0f / static_cast< float >( fieldSize.height ) );
        else
            inertiaProgram.SetVec2( "srcTexel", 1.0f / static_cast< float >( cw ), 1.0f / static_cast< float >( ch ) );
        inertiaProgram.SetVec2( "tapStep", stage == 0 ? 1.0f / static_cast< float >( cw ) : 0.0f, stage == 0 ? 0.0f : 1.0f / static_cast< float >( ch ) );
        inertiaProgram.SetFloat( "sigma", k.sigma );
        inertiaProgram.SetInt( "radius", k.radius );
        inertiaProgram.SetFloat( "stage", static_cast< float >( stage ) );
        inertiaProgram.SetFloat( "inertia", ParamValueOr( "Inertia", 1.0f ) );
        inertiaProgram.SetFloat( "aspXY", aspXY );
        inertiaProgram.SetFloat( "maxShift", maxShift );
        quad.Draw();
    }
    inertiaPreRan = true;
}

}  // namespace ffglqs
