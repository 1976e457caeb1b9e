#pragma once
// The pre pass: the effect's fxPre evaluated once per frame into one target,
// the smooth and expensive part of the effect that the main and state
// passes sample as "preTex".

#include <functional>
#include <string>

#include "pipeline/frame_inputs.h"
#include "pipeline/pass.h"
#include "runtime/RenderTarget.h"
#include "runtime/ScreenQuad.h"

namespace ffglqs
{

// Uploads the effect's own uniforms (built-in and parameter) to a program
// of a variant of its GLSL.
using EffectUniforms = std::function< void( ffglex::ShaderProgram& ) >;

class PrePass : public Pass
{
public:
    // The effect's choice (FXBase::EnablePre).
    void Configure( float scale, double pixelBudget, int fixedWidth, int fixedHeight );
    void SetSource( std::string body ) { source = std::move( body ); }
    // How many of fxPre's components (from r on) any program reads.
    void KeepChannels( int count ) { channels = count; }
    bool Enabled() const { return enabled; }
    const std::string& Source() const { return source; }
    // The target's size for a render-scaled output of sW x sH (h0 rows
    // before the 16-row floor).
    TargetSize SizeFor( int sW, int sH, int h0 ) const;

    bool Compile( const PassCompiler& compiler ) override;
    void Release() override;
    std::vector< uint32_t > ObjectNames() const override;
    bool AnyProgramReady() const override { return program.IsReady(); }

    void Draw( const FrameInputs& in, const FieldTextures& fields, const EffectUniforms& upload,
               const ffglex::ScreenQuad& quad );

    // The target and its size when it holds this frame's fxPre (0 x 0 = none).
    TargetSize Size() const { return size; }
    const ffglex::RenderTarget& Target() const { return target; }

private:
    bool enabled       = false;
    float scale        = 0.5f;
    double pixelBudget = 1036800.0;
    int fixedWidth     = 0;
    int fixedHeight    = 0;
    int channels       = 4;
    std::string source;

    ffglex::ShaderProgram program;
    ffglex::RenderTarget target;
    TargetSize size;
};

}  // namespace ffglqs
