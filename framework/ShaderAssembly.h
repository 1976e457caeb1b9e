#pragma once
// Turns an effect's one GLSL text into the fragment bodies the framework
// compiles: the main variant (the visible effect), and, when enabled, the
// pre variant (fxPre into the pre target), the state variant (fxState into
// the memory target) and the state filter variant (fxStateFilter into the
// filtered state). Pure text work: no GL, nothing global.
//
// Each variant joins compile-time switches, a short prologue of framework
// declarations, the guarded maths library, the common GLSL library, the
// effect's text and a main. Calls of the risky built-ins (smoothstep,
// normalize, sqrt, pow, atan, log2, log) are routed to their guarded fx*
// versions. The runtime later puts its fragment header and the parameter
// uniforms in front of each body.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace ffglqs
{

struct AssemblyOptions
{
    bool make3D       = false;  // the "Studio_3D" parameter exists (FX_MAKE_3D)
    bool motionReveal = false;  // the framework owns the motion parameters (FX_MOTION_REVEAL)
    bool volume       = false;  // the effect declares "Volume_3D", the amount it gives vol3D
    bool crossfade    = false;  // the effect declares "Mix", the amount it gives fxCrossfade
    bool preEnabled   = false;  // build the pre variant
    bool stateEnabled = false;  // build the state variant
    bool stateFilter  = false;  // build the state filter variant; the main variants read it (FX_STATE_FILTER)
};

// The framework's looks that the main variant applies after the effect, each
// behind a parameter: a variant built without the looks that are off draws
// the same picture with less work (a software rasteriser runs the code of an
// untaken branch anyway).
enum MainLook : int
{
    kStudioLook = 1,  // "Studio_3D"
    kRevealLook = 2,  // the motion reveal
    kVolumeLook = 4,  // vol3D, which effects drive by their own "Volume_3D"
    // fxCrossfade, the fade back to the host's input that effects drive by
    // their own "Mix": without it the variant reads the host's input nowhere.
    kCrossfadeLook = 8,
};

// One main variant for every set of looks.
constexpr size_t kMainVariants = 16;

struct AssembledShaders
{
    std::string mainSource;  // the runtime's fragment body, every look the effect has
    // Entry k: the main variant with only the looks in k (kStudioLook,
    // kRevealLook, kVolumeLook, kCrossfadeLook); empty for the effect's full
    // set of looks (that is mainSource) and for looks it does not have.
    std::array< std::string, kMainVariants > leanMainSources;
    int mainLooks = 0;              // the looks the effect has
    std::string preSource;          // empty unless pre is enabled
    std::string stateSource;        // empty unless state is enabled
    std::string stateFilterSource;  // empty unless the state filter is enabled
    bool genericInertia = false;    // FX_GENERIC_INERTIA: the framework moves the whole effect
};

// Builds every variant the options ask for. Never fails: a text that does not
// compile is found when the variants are compiled.
AssembledShaders AssembleShaders( std::string_view effectSource, const AssemblyOptions& options );

// The variants one by one.
// Without volume, vol3D leaves every colour as it is (FX_NO_VOLUME); without
// the crossfade, fxCrossfade answers the effect's colour (FX_NO_CROSSFADE).
std::string AssembleMainVariant( std::string_view effectSource, bool genericInertia, bool make3D, bool motionReveal,
                                 bool volume = true, bool stateFilter = false, bool crossfade = true );
std::string AssemblePreVariant( std::string_view effectSource );
std::string AssembleStateVariant( std::string_view effectSource );
std::string AssembleStateFilterVariant( std::string_view effectSource );

// True when the effect's text mentions neither "bodyVel" nor "inertia"
// (anywhere, comments included): the effect does not handle inertia itself.
bool NeedsGenericInertia( std::string_view effectSource );

// The common library as placed in front of the effect's text, unrewritten.
std::string CommonLibrary();

// The guarded maths library placed before every rewritten body.
std::string_view SafeMathLibrary();

// ---- text operations the assembly is made of ----

// Replaces the first occurrence of from (if any) by to.
std::string ReplaceFirst( std::string_view text, std::string_view from, std::string_view to );

// Replaces every occurrence of from by to, resuming after each replacement.
std::string ReplaceAll( std::string_view text, std::string_view from, std::string_view to );

// Replaces name by replacement wherever it is called: the character before
// it is not a letter, digit, "." or "_" (or it starts the text), and only
// blanks or tabs stand between it and "(". The blanks stay in place.
std::string RewriteCalls( std::string_view text, std::string_view name, std::string_view replacement );

// The seven guarded-maths rewrites, in their fixed order.
std::string RewriteSafeMath( std::string_view body );

}  // namespace ffglqs
