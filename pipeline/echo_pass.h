#pragma once
// The echo ring: up to four past input frames, captured at a fixed interval
// ("Delay" when the effect declares it) and handed to the main pass newest
// first as "echoTex0".."echoTex3" with their ages.

#include <array>

#include "pipeline/frame_inputs.h"
#include "pipeline/pass.h"
#include "runtime/RenderTarget.h"
#include "runtime/ScreenQuad.h"

namespace ffglqs
{

class EchoPass : public Pass
{
public:
    // The effect's choice (FXBase::EnableHistory): count clamped to 0..4.
    void Configure( int count, float scale, float interval );
    int Count() const { return count; }
    float Interval() const { return interval; }

    bool Compile( const PassCompiler& compiler ) override;
    void Release() override;
    std::vector< uint32_t > ObjectNames() const override;
    bool AnyProgramReady() const override { return copyProgram.IsReady(); }

    // Captures the input into the ring when `interval` seconds have passed
    // (all slots after a gap, a new size or a first frame).
    void Capture( const FrameInputs& in, float interval, const ffglex::ScreenQuad& quad );

    // Binds the ring newest first and sets "echoAge" and "echoCount"; nothing
    // without a ring.
    void BindForMain( ffglex::ShaderProgram& program, double now ) const;

    TargetSize Size() const { return size; }

private:
    void CaptureSlot( int slot, const FrameInputs& in, const ffglex::ScreenQuad& quad );

    int count      = 0;
    float scale    = 0.5f;
    float interval = 0.1f;

    ffglex::ShaderProgram copyProgram;
    std::array< ffglex::RenderTarget, 4 > ring;
    TargetSize size;
    int writeIndex = 0;
    std::array< double, 4 > captureTimes{ 0.0, 0.0, 0.0, 0.0 };
    double lastCapture = -1.0;
};

}  // namespace ffglqs
