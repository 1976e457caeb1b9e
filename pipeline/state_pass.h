#pragma once
// The state pass: the effect's fxState evaluated into a ping-pong pair that
// survives from frame to frame ("stateTex"), with its own time step; a new
// pair, a first frame, time running backwards or a gap above one second
// starts the state afresh. An effect may also filter the newest state: its
// fxStateFilter, evaluated once per state texel with a border of one texel,
// into a target the main program reads ("stateFilterTex").

#include <array>
#include <functional>
#include <string>

#include "pipeline/frame_inputs.h"
#include "pipeline/pass.h"
#include "pipeline/pre_pass.h"
#include "runtime/RenderTarget.h"
#include "runtime/ScreenQuad.h"

namespace ffglqs
{

class StatePass : public Pass
{
public:
    // The effect's choice (FXBase::EnableState).
    void Configure( float scale, int iterations );
    void SetSource( std::string body ) { source = std::move( body ); }
    // The effect's choice (FXBase::EnableStateFilter), and the filter's text.
    void EnableFilter() { filtering = true; }
    void SetFilterSource( std::string body ) { filterSource = std::move( body ); }
    bool Filtering() const { return enabled && filtering; }
    // How many of fxState's components (from r on) any program reads.
    void KeepChannels( int count ) { channels = count; }
    bool Enabled() const { return enabled; }
    const std::string& Source() const { return source; }
    int Iterations() const { return iterations; }
    TargetSize SizeFor( int W, int H ) const;

    bool Compile( const PassCompiler& compiler ) override;
    void Release() override;
    std::vector< uint32_t > ObjectNames() const override;
    bool AnyProgramReady() const override { return program.IsReady() || filterProgram.IsReady(); }

    // Runs the iterations; upload gives each draw the effect's uniforms
    // (its own state uniforms among them), pre is this frame's pre pass.
    void Draw( const FrameInputs& in, const FieldTextures& fields, const PrePass& pre, const EffectUniforms& upload,
               const ffglex::ScreenQuad& quad );

    TargetSize Size() const { return size; }
    const ffglex::RenderTarget& Current() const { return pair[ index ]; }
    // The filtered newest state (state size plus two each way), and whether
    // it was drawn this frame.
    const ffglex::RenderTarget& Filtered() const { return filtered; }
    bool FilterDrawn() const { return filterDrawn; }
    float Dt() const { return dt; }

private:
    // The time step for this frame; clears the pair when the state starts afresh.
    void Step( double now, bool created );
    // fxStateFilter over the newest state, into `filtered`.
    void DrawFilter( const ffglex::ScreenQuad& quad );

    bool enabled   = false;
    float scale    = 1.0f;
    int iterations = 1;
    int channels   = 4;
    std::string source;
    bool filtering = false;
    std::string filterSource;

    ffglex::ShaderProgram program;
    std::array< ffglex::RenderTarget, 2 > pair;
    ffglex::ShaderProgram filterProgram;
    ffglex::RenderTarget filtered;
    bool filterDrawn = false;
    TargetSize size;
    int index       = 0;
    double lastTime = -1.0;
    float dt        = 1.0f / 60.0f;
};

}  // namespace ffglqs
