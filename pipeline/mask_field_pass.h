#pragma once
// The mask field: the field pass (mask and premultiplied luma, four taps per
// texel) into a 480-texel-wide target, its two blurs, and the temporal
// smoothing into a ping-pong pair that the later passes read as "maskField".

#include <array>

#include "pipeline/frame_inputs.h"
#include "pipeline/pass.h"
#include "runtime/RenderTarget.h"
#include "runtime/ScreenQuad.h"

namespace ffglqs
{

class MaskFieldPass : public Pass
{
public:
    bool Compile( const PassCompiler& compiler ) override;
    void Release() override;
    std::vector< uint32_t > ObjectNames() const override;
    bool AnyProgramReady() const override;
    // Whether all three programs are compiled.
    bool ProgramsReady() const;

    // The targets at w x h, made anew (zero-filled, warm-up restarted) when
    // the size changes; false when they could not be made.
    bool EnsureTargets( TargetSize wanted );
    void Draw( const FrameInputs& in, const ffglex::ScreenQuad& quad );

    TargetSize Size() const { return size; }
    // (1 / width, 1 / height) of the field.
    float TexelX() const { return 1.0f / static_cast< float >( size.width ); }
    float TexelY() const { return 1.0f / static_cast< float >( size.height ); }
    // The smoothed field of the last frame ("maskField").
    const ffglex::RenderTarget& Current() const { return smoothed[ index ]; }

private:
    // Pass index 0 blurs across rows, 1 down columns; the shader steps whole texels.
    void Blur( const ffglex::RenderTarget& from, const ffglex::RenderTarget& to, float passIndex,
               const ffglex::ScreenQuad& quad );

    ffglex::ShaderProgram fieldProgram;
    ffglex::ShaderProgram blurProgram;
    ffglex::ShaderProgram smoothProgram;
    ffglex::RenderTarget field;
    ffglex::RenderTarget scratch;
    std::array< ffglex::RenderTarget, 2 > smoothed;
    TargetSize size;
    int index = 0;
    int warm  = 2;
};

}  // namespace ffglqs
