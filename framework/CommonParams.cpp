#include "framework/CommonParams.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "params/Param.h"
#include "params/ParamOption.h"
#include "runtime/Plugin.h"

namespace ffglqs
{
namespace
{

constexpr int32_t kMaterialRows = 10;

// 3840 x 2160: the largest output rendered at full size under "Auto".
constexpr double kAutoPixelBudget = 8294400.0;

enum class Group
{
    Motion,  // only when the effect declared no "Motion_Sens"
    Studio,  // only with the 3D look
    Always,
};

// One declaration per common parameter, in CommonParam's order: what
// AddCommonParams publishes and what a missing one reads as. An option's
// default is the position of its default label.
struct Declaration
{
    const char* name;
    Group group;
    float defaultValue;
    float min, max;
    std::vector< const char* > labels;  // empty for a range
};

using DeclarationTable = std::array< Declaration, static_cast< size_t >( CommonParam::Count ) >;

const DeclarationTable& Declarations()
{
    static const DeclarationTable table = { {
        { "Motion_Mode", Group::Motion, 0.0f, 0.0f, 0.0f, { "No Motion", "Motion" } },
        { "Motion", Group::Motion, 1.0f, 0.0f, 1.0f, {} },
        { "Motion_Sens", Group::Motion, 0.6f, 0.0f, 1.0f, {} },
        { "Motion_Decay", Group::Motion, 0.92f, 0.0f, 0.99f, {} },
        { "Studio_3D", Group::Studio, 0.0f, 0.0f, 1.0f, {} },
        { "Debris", Group::Always, 0.35f, 0.0f, 1.0f, {} },
        { "Collide", Group::Always, 1.0f, 0.0f, 1.0f, {} },
        { "Ground", Group::Always, 1.0f, 0.0f, 1.0f, {} },
        { "Material",
          Group::Always,
          0.0f,
          0.0f,
          0.0f,
          { "None", "Auto", "Fragment", "Solid", "Leaf Paper", "Water", "Viscous", "Gas Fire", "Light", "Sparks",
            "Sand Dust", "Digital" } },
        { "Edge_Smooth", Group::Always, 0.8f, 0.0f, 1.0f, {} },
        { "Inertia", Group::Always, 1.0f, 0.0f, 2.0f, {} },
        // "Person", except under the full-frame mask preset (see Publish).
        { "Scope", Group::Always, 1.0f, 0.0f, 0.0f, { "Full Frame", "Person" } },
        { "Mask_Source", Group::Always, 0.0f, 0.0f, 0.0f, { "Alpha (QivAlpha)", "Luma Key" } },
        { "Luma_Key", Group::Always, 0.12f, 0.0f, 1.0f, {} },
        { "Render_Scale", Group::Always, 0.0f, 0.0f, 0.0f, { "Auto", "Full", "75%", "50%" } },
    } };
    return table;
}

// The mask preset changes the default of "Scope" and "Mask_Source" only.
float PresetDefault( const Declaration& declared, int32_t maskPreset )
{
    if( std::string_view( declared.name ) == "Scope" )
        return maskPreset == kMaskPresetFullFrame ? 0.0f : 1.0f;
    if( std::string_view( declared.name ) == "Mask_Source" )
        return maskPreset == kMaskPresetLumaKey ? 1.0f : 0.0f;
    return declared.defaultValue;
}

void Publish( Plugin& plugin, const Declaration& declared, int32_t maskPreset )
{
    const float value = PresetDefault( declared, maskPreset );
    if( declared.labels.empty() )
    {
        plugin.PublishRangeParam( ParamRange::Make( declared.name, value, ValueRange{ declared.min, declared.max } ) );
        return;
    }
    std::vector< OptionElement > elements;
    float position = 0.0f;
    for( const char* label : declared.labels )
        elements.push_back( OptionElement{ label, position++ } );
    plugin.PublishOptionParam( ParamOption::Make( declared.name, elements, static_cast< int >( value ) ) );
}

}  // namespace

CommonParamsResult AddCommonParams( Plugin& plugin, bool with3D, int32_t maskPreset )
{
    CommonParamsResult result;
    // The motion parameters come as a group: an effect with its own
    // "Motion_Sens" (exact name) does its own motion detection.
    result.motionOwned = !plugin.FindParamByName( "Motion_Sens" );
    for( const Declaration& declared : Declarations() )
    {
        const bool wanted = declared.group == Group::Always ||
                            ( declared.group == Group::Motion && result.motionOwned ) ||
                            ( declared.group == Group::Studio && with3D );
        if( wanted )
            Publish( plugin, declared, maskPreset );
    }
    ApplyDisplayNames( plugin );
    return result;
}

CommonParamRefs ResolveCommonParams( const Plugin& plugin )
{
    CommonParamRefs resolved;
    const DeclarationTable& table = Declarations();
    for( size_t i = 0; i < table.size(); ++i )
        resolved.refs[ i ] = ParamRef( plugin.FindParamByName( table[ i ].name ), table[ i ].defaultValue );
    return resolved;
}

const char* CommonParamName( CommonParam which )
{
    return Declarations()[ static_cast< size_t >( which ) ].name;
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
