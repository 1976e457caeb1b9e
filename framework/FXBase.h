#pragma once
// FXBase: the effect framework every effect of the family derives from. It
// owns the effect's configuration and its parameters' handles, and the
// frame pipeline's passes in the frame's order (pipeline/, one object per
// pass); RenderFrame calls them one step after the other.

#include <array>
#include <cstdint>
#include <string>

#include "framework/CommonParams.h"
#include "framework/PerfLog.h"
#include "pipeline/blit_pass.h"
#include "pipeline/debris.h"
#include "pipeline/echo_pass.h"
#include "pipeline/frame_inputs.h"
#include "pipeline/inertia_pass.h"
#include "pipeline/main_pass.h"
#include "pipeline/mask_field_pass.h"
#include "pipeline/motion_pass.h"
#include "pipeline/pass_timing.h"
#include "pipeline/physics_pass.h"
#include "pipeline/pre_pass.h"
#include "pipeline/relief_pass.h"
#include "pipeline/reveal_pass.h"
#include "pipeline/shared_targets.h"
#include "pipeline/stabilise_pass.h"
#include "pipeline/state_pass.h"
#include "runtime/Effect.h"
#include "runtime/RenderTarget.h"
#include "runtime/ShaderProgram.h"

namespace ffglqs
{

using ffglex::RenderTarget;
using ffglex::ShaderProgram;

class FXBase : public Effect
{
public:
    FXBase();
    ~FXBase() override;

    FXBase( const FXBase& )            = delete;
    FXBase& operator=( const FXBase& ) = delete;

    // Configuration setters, for the effect's constructor before SetupEffect.
    void EnablePre( float scale = 0.5f, double pixelBudget = 1036800.0, int fixedWidth = 0, int fixedHeight = 0 );
    void EnableState( float scale = 1.0f, int iterations = 1 );
    void EnableHistory( int count, float scale = 0.5f, float interval = 0.1f );
    // With the state pass: the effect's fxStateFilter( ivec2 texel ) is drawn
    // once per state texel after it, and the main program, built with
    // FX_STATE_FILTER 1, reads it through stateFilterAt (the common library).
    void EnableStateFilter();
    // How many components of fxPre's and fxState's results (from r on) any
    // program reads; their targets keep only those (1, 2, or all 4), which
    // makes every read of them cheaper. The components left out read as
    // 0 (g, b) and 1 (a).
    void KeepPassChannels( int preChannels, int stateChannels );
    // The effect lays the input picture over its own layer (held out by the
    // person): below full render scale only the effect's layer is drawn at
    // the reduced size and the picture is put back at full size.
    void PlacePictureOnTop();

    // Appends the common parameters and assembles the main, pre and state
    // variants of the effect's GLSL.
    void SetupEffect( const std::string& source, bool with3D, int32_t autoMaterialRow, int32_t maskPreset );

    FFResult OnGLReady() override;
    FFResult RenderFrame( const FrameData& frameData ) override;
    void OnGLRelease() override;

    // Drawing hooks; empty here. The effect replaces AfterFields and
    // OnStateUniforms to carry its stream from frame to frame.
    virtual void BeforeMainDraw();
    virtual void AfterMainDraw();
    virtual void AfterFields();
    virtual void OnMainUniforms( ShaderProgram& mainProgram );
    // Called for every draw of the state program, after the parameter
    // uniforms: an effect hands the state pass uniforms of its own.
    virtual void OnStateUniforms( ShaderProgram& stateProgram );
    virtual void OnAfterMainExtra();

    // Size rules of the pipeline, pure so they can be checked without GL.
    static float RenderScaleFor( int option, int W, int H );

    float ResolveRenderScale( int W, int H ) const;

protected:
    // Publishes a ranged parameter of the effect's own and answers its
    // handle, for the effect to read every frame without a lookup (its
    // declared value stands for it should it be missing).
    ParamRef PublishRange( std::string name, float value, ValueRange range );

private:
    friend struct FXBaseProbe;  // test seam: reads the pass bookkeeping

    // Takes the handles of the framework's parameters (and "Delay"), at the
    // end of SetupEffect and again at GL set-up for one declared after it.
    void ResolveParams();

    // ---- programs only some settings use (framework/FXBase.cpp) ----
    // Started in the first frame and finished as soon as the driver has
    // built them.
    void StartSelectablePrograms();
    void FinishSelectablePrograms();

    // ---- frame steps (framework/FXBaseFrame.cpp) ----
    bool ReadFrameInputs( const FrameData& frameData, FrameInputs& in );
    void AdvanceFrameStep( double now );
    void AdvanceBeatClock();
    float BeatClock() const;
    float EchoInterval() const;
    // In an instance's first frame: the programs and the targets (at this
    // size) of every look a setting can switch on, so that switching one on
    // later compiles and allocates nothing.
    void PrepareEveryLook( const FrameInputs& in );
    // The targets of the passes at the analysis field's size.
    bool EnsureFieldTargets( TargetSize field );
    void RunStabilisation( FrameInputs& in );
    void RunFieldPasses( const FrameInputs& in );
    // The fields the effect's programs read, as this frame left them.
    FieldTextures Fields() const;
    // Uploads the effect's built-in and parameter uniforms.
    void UploadEffectUniforms( ShaderProgram& target );
    MainTarget RunMainPass( const FrameInputs& in );
    MainTarget ChooseMainTarget( const FrameInputs& in );
    // The main program for this frame: the variant with only the looks that
    // are on, or the full program.
    ShaderProgram& ChooseMainProgram( const FrameInputs& in );

    // What this frame's debris reads.
    DebrisInputs DebrisFrameInputs() const;

protected:
    // ---- parameters, resolved at GL set-up ----
    CommonParamRefs common;
    ParamRef delay;      // the effect's own "Delay", when it declares one
    ParamRef volume;     // the effect's own "Volume_3D", when it declares one
    ParamRef crossfade;  // the effect's own "Mix", when it declares one

    // ---- configuration ----
    int32_t autoMaterial = 0;
    bool motionOwned     = false;
    bool genericInertia  = false;
    bool extraMainHooks  = false;

    // ---- passes, and their list in the frame's order ----
    StabilisePass stabilise;
    RevealPass reveal;
    MaskFieldPass maskField;
    ReliefPass relief;
    MotionPass motion;
    PhysicsPass physics;
    InertiaPass inertia;
    EchoPass echo;
    PrePass pre;
    StatePass state;
    MainPass mainPass;
    BlitPass blit;
    DebrisPass debris;
    const std::array< Pass*, 13 > passes{ &stabilise, &reveal, &maskField, &relief,   &motion, &physics, &inertia,
                                          &echo,      &pre,    &state,     &mainPass, &blit,   &debris };

    // ---- frame clock ----
    double physLastTime = -1.0;
    float frameDt       = 1.0f / 60.0f;
    float barCounter    = 0.0f;
    float lastBarPhase  = 0.0f;

    // The first frame since GL set-up has made the targets of every look and
    // started the programs only some settings use.
    bool everyLookPrepared = false;
    // Some of those programs are still being built by the driver.
    bool selectablePending = false;

    // Frame times for "perf.log" when the performance log is switched on.
    PerfLog perfLog;
    // GPU time per pass when "FX_PASS_TIMES" is set.
    PassTimer passTimer;
};

}  // namespace ffglqs
