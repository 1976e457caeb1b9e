// The framework's common parameters: the effect's 23 as the host sees them,
// and the variants small test effects produce (their own "Motion_Sens", no
// 3D look, the mask presets, the auto material), plus the "Auto" render
// scale.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "effect/ORBA_CurrentStone.h"
#include "framework/CommonParams.h"
#include "framework/FXBase.h"
#include "params/Param.h"

namespace
{

using ffglqs::ParamKind;
using ffglqs::ParamRecord;

// One row of the expected table. ExpectRecord reads min and max only for a Standard parameter and
// labels only for an Option, so the other kind's cells are mere fillers.
struct ExpectedParam
{
    const char* name;
    ParamKind kind;
    // For an option this is the position of the preselected label: Scope's 1.0 selects "Person".
    float defaultValue;
    float min, max;                     // range of a range parameter
    std::vector< std::string > labels;  // elements of an option
    const char* displayName;
};

// A label's position is the value the option carries, so None is 0, Auto 1 and Digital 11.
// Inserting a label in the middle shifts the value of each later one.
const std::vector< std::string > kMaterials = { "None",    "Auto",     "Fragment", "Solid",  "Leaf Paper", "Water",
                                                "Viscous", "Gas Fire", "Light",    "Sparks", "Sand Dust",  "Digital" };

// Row order is part of the expectation: row i is compared with the record and the parameter at
// index i. The effect's own eight come first, Flow to Mix, then the framework's from Motion_Mode
// on.
std::vector< ExpectedParam > CurrentStoneParams()
{
    const ParamKind R = ParamKind::Standard, O = ParamKind::Option;
    return {
        { "Flow", R, 0.6f, 0.0f, 2.0f, {}, "Flow" },
        { "Direction", R, 0.0f, 0.0f, 360.0f, {}, "Direction" },
        { "Turbulence", R, 0.6f, 0.0f, 1.0f, {}, "Turbulence" },
        { "Speed", R, 0.8f, 0.0f, 3.0f, {}, "Speed" },
        { "Heat", R, 0.6f, 0.0f, 1.0f, {}, "Heat" },
        { "Density", R, 0.7f, 0.0f, 1.0f, {}, "Density" },
        { "Volume_3D", R, 0.0f, 0.0f, 1.0f, {}, "Volume 3D" },
        { "Mix", R, 1.0f, 0.0f, 1.0f, {}, "Mix" },
        { "Motion_Mode", O, 0.0f, 0, 0, { "No Motion", "Motion" }, "Motion Mode" },
        { "Motion", R, 1.0f, 0.0f, 1.0f, {}, "Motion" },
        { "Motion_Sens", R, 0.6f, 0.0f, 1.0f, {}, "Motion Sens" },
        { "Motion_Decay", R, 0.92f, 0.0f, 0.99f, {}, "Motion Decay" },
        { "Studio_3D", R, 0.0f, 0.0f, 1.0f, {}, "Studio 3D" },
        { "Debris", R, 0.35f, 0.0f, 1.0f, {}, "Debris" },
        { "Collide", R, 1.0f, 0.0f, 1.0f, {}, "Collide" },
        { "Ground", R, 1.0f, 0.0f, 1.0f, {}, "Ground" },
        { "Material", O, 0.0f, 0, 0, kMaterials, "Material" },
        { "Edge_Smooth", R, 0.8f, 0.0f, 1.0f, {}, "Edge Smooth" },
        { "Inertia", R, 1.0f, 0.0f, 2.0f, {}, "Inertia" },
        { "Scope", O, 1.0f, 0, 0, { "Full Frame", "Person" }, "Scope" },
        { "Mask_Source", O, 0.0f, 0, 0, { "Alpha (QivAlpha)", "Luma Key" }, "Mask Source" },
        { "Luma_Key", R, 0.12f, 0.0f, 1.0f, {}, "Luma Key" },
        { "Render_Scale", O, 0.0f, 0, 0, { "Auto", "Full", "75%", "50%" }, "Render Scale" },
    };
}

// Compares one row with both views of a parameter: the record and the parameter object at the same
// index. A failed ASSERT leaves only this helper, so the caller's loop still goes on to the next
// row.
void ExpectRecord( const ffglqs::Plugin& plugin, size_t index, const ExpectedParam& e )
{
    SCOPED_TRACE( e.name );
    // Must be fatal, since the next line indexes with it.
    ASSERT_LT( index, plugin.records.size() );
    const ParamRecord& r = plugin.records[ index ];
    EXPECT_EQ( r.index, index );
    EXPECT_EQ( r.name, e.name );
    EXPECT_EQ( r.displayName, e.displayName );
    EXPECT_EQ( r.kind, uint32_t( e.kind ) );
    EXPECT_FLOAT_EQ( r.defaultValue, e.defaultValue );
    EXPECT_EQ( r.events, 0u ) << "display names are set without an event";
    ASSERT_LT( index, plugin.params.size() );
    EXPECT_EQ( plugin.params[ index ]->Name(), e.name );
    EXPECT_FLOAT_EQ( plugin.params[ index ]->Value(), e.defaultValue );
    if( e.kind == ParamKind::Option )
    {
        // The sizes have to agree before the loop, which indexes the record's elements by the
        // expected count.
        ASSERT_EQ( r.elements.size(), e.labels.size() );
        for( size_t i = 0; i < e.labels.size(); ++i )
        {
            EXPECT_EQ( r.elements[ i ].name, e.labels[ i ] );
            // Each element's value is its own position, which is what lets a default such as 1.0
            // be read as an index into the labels.
            EXPECT_EQ( r.elements[ i ].value, float( i ) );
        }
    }
    else
    {
        EXPECT_FLOAT_EQ( r.range.min, e.min );
        EXPECT_FLOAT_EQ( r.range.max, e.max );
    }
}

TEST( CommonParams, TheEffectListsItsTwentyThreeParameters )
{
    ORBA_CurrentStone effect;
    std::vector< ExpectedParam > expected = CurrentStoneParams();
    // Both counts are checked first because the loop visits only the expected rows: a 24th
    // parameter at the end would otherwise go unnoticed.
    ASSERT_EQ( effect.records.size(), expected.size() );
    ASSERT_EQ( effect.params.size(), expected.size() );
    for( size_t i = 0; i < expected.size(); ++i )
        ExpectRecord( effect, i, expected[ i ] );
}

// ---------------------------------------------------------------------------
// Variants through small test effects

class SmallEffect : public ffglqs::FXBase
{
public:
    // Publishes the given names as 0 to 1 ranges with default 0.5, then lets the framework add its
    // own. The shader text is a parameter so that a test can change what the setup finds in it.
    SmallEffect( const std::vector< std::string >& own, bool with3D, int32_t autoMaterialRow, int32_t maskPreset,
                 const std::string& glsl = "void main() { fragColor = srcPM( i_uv / maxUV ); }\n" )
    {
        for( const std::string& name : own )
            PublishRangeParam( ffglqs::ParamRange::Make( name, 0.5f, ffglqs::ValueRange{ 0.0f, 1.0f } ) );
        // Has to come after the own parameters: they then hold the first indices, and an own
        // "Motion_Sens" is already there when the setup decides whether to add the motion group.
        SetupEffect( glsl, with3D, autoMaterialRow, maskPreset );
    }

