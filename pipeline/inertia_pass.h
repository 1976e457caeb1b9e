#pragma once
// The generic inertia shift: the body physics' displacement low-passed at
// body scale once per frame into a coarse target ("inertiaField") that the
// main pass shifts the effect by. A block pass writes the shift per coarse
// texel, padded along x, then two blurs run along x and along y.

#include <cstdint>

#include "pipeline/frame_inputs.h"
#include "pipeline/pass.h"
#include "runtime/RenderTarget.h"
#include "runtime/ScreenQuad.h"

namespace ffglqs
{

class InertiaPass : public Pass
{
public:
    // Whether the effect leaves the shift to the framework (its text does
    // not handle inertia itself).
    void Configure( bool generic ) { enabled = generic; }
    bool Enabled() const { return enabled; }

    bool Compile( const PassCompiler& compiler ) override;
    void Release() override;
    std::vector< uint32_t > ObjectNames() const override;
    bool AnyProgramReady() const override;

    // The coarse targets for a field of this size; false when they could not
    // be made.
    bool EnsureTargets( TargetSize field );
    // Low-passes the physics field of this frame for an output of W x H.
    // Ran() says afterwards whether the shift was written this frame.
    void Draw( uint32_t physics, TargetSize field, int W, int H, float inertia, const ffglex::ScreenQuad& quad );
    // Marks the shift as not written this frame ("Inertia" 0).
    void Skip() { ran = false; }
    bool Ran() const { return ran; }

    const ffglex::RenderTarget& Shift() const { return shift; }

    // Fragment text of the two-pass form; when set, it runs instead of the
    // block pass and the two blurs (tests compare the two).
    void SetReferenceText( const char* text ) { referenceText = text; }

private:
    void DrawReference( uint32_t physics, TargetSize field, int W, int H, float inertia,
                        const ffglex::ScreenQuad& quad );

    bool enabled = false;
    ffglex::ShaderProgram blurProgram;
    ffglex::ShaderProgram blockProgram;
    ffglex::ShaderProgram referenceProgram;  // only with referenceText
    const char* referenceText = nullptr;
    ffglex::RenderTarget block;    // the shift per coarse texel, padded along x (RGBA32F)
    ffglex::RenderTarget scratch;  // the shift blurred along x
    ffglex::RenderTarget shift;    // and along y: "inertiaField"
    TargetSize size;
    bool ran = false;
};

}  // namespace ffglqs
