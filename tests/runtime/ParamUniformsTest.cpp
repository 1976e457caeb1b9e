// Parameters as shader uniforms: the declarations put between the header and
// the body, and the values loaded before each frame.
#include "ProbeEffect.h"

#include "params/ParamFFT.h"
#include "params/ParamOption.h"

#include "GLFixture.h"

#include <cmath>
#include <limits>
#include <map>

namespace {

using ffglqs::Param;
using ffglqs::ParamKind;

// Checks how published parameters reach the shader, first as text and then as values. The
// declaration tests need no GL: they cut the generated uniform lines out of the built source and
// compare them. The upload tests link one effect in SetUp, store values by list index, run a frame
// and read the uniforms back from the program. A stored value shows in the program after the next
// frame, so each check follows a call of Frame.
std::string DeclarationsOf(const ffglqs::Plugin& plugin)
{
    const std::string body = "// body\n";
    const std::string source = plugin.BuildFragmentSource(body);
    // A backward search that starts at position 0 can match nowhere else, so this is a prefix
    // test.
    EXPECT_EQ(source.rfind(plugin.fragmentHeader, 0), 0u) << "starts with the header";
    EXPECT_EQ(source.substr(source.size() - body.size()), body) << "ends with the body";
    return source.substr(plugin.fragmentHeader.size(), source.size() - plugin.fragmentHeader.size() - body.size());
}

TEST(ParamDeclarationsTest, OneLinePerParameterInListOrderAndNoneForBuffers)
{
    ProbeEffect effect;
    effect.PublishParam(Param::Make("A", 0.5f));
    effect.PublishParam(ffglqs::ParamBool::Make("B"));
    // Placed between two other parameters to show that a buffer leaves no gap or empty line in the
    // declarations.
    effect.PublishFftParam(ffglqs::ParamFFT::Make("Spectrum"));
    effect.PublishOptionParam(ffglqs::ParamOption::Make("C", {{"one", 0.0f}, {"two", 1.0f}}));
    EXPECT_EQ(DeclarationsOf(effect), "uniform float A;\nuniform bool B;\nuniform float C;\n");
}

TEST(ParamDeclarationsTest, ColourGroupsAtTheEndOfTheList)
{
    ProbeEffect rgb;
    rgb.PublishParam(Param::Make("Level", 0.0f));
    // The colour's separate red, green and blue parameters fold into one vec3; the hue,
    // saturation, brightness and alpha set below folds into one vec4.
    rgb.PublishRgbColour("Tint");
    EXPECT_EQ(DeclarationsOf(rgb), "uniform float Level;\nuniform vec3 Tint;\n");

    ProbeEffect hsba;
    hsba.PublishParam(Param::Make("Level", 0.0f));
    hsba.PublishHsbaColour("Glow");
    EXPECT_EQ(DeclarationsOf(hsba), "uniform float Level;\nuniform vec4 Glow;\n");

    // Red and green alone do not make a group: each is a float.
    ProbeEffect partial;
    partial.PublishParam(Param::Make("Red", ParamKind::Red, 0.5f));
    partial.PublishParam(Param::Make("Green", ParamKind::Green, 0.5f));
    EXPECT_EQ(DeclarationsOf(partial), "uniform float Red;\nuniform float Green;\n");
}

// One effect with a parameter of each uniform type; its shader reads them all.
class ParamUploadTest : public GLFixture {
protected:
    // Positions in the parameter list, as StoreParamValue takes them. The order must match the
    // publishing order in SetUp: Tint fills 3 to 5 and Glow 6 to 9, so a parameter added in
    // between shifts those after it.
    enum Index : uint32_t {
        kLevel,
        kSwitch,
        kPick,
        kTintRed,
        kTintGreen,
        kTintBlue,
        kHue,
        kSaturation,
        kBrightness,
        kAlpha
    };