    std::vector< std::string > Names() const
    {
        std::vector< std::string > names;
        for( const auto& record : records )
            names.push_back( record.name );
        return names;
    }
    // Returns NaN for an unknown name. NaN equals nothing, not even itself, so an EXPECT_EQ on a
    // missing parameter fails instead of matching some default by chance.
    float DefaultOf( const std::string& name ) const
    {
        for( const auto& record : records )
            if( record.name == name )
                return record.defaultValue;
        return NAN;
    }

    using FXBase::autoMaterial;
    using FXBase::genericInertia;
    using FXBase::motionOwned;
};

// These four are added or left out as one group: an effect with its own Motion_Sens gets none of
// them, not just three.
const std::vector< std::string > kMotion  = { "Motion_Mode", "Motion", "Motion_Sens", "Motion_Decay" };
// What follows Studio_3D, or follows the motion parameters directly when there is no 3D look.
const std::vector< std::string > kAfter3D = { "Debris",  "Collide", "Ground",      "Material", "Edge_Smooth",
                                              "Inertia", "Scope",   "Mask_Source", "Luma_Key", "Render_Scale" };

std::vector< std::string > Join( std::initializer_list< std::vector< std::string > > parts )
{
    std::vector< std::string > all;
    for( const auto& part : parts )
        all.insert( all.end(), part.begin(), part.end() );
    return all;
}

// The inputs of one SmallEffect and what its setup should yield. motionOwned is true when the
// framework added the motion group itself, false when the effect brought its own Motion_Sens.
struct VariantCase
{
    const char* name;
    std::vector< std::string > own;
    bool with3D;
    int32_t maskPreset;
    std::vector< std::string > expectedNames;
    bool motionOwned;
    float scopeDefault, maskSourceDefault;
};

// googletest finds this overload by the argument's namespace and uses it in failure messages;
// without it the struct would be printed as raw bytes.
void PrintTo( const VariantCase& c, std::ostream* os )
{
    *os << c.name;
}

class CommonParamVariants : public ::testing::TestWithParam< VariantCase >
{
};

TEST_P( CommonParamVariants, AppendTheRightParametersInOrder )
{
    const VariantCase& c = GetParam();
    SmallEffect effect( c.own, c.with3D, 5, c.maskPreset );
    // Comparing whole lists catches a missing, an extra and a misplaced name alike.
    EXPECT_EQ( effect.Names(), c.expectedNames );
    EXPECT_EQ( effect.motionOwned, c.motionOwned );
    EXPECT_EQ( effect.DefaultOf( "Scope" ), c.scopeDefault );
    EXPECT_EQ( effect.DefaultOf( "Mask_Source" ), c.maskSourceDefault );
    // The main variant's switches follow.
    const std::string& body = effect.fragmentBody;
    // The shader switches must agree with the parameter list: for own_motion_sens the body has to
    // contain FX_MAKE_3D 1 and FX_MOTION_REVEAL 0.
    EXPECT_NE( body.find( std::string( "#define FX_MAKE_3D " ) + ( c.with3D ? "1" : "0" ) ), std::string::npos );
    EXPECT_NE( body.find( std::string( "#define FX_MOTION_REVEAL " ) + ( c.motionOwned ? "1" : "0" ) ),
               std::string::npos );
}

// Only the exact name Motion_Sens suppresses the motion group; a longer name or another case does
// not. Preset 0 gives Scope 1 and Mask_Source 0, preset 1 raises Mask_Source to 1 (Luma Key), and
// preset 2 lowers Scope to 0 (Full Frame). The closing lambda turns each case name into part of
// the test name, so names must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommonParamVariants,
    ::testing::Values(
        VariantCase{
            "no_own_parameters", {}, true, 0, Join( { kMotion, { "Studio_3D" }, kAfter3D } ), true, 1.0f, 0.0f },
        VariantCase{ "own_motion_sens",
                     { "Glow", "Motion_Sens" },
                     true,
                     0,
                     Join( { { "Glow", "Motion_Sens", "Studio_3D" }, kAfter3D } ),
                     false,
                     1.0f,
                     0.0f },
        VariantCase{ "motion_sensitivity_is_not_it",
                     { "Motion_Sensitivity" },
                     true,
                     0,
                     Join( { { "Motion_Sensitivity" }, kMotion, { "Studio_3D" }, kAfter3D } ),
                     true,
                     1.0f,
                     0.0f },
        VariantCase{ "lower_case_is_not_it",
                     { "motion_sens" },
                     true,
                     0,
                     Join( { { "motion_sens" }, kMotion, { "Studio_3D" }, kAfter3D } ),
                     true,
                     1.0f,
                     0.0f },
        VariantCase{ "without_3d", { "Glow" }, false, 0, Join( { { "Glow" }, kMotion, kAfter3D } ), true, 1.0f, 0.0f },
        VariantCase{ "mask_preset_luma_key",
                     { "Glow" },
                     true,
                     1,
                     Join( { { "Glow" }, kMotion, { "Studio_3D" }, kAfter3D } ),
                     true,
                     1.0f,
                     1.0f },
        VariantCase{ "mask_preset_full_frame",
                     { "Glow" },
                     true,
                     2,
                     Join( { { "Glow" }, kMotion, { "Studio_3D" }, kAfter3D } ),
                     true,
                     0.0f,
                     0.0f } ),
    []( const auto& info ) { return std::string( info.param.name ); } );

