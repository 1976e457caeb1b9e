/*
 * Builds the GLSL sources of an effect's programs by joining switch lines, prologues, library text
 * and the effect's own source as plain strings; it makes no GL calls. AssembleShaders works out
 * which looks and passes apply and asks the variant builders for one source each. Every builder
 * renames the effect's main, puts the common library in front of it and an entry text behind it,
 * then sends that joined body through RewriteSafeMath. The functions keep no state between calls,
 * so equal arguments give equal text.
 */
#include "framework/ShaderAssembly.h"

#include <array>
#include <utility>

#include "framework/FrameworkGlsl.h"

namespace ffglqs
{
namespace
{

// Matched as exact text, spacing included; a source that spells its main differently passes
// through ReplaceFirst unchanged.
constexpr std::string_view kEffectMain       = "void main()";
constexpr std::string_view kMainRenamed      = "void fxMainQiv()";
constexpr std::string_view kUnusedMainRename = "void fxUnusedMainQiv()";

// Built-ins and their guarded versions, in the order they are rewritten. The
// order matters only for log2 before log; the guarded names start with "fx"
// and a capital, so no pass matches a name an earlier pass inserted.
constexpr std::array< std::pair< std::string_view, std::string_view >, 7 > kSafeMathNames{ {
    { "smoothstep", "fxSmoothstep" },
    { "normalize", "fxNormalize" },
    { "sqrt", "fxSqrt" },
    { "pow", "fxPow" },
    { "atan", "fxAtan" },
    { "log2", "fxLog2" },
    { "log", "fxLog" },
} };

bool IsIdentifierChar( char c )
{
    // Plain ranges don't depend on the locale and accept negative char values, so bytes of
    // non-ASCII text simply count as not part of a name.
    return ( c >= 'a' && c <= 'z' ) || ( c >= 'A' && c <= 'Z' ) || ( c >= '0' && c <= '9' ) || c == '_';
}

// Whether the name found at pos is called: nothing identifier-like or "."
// right before it, only blanks or tabs between it and "(".
bool IsCallAt( std::string_view text, size_t pos, size_t nameLength )
{
    if( pos > 0 )
    {
        char before = text[ pos - 1 ];
        if( IsIdentifierChar( before ) || before == '.' )
            return false;
    }
    size_t i = pos + nameLength;
    while( i < text.size() && ( text[ i ] == ' ' || text[ i ] == '\t' ) )
        ++i;
    return i < text.size() && text[ i ] == '(';
}

// A one-line text resource as exactly one line: a newline at its end, however
// the file ended.
std::string_view WithoutTrailingNewlines( std::string_view text )
{
    // Strips "\r\n" as well as "\n". The result is a view into the caller's text, so that text
    // must outlive it.
    while( !text.empty() && ( text.back() == '\n' || text.back() == '\r' ) )
        text.remove_suffix( 1 );
    return text;
}

std::string SwitchLine( std::string_view name, bool on )
{
    // The name is defined in both cases, as 1 or 0, so a shader can test its value and not just
    // its presence.
    std::string line = "#define ";
    line += name;
    line += on ? " 1\n" : " 0\n";
    return line;
}

// Pre and state variants share their shape: only the first line and the
// main that calls the effect's fxPre or fxState differ.
std::string AssemblePassVariant( std::string_view effectSource, std::string_view firstLine, std::string_view mainLine )
{
    std::string body = CommonLibrary();
    // Renaming the effect's main keeps its helper functions usable while leaving the name main
    // free for mainLine.
    body += ReplaceFirst( effectSource, kEffectMain, kUnusedMainRename );
    // Without this line feed, an effect source ending in a "//" comment would swallow the main
    // that follows.
    body += '\n';
    body += WithoutTrailingNewlines( mainLine );
    body += '\n';

    std::string source( firstLine );
    source += '\n';
    source += framework_glsl::pass_prologue;
    source += SafeMathLibrary();
    // Only the body is rewritten. Were the guard library included, a sqrt call inside fxSqrt would
    // turn into a call to itself.
    source += RewriteSafeMath( body );
    return source;
}

}  // namespace

std::string ReplaceFirst( std::string_view text, std::string_view from, std::string_view to )
{
    std::string out( text );
    if( from.empty() )
        return out;
    size_t pos = out.find( from );
    if( pos != std::string::npos )
        out.replace( pos, from.size(), to );
    return out;
}

std::string ReplaceAll( std::string_view text, std::string_view from, std::string_view to )
{
    if( from.empty() )
        return std::string( text );
    // The search runs over the original text and resumes behind each match, so inserted text is
    // never searched again, even if it contains the searched string. Matches inside longer names
    // count too: with "i_uv" to "fxUV", "i_uvScaled" becomes "fxUVScaled".
    std::string out;
    out.reserve( text.size() );
    size_t start = 0;
    for( size_t pos = text.find( from ); pos != std::string_view::npos; pos = text.find( from, start ) )
    {
        out.append( text, start, pos - start );
        out += to;
        start = pos + from.size();
    }
    out.append( text, start );
    return out;
}

std::string RewriteCalls( std::string_view text, std::string_view name, std::string_view replacement )
{
    if( name.empty() )
        return std::string( text );
    std::string out;
    // The extra eighth leaves room for replacements longer than the names, sparing most regrowth;
    // it is no limit.
    out.reserve( text.size() + text.size() / 8 );
    size_t start = 0;
    size_t pos   = text.find( name );
    while( pos != std::string_view::npos )
    {
        if( IsCallAt( text, pos, name.size() ) )
        {
            out.append( text, start, pos - start );
            out += replacement;
            start = pos + name.size();
            pos   = text.find( name, start );
        }
        else
        {
            // A rejected match leaves start alone, so the skipped text is copied with the next
            // replacement or by the final append. "mysqrt(a)+sqrt(b)" rejects the first sqrt
            // because of the "y" before it and gives "mysqrt(a)+fxSqrt(b)".
            pos = text.find( name, pos + 1 );
        }
    }
    out.append( text, start );
    return out;
}

std::string RewriteSafeMath( std::string_view body )
{
    std::string text( body );
    for( const auto& [ name, guarded ] : kSafeMathNames )
        text = RewriteCalls( text, name, guarded );
    return text;
}

bool NeedsGenericInertia( std::string_view effectSource )
{
    // A plain substring search: either word turns the generic inertia off, even inside a comment
    // or a longer name.
    return effectSource.find( "bodyVel" ) == std::string_view::npos &&
           effectSource.find( "inertia" ) == std::string_view::npos;
}

std::string CommonLibrary()
{
    std::string library = framework_glsl::common_library;
    library += framework_glsl::common_physics;
    library += framework_glsl::studio_look;
    library += framework_glsl::hud_over;
    return library;
}

std::string_view SafeMathLibrary()
{
    return framework_glsl::safe_math;
}

std::string AssembleMainVariant( std::string_view effectSource, bool genericInertia, bool make3D, bool motionReveal,
                                 bool volume, bool stateFilter, bool crossfade )
{
    std::string effect = ReplaceFirst( effectSource, kEffectMain, kMainRenamed );
    // Done before the library and wrapper are joined on, so an "i_uv" in those texts stays as it
    // is.
    effect             = ReplaceAll( effect, "i_uv", "fxUV" );

    // GLSL needs a function declared before its use: the library precedes the effect that calls
    // it, and the wrapper follows the renamed main.
    std::string body = CommonLibrary();
    body += effect;
    body += framework_glsl::wrapper_main;

    // Volume and crossfade work the other way round from the switches below: their macro exists
    // only when the look is left out. All switches precede the prologue so that the whole source
    // sees them.
    std::string source = volume ? std::string() : std::string( "#define FX_NO_VOLUME 1\n" );
    if( !crossfade )
        source += "#define FX_NO_CROSSFADE 1\n";
    source += SwitchLine( "FX_GENERIC_INERTIA", genericInertia );
    source += SwitchLine( "FX_MAKE_3D", make3D );
    source += SwitchLine( "FX_MOTION_REVEAL", motionReveal );
    source += SwitchLine( "FX_STATE_FILTER", stateFilter );
    source += framework_glsl::main_prologue;
    source += SafeMathLibrary();
    source += RewriteSafeMath( body );
    return source;
}

std::string AssemblePreVariant( std::string_view effectSource )
{
    return AssemblePassVariant( effectSource, "#define FX_PRE 1", framework_glsl::pre_main );
}

std::string AssembleStateVariant( std::string_view effectSource )
{
    return AssemblePassVariant( effectSource, "#define FX_STATE 1", framework_glsl::state_main );
}

std::string AssembleStateFilterVariant( std::string_view effectSource )
{
    return AssemblePassVariant( effectSource, "#define FX_STATE_FILTER_PASS 1", framework_glsl::state_filter_main );
}

AssembledShaders AssembleShaders( std::string_view effectSource, const AssemblyOptions& options )
{
    AssembledShaders shaders;
    shaders.genericInertia = NeedsGenericInertia( effectSource );
    // The main variants read the filter only where it is drawn.
    const bool stateFilter = options.stateEnabled && options.stateFilter;
    // The full program, built whatever the options; volume is passed as true even for an effect
    // that doesn't offer it.
    shaders.mainSource     = AssembleMainVariant( effectSource, shaders.genericInertia, options.make3D,
                                                  options.motionReveal, true, stateFilter );
    shaders.mainLooks      = ( options.make3D ? kStudioLook : 0 ) | ( options.motionReveal ? kRevealLook : 0 ) |
                        ( options.volume ? kVolumeLook : 0 ) | ( options.crossfade ? kCrossfadeLook : 0 );
    // Visits the proper subsets of mainLooks; the full set is left to mainSource. If mainLooks
    // were 5, masks 0, 1 and 4 would be built, while 2 and 3 fail the test below for holding a bit
    // outside it. With mainLooks 0 no lean source is made.
    for( int looks = 0; looks < shaders.mainLooks; ++looks )
    {
        // The mask is also the index into leanMainSources. A volume or crossfade the effect
        // doesn't offer has no bit, so "|| !options..." keeps its FX_NO_ line out of each lean
        // variant; that line appears only where an offered look is off.
        if( ( looks & ~shaders.mainLooks ) == 0 )
            shaders.leanMainSources[ looks ] =
                AssembleMainVariant( effectSource, shaders.genericInertia, ( looks & kStudioLook ) != 0,
                                     ( looks & kRevealLook ) != 0, ( looks & kVolumeLook ) != 0 || !options.volume,
                                     stateFilter, ( looks & kCrossfadeLook ) != 0 || !options.crossfade );
    }
    if( options.preEnabled )
        shaders.preSource = AssemblePreVariant( effectSource );
    if( options.stateEnabled )
        shaders.stateSource = AssembleStateVariant( effectSource );
    if( stateFilter )
        shaders.stateFilterSource = AssembleStateFilterVariant( effectSource );
    return shaders;
}

}  // namespace ffglqs
