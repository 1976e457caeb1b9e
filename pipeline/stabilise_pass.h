#pragma once
// Input stabilisation: the input's alpha smoothed over time into a ping-pong
// pair at the input's size (or the render-scaled size), whose newest entry
// replaces the input for every later pass of the frame.

#include <array>

#include "pipeline/frame_inputs.h"
#include "pipeline/pass.h"
#include "pipeline/pass_draw.h"
#include "runtime/RenderTarget.h"
#include "runtime/ScreenQuad.h"

namespace ffglqs
{

class StabilisePass : public Pass
{
public:
    // The pass runs while the person's edges are smoothed, or while the
    // reveal needs the stabilised copy.
    static bool Wanted( const FrameInputs& in );

    // The copy stays at the input's size below full render scale too (the
    // blit puts the picture back at full size from it).
    void KeepInputSize() { keepInputSize = true; }
    // The pass can also mark, beside the copy, the texels that changed since
    // the last frame, for the motion reveal (its programs for that are made
    // in the first frame).
    void Configure( bool marksChanges ) { withChanges = marksChanges; }

    bool Compile( const PassCompiler& compiler ) override;
    void StartSelectable() override;
    bool FinishSelectable( bool waitForDriver ) override;
    void Release() override;
    std::vector< uint32_t > ObjectNames() const override;
    bool AnyProgramReady() const override
    {
        return program.IsReady() || exactProgram.IsReady() || changesProgram.IsReady() || exactChangesProgram.IsReady();
    }

    // Turns the pass on or off for this frame; true when it was off in the
    // last frame and comes on now (its warm-up starts again).
    bool Switch( bool on );
    bool Active() const { return active; }

    // The pair for this frame's input and scale, zero-filled when made anew;
    // false when it could not be made (recorded as none, so the next frame
    // tries again).
    bool EnsureTargets( const FrameInputs& in );
    // Draws into the other entry and hands it on as the frame's input. With
    // markChanges it also marks the changed texels (changeThreshold in luma)
    // and answers whether it did.
    bool Draw( FrameInputs& in, const ffglex::ScreenQuad& quad, bool markChanges = false,
               float changeThreshold = 0.0f );

    TargetSize Size() const { return size; }
    const ffglex::RenderTarget& Current() const { return pair.Current(); }
    const ffglex::RenderTarget& Previous() const { return pair.Previous(); }
    // Frames of warm-up left after this frame's draw.
    int Warm() const { return pair.warm; }
    // r 1 where the newest entry differs from the one before (as the last
    // draw that marked changes found it).
    uint32_t Changes() const;

private:
    bool EnsureChangeTargets();
    void ReleaseChangeTargets();

    bool keepInputSize = false;
    bool withChanges   = false;
    ffglex::ShaderProgram program;         // filters: for a copy smaller than the input
    ffglex::ShaderProgram exactProgram;    // reads texels: for a copy of the input's size
    ffglex::ShaderProgram changesProgram;  // the same two, marking changes too
    ffglex::ShaderProgram exactChangesProgram;
    PingPong pair{ {}, 0, 2 };  // two frames of warm-up before the first draw
    TargetSize size;
    bool active = false;
    // The changed texels at the copy's size, and the framebuffers that write
    // entry k of the pair and them in one draw.
    ffglex::RenderTarget changes;
    std::array< uint32_t, 2 > bothFramebuffers{};
};

}  // namespace ffglqs
