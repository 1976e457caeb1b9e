/*
 * Evolves a picture-shaped state over time by drawing it repeatedly from one target of a pair into
 * the other. Draw first settles the targets, then lets Step choose dt and clear the pair if
 * needed, then runs the iterations, and last filters the result. That order matters: Step must
 * know whether the pair is new, and the filter must read the entry the last iteration wrote.
 */
#include "pipeline/state_pass.h"

#include <GL/glew.h>

#include <algorithm>

#include "pipeline/pass_draw.h"
#include "pipeline/size_rules.h"
#include "pipeline/texture_units.h"

namespace ffglqs
{

void StatePass::Configure( float stateScale, int count )
{
    enabled    = true;
    scale      = stateScale;
    iterations = count;
}

TargetSize StatePass::SizeFor( int W, int H ) const
{
    // The scaled size is capped at 1920 x 1080 pixels in area: 3840 x 2160 at scale 1 is four
    // times that, so each side is halved.
    return StateTargetSize( W, H, scale );
}

bool StatePass::Compile( const PassCompiler& compiler )
{
    // A disabled pass counts as success, so an effect without a state does not fail to compile.
    if( !enabled )
        return true;
    return compiler.Variant( program, source ) && ( !filtering || compiler.Variant( filterProgram, filterSource ) );
}

void StatePass::Release()
{
    program.Release();
    filterProgram.Release();
    for( ffglex::RenderTarget& target : pair )
        target.Release();
    filtered.Release();
    size     = {};
    // A negative time makes the next Step start afresh.
    lastTime = -1.0;
}

std::vector< uint32_t > StatePass::ObjectNames() const
{
    std::vector< uint32_t > names{ program.ProgramId(), filterProgram.ProgramId() };
    AppendTargetNames( names, pair );
    AppendTargetNames( names, filtered );
    return names;
}

void StatePass::Step( double now, bool created )
{
    const double elapsed = now - lastTime;
    if( created || lastTime < 0.0 || elapsed < 0.0 || elapsed > 1.0 )
    {
        // There is no usable interval here, so a nominal 60 Hz step stands in for it.
        dt = 1.0f / 60.0f;
        if( size.width > 0 )
        {
            ClearTarget( pair[ 0 ] );
            ClearTarget( pair[ 1 ] );
        }
    }
    else
    {
        // Bounds the step for gaps of up to a second: 0.5 s becomes 1/15 s, and a repeated time
        // stamp gives 1/240 s instead of zero.
        dt = std::clamp( static_cast< float >( elapsed ), 1.0f / 240.0f, 1.0f / 15.0f );
    }
    lastTime = now;
}

void StatePass::Draw( const FrameInputs& in, const FieldTextures& fields, const PrePass& pre,
                      const EffectUniforms& upload, const ffglex::ScreenQuad& quad )
{
    filterDrawn = false;
    if( !enabled || !program.IsReady() )
        return;

    bool created            = false;
    const TargetSize wanted = SizeFor( in.W, in.H );
    if( wanted != size || !IsValid( pair[ 0 ] ) )
    {
        pair[ 0 ].Release();
        pair[ 1 ].Release();
        const GLenum format = FloatFormat( channels, false );
        const bool made     = pair[ 0 ].Create( wanted.width, wanted.height, format ) &&
                          pair[ 1 ].Create( wanted.width, wanted.height, format );
        // On failure the size stays empty, which never equals a wanted size of at least 8 x 8, so
        // the next Draw tries again.
        size    = made ? wanted : TargetSize{};
        created = made;
    }
    Step( in.now, created );
    if( size.width <= 0 )
        return;

    for( int i = 0; i < iterations; ++i )
    {
        const ffglex::RenderTarget& next = pair[ index ^ 1 ];
        TargetScope target( next.FramebufferId(), size.width, size.height );
        ffglex::ScopedProgramBinding use( program.ProgramId() );
        program.SetInt( "stateIter", i );
        // The effect's uniforms go first, so the framework values set below win where names
        // coincide.
        upload( program );
        program.SetVec2( "resolution", static_cast< float >( in.W ), static_cast< float >( in.H ) );
        PassTextures textures;
        BindFieldInputs( program, textures, in, fields );
        textures.Bind( kStateUnit, TextureOf( pair[ index ] ) );
        program.SetInt( "stateTex", kStateUnit );
        program.SetVec2( "stateTexel", 1.0f / static_cast< float >( size.width ),
                         1.0f / static_cast< float >( size.height ) );
        // Each iteration gets the whole frame step, not a share of it: three iterations advance by
        // 3 * dt if the shader applies stateDt each time.
        program.SetFloat( "stateDt", dt );
        if( pre.Enabled() && pre.Size().width > 0 && IsValid( pre.Target() ) )
        {
            textures.Bind( kPreUnit, TextureOf( pre.Target() ) );
            program.SetInt( "preTex", kPreUnit );
            program.SetVec2( "preTexel", 1.0f / static_cast< float >( pre.Size().width ),
                             1.0f / static_cast< float >( pre.Size().height ) );
        }
        quad.Draw();
        // The texture read here is the next iteration's render target, and GL leaves sampling a
        // texture while drawing into it undefined.
        textures.Unbind();
        index ^= 1;
    }
    if( Filtering() && filterProgram.IsReady() )
        DrawFilter( quad );
    RestoreViewport( in );
}

void StatePass::DrawFilter( const ffglex::ScreenQuad& quad )
{
    // The border: texel m of the filter holds state texel m - 1, so every
    // read of the main program between two filter texels finds both.
    const int width  = size.width + 2;
    const int height = size.height + 2;
    // Checked against the state's current size, so a resized state also remakes this target: 960 x
    // 540 needs 962 x 542.
    if( !IsValid( filtered ) || static_cast< int >( filtered.Width() ) != width ||
        static_cast< int >( filtered.Height() ) != height )
    {
        // 32-bit floats: the main program's reads of the filter then give
        // what its reads of the state gave, to the last bit nearly; half
        // floats left differences of 1/255 that the picture put back at full
        // size (below full render scale) can double along the outline.
        if( !Recreate( filtered, width, height, FloatFormat( 4, true ) ) )
            return;
    }
    // fxStateFilter reads only the state, through whole texels.
    TargetScope target( filtered.FramebufferId(), width, height );
    ffglex::ScopedProgramBinding use( filterProgram.ProgramId() );
    PassTextures textures;
    textures.Bind( kStateUnit, TextureOf( pair[ index ] ) );
    filterProgram.SetInt( "stateTex", kStateUnit );
    quad.Draw();
    textures.Unbind();
    // Set only after the draw; Draw resets it each frame, so a failed allocation leaves it false
    // and an older filter result is not reported as new.
    filterDrawn = true;
}

}  // namespace ffglqs
