#include "effect/ORBA_CurrentStone.h"

#include <cmath>
#include <new>
#include <numbers>

#include "QivVersion.h"
#include "effect/EffectGlsl.h"
#include "framework/CommonParams.h"
#include "host/PluginRegistration.h"

using ffglqs::ParamRange;

namespace
{

PluginRegistration effectRegistration;
// Fills the registration while the library is loaded, before the host's
// first call. The version shown to the host is the project's major.minor.
const bool effectRegistered = []
{
    RegisterEffect( effectRegistration,
                    PluginSpec{ "QV27", "Qiv CurrentStone", "", "", QIV_VERSION_MAJOR, QIV_VERSION_MINOR } );
    return true;
}();

}  // namespace

uint32_t CreateEffectInstance( CFFGLPlugin** out )
{
    try
    {
        *out = new ORBA_CurrentStone();
        return FF_RESULT_SUCCESS;
    }
    catch( const std::exception& )
    {
        return FF_RESULT_FAILURE;
    }
}

ORBA_CurrentStone::ORBA_CurrentStone()
{
    flow      = PublishRange( "Flow", 0.6f, { 0.0f, 2.0f } );
    direction = PublishRange( "Direction", 0.0f, { 0.0f, 360.0f } );
    PublishRangeParam( ParamRange::Make( "Turbulence", 0.6f, { 0.0f, 1.0f } ) );
    PublishRangeParam( ParamRange::Make( "Speed", 0.8f, { 0.0f, 3.0f } ) );
    PublishRangeParam( ParamRange::Make( "Heat", 0.6f, { 0.0f, 1.0f } ) );
    PublishRangeParam( ParamRange::Make( "Density", 0.7f, { 0.0f, 1.0f } ) );
    PublishRangeParam( ParamRange::Make( "Volume_3D", 0.0f, { 0.0f, 1.0f } ) );
    PublishRangeParam( ParamRange::Make( "Mix", 1.0f, { 0.0f, 1.0f } ) );

    // Flow velocity in a small pre target (512 x 512 pixels at most), smoke
    // density at half the output size.
    EnablePre( 0.25f, 262144.0 );
    EnableState( 0.5f, 1 );
    // The smoothed densities of the main pass, once per state texel.
    EnableStateFilter();
    // fxPre's velocity is its r and g, fxState's density its r: nothing
    // reads the other components.
    KeepPassChannels( 2, 1 );
    // The person's picture lies over the smoke: below full render scale only
    // the smoke is drawn smaller.
    PlacePictureOnTop();

    // Studio look on, "Gas Fire" debris for "Auto", person by the input's alpha.
    SetupEffect( effect_glsl::current_stone, true, 5, ffglqs::kMaskPresetAlpha );
}

void ORBA_CurrentStone::AfterFields()
{
    // The stream of the GLSL's flowU: "Direction" in degrees, "Flow" x 0.25
    // P units per second.
    const double angle = direction.Value() * std::numbers::pi / 180.0;
    const double speed = flow.Value() * 0.25;
    streamShiftX += std::cos( angle ) * speed * frameDt;
    streamShiftY += std::sin( angle ) * speed * frameDt;
}

void ORBA_CurrentStone::OnStateUniforms( ffglex::ShaderProgram& stateProgram )
{
    stateProgram.SetVec2( "streamShift", static_cast< float >( streamShiftX ), static_cast< float >( streamShiftY ) );
}