// Glow is 0, the motion group 1 to 4 and Studio_3D 5, so Debris is 6 with the 3D look and 5
// without. A fixed index therefore can't stand for a common parameter across effects.
TEST( CommonParams, WithoutThe3DLookTheLaterParametersMoveUpByOne )
{
    SmallEffect with( { "Glow" }, true, 5, 0 ), without( { "Glow" }, false, 5, 0 );
    ASSERT_EQ( with.records.size(), without.records.size() + 1 );
    EXPECT_EQ( with.records[ 6 ].name, "Debris" );
    EXPECT_EQ( without.records[ 5 ].name, "Debris" );
    EXPECT_FALSE( without.FindParamByName( "Studio_3D" ) );
}

TEST( CommonParams, EveryDisplayNameShowsUnderscoresAsSpaces )
{
    SmallEffect effect( { "Edge_Glow_2", "_Lead", "Plain" }, true, 5, 0 );
    EXPECT_EQ( effect.records[ 0 ].displayName, "Edge Glow 2" );
    // A leading underscore becomes a leading space; nothing is trimmed.
    EXPECT_EQ( effect.records[ 1 ].displayName, " Lead" );
    EXPECT_EQ( effect.records[ 2 ].displayName, "Plain" );
    // The name, used for the uniform and for look-ups, keeps its underscores.
    EXPECT_EQ( effect.records[ 0 ].name, "Edge_Glow_2" );
    EXPECT_TRUE( effect.FindParamByName( "Edge_Glow_2" ) );
    EXPECT_FALSE( effect.FindParamByName( "Edge Glow 2" ) );
    for( const auto& record : effect.records )
        EXPECT_EQ( record.events, 0u ) << record.name;
}

