#pragma once
// Body physics: the optical flow of the mask field with its damped spring,
// into two ping-pong pairs of the field's size ("physField" and the spring's
// velocity). Two per-texel draws first gather what the physics reads: what
// the flow's window points share (the signal's gradient and change) and, in
// one texture, the previous body velocity with this frame's mask field; then
// one draw writes both pairs.

#include <array>
#include <cstdint>

#include "pipeline/frame_inputs.h"
#include "pipeline/pass.h"
#include "runtime/RenderTarget.h"
#include "runtime/ScreenQuad.h"

namespace ffglqs
{

class PhysicsPass : public Pass
{
public:
    bool Compile( const PassCompiler& compiler ) override;
    void Release() override;
    std::vector< uint32_t > ObjectNames() const override;
    bool AnyProgramReady() const override;

    // Both pairs at the field's size, zero-filled, the warm-up restarted;
    // false when they could not be made.
    bool EnsureTargets( TargetSize field );
    // One step of the spring from the mask field of this frame.
    void Draw( uint32_t maskField, float frameDt, float inertia, const ffglex::ScreenQuad& quad );

    const ffglex::RenderTarget& Current() const { return position[ index ]; }
    const ffglex::RenderTarget& CurrentVelocity() const { return velocity[ index ]; }
    TargetSize Size() const { return size; }

    // Fragment text of the two-stage form; when set, the physics runs as two
    // draws of it instead of one (tests compare the two forms).
    void SetReferenceText( const char* text ) { referenceText = text; }

private:
    struct Step
    {
        uint32_t field;
        float frameDt;
        float inertia;
    };
    void SetUniforms( ffglex::ShaderProgram& program, const Step& step );
    void DrawOneDraw( const Step& step, const ffglex::ScreenQuad& quad );
    void DrawTwoStage( const Step& step, const ffglex::ScreenQuad& quad );
    // The signal and gathered targets and the framebuffers that write both
    // pairs at once.
    bool EnsureOneDraw();
    void ReleaseOneDraw();

    ffglex::ShaderProgram program;
    ffglex::ShaderProgram signalProgram;
    ffglex::ShaderProgram gatherProgram;
    ffglex::ShaderProgram referenceProgram;  // only with referenceText
    const char* referenceText = nullptr;

    std::array< ffglex::RenderTarget, 2 > position;  // "physField"
    std::array< ffglex::RenderTarget, 2 > velocity;
    ffglex::RenderTarget signal;  // per field texel and a margin: signal gradient and change (RGBA32F)
    // Per field texel: the previous body velocity, this frame's soft mask and luma.
    ffglex::RenderTarget gathered;
    // Entry k draws into velocity[ k ] and position[ k ] together.
    std::array< uint32_t, 2 > bothFramebuffers{};
    std::array< std::array< uint32_t, 2 >, 2 > bothAttached{};
    TargetSize size;
    int index = 0;
    int warm  = 0;
};

}  // namespace ffglqs
