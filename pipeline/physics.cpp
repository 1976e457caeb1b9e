// Body physics and inertia: the optical flow of the mask field with its
// damped spring into physPair / physVPair ("physField"), and the generic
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

    const int w            = fieldSize.width;
    const int h            = fieldSize.height;
    const float inertia    = ParamValueOr( "Inertia", 1.0f );
    const float warm       = physWarm < 1 ? 1.0f : 0.0f;
    const uint32_t field   = TextureOf( maskFieldPair[ maskFieldIndex ] );
    const uint32_t phys    = TextureOf( physPair[ physIndex ] );
    const uint32_t physVel = TextureOf( physVPair[ physIndex ] );

    // Both stages read the previous entries and compute the same quantities;
    // stage 0 keeps the spring velocity and this frame's signal, stage 1 the
    // body velocity and the displacement.
    for( int stage = 0; stage < 2; ++stage )
    {
        RenderTarget& out = stage == 0 ? physVPair[ physIndex ^ 1 ] : physPair[ physIndex ^ 1 ];
        TargetScope target( out.FramebufferId(), w, h );
        ffglex::ScopedProgramBinding use( physicsProgram.ProgramId() );
        PassTextures textures;
        textures.Bind( 0, field );
        textures.Bind( 1, phys );
        textures.Bind( 2, physVel );
        physicsProgram.SetInt( "fieldTex", 0 );
        physicsProgram.SetInt( "physTex", 1 );
        physicsProgram.SetInt( "physVTex", 2 );
        physicsProgram.SetVec2( "fieldTexel", 1.0f / static_cast< float >( w ), 1.0f / static_cast< float >( h ) );
        physicsProgram.SetFloat( "dt", frameDt );
        physicsProgram.SetFloat( "warm", warm );
        physicsProgram.SetFloat( "inertia", inertia );
        physicsProgram.SetFloat( "stage", static_cast< float >( stage ) );
        quad.Draw();
    }
    physIndex ^= 1;
    if( physWarm > 0 )
        --physWarm;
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
