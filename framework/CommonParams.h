#pragma once
// The framework's common parameters, appended after an effect's own: motion
// reveal, the studio 3D look, debris, inertia, the person mask and the render
// scale. Each becomes a float uniform of the same name that the common GLSL
// library and the wrapper main read; the pipeline reads them through
// handles resolved once (CommonParamRefs).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "params/ParamRef.h"

namespace ffglqs
{

class Plugin;

// Which person mask "Scope" and "Mask_Source" default to.
enum MaskPreset : int32_t
{
    kMaskPresetAlpha     = 0,  // person by the input's alpha
    kMaskPresetLumaKey   = 1,  // person by a luma key
    kMaskPresetFullFrame = 2,  // the whole picture is the person
};

// The framework's parameters in their fixed order.
enum class CommonParam : int
{
    MotionMode,
    Motion,
    MotionSens,
    MotionDecay,
    Studio3D,
    Debris,
    Collide,
    Ground,
    Material,
    EdgeSmooth,
    Inertia,
    Scope,
    MaskSource,
    LumaKey,
    RenderScale,
    Count
};

// Handles to the framework's parameters, resolved once by name; one that an
// effect lacks reads as its declared default ("Scope" as "Person").
class CommonParamRefs
{
public:
    const ParamRef& operator[]( CommonParam which ) const { return refs[ static_cast< size_t >( which ) ]; }

private:
    friend CommonParamRefs ResolveCommonParams( const Plugin& plugin );
    std::array< ParamRef, static_cast< size_t >( CommonParam::Count ) > refs;
};

CommonParamRefs ResolveCommonParams( const Plugin& plugin );

// The name a common parameter is declared and looked up under.
const char* CommonParamName( CommonParam which );

struct CommonParamsResult
{
    // The effect declared no "Motion_Sens", so the framework added the four
    // motion parameters and owns motion detection.
    bool motionOwned = false;
};

// Appends the common parameters in their fixed order to the effect's list,
// then gives every parameter, the effect's included, its display name. Call
// once, after the effect has declared its own parameters.
CommonParamsResult AddCommonParams( Plugin& plugin, bool with3D, int32_t maskPreset );

// Shows every parameter to the host under its name with underscores as
// spaces, without raising the display-name event.
void ApplyDisplayNames( Plugin& plugin );

// "Volume_3D" -> "Volume 3D".
std::string DisplayNameOf( std::string_view name );

// The debris material row "Auto" stands for, kept within the table's rows.
int32_t ClampAutoMaterial( int32_t row );

// Render scale of the "Auto" choice for a w x h output: full size up to about
// 1.18 times the pixel count of 3840 x 2160, that pixel count above it.
float ResolveAutoRenderScale( int w, int h );

}  // namespace ffglqs
