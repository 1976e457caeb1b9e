// FXBase as an object: configuration, set-up of the effect's parameters and
// shader variants, compilation of the pass programs at GL set-up and the
// release of everything the passes own at GL tear-down.

#include "framework/FXBase.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "framework/CommonParams.h"
#include "framework/ShaderAssembly.h"
#include "pipeline/pass_draw.h"
#include "pipeline/PipelineGlsl.h"

namespace ffglqs
{

FXBase::FXBase() :
    Effect( false )
{
    SetMinInputs( 1 );
    SetMaxInputs( 1 );
}

FXBase::~FXBase() = default;

void FXBase::EnablePre( float scale, double pixelBudget, int fixedWidth, int fixedHeight )
{
    preEnabled     = true;
    preScale       = scale;
    prePixelBudget = pixelBudget;
    fixedPreWidth  = fixedWidth;
    fixedPreHeight = fixedHeight;
}

void FXBase::EnableState( float scale, int iterations )
{
    stateEnabled    = true;
    stateScale      = scale;
    stateIterations = iterations;
}

void FXBase::PlacePictureOnTop()
{
    pictureOnTop = true;
}

void FXBase::EnableHistory( int count, float scale, float interval )
{
    echo.Configure( count, scale, interval );
}

void FXBase::SetupEffect( const std::string& source, bool with3D, int32_t autoMaterialRow, int32_t maskPreset )
{
    autoMaterial = ClampAutoMaterial( autoMaterialRow );
    motionOwned  = AddCommonParams( *this, with3D, maskPreset ).motionOwned;

    AssemblyOptions options;
    options.make3D          = with3D;
    options.motionReveal    = motionOwned;
    options.preEnabled      = preEnabled;
    options.stateEnabled    = stateEnabled;
    AssembledShaders shaders = AssembleShaders( source, options );
    genericInertia          = shaders.genericInertia;
    fragmentBody            = std::move( shaders.mainSource );
    preSource               = std::move( shaders.preSource );
    leanMainSources         = std::move( shaders.leanMainSources );
    mainLooks               = shaders.mainLooks;
    stateSource             = std::move( shaders.stateSource );
    ResolveParams();
}

void FXBase::ResolveParams()
{
    common = ResolveCommonParams( *this );
    delay  = ParamRef( FindParamByName( "Delay" ), echo.Interval() );
}

FFResult FXBase::OnGLReady()
{
    ResolveParams();
    const char* pass = PassVertexShader();
    auto compilePass = [ pass ]( ShaderProgram& program, const char* fragment ) {
        return program.Compile( pass, fragment );
    };
    auto compileVariant = [ this ]( ShaderProgram& program, const std::string& body ) {
        std::string fragment = BuildFragmentSource( body );
        return program.Compile( vertexSource.c_str(), fragment.c_str() );
    };

    bool ok = compilePass( fieldProgram, pipeline_glsl::field ) &&
              compilePass( blurProgram, pipeline_glsl::blur ) &&
              ( !motionOwned || compilePass( motionProgram, pipeline_glsl::motion ) ) &&
              ( !stateEnabled || compileVariant( stateProgram, stateSource ) ) &&
              ( !preEnabled || compileVariant( preProgram, preSource ) ) &&
              compilePass( physicsProgram, pipeline_glsl::physics ) &&
              compilePass( physicsSignalProgram, pipeline_glsl::physics_signal ) &&
              compilePass( stabProgram, pipeline_glsl::stab ) &&
              compilePass( smoothProgram, pipeline_glsl::smooth ) &&
              ( !genericInertia || ( compilePass( inertiaProgram, pipeline_glsl::inertia ) &&
                                     compilePass( inertiaBlockProgram, pipeline_glsl::inertia_block ) ) );
    const PassCompiler compiler( *this );
    for( Pass* each : passes )
        ok = ok && each->Compile( compiler );
    // A lean variant that does not compile leaves the full program drawing.
    for( size_t looks = 0; ok && looks < leanMainSources.size(); ++looks )
    {
        if( !leanMainSources[ looks ].empty() )
            compileVariant( leanMainPrograms[ looks ], leanMainSources[ looks ] );
    }
    return ok ? FF_RESULT_SUCCESS : FF_RESULT_FAILURE;
}

// The programs only some settings use are started in the instance's first
// frame, so that no later frame compiles when a setting changes (a compile
// inside a frame request is a dropped frame on stage), and GL set-up takes
// no longer than the programs of the default look. Where the driver builds
// programs in the background they become usable in a later frame, and until
// then the frame draws as if they had failed: the reveal as "No Motion",
// the scaled frame at full size, no debris, a material's shape with the
// composite for every shape. One that fails stays off until OnGLRelease.
void FXBase::StartSelectablePrograms()
{
    const char* pass = PassVertexShader();
    if( motionOwned && !revealCompileFailed )
        revealProgram.Start( pass, nullptr, pipeline_glsl::reveal );
    blitProgram.Start( pass, nullptr, pipeline_glsl::blit );
    StartDebrisPrograms();
    selectablePending = true;
    FinishSelectablePrograms();
}

void FXBase::FinishSelectablePrograms()
{
    const bool wait = !ffglex::DriverCompilesInBackground();
    bool done       = true;
    for( ShaderProgram* program : { &revealProgram, &blitProgram, &debrisSimProgram, &debrisDrawProgram, &debrisAtlasProgram,
                                    &debrisTileProgram, &debrisBareProgram, &debrisViewProgram } )
        done = program->Finish( wait ) && done;
    for( ShaderProgram& composite : debrisShapePrograms )
        done = composite.Finish( wait ) && done;
    if( !done )
        return;
    selectablePending   = false;
    revealCompileFailed = revealCompileFailed || ( motionOwned && !revealProgram.IsReady() );
    blitCompileFailed   = !blitProgram.IsReady();
    if( !DebrisProgramsReady() )
    {
        // Debris needs all six.
        for( ShaderProgram* program : { &debrisSimProgram, &debrisDrawProgram, &debrisAtlasProgram, &debrisTileProgram,
                                        &debrisBareProgram, &debrisViewProgram } )
            program->Release();
        debrisCompileFailed = true;
    }
}

bool FXBase::DebrisProgramsReady() const
{
    return debrisSimProgram.IsReady() && debrisDrawProgram.IsReady() && debrisAtlasProgram.IsReady() &&
           debrisTileProgram.IsReady() && debrisBareProgram.IsReady() && debrisViewProgram.IsReady();
}

void FXBase::OnGLRelease()
{
    for( Pass* each : passes )
        each->Release();
    for( ShaderProgram& lean : leanMainPrograms )
        lean.Release();
    for( ShaderProgram& composite : debrisShapePrograms )
        composite.Release();
    for( ShaderProgram* program : { &fieldProgram, &blurProgram, &motionProgram, &stateProgram, &preProgram,
                                    &physicsProgram, &physicsSignalProgram, &physicsReferenceProgram,
                                    &stabProgram, &smoothProgram, &inertiaProgram, &inertiaBlockProgram, &inertiaReferenceProgram, &revealProgram,
                                    &blitProgram, &debrisSimProgram,
                                    &debrisAtlasProgram, &debrisDrawProgram, &debrisTileProgram, &debrisBareProgram,
                                    &debrisViewProgram } )
        program->Release();

    auto releaseAll = []( auto& targets ) {
        for( RenderTarget& target : targets )
            target.Release();
    };
    preTarget.Release();
    releaseAll( statePair );
    releaseAll( motionPair );
    releaseAll( physPair );
    releaseAll( physVPair );
    ReleasePhysicsDraw();
    physSignal.Release();
    inertiaBlock.Release();
    inertiaScratch.Release();
    inertiaTarget.Release();
    releaseAll( debrisStatePairs );
    releaseAll( debrisAtlasPair );
    debrisTiles.Release();
    releaseAll( stabPair );
    releaseAll( maskFieldPair );
    releaseAll( revealPair );
    fieldTarget.Release();
    fieldScratch.Release();

    ReleaseSharedTarget( scaledOffscreen );
    ReleaseSharedTarget( debrisOffscreen );

    fieldSize           = {};
    stabSize            = {};
    scaledOffscreenSize = {};
    stateSize           = {};
    preSize             = {};
    debrisOffscreenSize = {};
    stateLastTime       = -1.0;
    stabActive          = false;
    revealWasActive     = false;
    revealCompileFailed = false;
    blitCompileFailed   = false;
    debrisCompileFailed = false;
    everyLookPrepared   = false;
    selectablePending   = false;

    perfLog.ReleaseGL();
    passTimer.ReleaseGL();
}

float FXBase::RenderScaleFor( int option, int W, int H )
{
    switch( option )
    {
    case 1: return 1.0f;
    case 2: return 0.75f;
    case 3: return 0.5f;
    default: break;
    }
    return ResolveAutoRenderScale( W, H );
}

float FXBase::ResolveRenderScale( int W, int H ) const
{
    return RenderScaleFor( common[ CommonParam::RenderScale ].Choice(), W, H );
}

void FXBase::BeforeMainDraw()
{
}

void FXBase::AfterMainDraw()
{
}

void FXBase::AfterFields()
{
}

void FXBase::OnMainUniforms( ShaderProgram& )
{
}

void FXBase::OnStateUniforms( ShaderProgram& )
{
}

void FXBase::OnAfterMainExtra()
{
}

float FXBase::ParamValueOr( const char* name, float fallback ) const
{
    auto param = FindParamByName( name );
    return param ? param->FiniteValue() : fallback;
}

}  // namespace ffglqs
