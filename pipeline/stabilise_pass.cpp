#include "pipeline/stabilise_pass.h"

#include <GL/glew.h>

#include <algorithm>

#include "pipeline/PipelineGlsl.h"
#include "pipeline/pass_draw.h"

namespace ffglqs
{

bool StabilisePass::Wanted( const FrameInputs& in )
{
    return ( in.person && in.edgeSmooth > 0.001f ) || in.reveal;
}

bool StabilisePass::Compile( const PassCompiler& compiler )
{
    return compiler.Fixed( program, pipeline_glsl::stab ) &&
           compiler.FixedWithDefine( exactProgram, pipeline_glsl::stab, "STAB_EXACT" );
}

void StabilisePass::Release()
{
    program.Release();
    exactProgram.Release();
    for( ffglex::RenderTarget& target : pair.targets )
        target.Release();
    size   = {};
    active = false;
}

std::vector< uint32_t > StabilisePass::ObjectNames() const
{
    std::vector< uint32_t > names{ program.ProgramId(), exactProgram.ProgramId() };
    AppendTargetNames( names, pair.targets );
    return names;
}

bool StabilisePass::Switch( bool on )
{
    const bool restarted = on && !active;
    if( restarted )
        pair.warm = 2;
    active = on;
    return restarted;
}

bool StabilisePass::EnsureTargets( const FrameInputs& in )
{
    int sw = std::max( 1, in.hardwareWidth );
    int sh = std::max( 1, in.hardwareHeight );
    // Below full render scale the copy needs no more than the reduced size,
    // unless the picture is put back at full size from it.
    if( in.scale < 0.999f && !keepInputSize )
    {
        sw = std::min( sw, in.sW );
        sh = std::min( sh, in.sH );
    }
    if( size == TargetSize{ sw, sh } && IsValid( pair.targets[ 0 ] ) )
        return true;

    bool made = Recreate( pair.targets[ 0 ], sw, sh, GL_RGBA8 );
    pair.targets[ 1 ].Release();
    made = made && pair.targets[ 1 ].Create( static_cast< uint32_t >( sw ), static_cast< uint32_t >( sh ), GL_RGBA8 );
    pair.warm = 2;
    if( !made )
    {
        size = {};
        return false;
    }
    size = { sw, sh };
    ClearTarget( pair.targets[ 0 ] );
    ClearTarget( pair.targets[ 1 ] );
    return true;
}

void StabilisePass::Draw( FrameInputs& in, const ffglex::ScreenQuad& quad )
{
    // A copy of the input's size reads both pictures at texel centres, where
    // an exact read gives what filtering gives.
    const bool inputSize       = size == TargetSize{ in.hardwareWidth, in.hardwareHeight };
    ffglex::ShaderProgram& use = inputSize ? exactProgram : program;
    DrawSmoothingStep( pair, size, use, in.inputTexture, quad, [ & ] { use.SetFloat( "amin", 1.0f - in.keep ); } );
    in.inputTexture = TextureOf( pair.Current() );
}

}  // namespace ffglqs
