#pragma once
// The reveal history ("revealField"): where the stabilised picture moved,
// decaying into a trail at the stabilised copy's size, that the motion
// reveal masks the output with. Its program is made in an instance's first
// frame; one that fails stays off until GL tear-down, and the frame draws as
// "No Motion".

#include <array>

#include "pipeline/frame_inputs.h"
#include "pipeline/pass.h"
#include "runtime/RenderTarget.h"
#include "runtime/ScreenQuad.h"

namespace ffglqs
{

class RevealPass : public Pass
{
public:
    // Whether the framework owns motion (the reveal exists only then).
    void Configure( bool owned ) { enabled = owned; }
    bool Enabled() const { return enabled; }

    void StartSelectable() override;
    bool FinishSelectable( bool waitForDriver ) override;
    void Release() override;
    std::vector< uint32_t > ObjectNames() const override;
    bool AnyProgramReady() const override { return program.IsReady(); }

    // As if the program had failed to compile.
    void Fail() { failed = true; }
    bool Failed() const { return failed; }

    // Follows the stabilisation: the warm-up starts again when it comes on
    // or when the reveal does.
    void Follow( bool stabOn, bool stabRestarted, bool reveal );
    // Drops the pair when the stabilised copy's size changed.
    void MatchSize( TargetSize stab );
    // The pair at the stabilised copy's size (zero-filled when made);
    // false when it could not be made.
    bool EnsureTargets( TargetSize stab );
    // The program is usable and the pair exists (made if needed).
    bool Prepare( TargetSize stab );
    // How much a texel's luma must change to count as moving.
    static float ChangeThreshold( const FrameInputs& in ) { return 0.14f - 0.11f * in.motionSens; }
    // One step of the history from the texels the stabilisation marked as
    // changed this frame; stabWarm is its warm-up as its draw left it.
    void Draw( const FrameInputs& in, uint32_t changed, int stabWarm, float frameDt, const ffglex::ScreenQuad& quad );

    bool HasField() const;
    const ffglex::RenderTarget& Current() const { return pair[ index ]; }

private:
    bool enabled = false;
    bool failed  = false;
    ffglex::ShaderProgram program;
    std::array< ffglex::RenderTarget, 2 > pair;
    TargetSize size;
    int index      = 0;
    int warm       = 2;
    bool wasActive = false;
};

}  // namespace ffglqs
