#include "pipeline/main_pass.h"

#include <GL/glew.h>

#include "pipeline/pass_draw.h"
#include "pipeline/texture_units.h"

namespace ffglqs
{

void MainPass::SetLeanSources( std::array< std::string, kMainVariants > sources, int allLooks, int later )
{
    leanSources = std::move( sources );
    mainLooks   = allLooks;
    laterLooks  = later;
}

bool MainPass::Compile( const PassCompiler& compiler )
{
    laterVertex = compiler.VariantVertex();
    for( size_t looks = 0; looks < leanSources.size(); ++looks )
    {
        laterFragments[ looks ].clear();
        if( leanSources[ looks ].empty() )
            continue;
        const int kept = static_cast< int >( looks );
        if( ( kept & laterLooks ) == 0 && kept != ( mainLooks & ~laterLooks ) )
            compiler.Variant( leanPrograms[ looks ], leanSources[ looks ] );
        else
            laterFragments[ looks ] = compiler.VariantFragment( leanSources[ looks ] );
    }
    return true;
}

// Built at once, even where the driver could build them in the background:
// each is as large as the frame's own program, and on llvmpipe, which offers
// background building on the same cores that draw, eight of them built
// behind the frames made every setting changed in the next seconds cost two
// to three frames.
void MainPass::StartSelectable()
{
    for( size_t looks = 0; looks < laterFragments.size(); ++looks )
    {
        if( !laterFragments[ looks ].empty() )
            leanPrograms[ looks ].Compile( laterVertex.c_str(), laterFragments[ looks ].c_str() );
    }
}

void MainPass::Release()
{
    for( ffglex::ShaderProgram& lean : leanPrograms )
        lean.Release();
    for( std::string& text : laterFragments )
        text.clear();
}

std::vector< uint32_t > MainPass::ObjectNames() const
{
    std::vector< uint32_t > names;
    for( const ffglex::ShaderProgram& lean : leanPrograms )
        names.push_back( lean.ProgramId() );
    return names;
}

bool MainPass::AnyProgramReady() const
{
    for( const ffglex::ShaderProgram& lean : leanPrograms )
        if( lean.IsReady() )
            return true;
    return false;
}

// looks is used directly as an index and must lie in 0..7. With mainLooks 7, for example, looks 5
// returns entry 5 if it is ready, while looks 7 returns full without consulting the array.
ffglex::ShaderProgram& MainPass::Choose( ffglex::ShaderProgram& full, int looks )
{
    if( fullOnly || looks == mainLooks || !leanPrograms[ looks ].IsReady() )
        return full;
    return leanPrograms[ looks ];
}

int MainPass::LooksOf( const ffglex::ShaderProgram& program ) const
{
    // Compared by address, so this tells which object was chosen, not whether two programs have
    // equal contents; the full program gives -1.
    for( size_t k = 0; k < leanPrograms.size(); ++k )
        if( &program == &leanPrograms[ k ] )
            return static_cast< int >( k );
    return -1;
}

void MainPass::SetUniforms( ffglex::ShaderProgram& program, const FrameInputs& in, const MainSources& from,
                            bool offscreen ) const
{
    const FieldTextures& fields = from.fields;
    BindUnit( kInputUnit, in.inputTexture );
    program.SetInt( "inputTexture", kInputUnit );
    BindUnit( kHostUnit, in.hostTexture );
    program.SetInt( "hostInput", kHostUnit );
    program.SetVec2( "maxUV", in.maxUVx, in.maxUVy );
    program.SetVec2( "fieldTexel", 1.0f / static_cast< float >( fields.fieldSize.width ),
                     1.0f / static_cast< float >( fields.fieldSize.height ) );
    if( offscreen )
        program.SetVec2( "resolution", static_cast< float >( in.sW ), static_cast< float >( in.sH ) );
    BindUnit( kMaskUnit, fields.maskField );
    program.SetInt( "maskField", kMaskUnit );
    program.SetFloat( "beatClock", fields.beatClock );

    if( fields.withMotion )
    {
        BindUnit( kMotionUnit, fields.motion );
        program.SetInt( "motionField", kMotionUnit );
    }
    BindUnit( kPhysicsUnit, fields.physics );
    program.SetInt( "physField", kPhysicsUnit );

    if( from.inertia.Enabled() )
    {
        // Without this frame's low-pass ("Inertia" 0, or no target) the
        // effect is not shifted. The target stays bound while unread, so
        // switching "Inertia" off changes no sampler state (a driver may
        // build a new shader variant for that on the next draw).
        if( IsValid( from.inertia.Shift() ) )
        {
            BindUnit( kInertiaUnit, TextureOf( from.inertia.Shift() ) );
            program.SetInt( "inertiaField", kInertiaUnit );
        }
        program.SetFloat( "fxInertiaPre", from.inertia.Ran() ? 1.0f : 0.0f );
    }

    if( from.reveal.Enabled() && from.reveal.HasField() )
    {
        BindUnit( kRevealUnit, TextureOf( from.reveal.Current() ) );
        program.SetInt( "revealField", kRevealUnit );
    }
    else if( in.reveal )
    {
        // No history this frame (its program or targets failed): the reveal
        // would mask with whatever its sampler points at. The frame draws as
        // "No Motion" instead, the effect unmasked; the parameter uniforms
        // are uploaded afresh every frame.
        program.SetFloat( "Motion_Mode", 0.0f );
    }

    // Bound whenever it exists, drawn this frame or not, as the inertia shift.
    if( from.relief.Enabled() && IsValid( from.relief.Gradients() ) )
    {
        BindUnit( kReliefUnit, TextureOf( from.relief.Gradients() ) );
        program.SetInt( "reliefField", kReliefUnit );
    }

    from.echo.BindForMain( program, in.now );

    const StatePass& state = from.state;
    if( state.Enabled() && state.Size().width > 0 )
    {
        BindUnit( kStateUnit, TextureOf( state.Current() ) );
        program.SetInt( "stateTex", kStateUnit );
        program.SetVec2( "stateTexel", 1.0f / static_cast< float >( state.Size().width ),
                         1.0f / static_cast< float >( state.Size().height ) );
        program.SetFloat( "stateDt", state.Dt() );
        if( state.FilterDrawn() )
        {
            BindUnit( kStateFilterUnit, TextureOf( state.Filtered() ) );
            program.SetInt( "stateFilterTex", kStateFilterUnit );
        }
    }

    const PrePass& pre = from.pre;
    if( pre.Enabled() && pre.Size().width > 0 )
    {
        BindUnit( kPreUnit, TextureOf( pre.Target() ) );
        program.SetInt( "preTex", kPreUnit );
        program.SetVec2( "preTexel", 1.0f / static_cast< float >( pre.Size().width ),
                         1.0f / static_cast< float >( pre.Size().height ) );
    }
    ActivateUnit( 0 );
}

void MainPass::UnbindUnits()
{
    // Goes through the whole sampler table instead of repeating the conditions of SetUniforms, so
    // units that were skipped this frame are cleared too.
    for( const SamplerUnit& each : kFrameworkSamplers )
        BindUnit( each.unit, 0 );
    ActivateUnit( 0 );
}

}  // namespace ffglqs
