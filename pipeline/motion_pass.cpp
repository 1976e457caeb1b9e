/*
 * Keeps a ping-pong pair of half-float targets in which the motion shader builds its field from
 * the input picture and its own last result. EnsureTargets has to make the pair and Compile the
 * program before Draw does anything. A disabled pass counts as successful in both, so it holds
 * nothing up.
 */
#include "pipeline/motion_pass.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include "pipeline/PipelineGlsl.h"
#include "pipeline/pass_draw.h"

namespace ffglqs
{

float DecayPerFrame( float decay, float frameDt )
{
    // The clamp keeps the factor below 1, so a trail fades as time passes. A decay of 0.9 gives
    // 0.81 for a frame of 1/30 s, the same as two frames of 1/60 s.
    return std::pow( std::clamp( decay, 0.0f, 0.999f ), 60.0f * frameDt );
}

bool MotionPass::Compile( const PassCompiler& compiler )
{
    return !enabled || compiler.Fixed( program, pipeline_glsl::motion );
}

void MotionPass::Release()
{
    program.Release();
    for( ffglex::RenderTarget& target : pair.targets )
        target.Release();
    size = {};
}

std::vector< uint32_t > MotionPass::ObjectNames() const
{
    std::vector< uint32_t > names{ program.ProgramId() };
    AppendTargetNames( names, pair.targets );
    return names;
}

bool MotionPass::EnsureTargets( TargetSize field )
{
    if( !enabled || ( size == field && pair.Valid() ) )
        return true;
    // Stays empty until both targets exist, so a call after a failure rebuilds them.
    size = {};
    for( ffglex::RenderTarget& target : pair.targets )
    {
        if( !Recreate( target, field.width, field.height, GL_RGBA16F ) )
            return false;
        ClearTarget( target );
    }
    // The first two draws pass "warm" as 0, the third passes 1.
    pair.warm = 2;
    size      = field;
    return true;
}

void MotionPass::Draw( const FrameInputs& in, float frameDt, const ffglex::ScreenQuad& quad )
{
    if( !enabled || !program.IsReady() || !pair.Valid() )
        return;
    DrawSmoothingStep( pair, size, program, in.inputTexture, quad,
                       [ & ]
                       {
                           program.SetVec2( "maxUV", in.maxUVx, in.maxUVy );
                           program.SetVec2( "fieldTexel", 1.0f / static_cast< float >( size.width ),
                                            1.0f / static_cast< float >( size.height ) );
                           program.SetFloat( "sens", in.motionSens );
                           program.SetFloat( "decay", DecayPerFrame( in.motionDecay, frameDt ) );
                       } );
}

}  // namespace ffglqs