// Rows are limited to 0 to 9: -3 becomes 0 and 12 becomes 9. The function and the setup are both
// checked, so the limit also holds for the row an effect stores.
TEST( CommonParams, AutoMaterialIsKeptWithinTheTable )
{
    struct
    {
        int32_t given, stored;
    } cases[] = { { -3, 0 }, { 0, 0 }, { 5, 5 }, { 9, 9 }, { 12, 9 } };
    for( auto c : cases )
    {
        EXPECT_EQ( ffglqs::ClampAutoMaterial( c.given ), c.stored ) << c.given;
        EXPECT_EQ( SmallEffect( {}, true, c.given, 0 ).autoMaterial, c.stored ) << c.given;
    }
}

TEST( CommonParams, GenericInertiaFollowsTheEffectsText )
{
    EXPECT_TRUE( SmallEffect( {}, true, 5, 0 ).genericInertia );
    // The word bodyVel stands only in a comment here and still turns generic inertia off: the
    // decision rests on the text, not on what the shader computes.
    EXPECT_FALSE( SmallEffect( {}, true, 5, 0, "// follows bodyVel\nvoid main() {}\n" ).genericInertia );
}

// ---------------------------------------------------------------------------
// Handles resolved once

using ffglqs::CommonParam;

// An effect that never set up the common parameters: the framework finds
// none of them.
class BareEffect : public ffglqs::FXBase
{
};

// Compares the fallback of each handle on an empty effect with the default that a full setup
// publishes, so the two can't drift apart. The loop runs up to CommonParam::Count and thus takes
// in a newly added entry by itself.
TEST( CommonParamRefs, AParameterTheEffectLacksReadsAsItsDeclaredDefault )
{
    BareEffect bare;
    // The 3D look is on and no own Motion_Sens is given, so that each common parameter exists
    // here.
    SmallEffect full( {}, true, 5, 0 );
    const ffglqs::CommonParamRefs missing  = ffglqs::ResolveCommonParams( bare );
    const ffglqs::CommonParamRefs declared = ffglqs::ResolveCommonParams( full );
    for( int i = 0; i < static_cast< int >( CommonParam::Count ); ++i )
    {
        const auto which = static_cast< CommonParam >( i );
        const char* name = ffglqs::CommonParamName( which );
        SCOPED_TRACE( name );
        EXPECT_FALSE( missing[ which ].Exists() );
        ASSERT_TRUE( declared[ which ].Exists() );
        EXPECT_EQ( missing[ which ].Value(), full.DefaultOf( name ) );
        EXPECT_EQ( declared[ which ].Value(), full.DefaultOf( name ) );
    }
}

