// Shader assembly as text: the guarded-maths rewrite, the main-function and
// i_uv replacements, the switches and the exact shape of every variant.

#include <gtest/gtest.h>

#include <string>

#include "framework/FrameworkGlsl.h"
#include "framework/ShaderAssembly.h"

namespace
{

using namespace ffglqs;

// These two lines also serve as cut points: the guarded maths lies before the first, and the
// effect follows the second.
const std::string kCommonStart = "// ---------------------------------------------------------------- QivFX common";
const std::string kCommonEnd   = "// ---------------------------------------------------------------- end common";
// The three wrapper mains are compared character for character, blanks included. The pre pass may
// write negative values down to -65000, while the state pass below is cut off at zero.
const std::string kPreMain =
    "void main() { fragColor = clamp( fxPre( i_uv / maxUV ), vec4( -65000.0 ), vec4( 65000.0 ) ); }";
const std::string kStateMain =
    "void main() { fragColor = clamp( fxState( i_uv / maxUV ), vec4( 0.0 ), vec4( 65000.0 ) ); }";
// The filter works on whole texels, not on i_uv. For the first pixel gl_FragCoord.xy is (0.5,
// 0.5), which truncates to 0, and less 1 gives (-1, -1), so the index starts one texel outside.
const std::string kStateFilterMain =
    "void main() { fragColor = clamp( fxStateFilter( ivec2( gl_FragCoord.xy ) - 1 ), "
    "vec4( -65000.0 ), vec4( 65000.0 ) ); }";

// The search resumes one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
size_t Count( const std::string& text, const std::string& what )
{
    size_t n = 0;
    for( size_t pos = text.find( what ); pos != std::string::npos; pos = text.find( what, pos + 1 ) )
        ++n;
    return n;
}

bool StartsWith( const std::string& text, const std::string& prefix )
{
    // A text shorter than the prefix needs no test of its own: compare cuts the length to what is
    // there and then reports a difference.
    return text.compare( 0, prefix.size(), prefix ) == 0;
}

bool EndsWith( const std::string& text, const std::string& suffix )
{
    // The size test must come first. With a text shorter than the suffix the unsigned subtraction
    // would wrap round, and compare would throw for a position past the end.
    return text.size() >= suffix.size() && text.compare( text.size() - suffix.size(), suffix.size(), suffix ) == 0;
}

// The effect's part of a main variant: between the common library and the
// wrapper main.
std::string EffectPartOfMain( const std::string& source )
{
    // The part returned still opens with the end marker itself. The callers only search in it, so
    // that line does not matter to them.
    size_t begin = source.find( kCommonEnd );
    size_t end   = source.find( "// ---- the framework's main" );
    EXPECT_NE( begin, std::string::npos );
    EXPECT_NE( end, std::string::npos );
    return source.substr( begin, end - begin );
}

// ---------------------------------------------------------------------------
// The call-matching rule

struct RewriteCase
{
    // The label is printed when a case fails. Where "out" equals "in", the rule must leave the
    // text alone.
    const char* what;
    const char* in;
    const char* out;
};

class SafeMathRewrite : public ::testing::TestWithParam< RewriteCase >
{
};

TEST_P( SafeMathRewrite, RewritesExactlyTheCalls )
{
    const RewriteCase& c = GetParam();
    EXPECT_EQ( RewriteSafeMath( c.in ), c.out ) << c.what;
}

// A name is taken when no letter, digit, underscore or dot stands before it and a parenthesis
// follows, with only blanks or tabs between. So "log" does not match in "log2(x)", because a '2'
// comes next, and "sqrt" does not match in "inversesqrt(x)", because a letter comes before. Line
// breaks are not skipped, and comments are treated like any other text.
INSTANTIATE_TEST_SUITE_P(
    Cases, SafeMathRewrite,
    ::testing::Values(
        RewriteCase{ "plain call", "x = pow(a, b);", "x = fxPow(a, b);" },
        RewriteCase{ "at the very start", "pow(a, b)", "fxPow(a, b)" },
        RewriteCase{ "after a letter", "x = mypow(a, b);", "x = mypow(a, b);" },
        RewriteCase{ "after a digit", "x = f2pow(a, b);", "x = f2pow(a, b);" },
        RewriteCase{ "after a dot", "x = v.pow(a);", "x = v.pow(a);" },
        RewriteCase{ "after an underscore", "x = my_pow(a, b);", "x = my_pow(a, b);" },
        RewriteCase{ "longer identifier", "x = power(a);", "x = power(a);" },
        RewriteCase{ "blanks kept", "x = pow  (a, b);", "x = fxPow  (a, b);" },
        RewriteCase{ "tabs kept", "x = pow\t \t(a, b);", "x = fxPow\t \t(a, b);" },
        RewriteCase{ "newline before the parenthesis", "x = pow\n(a, b);", "x = pow\n(a, b);" },
        RewriteCase{ "not a call", "float pow = 1.0;", "float pow = 1.0;" },
        RewriteCase{ "name at the end", "x = pow", "x = pow" },
        RewriteCase{ "nested", "pow(pow(a, b), c)", "fxPow(fxPow(a, b), c)" },
        RewriteCase{ "after operators", "-pow(a,b)*(sqrt(c))", "-fxPow(a,b)*(fxSqrt(c))" },
        RewriteCase{ "inside a comment", "// pow(x, 2.0) looks better", "// fxPow(x, 2.0) looks better" },
        RewriteCase{ "inside a block comment", "/* normalize(v) */", "/* fxNormalize(v) */" },
        RewriteCase{ "log2 is not taken by log", "a = log2(x) + log(y);", "a = fxLog2(x) + fxLog(y);" },
        RewriteCase{ "log with a blank", "a = log (y);", "a = fxLog (y);" },
        RewriteCase{ "inversesqrt untouched", "a = inversesqrt(x) + sqrt(y);", "a = inversesqrt(x) + fxSqrt(y);" },
        RewriteCase{ "exp2 and logistic untouched", "a = exp2(x) + logistic(y);", "a = exp2(x) + logistic(y);" },
        RewriteCase{ "all seven", "smoothstep(0,1,x);normalize(v);sqrt(x);pow(x,y);atan(y,x);log2(x);log(x);",
                     "fxSmoothstep(0,1,x);fxNormalize(v);fxSqrt(x);fxPow(x,y);fxAtan(y,x);fxLog2(x);fxLog(x);" },
        RewriteCase{ "guarded names stay", "fxSmoothstep(a,b,x) + fxPow(x,y)", "fxSmoothstep(a,b,x) + fxPow(x,y)" },
        RewriteCase{ "case-sensitive", "Pow(x) + SQRT(y)", "Pow(x) + SQRT(y)" },
        RewriteCase{ "empty text", "", "" } ) );

// This holds because the guarded names no longer match: the comparison is case-sensitive, so
// "fxPow(" does not contain "pow". The variant test below relies on it to find calls that were
// left raw.
TEST( SafeMathRewrite, RunningItTwiceChangesNothingMore )
{
    std::string once = RewriteSafeMath( "y = smoothstep(a, b, sqrt(pow(x, 2.0))) * log(log2(z));" );
    EXPECT_EQ( RewriteSafeMath( once ), once );
}

TEST( SafeMathRewrite, OneNameAtATime )
{
    // RewriteCalls handles the one name it is given, so sqrt stays here, where RewriteSafeMath
    // would have replaced both.
    EXPECT_EQ( RewriteCalls( "pow(a)+sqrt(b)", "pow", "fxPow" ), "fxPow(a)+sqrt(b)" );
    // An empty name would be found at every position of a plain text search, so it has to mean
    // that nothing is replaced.
    EXPECT_EQ( RewriteCalls( "pow(a)", "", "fxPow" ), "pow(a)" );
}

// ---------------------------------------------------------------------------
// Text replacements

TEST( TextReplacement, FirstOnlyAndAllResumingAfterEachReplacement )
{
    EXPECT_EQ( ReplaceFirst( "a b a", "a", "x" ), "x b a" );
    EXPECT_EQ( ReplaceFirst( "no match", "zz", "x" ), "no match" );
    // Unlike RewriteCalls, this replacement knows no identifier borders: "ai_uv2" is cut into "a",
    // "i_uv" and "2" and becomes "afxUV2". Two matches that touch are both replaced.
    EXPECT_EQ( ReplaceAll( "i_uv + ai_uv2 + i_uvi_uv", "i_uv", "fxUV" ), "fxUV + afxUV2 + fxUVfxUV" );
    // The replacement contains the pattern: must not loop or re-replace.
    EXPECT_EQ( ReplaceAll( "ab", "a", "aa" ), "aab" );
}

// ---------------------------------------------------------------------------
// The main variant

TEST( MainVariant, StartsWithTheSwitchBlockAndPrologueThenTheGuardedMaths )
{
    // The flags are generic inertia, 3D and motion reveal, in that order, and the state filter is
    // left at its default. They show up below as the digits 1, 0, 1 and 0.
    std::string source = AssembleMainVariant( "void main() { fragColor = vec4(1.0); }", true, false, true );
    std::string head =
        "#define FX_GENERIC_INERTIA 1\n#define FX_MAKE_3D 0\n#define FX_MOTION_REVEAL 1\n#define FX_STATE_FILTER 0\n"
        "vec2 fxUV;\nvec2 fxUV0;\nuniform sampler2D revealField;\nuniform sampler2D inertiaField;\n"
        "uniform float fxInertiaPre;\n";
    // Stops the test on failure, because the next check cuts the source at the head's length and
    // needs that much text to be there.
    ASSERT_TRUE( StartsWith( source, head ) );
    EXPECT_TRUE( StartsWith( source.substr( head.size() ), std::string( SafeMathLibrary() ) ) );

    // Then the common library, the effect and the wrapper main, in that order.
    size_t library = source.find( kCommonStart );
    // The effect's main is looked up under its new name, so the only "void main()" left to find
    // should be the wrapper's.
    size_t effect  = source.find( "void fxMainQiv()" );
    size_t wrapper = source.find( "void main()" );
    EXPECT_LT( head.size(), library );
    EXPECT_LT( library, source.find( kCommonEnd ) );
    EXPECT_LT( source.find( kCommonEnd ), effect );
    EXPECT_LT( effect, wrapper );
    // Needed besides the order checks: find gives npos, the largest size_t, for a missing text, so
    // a lost wrapper would still pass the comparison above. The count also rules out a second
    // main, which GLSL does not allow.
    EXPECT_EQ( Count( source, "void main()" ), 1u );
}

TEST( MainVariant, SwitchDigitsFollowTheFlags )
{
    // Runs through all sixteen combinations of four switches. With bits at 5, for example, inertia
    // and reveal are on while 3D and the filter are off, so the digits read 1, 0, 1, 0.
    for( int bits = 0; bits < 16; ++bits )
    {
        bool inertia = bits & 1, make3D = bits & 2, reveal = bits & 4, filter = bits & 8;
        // The fifth argument stays true in every round, so the digits are checked against the
        // other four flags only.
        std::string source   = AssembleMainVariant( "void main() {}", inertia, make3D, reveal, true, filter );
        std::string expected = std::string( "#define FX_GENERIC_INERTIA " ) + ( inertia ? "1" : "0" ) +
                               "\n#define FX_MAKE_3D " + ( make3D ? "1" : "0" ) + "\n#define FX_MOTION_REVEAL " +
                               ( reveal ? "1" : "0" ) + "\n#define FX_STATE_FILTER " + ( filter ? "1" : "0" ) + "\n";
        EXPECT_TRUE( StartsWith( source, expected ) ) << bits;
    }
}

TEST( MainVariant, OnlyTheFirstVoidMainIsRenamedEvenInAComment )
{
    // The renaming works on plain text and takes the first match, even one inside a comment. Here
    // the comment uses it up and the real main keeps its name, so an effect should not spell out
    // "void main()" ahead of its main function.
    std::string effect =
        "// void main() is where the effect starts\n"
        "void main() { fragColor = vec4(0.0); }\n";
    std::string part = EffectPartOfMain( AssembleMainVariant( effect, false, false, false ) );
    EXPECT_NE( part.find( "// void fxMainQiv() is where" ), std::string::npos );
    EXPECT_NE( part.find( "\nvoid main() { fragColor" ), std::string::npos );
    EXPECT_EQ( Count( part, "fxMainQiv" ), 1u );

    // With two real functions the same rule applies: the first is renamed and the second is left.
    std::string two = "void main() { }\nvoid main() { }\n";
    part            = EffectPartOfMain( AssembleMainVariant( two, false, false, false ) );
    EXPECT_NE( part.find( "void fxMainQiv() { }\nvoid main() { }" ), std::string::npos );
}

TEST( MainVariant, TextWithoutMainIsLeftAsItIs )
{
    // Only the exact spelling "void main()" counts. A longer name does not match, and neither does
    // a blank before the parenthesis, so nothing is renamed.
    std::string part =
        EffectPartOfMain( AssembleMainVariant( "void mainly() {}\nvoid main () {}\n", false, false, false ) );
    EXPECT_NE( part.find( "void mainly() {}\nvoid main () {}" ), std::string::npos );
    EXPECT_EQ( part.find( "fxMainQiv" ), std::string::npos );
}

TEST( MainVariant, EveryIUvOfTheEffectReadsFxUvAlsoInsideLongerNames )
{
    // The declaration and the use of ai_uv2 change in the same way, to afxUV2, so the effect's own
    // variable still refers to itself after the replacement.
    std::string effect = "float ai_uv2 = 1.0;\nvoid main() { fragColor = vec4(i_uv, ai_uv2, i_uv.x); }\n";
    std::string part   = EffectPartOfMain( AssembleMainVariant( effect, false, false, false ) );
    // Checked on the effect's part alone, because the replacement is a promise about the effect's
    // text and not about the library or the wrapper around it.
    EXPECT_EQ( part.find( "i_uv" ), std::string::npos );
    EXPECT_NE( part.find( "float afxUV2 = 1.0;" ), std::string::npos );
    EXPECT_NE( part.find( "vec4(fxUV, afxUV2, fxUV.x)" ), std::string::npos );
}

TEST( MainVariant, TheBodyIsRewrittenButTheGuardedLibraryIsNot )
{
    std::string source = AssembleMainVariant( "void main() { fragColor = vec4(pow(i_uv.x, 2.0)); }", true, true, true );
    // The cut leaves out the guarded maths, which stands ahead of the common library and must keep
    // its raw calls. Rewriting it would make fxPow call itself, and GLSL forbids recursion.
    size_t bodyStart   = source.find( kCommonStart );
    std::string body   = source.substr( bodyStart );
    // RewriteSafeMath serves as the detector here: it leaves guarded names alone, so any change it
    // makes to the body points to a raw call in the common library, the effect or the wrapper.
    EXPECT_EQ( RewriteSafeMath( body ), body ) << "a raw call survived in the body";
    EXPECT_NE( body.find( "vec4(fxPow(fxUV.x, 2.0))" ), std::string::npos );
    // The guarded functions themselves still call the built-ins.
    EXPECT_NE( source.find( "return pow( max( x, 1e-30 ), y );" ), std::string::npos );
    // The raw pow has to lie ahead of the body; otherwise the check above would have searched text
    // that includes it.
    EXPECT_LT( source.find( "return pow( max( x, 1e-30 ), y );" ), bodyStart );
}

// ---------------------------------------------------------------------------
// Generic inertia

struct InertiaCase
{
    const char* text;
    // True when the text holds neither "bodyVel" nor "inertia", so the framework has to supply the
    // inertia itself.
    bool generic;
};

class GenericInertia : public ::testing::TestWithParam< InertiaCase >
{
};

TEST_P( GenericInertia, FollowsTheEffectsText )
{
    // The decision is tested twice: from the function that makes it, and as the flag
    // AssembleShaders reports with default options.
    EXPECT_EQ( NeedsGenericInertia( GetParam().text ), GetParam().generic ) << GetParam().text;
    AssemblyOptions options;
    EXPECT_EQ( AssembleShaders( GetParam().text, options ).genericInertia, GetParam().generic );
}

// The test is a case-sensitive search for a substring, not for an identifier. A mention in a
// comment or inside "myinertia" is enough to turn generic inertia off, while "Inertia" and
// "bodyvel" do not count. An empty effect gets it.
INSTANTIATE_TEST_SUITE_P( Cases, GenericInertia,
                          ::testing::Values( InertiaCase{ "void main() { fragColor = srcPM(i_uv); }", true },
                                             InertiaCase{ "// bodyVel is not used here\nvoid main() {}", false },
                                             InertiaCase{ "vec2 v = bodyVel(uv);", false },
                                             InertiaCase{ "float myinertia = 0.0;", false },
                                             InertiaCase{ "float x = Inertia;", true },
                                             InertiaCase{ "vec2 v = bodyvel(uv);", true }, InertiaCase{ "", true } ) );

// ---------------------------------------------------------------------------
// Pre and state variants

struct PassCase
{
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores and must be unique in the list.
    const char* name;
    // The three pass assemblers share this signature, which lets one set of tests run over them
    // all.
    std::string ( *assemble )( std::string_view );
    const char* firstLine;
    // Points to one of the constants at the top, which live as long as the program.
    const std::string* mainLine;
};

class PassVariant : public ::testing::TestWithParam< PassCase >
{
protected:
    std::string Assemble( const std::string& effect ) const { return GetParam().assemble( effect ); }
};

TEST_P( PassVariant, HasItsExactHeadAndMainLine )
{
    std::string source = Assemble( "void main() { fragColor = srcPM(i_uv); }\n" );
    // A pass variant opens with a single define of its own in place of the four switches. The
    // declarations that follow are those of the main variant without the inertia sampler and its
    // uniform.
    std::string head   = std::string( GetParam().firstLine ) +
                       "\nvec2 fxUV;\nvec2 fxUV0;\nuniform sampler2D revealField;\n" + std::string( SafeMathLibrary() );
    EXPECT_TRUE( StartsWith( source, head ) );
    // The newline in front makes sure that the wrapper main is a line of its own, and the one
    // behind that nothing follows it.
    EXPECT_TRUE( EndsWith( source, "\n" + *GetParam().mainLine + "\n" ) );
    EXPECT_EQ( source.find( "FX_GENERIC_INERTIA" ), std::string::npos );
    EXPECT_EQ( source.find( "inertiaField" ), std::string::npos );
}

TEST_P( PassVariant, KeepsTheEffectsMainUncalledAndItsIUv )
{
    std::string source = Assemble( "float ai_uv2;\nvoid main() { fragColor = srcPM(i_uv); }\n" );
    // The effect's main stays in the text under a name of its own, so its helpers and declarations
    // are kept while the wrapper supplies the only real main. Its i_uv is not replaced, unlike in
    // the main variant.
    EXPECT_NE( source.find( "void fxUnusedMainQiv() { fragColor = srcPM(i_uv); }" ), std::string::npos );
    EXPECT_NE( source.find( "float ai_uv2;" ), std::string::npos );
    // Searches for "fxUV2" and not for "fxUV", because the head declares fxUV and fxUV0 in these
    // variants as well.
    EXPECT_EQ( source.find( "fxUV2" ), std::string::npos );
    EXPECT_EQ( source.find( "fxMainQiv" ), std::string::npos );
    EXPECT_EQ( Count( source, "void main()" ), 1u );
    // The library comes before the effect.
    EXPECT_LT( source.find( kCommonEnd ), source.find( "float ai_uv2;" ) );
}

TEST_P( PassVariant, IsRewrittenToo )
{
    // The raw call sits in a helper and not in main, as helpers are the part of the effect that a
    // pass can still use.
    std::string source = Assemble( "vec4 helper(vec2 p) { return vec4(sqrt(p.x)); }\nvoid main() {}\n" );
    EXPECT_NE( source.find( "return vec4(fxSqrt(p.x));" ), std::string::npos );
}

// Each row must pair an assembler with its own define and wrapper main. The function at the end
// names the tests after the row, so a failure reads "state_filter" and not an index.
INSTANTIATE_TEST_SUITE_P( Variants, PassVariant,
                          ::testing::Values( PassCase{ "pre", AssemblePreVariant, "#define FX_PRE 1", &kPreMain },
                                             PassCase{ "state", AssembleStateVariant, "#define FX_STATE 1",
                                                       &kStateMain },
                                             PassCase{ "state_filter", AssembleStateFilterVariant,
                                                       "#define FX_STATE_FILTER_PASS 1", &kStateFilterMain } ),
                          []( const auto& info ) { return std::string( info.param.name ); } );

TEST( AssembleShaders, BuildsOnlyTheEnabledPassVariants )
{
    const std::string effect = "void main() {}\n";
    // Bit 0 is the pre pass, bit 1 the state and bit 2 the filter. At 4 the filter is asked for
    // without a state, so no filter source is built and the main switch reads 0; at 6 both are on
    // and the switch reads 1.
    for( int bits = 0; bits < 8; ++bits )
    {
        AssemblyOptions options;
        options.preEnabled       = bits & 1;
        options.stateEnabled     = bits & 2;
        options.stateFilter      = bits & 4;
        AssembledShaders shaders = AssembleShaders( effect, options );
        EXPECT_FALSE( shaders.mainSource.empty() );
        // An empty source is how a pass that was not built is reported, so these checks compare
        // emptiness with the flag.
        EXPECT_EQ( shaders.preSource.empty(), !options.preEnabled );
        EXPECT_EQ( shaders.stateSource.empty(), !options.stateEnabled );
        // The filter needs the state; without it the main variants do not
        // read the filter.
        const bool filtered = options.stateEnabled && options.stateFilter;
        EXPECT_EQ( shaders.stateFilterSource.empty(), !filtered ) << bits;
        EXPECT_NE( shaders.mainSource.find( filtered ? "#define FX_STATE_FILTER 1\n" : "#define FX_STATE_FILTER 0\n" ),
                   std::string::npos )
            << bits;
        if( options.preEnabled )
        {
            // Compared with a direct call, which shows that AssembleShaders adds nothing of its
            // own to a pass variant.
            EXPECT_EQ( shaders.preSource, AssemblePreVariant( effect ) );
        }
        if( options.stateEnabled )
        {
            EXPECT_EQ( shaders.stateSource, AssembleStateVariant( effect ) );
        }
    }
}

TEST( AssembleShaders, PassesTheFlagsToTheMainSwitches )
{
    // Generic inertia is not set here, because it is derived from the effect: the word bodyVel in
    // the comment is enough for the 0 expected in the first switch.
    AssemblyOptions options;
    options.make3D           = true;
    options.motionReveal     = false;
    AssembledShaders shaders = AssembleShaders( "// uses bodyVel\nvoid main() {}", options );
    EXPECT_TRUE( StartsWith( shaders.mainSource,
                             "#define FX_GENERIC_INERTIA 0\n#define FX_MAKE_3D 1\n#define FX_MOTION_REVEAL 0\n" ) );
}

// ---------------------------------------------------------------------------
// The common library's section markers

TEST( CommonLibrary, OpensAndClosesItsFirstSectionWithTheMarkers )
{
    std::string library = CommonLibrary();
    EXPECT_TRUE( StartsWith( library, kCommonStart + "\n" ) );
    // The newlines on both sides make the marker match only as a complete line. The search gives
    // the position of the first one, which is the end of the section.
    size_t end = library.find( "\n" + kCommonEnd + "\n" );
    ASSERT_NE( end, std::string::npos );
    // The physics functions, the studio look and hudOver follow the first section.
    for( const char* name : { "vec2 bodyVelP(", "vec2 inertiaP(", "vec3 vol3D(", "vec4 make3DPM(", "void hudOver(" } )
        EXPECT_GT( library.find( name ), end ) << name;
    // Together these two checks fix the order of the later sections: physics first, then the
    // studio look, then hudOver.
    EXPECT_LT( library.find( "vec2 bodyVelP(" ), library.find( "vec3 vol3D(" ) );
    EXPECT_LT( library.find( "vec4 make3DPM(" ), library.find( "void hudOver(" ) );
}

}  // namespace
