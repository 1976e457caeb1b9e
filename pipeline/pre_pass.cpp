/*
 * Draws the effect's pre shader into a target that is sized from the render size and remade when
 * that size changes. Configure switches the pass on; until then Compile succeeds without building
 * anything and Draw returns at once.
 */
#include "pipeline/pre_pass.h"

#include <GL/glew.h>

#include "pipeline/pass_draw.h"
#include "pipeline/size_rules.h"
#include "pipeline/texture_units.h"

namespace ffglqs
{

void PrePass::Configure( float preScale, double budget, int width, int height )
{
    enabled     = true;
    scale       = preScale;
    pixelBudget = budget;
    fixedWidth  = width;
    fixedHeight = height;
}

TargetSize PrePass::SizeFor( int sW, int sH, int h0 ) const
{
    return PreTargetSize( sW, sH, h0, scale, pixelBudget, fixedWidth, fixedHeight );
}

bool PrePass::Compile( const PassCompiler& compiler )
{
    return !enabled || compiler.Variant( program, source );
}

void PrePass::Release()
{
    program.Release();
    target.Release();
    size = {};
}

std::vector< uint32_t > PrePass::ObjectNames() const
{
    std::vector< uint32_t > names{ program.ProgramId() };
    AppendTargetNames( names, target );
    return names;
}

void PrePass::Draw( const FrameInputs& in, const FieldTextures& fields, const EffectUniforms& upload,
                    const ffglex::ScreenQuad& quad )
{
    if( !enabled || !program.IsReady() )
        return;

    const TargetSize wanted = SizeFor( in.sW, in.sH, in.h0 );
    if( wanted != size || !IsValid( target ) )
    {
        // The format is chosen only when the target is remade, so a later KeepChannels call does
        // not alter a target that still fits.
        const GLenum format = FloatFormat( channels, fixedWidth > 0 );
        if( !Recreate( target, wanted.width, wanted.height, format ) )
        {
            // A zero size reports that there is no target and makes the next Draw try again.
            size = {};
            return;
        }
        size = wanted;
    }

    {
        TargetScope scope( target.FramebufferId(), size.width, size.height );
        ffglex::ScopedProgramBinding use( program.ProgramId() );
        upload( program );
        // This is the render size, not the size of the target being drawn; `preTexel` below
        // carries the latter.
        program.SetVec2( "resolution", static_cast< float >( in.sW ), static_cast< float >( in.sH ) );
        PassTextures textures;
        BindFieldInputs( program, textures, in, fields );
        program.SetVec2( "preTexel", 1.0f / static_cast< float >( size.width ),
                         1.0f / static_cast< float >( size.height ) );
        quad.Draw();
    }
    RestoreViewport( in );
}

}  // namespace ffglqs
