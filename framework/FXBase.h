#pragma once
// FXBase: the effect framework every effect of the family derives from. It
// owns the effect's configuration, its assembled shader variants, the pass
// programs and render targets of the frame pipeline and the bookkeeping that
// carries those passes from frame to frame. Its member functions are spread
// over framework/ (object, set-up) and pipeline/ (one file per pass).

#include <array>
#include <cstdint>
#include <string>

#include "framework/CommonParams.h"
#include "framework/PerfLog.h"
#include "pipeline/debris_layout.h"
#include "pipeline/debris_tiles.h"
#include "pipeline/echo_pass.h"
#include "pipeline/frame_inputs.h"
#include "pipeline/pass_timing.h"
#include "pipeline/shared_targets.h"
#include "runtime/Effect.h"
#include "runtime/RenderTarget.h"
#include "runtime/ShaderProgram.h"

namespace ffglqs {

using ffglex::RenderTarget;
using ffglex::ShaderProgram;

class PassTextures;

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
    // Finite value of the parameter called name (a NaN or an infinity the
    // host sent stands for a finite one), or fallback when there is none.
    float ParamValueOr( const char* name, float fallback ) const;

private:
    friend struct FXBaseProbe;  // test seam: reads the pass bookkeeping

    // Takes the handles of the framework's parameters (and "Delay"), at the
    // end of SetupEffect and again at GL set-up for one declared after it.
    void ResolveParams();

    // ---- programs only some settings use (framework/FXBase.cpp) ----
    // The reveal, blit and debris programs, started in the first frame and
    // finished as soon as the driver has built them.
    void StartSelectablePrograms();
    void FinishSelectablePrograms();
    bool DebrisProgramsReady() const;

    // ---- frame steps (pipeline/frame.cpp) ----
    bool ReadFrameInputs( const FrameData& frameData, FrameInputs& in );
    void AdvanceFrameStep( double now );
    void AdvanceBeatClock();
    float BeatClock() const;
    float EchoInterval() const;
    // In an instance's first frame: the programs and the targets (at this
    // size) of every look a setting can switch on, so that switching one on
    // later compiles and allocates nothing.
    void PrepareEveryLook( const FrameInputs& in );

    // ---- field targets and mask field (pipeline/fields.cpp) ----
    bool EnsureFieldTargets( int w, int h );
    void RunMaskField( const FrameInputs& in );

    // ---- input stabilisation (pipeline/stabilise.cpp) ----
    void RunStabilisation( FrameInputs& in );
    // stabPair (and, when its size changes, no revealPair) for this frame's
    // input and scale; false when it could not be made.
    bool EnsureStabTargets( const FrameInputs& in );

    // ---- memory passes ----
    void RunPrePass( const FrameInputs& in );
    void RunStatePasses( const FrameInputs& in );
    // Input, mask field, beat clock, motion and physics fields, shared by the
    // pre, state and main programs.
    void BindFieldInputs( ShaderProgram& program, PassTextures& textures, const FrameInputs& in );

    // ---- main pass and output (pipeline/main_pass.cpp) ----
    MainTarget RunMainPass( const FrameInputs& in );
    MainTarget ChooseMainTarget( const FrameInputs& in );
    // The main program for this frame: the variant with only the looks that
    // are on, or the full program.
    ShaderProgram& ChooseMainProgram( const FrameInputs& in );
    void SetMainUniforms( ShaderProgram& mainProgram, const FrameInputs& in, MainTarget target );
    void UnbindMainUnits();
    void RunBlit( const FrameInputs& in );