// The handles are resolved before any value is assigned, so a handle that had copied the value
// would still return the default.
TEST( CommonParamRefs, AHandleFollowsTheHostsValueWithoutANewLookup )
{
    SmallEffect effect( {}, true, 5, 0 );
    const ffglqs::CommonParamRefs refs = ffglqs::ResolveCommonParams( effect );
    struct
    {
        // Value() is to return read and Choice() is to return choice. For Collide, 0.6 stays 0.6
        // as a value but rounds to choice 1; for Inertia, NaN reads as 0, the start of its range,
        // and not as its default of 1.
        CommonParam which;
        float sent, read;
        int choice;
    } cases[] = {
        { CommonParam::MotionSens, 0.25f, 0.25f, 0 },
        { CommonParam::Material, 4.0f, 4.0f, 4 },
        { CommonParam::RenderScale, 3.0f, 3.0f, 3 },
        { CommonParam::Collide, 0.6f, 0.6f, 1 },  // the nearest whole number
        { CommonParam::Inertia, NAN, 0.0f, 0 },   // a NaN stands for the start of the range
    };
    for( auto c : cases )
    {
        SCOPED_TRACE( ffglqs::CommonParamName( c.which ) );
        // The lookup result is used unchecked, which relies on this setup having added each
        // parameter named in the table.
        effect.FindParamByName( ffglqs::CommonParamName( c.which ) )->Assign( c.sent );
        EXPECT_EQ( refs[ c.which ].Value(), c.read );
        EXPECT_EQ( refs[ c.which ].Choice(), c.choice );
    }
}

// With the motion group left out, the MotionSens handle binds to the effect's own parameter, while
// MotionDecay has nothing to bind to and falls back to its declared 0.92.
TEST( CommonParamRefs, AnEffectsOwnMotionSensIsTheOneRead )
{
    SmallEffect effect( { "Motion_Sens" }, true, 5, 0 );
    const ffglqs::CommonParamRefs refs = ffglqs::ResolveCommonParams( effect );
    EXPECT_EQ( refs[ CommonParam::MotionSens ].Value(), 0.5f );  // the effect's default, not the framework's 0.6
    EXPECT_FALSE( refs[ CommonParam::MotionDecay ].Exists() );
    EXPECT_EQ( refs[ CommonParam::MotionDecay ].Value(), 0.92f );
}

// ---------------------------------------------------------------------------
// "Auto" render scale

TEST( AutoRenderScale, FullSizeUpToAboutTheFourKPixelCount )
{
    // The scale is s = sqrt(8294400 / (w * h)), where 8294400 is 3840 x 2160, and full size is
    // kept unless s is below 0.92. 7680 x 4320 has four times the pixels, so s is 0.5; 5000 x 5000
    // comes down to 2880 x 2880. A tiny size is not enlarged, and a zero or negative one gives 1
    // rather than a division by zero or the root of a negative number.
    struct
    {
        int w, h;
        float scale;
    } cases[] = {
        { 1920, 1080, 1.0f }, { 3840, 2160, 1.0f },   { 4096, 2160, 1.0f },  // s = 0.968, not below 0.92
        { 7680, 4320, 0.5f }, { 5000, 5000, 0.576f },                        // s = sqrt(8294400 / 25e6)
        { 4400, 2160, 1.0f },                                                // s = 0.9345
        { 1, 1, 1.0f },       { 0, 0, 1.0f },         { -7680, 4320, 1.0f },
    };
    // The tolerance leaves room for rounding in the square root.
    for( auto c : cases )
        EXPECT_NEAR( ffglqs::ResolveAutoRenderScale( c.w, c.h ), c.scale, 1e-6f ) << c.w << " x " << c.h;
}

}  // namespace
