#pragma once
// The studio look's relief gradients ("reliefField"): the mask field's
// differences two texels either side, once per field texel with a border,
// so the look reads them at every pixel with one read instead of four. Drawn
// in the frames that show the studio look; its program is made in an
// instance's first frame and its target with the field targets.

#include <cstdint>

#include "pipeline/frame_inputs.h"
#include "pipeline/pass.h"
#include "runtime/RenderTarget.h"
#include "runtime/ScreenQuad.h"

namespace ffglqs
{

class ReliefPass : public Pass
{
public:
    // Whether the effect has the studio look (the pass exists only then).
    void Configure( bool studio ) { enabled = studio; }
    bool Enabled() const { return enabled; }

    void StartSelectable() override;
    bool FinishSelectable( bool waitForDriver ) override;
    void Release() override;
    std::vector< uint32_t > ObjectNames() const override;
    bool AnyProgramReady() const override { return program.IsReady(); }

    // The target for a field of this size; false when it could not be made.
    bool EnsureTargets( TargetSize field );
    // The gradients of this frame's mask field; Drawn() says afterwards
    // whether they were.
    void Draw( uint32_t maskField, const ffglex::ScreenQuad& quad );
    // Marks the gradients as not drawn this frame (the look is off).
    void Skip() { drawn = false; }
    bool Drawn() const { return drawn; }

    const ffglex::RenderTarget& Gradients() const { return gradients; }

private:
    bool enabled = false;
    ffglex::ShaderProgram program;
    ffglex::RenderTarget gradients;  // the field's size plus the border each way (RGBA32F)
    TargetSize size;                 // the field's
    bool drawn = false;
};

}  // namespace ffglqs