    // ---- stages of other passes (motion, physics, reveal, debris) ----
    // Motion field at field rate, when motion is owned.
    void RunMotionPass( const FrameInputs& in );
    // Body physics stages 0 and 1 into physVPair / physPair.
    void RunPhysics( const FrameInputs& in );
    // The signal pre-pass into physSignal, then one draw into both pairs.
    void RunPhysicsOneDraw( const FrameInputs& in );
    // The two stages of one program, each writing one pair (the reference
    // the tests compare the one-draw form with).
    void RunPhysicsTwoStage( const FrameInputs& in );
    void SetPhysicsUniforms( ShaderProgram& program, float inertia ) const;
    // physSignal and the framebuffers that write both pairs at once.
    bool EnsurePhysicsDraw();
    void ReleasePhysicsDraw();
    // The generic inertia shift, low-passed at body scale into inertiaTarget.
    void RunInertiaLowPass( const FrameInputs& in );
    // The same low-pass in its earlier two-pass form (the reference the tests
    // compare it with).
    void RunInertiaReference( const FrameInputs& in );
    // inertiaBlock, inertiaScratch and inertiaTarget for a field of w x h texels.
    bool CreateInertiaTargets( int w, int h );
    // Compiles revealProgram and creates revealPair when needed; true when
    // the reveal pass can run this frame.
    bool PrepareReveal( const FrameInputs& in );
    // revealPair at the stabilised copy's size; false when it could not be made.
    bool EnsureRevealTargets();
    // Reveal history pass, right after the stabilisation pass.
    void RunRevealPass( const FrameInputs& in );
    // Starts the debris programs and the composite of each material shape.
    void StartDebrisPrograms();
    // Debris targets for a main pass of w x h; false = no debris.
    bool EnsureDebrisResources( int w, int h );
    // Debris simulation, atlas and composite into the host framebuffer.
    void RunDebris( const FrameInputs& in );
    // Tile lists and composite of the current debris state into the bound
    // framebuffer at the host viewport.
    void DrawDebrisComposite( const FrameInputs& in );
    // The composite made for one material shape (compiled when first
    // needed), or the one for every shape.
    ShaderProgram& CompositeProgramFor( int shape );

protected:
    // ---- parameters, resolved at GL set-up ----
    CommonParamRefs common;
    ParamRef delay;  // the effect's own "Delay", when it declares one

    // ---- configuration ----
    int32_t autoMaterial   = 0;
    bool motionOwned       = false;
    bool genericInertia    = false;
    bool extraMainHooks    = false;
    bool pictureOnTop      = false;
    bool stateEnabled      = false;
    float stateScale       = 1.0f;
    int32_t stateIterations = 1;
    bool preEnabled        = false;
    float preScale         = 0.5f;
    double prePixelBudget  = 1036800.0;
    int32_t fixedPreWidth  = 0;
    int32_t fixedPreHeight = 0;

    // ---- assembled variants (the main one is the runtime's fragmentBody) ----
    std::string preSource;
    // The main variant without the looks that are off (see MainLook); entry
    // k keeps the looks in k.
    std::array< std::string, 4 > leanMainSources;
    int mainLooks = 0;  // the looks the full main program applies
    std::string stateSource;

    // ---- pass programs ----
    // Compiled at GL set-up beside the full program; one that fails stays off
    // (the full program draws instead).
    std::array< ShaderProgram, 4 > leanMainPrograms;
    ShaderProgram fieldProgram;
    ShaderProgram blurProgram;
    ShaderProgram motionProgram;
    ShaderProgram stateProgram;
    ShaderProgram preProgram;
    ShaderProgram physicsProgram;
    ShaderProgram physicsSignalProgram;
    ShaderProgram physicsReferenceProgram;  // only with physicsReferenceText
    ShaderProgram stabProgram;
    ShaderProgram smoothProgram;
    ShaderProgram inertiaProgram;
    ShaderProgram inertiaBlockProgram;
    ShaderProgram inertiaReferenceProgram;  // only with inertiaReferenceText
    ShaderProgram revealProgram;
    ShaderProgram blitProgram;
    ShaderProgram debrisSimProgram;
    ShaderProgram debrisAtlasProgram;
    ShaderProgram debrisDrawProgram;
    ShaderProgram debrisTileProgram;
    ShaderProgram debrisBareProgram;
    ShaderProgram debrisViewProgram;
    // The composite for each material shape, with the shape a constant: the
    // code of the other shapes drops out. One that fails stays off until
    // OnGLRelease, and the composite for every shape draws instead.
    std::array< ShaderProgram, kShapeCount > debrisShapePrograms;

