// Body physics and inertia: the optical flow of the mask field with its
// damped spring into physPair / physVPair ("physField"), and the once-per-
// frame displacement low-pass into inertiaTarget for very large outputs.

#include <GL/glew.h>

#include <algorithm>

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

void FXBase::RunInertiaLowPass( const FrameInputs& in )
{
    if( !inertiaProgram.IsReady() || !IsValid( inertiaTarget ) )
        return;

    const int w = fieldSize.width;
    const int h = fieldSize.height;
    {
        TargetScope target( inertiaTarget.FramebufferId(), w, h );
        ffglex::ScopedProgramBinding use( inertiaProgram.ProgramId() );
        PassTextures textures;
        textures.Bind( 0, TextureOf( physPair[ physIndex ] ) );
        inertiaProgram.SetInt( "physTex", 0 );
        // The taps are round on the output picture, so the field's x spread
        // follows the output's aspect ratio.
        inertiaProgram.SetFloat( "aspYX", static_cast< float >( in.H ) / static_cast< float >( std::max( in.W, 1 ) ) );
        quad.Draw();
    }
    inertiaPreRan = true;
}

}  // namespace ffglqs