    void SetUp() override
    {
        GLFixture::SetUp();
        // The body has to use each parameter, because a linker may drop an unused uniform and its
        // location would then be -1.
        effect = std::make_unique<ProbeEffect>(R"(
void main()
{
    fragColor = texture(inputTexture, i_uv) + vec4(Level + (Switch ? 1.0 : 0.0) + Pick, Tint) + Glow;
}
)");
        effect->PublishParam(Param::Make("Level", 0.25f));
        effect->PublishParam(ffglqs::ParamBool::Make("Switch"));
        effect->PublishOptionParam(ffglqs::ParamOption::Make("Pick", {{"a", 0.0f}, {"b", 1.0f}, {"c", 2.0f}}, 2));
        effect->PublishRgbColour("Tint");
        effect->PublishHsbaColour("Glow");
        // A fatal failure here makes gtest skip the test body, so the tests can rely on a linked
        // program.
        ASSERT_EQ(effect->AcquireGL(Viewport{0, 0, 8, 8}), FF_RESULT_SUCCESS);
    }
    void TearDown() override
    {
        // gtest calls TearDown even after a failed SetUp, so the effect may not exist. Its GL
        // objects go before the base fixture is torn down.
        if (effect)
            effect->ReleaseGL();
        GLFixture::TearDown();
    }
    void Frame()
    {
        HostFrame host(nullptr);
        effect->RunFrame(host.frame);  // fails without input; the uniforms are loaded first
    }
    GLuint Program() const { return effect->program.ProgramId(); }
    std::unique_ptr<ProbeEffect> effect;
};

TEST_F(ParamUploadTest, UniformTypesFollowTheKinds)
{
    std::map<std::string, GLenum> types;
    GLint count = 0;
    glGetProgramiv(Program(), GL_ACTIVE_UNIFORMS, &count);
    for (GLint i = 0; i < count; ++i) {
        char name[64] = {};
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(Program(), GLuint(i), sizeof name, nullptr, &size, &type, name);
        types[name] = type;
    }
    // A uniform missing from the program gets a zero entry from operator[], which equals none of
    // these types, so the check fails as it should.
    EXPECT_EQ(types["Level"], GLenum(GL_FLOAT));
    EXPECT_EQ(types["Switch"], GLenum(GL_BOOL));
    EXPECT_EQ(types["Pick"], GLenum(GL_FLOAT));
    EXPECT_EQ(types["Tint"], GLenum(GL_FLOAT_VEC3));
    EXPECT_EQ(types["Glow"], GLenum(GL_FLOAT_VEC4));
}

TEST_F(ParamUploadTest, DefaultsAreLoadedAsStored)
{
    Frame();
    EXPECT_EQ(UniformFloat(Program(), "Level"), 0.25f);
    EXPECT_EQ(UniformInt(Program(), "Switch"), 0);
    EXPECT_EQ(UniformFloat(Program(), "Pick"), 2.0f) << "an option sends its position";
    EXPECT_EQ((UniformFloats<3>(Program(), "Tint")), (std::array<float, 3>{0.5f, 0.5f, 0.5f}));
    // White at full alpha: with saturation 0 and brightness 1 the hue has no influence.
    EXPECT_EQ((UniformFloats<4>(Program(), "Glow")), (std::array<float, 4>{1.0f, 1.0f, 1.0f, 1.0f}));
}

TEST_F(ParamUploadTest, ValuesAreSentWithoutClampingOrRounding)
{
    // Level, red and green lie outside 0 to 1 on purpose. The numbers are exact in binary, so the
    // comparison can be exact too.
    effect->StoreParamValue(kLevel, 7.5f);
    effect->StoreParamValue(kTintRed, -1.0f);
    effect->StoreParamValue(kTintGreen, 2.0f);
    effect->StoreParamValue(kTintBlue, 0.125f);
    Frame();
    EXPECT_EQ(UniformFloat(Program(), "Level"), 7.5f);
    EXPECT_EQ((UniformFloats<3>(Program(), "Tint")), (std::array<float, 3>{-1.0f, 2.0f, 0.125f}));
}

TEST_F(ParamUploadTest, SwitchSendsOneForAnyNonZeroValue)
{
    // The rule is "not equal to zero", not a conversion to int, which would turn 0.5 into 0.
    // Negative zero equals zero and gives 0; NaN is unequal to everything and gives 1.
    const struct {
        float value;
        int expected;
    } cases[] = {
        {0.5f, 1}, {1.0f, 1}, {-0.0f, 0}, {0.0f, 0}, {std::numeric_limits<float>::quiet_NaN(), 1},
    };
    for (const auto& c : cases) {
        effect->StoreParamValue(kSwitch, c.value);
        Frame();
        EXPECT_EQ(UniformInt(Program(), "Switch"), c.expected) << c.value;
    }
}

TEST_F(ParamUploadTest, HueSaturationBrightnessBecomeRgb)
{
    // Hue 0 to 1 covers six sectors. For (0.75, 0.5, 1) the hue lands at 4.5, halfway through the
    // sector from blue to magenta: blue is 1, green 1 - 0.5 = 0.5, and red 1 - 0.5 * 0.5 = 0.75.
    // The last case keeps 0.25 at alpha 0, so the colour is not multiplied by alpha.
    const struct {
        float h, s, v, a;
        std::array<float, 4> rgba;
    } cases[] = {
        {0.0f, 0.0f, 1.0f, 1.0f, {1.0f, 1.0f, 1.0f, 1.0f}},   {0.0f, 1.0f, 1.0f, 0.5f, {1.0f, 0.0f, 0.0f, 0.5f}},
        {1.0f, 1.0f, 1.0f, 0.5f, {1.0f, 0.0f, 0.0f, 0.5f}},  // full-scale hue is red too
        {0.5f, 1.0f, 1.0f, 1.0f, {0.0f, 1.0f, 1.0f, 1.0f}},   {0.25f, 1.0f, 1.0f, 1.0f, {0.5f, 1.0f, 0.0f, 1.0f}},
        {0.75f, 0.5f, 1.0f, 1.0f, {0.75f, 0.5f, 1.0f, 1.0f}}, {0.0f, 0.0f, 0.25f, 0.0f, {0.25f, 0.25f, 0.25f, 0.0f}},
    };
    for (const auto& c : cases) {
        effect->StoreParamValue(kHue, c.h);
        effect->StoreParamValue(kSaturation, c.s);
        effect->StoreParamValue(kBrightness, c.v);
        effect->StoreParamValue(kAlpha, c.a);
        Frame();
        const auto glow = UniformFloats<4>(Program(), "Glow");
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(glow[i], c.rgba[i], 1e-6f)
                << "hsba " << c.h << " " << c.s << " " << c.v << " " << c.a << ", component " << i;
    }
}

}  // namespace