    // ---- passes, and their list in the frame's order ----
    EchoPass echo;
    const std::array< Pass*, 1 > passes{ &echo };

    // ---- render targets ----
    RenderTarget preTarget;
    std::array< RenderTarget, 2 > statePair;
    std::array< RenderTarget, 2 > motionPair;
    std::array< RenderTarget, 2 > physPair;
    std::array< RenderTarget, 2 > physVPair;
    RenderTarget physSignal;  // per field texel and a margin: signal gradient and change (RGBA32F)
    // Entry k draws into physVPair[ k ] and physPair[ k ] together.
    std::array< uint32_t, 2 > physDrawFramebuffers{};
    std::array< std::array< uint32_t, 2 >, 2 > physDrawAttached{};
    RenderTarget inertiaBlock;    // the shift per coarse texel, padded along x (RGBA32F)
    RenderTarget inertiaScratch;  // the shift blurred along x
    RenderTarget inertiaTarget;   // and along y: "inertiaField"
    std::array< RenderTarget, 8 > debrisStatePairs;  // four pairs: stage k = entries 2k, 2k + 1
    std::array< RenderTarget, 2 > debrisAtlasPair;
    DebrisTiles debrisTiles;
    std::array< RenderTarget, 2 > stabPair;
    std::array< RenderTarget, 2 > maskFieldPair;
    std::array< RenderTarget, 2 > revealPair;
    RenderTarget fieldTarget;
    RenderTarget fieldScratch;

    // Shared offscreens, reference-counted across instances of one context.
    SharedTargetSlot scaledOffscreen;
    SharedTargetSlot debrisOffscreen;

    // ---- pass bookkeeping ----
    TargetSize fieldSize;
    int maskFieldIndex = 0;
    int maskFieldWarm  = 2;

    TargetSize stabSize;
    int stabIndex        = 0;
    int stabWarm         = 2;
    bool stabActive      = false;
    bool revealWasActive = false;

    int revealIndex = 0;
    int revealWarm  = 2;

    int motionIndex = 0;
    int motionWarm  = 0;

    int physIndex       = 0;
    int physWarm        = 0;
    double physLastTime = -1.0;

    TargetSize preSize;

    TargetSize stateSize;
    int stateIndex       = 0;
    double stateLastTime = -1.0;
    float stateDt        = 1.0f / 60.0f;

    TargetSize scaledOffscreenSize;
    TargetSize debrisOffscreenSize;

    int debrisIndex    = 0;
    float debrisClock  = 0.0f;  // particle clock, wraps at 4096 s
    int32_t debrisFrame = 0;

    float frameDt = 1.0f / 60.0f;

    float barCounter   = 0.0f;
    float lastBarPhase = 0.0f;

    // Programs made at GL set-up that failed stay off until OnGLRelease.
    bool revealCompileFailed = false;
    bool blitCompileFailed   = false;
    bool debrisCompileFailed = false;
    // Fragment texts of the debris simulation, atlas, drawing, tile-list,
    // bare-image and piece-view programs; null = the built-in text (tests put
    // a broken one here).
    std::array< const char*, 6 > debrisFragmentTexts{};
    // The composite visits every piece instead of its tile's list (tests
    // compare the two).
    bool debrisEveryPiece = false;
    // The composite for every shape draws whatever the material (tests
    // compare the shape's own composite with it).
    bool debrisGenericComposite = false;
    // Fragment text of the two-stage physics; when set, the physics runs as
    // two draws of it instead of one (tests compare the two forms).
    const char* physicsReferenceText = nullptr;
    // Fragment text of the two-pass inertia low-pass; when set, it runs
    // instead of the block pass and the two blurs (tests compare the two).
    const char* inertiaReferenceText = nullptr;

    // The main pass always draws with the full program (tests compare the
    // lean variants with it).
    bool fullMainOnly = false;

    // Per frame: the inertia low-pass wrote inertiaTarget.
    bool inertiaPreRan = false;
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
