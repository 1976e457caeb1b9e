#pragma once
// Motion detection at field rate ("motionField"): how much the picture
// changed, decaying into a trail, in a ping-pong pair the size of the mask
// field. Runs only when the framework owns motion.

#include "pipeline/frame_inputs.h"
#include "pipeline/pass.h"
#include "pipeline/pass_draw.h"
#include "runtime/RenderTarget.h"
#include "runtime/ScreenQuad.h"

namespace ffglqs
{

// "Motion_Decay" is a factor per 60th of a second; raised to 60 dt it keeps
// the trail's length in seconds whatever the frame rate.
float DecayPerFrame( float decay, float frameDt );

class MotionPass : public Pass
{
public:
    // Whether the framework owns motion detection (FXBase::SetupEffect).
    void Configure( bool owned ) { enabled = owned; }
    bool Enabled() const { return enabled; }

    bool Compile( const PassCompiler& compiler ) override;
    void Release() override;
    std::vector< uint32_t > ObjectNames() const override;
    bool AnyProgramReady() const override { return program.IsReady(); }

    // The pair at the field's size, zero-filled; false when it could not be made.
    bool EnsureTargets( TargetSize field );
    void Draw( const FrameInputs& in, float frameDt, const ffglex::ScreenQuad& quad );

    const ffglex::RenderTarget& Current() const { return pair.Current(); }

private:
    bool enabled = false;
    ffglex::ShaderProgram program;
    PingPong pair;
    TargetSize size;
};

}  // namespace ffglqs
