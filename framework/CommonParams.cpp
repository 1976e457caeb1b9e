#include "framework/CommonParams.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "params/Param.h"
#include "params/ParamOption.h"
#include "runtime/Plugin.h"

namespace ffglqs {
namespace {

constexpr int32_t kMaterialRows = 10;

// 3840 x 2160: the largest output rendered at full size under "Auto".
constexpr double kAutoPixelBudget = 8294400.0;

std::vector< OptionElement > Labels( std::initializer_list< const char* > names )
{
    std::vector< OptionElement > elements;
    float position = 0.0f;
    for( const char* name : names )
        elements.push_back( OptionElement{ name, position++ } );
    return elements;
}

void AddRange( Plugin& plugin, const char* name, float value, float min, float max )
{
    plugin.PublishRangeParam( ParamRange::Make( name, value, ValueRange{ min, max } ) );
}

void AddOption( Plugin& plugin, const char* name, std::initializer_list< const char* > labels, int defaultPosition )
{
    plugin.PublishOptionParam( ParamOption::Make( name, Labels( labels ), defaultPosition ) );
}

void AddMotionGroup( Plugin& plugin )
{
    AddOption( plugin, "Motion_Mode", { "No Motion", "Motion" }, 0 );
    AddRange( plugin, "Motion", 1.0f, 0.0f, 1.0f );
    AddRange( plugin, "Motion_Sens", 0.6f, 0.0f, 1.0f );
    AddRange( plugin, "Motion_Decay", 0.92f, 0.0f, 0.99f );
}

void AddDebrisGroup( Plugin& plugin )
{
    AddRange( plugin, "Debris", 0.35f, 0.0f, 1.0f );
    AddRange( plugin, "Collide", 1.0f, 0.0f, 1.0f );
    AddRange( plugin, "Ground", 1.0f, 0.0f, 1.0f );
    AddOption( plugin, "Material",
               { "None", "Auto", "Fragment", "Solid", "Leaf Paper", "Water", "Viscous", "Gas Fire", "Light", "Sparks",
                 "Sand Dust", "Digital" },
               0 );
}

void AddMaskAndScaleGroup( Plugin& plugin, int32_t maskPreset )
{
    AddRange( plugin, "Edge_Smooth", 0.8f, 0.0f, 1.0f );
    AddRange( plugin, "Inertia", 1.0f, 0.0f, 2.0f );
    AddOption( plugin, "Scope", { "Full Frame", "Person" }, maskPreset == kMaskPresetFullFrame ? 0 : 1 );
    AddOption( plugin, "Mask_Source", { "Alpha (QivAlpha)", "Luma Key" }, maskPreset == kMaskPresetLumaKey ? 1 : 0 );
    AddRange( plugin, "Luma_Key", 0.12f, 0.0f, 1.0f );
    AddOption( plugin, "Render_Scale", { "Auto", "Full", "75%", "50%" }, 0 );
}

}  // namespace

CommonParamsResult AddCommonParams( Plugin& plugin, bool with3D, int32_t maskPreset )
{
    CommonParamsResult result;
    // The motion parameters come as a group: an effect with its own
    // "Motion_Sens" (exact name) does its own motion detection.
    result.motionOwned = !plugin.FindParamByName( "Motion_Sens" );
    if( result.motionOwned )
        AddMotionGroup( plugin );
    if( with3D )
        AddRange( plugin, "Studio_3D", 0.0f, 0.0f, 1.0f );
    AddDebrisGroup( plugin );
    AddMaskAndScaleGroup( plugin, maskPreset );
    ApplyDisplayNames( plugin );
    return result;
}

void ApplyDisplayNames( Plugin& plugin )
{
    for( const ParamRecord& record : plugin.records )
        plugin.SetRecordDisplayName( record.index, DisplayNameOf( record.name ), false );
}

std::string DisplayNameOf( std::string_view name )
{
    std::string shown( name );
    std::replace( shown.begin(), shown.end(), '_', ' ' );
    return shown;
}

int32_t ClampAutoMaterial( int32_t row )
{
    return std::clamp( row, 0, kMaterialRows - 1 );
}

float ResolveAutoRenderScale( int w, int h )
{
    double pixels = double( w ) * double( h );
    if( !( pixels > 1.0 ) )
        return 1.0f;
    double s = std::sqrt( kAutoPixelBudget / pixels );
    return s < 0.92 ? float( s ) : 1.0f;
}

}  // namespace ffglqs
