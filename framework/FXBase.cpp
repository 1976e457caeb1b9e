// FXBase as an object: configuration, set-up of the effect's parameters and
// shader variants, compilation of the pass programs at GL set-up and the
// release of everything the passes own at GL tear-down.

#include "framework/FXBase.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "framework/CommonParams.h"
#include "framework/ShaderAssembly.h"

namespace ffglqs
{

FXBase::FXBase() : Effect( false )
{
    SetMinInputs( 1 );
    SetMaxInputs( 1 );
}

FXBase::~FXBase() = default;

void FXBase::EnablePre( float scale, double pixelBudget, int fixedWidth, int fixedHeight )
{
    pre.Configure( scale, pixelBudget, fixedWidth, fixedHeight );
}

void FXBase::EnableState( float scale, int iterations )
{
    state.Configure( scale, iterations );
}

void FXBase::EnableStateFilter()
{
    state.EnableFilter();
}

void FXBase::KeepPassChannels( int preChannels, int stateChannels )
{
    pre.KeepChannels( preChannels );
    state.KeepChannels( stateChannels );
}

void FXBase::PlacePictureOnTop()
{
    stabilise.KeepInputSize();
    blit.PutPictureBack();
    debris.PutPictureBack();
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
    options.make3D           = with3D;
    options.motionReveal     = motionOwned;
    options.volume           = FindParamByName( "Volume_3D" ) != nullptr;
    options.crossfade        = FindParamByName( "Mix" ) != nullptr;
    options.preEnabled       = pre.Enabled();
    options.stateEnabled     = state.Enabled();
    options.stateFilter      = state.Filtering();
    AssembledShaders shaders = AssembleShaders( source, options );
    genericInertia           = shaders.genericInertia;
    fragmentBody             = std::move( shaders.mainSource );
    pre.SetSource( std::move( shaders.preSource ) );
    state.SetSource( std::move( shaders.stateSource ) );
    state.SetFilterSource( std::move( shaders.stateFilterSource ) );
    // The effect's own "Mix" stays at full for most of a show: the variants
    // that fade back to the host's input are made in the first frame, and
    // GL set-up makes only those that draw at full.
    mainPass.SetLeanSources( std::move( shaders.leanMainSources ), shaders.mainLooks, kCrossfadeLook );
    motion.Configure( motionOwned );
    reveal.Configure( motionOwned );
    stabilise.Configure( motionOwned );
    relief.Configure( with3D );
    inertia.Configure( genericInertia );
    ResolveParams();
}

void FXBase::ResolveParams()
{
    common    = ResolveCommonParams( *this );
    delay     = ParamRef( FindParamByName( "Delay" ), echo.Interval() );
    volume    = ParamRef( FindParamByName( "Volume_3D" ), 0.0f );
    crossfade = ParamRef( FindParamByName( "Mix" ), 1.0f );
}

FFResult FXBase::OnGLReady()
{
    ResolveParams();
    const PassCompiler compiler( *this );
    for( Pass* each : passes )
    {
        if( !each->Compile( compiler ) )
            return FF_RESULT_FAILURE;
    }
    return FF_RESULT_SUCCESS;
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
    for( Pass* each : passes )
        each->StartSelectable();
    selectablePending = true;
    FinishSelectablePrograms();
}

void FXBase::FinishSelectablePrograms()
{
    const bool wait = !ffglex::DriverCompilesInBackground();
    bool done       = true;
    for( Pass* each : passes )
        done = each->FinishSelectable( wait ) && done;
    if( done )
        selectablePending = false;
}

void FXBase::OnGLRelease()
{
    for( Pass* each : passes )
        each->Release();

    everyLookPrepared = false;
    selectablePending = false;

    perfLog.ReleaseGL();
    passTimer.ReleaseGL();
}

float FXBase::RenderScaleFor( int option, int W, int H )
{
    switch( option )
    {
        case 1:
            return 1.0f;
        case 2:
            return 0.75f;
        case 3:
            return 0.5f;
        default:
            break;
    }
    return ResolveAutoRenderScale( W, H );
}

float FXBase::ResolveRenderScale( int W, int H ) const
{
    return RenderScaleFor( common[ CommonParam::RenderScale ].Choice(), W, H );
}

void FXBase::BeforeMainDraw() {}

void FXBase::AfterMainDraw() {}

void FXBase::AfterFields() {}

void FXBase::OnMainUniforms( ShaderProgram& ) {}

void FXBase::OnStateUniforms( ShaderProgram& ) {}

void FXBase::OnAfterMainExtra() {}

ParamRef FXBase::PublishRange( std::string name, float value, ValueRange range )
{
    ParamHandle param = ParamRange::Make( std::move( name ), value, range );
    PublishRangeParam( param );
    return ParamRef( std::move( param ), value );
}

}  // namespace ffglqs
