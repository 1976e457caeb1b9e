// Publishing parameters on an instance and the value, text and display
// operations the host reaches them through.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "runtime/Plugin.h"

using namespace ffglqs;

namespace {

// An instance with one parameter of every shape.
class EveryKindPlugin : public Plugin {
public:
    // The publishing order fixes the indices that the tests below use as plain numbers. A new
    // parameter therefore belongs at the end, and the expected count of 19 and the index 19 used
    // as the first one past the end must move with it.
    EveryKindPlugin() : Plugin(false)
    {
        PublishRangeParam(ParamRange::Make("Flow", 0.6f, {0.0f, 2.0f}));                                   // 0
        PublishRangeParam(ParamRange::Make("Direction", 0.0f, {0.0f, 360.0f}));                            // 1
        PublishRangeParam(ParamRange::Make("Spread", 2.5f, {0.0f, 5.0f}));                                 // 2
        // 1.5 lies above the 0..1 range its record gets, so the clamped default in the record can
        // be told from the value the object keeps.
        PublishParam(Param::Make("Loose", 1.5f));                                                          // 3
        // The values 7 and 9 match neither position, so a record that held them instead of 0 and 1
        // would be noticed.
        PublishOptionParam(ParamOption::Make("Motion_Mode", {{"No Motion", 7.0f}, {"Motion", 9.0f}}, 1));  // 4
        PublishParam(ParamBool::Make("Enabled", true));                                                    // 5
        PublishParam(ParamEvent::Make("Flash"));                                                           // 6
        PublishParam(ParamTrigger::Make("Burst"));                                                         // 7
        PublishParam(ParamText::Make("Caption", "hello"));                                                 // 8
        PublishParam(ParamFile::Make("Clip", {"mp4", "mov"}, "/clips/a.mp4"));                             // 9
        PublishFftParam(ParamFFT::Make("Spectrum", 4));                                                    // 10
        PublishRgbColour("Key");                                                                           // 11..13
        PublishHsbaColour("Tint");                                                                         // 14..17
        PublishRangeParam(ParamRange::MakeInteger("Count", 3, {0.0f, 10.0f}));                             // 18
    }
};

}  // namespace

// Each publish adds one entry to params and one to records, and both lists share the same index. A
// parameter and its record are found by that index, so the lists must never drift apart.
TEST(PluginParams, RecordsFollowThePublishingPath)
{
    EveryKindPlugin p;
    ASSERT_EQ(p.params.size(), 19u);
    ASSERT_EQ(p.records.size(), 19u);
    for (uint32_t i = 0; i < p.records.size(); ++i) {
        EXPECT_EQ(p.records[i].index, i);
        EXPECT_EQ(p.records[i].name, p.params[i]->Name());
        EXPECT_EQ(p.records[i].kind, static_cast<uint32_t>(p.params[i]->Kind()));
        EXPECT_EQ(p.records[i].visible, 1);
        EXPECT_EQ(p.records[i].events, 0u);
        EXPECT_TRUE(p.records[i].valueList.empty());
        EXPECT_EQ(p.records[i].group, "");
        EXPECT_EQ(p.records[i].displayName, "");
    }

    struct Case {
        uint32_t index;
        float defaultValue;
        ValueRange range;
        size_t elements;
        uint32_t usage;
    };
    // The element count depends on the kind: an option has one per choice, a spectrum one per bin
    // and a file none, while the other kinds listed have a single one. The option's default is its
    // position, 1, not the value 9 that belongs to it.
    const Case cases[] = {
        {0, 0.6f, {0.0f, 2.0f}, 1, 0},   {1, 0.0f, {0.0f, 360.0f}, 1, 0},
        {2, 2.5f, {0.0f, 5.0f}, 1, 0},  // ranged: the unclamped default
        {3, 1.0f, {0.0f, 1.0f}, 1, 0},  // generic Standard: clamped default
        {4, 1.0f, {0.0f, 1.0f}, 2, 0},   {5, 1.0f, {0.0f, 1.0f}, 1, 0},
        {6, 0.0f, {0.0f, 1.0f}, 1, 0},   {7, 0.0f, {0.0f, 1.0f}, 1, 0},
        {8, 0.0f, {0.0f, 1.0f}, 1, 0},   {9, 0.0f, {0.0f, 1.0f}, 0, 0},
        {10, 0.0f, {0.0f, 1.0f}, 4, 1},  {11, 0.5f, {0.0f, 1.0f}, 1, 0},
        {15, 0.0f, {0.0f, 1.0f}, 1, 0},  {16, 1.0f, {0.0f, 1.0f}, 1, 0},
        {18, 3.0f, {0.0f, 10.0f}, 1, 0},  // Integer: not clamped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(p.records[c.index].name);
        const ParamRecord& r = p.records[c.index];
        EXPECT_EQ(r.defaultValue, c.defaultValue);
        EXPECT_EQ(r.range.min, c.range.min);
        EXPECT_EQ(r.range.max, c.range.max);
        EXPECT_EQ(r.elements.size(), c.elements);
        EXPECT_EQ(r.usage, c.usage);
    }
    // The generic path clamps only the record: the object keeps 1.5.
    EXPECT_EQ(p.params[3]->Value(), 1.5f);
}

TEST(PluginParams, ElementsTextsAndExtensions)
{
    EveryKindPlugin p;
    const ParamRecord& option = p.records[4];
    EXPECT_EQ(option.elements[0].name, "No Motion");
    EXPECT_EQ(option.elements[0].value, 0.0f);  // positions, not the option's own values
    EXPECT_EQ(option.elements[1].name, "Motion");
    EXPECT_EQ(option.elements[1].value, 1.0f);

    // Outside options the elements are blank. For the spectrum at index 10 they are the four slots
    // the host later fills in.
    for (uint32_t i : {0u, 5u, 8u, 10u})
        for (const OptionElement& e : p.records[i].elements) {
            EXPECT_EQ(e.name, "");
            EXPECT_EQ(e.value, 0.0f);
        }

    EXPECT_EQ(p.records[8].defaultText, "hello");
    EXPECT_EQ(p.records[9].defaultText, "/clips/a.mp4");
    ASSERT_EQ(p.records[9].fileExtensions.size(), 2u);
    EXPECT_EQ(p.records[9].fileExtensions[0], "mp4");
    EXPECT_TRUE(p.records[8].fileExtensions.empty());
}

TEST(PluginParams, ColourGroupsTakeConsecutiveIndices)
{
    EveryKindPlugin p;
    const char* names[] = {"Key", "Key_green", "Key_blue", "Tint", "Tint_saturation", "Tint_brightness", "Tint_alpha"};
    const ParamKind kinds[] = {ParamKind::Red,        ParamKind::Green,      ParamKind::Blue, ParamKind::Hue,
                               ParamKind::Saturation, ParamKind::Brightness, ParamKind::Alpha};
    const float values[] = {0.5f, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, 1.0f};
    for (int i = 0; i < 7; ++i) {
        const ParamHandle& param = p.params[11 + i];
        EXPECT_EQ(param->Name(), names[i]);
        EXPECT_EQ(param->Kind(), kinds[i]);
        EXPECT_EQ(param->Value(), values[i]);
        EXPECT_EQ(p.records[11 + i].defaultValue, values[i]);
    }
}

TEST(PluginParams, FindParamByNameIsExact)
{
    EveryKindPlugin p;
    // Compares handles, so this asks for the very object in params and not just one with an equal
    // name.
    EXPECT_EQ(p.FindParamByName("Motion_Mode"), p.params[4]);
    EXPECT_EQ(p.FindParamByName("Motion Mode"), nullptr);
    EXPECT_EQ(p.FindParamByName("motion_mode"), nullptr);
    EXPECT_EQ(p.FindParamByName("Motion_Mod"), nullptr);
    EXPECT_EQ(p.FindParamByName(""), nullptr);
    EXPECT_EQ(p.FindParamByName("Tint_alpha"), p.params[17]);
}

TEST(PluginParams, DisplayTextsFitTheBufferTerminated)
{
    EveryKindPlugin p;
    struct Case {
        float value;
        const char* text;
    };
    // The buffer holds 16 bytes with the terminator, so 15 characters are the most that fit.
    // 100000000 needs 9 digits, a point and 6 decimals, 16 in all, so one decimal goes. The minus
    // sign counts too: -10000000 also comes to 16. 1e20 has 21 digits before the point, too many
    // even without decimals, hence the exponent form.
    const Case cases[] = {
        {0.6f, "0.600000"},
        {360.0f, "360.000000"},
        {400.0f, "400.000000"},
        {12345678.0f, "12345678.000000"},  // 15 characters: "%f" as it is
        {-1234567.0f, "-1234567.000000"},
        {100000000.0f, "100000000.00000"},  // 16 or more: fewer decimals
        {-10000000.0f, "-10000000.00000"},
        {1e20f, "1.000000e+20"},  // no decimals fit: exponent form
        {-3e38f, "-3.000000e+38"},
        {std::numeric_limits<float>::infinity(), "inf"},
    };
    for (const Case& c : cases) {
        // Direction only spans 0..360, but a ranged parameter stores what it is given, so every
        // one of these values reaches the formatter.
        ASSERT_EQ(p.StoreParamValue(1, c.value), FF_RESULT_SUCCESS);
        const char* text = p.FormatParamDisplay(1);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, c.text);
        // strnlen stops at 16, so a missing terminator fails the check instead of sending the read
        // past the buffer.
        EXPECT_LT(strnlen(text, 16), 16u) << c.text;
    }
    // Options show their position, switches 0 or 1.
    EXPECT_STREQ(p.FormatParamDisplay(4), "1.000000");
    EXPECT_STREQ(p.FormatParamDisplay(5), "1.000000");

    // One buffer for every display request.
    EXPECT_EQ(p.FormatParamDisplay(0), p.FormatParamDisplay(5));

    // No display for texts, files or indices past the end.
    EXPECT_EQ(p.FormatParamDisplay(8), nullptr);
    // A null pointer, not an empty string, says that there is no display text, so callers must
    // test for it before reading.
    EXPECT_EQ(p.FormatParamDisplay(9), nullptr);
    EXPECT_EQ(p.FormatParamDisplay(19), nullptr);
}

TEST(PluginParams, ValuesAreStoredAsGivenAndBadIndicesChangeNothing)
{
    EveryKindPlugin p;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(p.StoreParamValue(1, 400.0f), FF_RESULT_SUCCESS);
    EXPECT_EQ(p.LoadParamValue(1), 400.0f);
    // Storing NaN succeeds; keeping it away from the shaders is the job of FiniteValue(), not of
    // the store.
    EXPECT_EQ(p.StoreParamValue(0, nan), FF_RESULT_SUCCESS);
    EXPECT_TRUE(std::isnan(p.LoadParamValue(0)));
    EXPECT_EQ(p.StoreParamValue(0, -3.0f), FF_RESULT_SUCCESS);
    EXPECT_EQ(p.LoadParamValue(0), -3.0f);

    EXPECT_EQ(p.StoreParamValue(19, 1.0f), FF_RESULT_FAILURE);
    // The largest index catches a bounds check that adds one first, since the sum would wrap to 0.
    EXPECT_EQ(p.StoreParamValue(0xFFFFFFFFu, 1.0f), FF_RESULT_FAILURE);
    // Loading reports no error: a bad index reads as 0, just like a parameter that holds 0. Only
    // the store's result tells the two apart.
    EXPECT_EQ(p.LoadParamValue(19), 0.0f);
    EXPECT_EQ(p.params.size(), 19u);

    // Options go through their selection rule.
    EXPECT_EQ(p.StoreParamValue(4, 5.0f), FF_RESULT_SUCCESS);
    // 5 is past the two elements, so the option fell back to position 0. The store still reported
    // success, as the index was good.
    EXPECT_EQ(p.LoadParamValue(4), 0.0f);
}

TEST(PluginParams, TextsGoOnlyToTextParameters)
{
    EveryKindPlugin p;
    EXPECT_STREQ(p.LoadParamText(8), "hello");
    EXPECT_STREQ(p.LoadParamText(9), "/clips/a.mp4");

    EXPECT_EQ(p.StoreParamText(8, "world"), FF_RESULT_SUCCESS);
    EXPECT_STREQ(p.LoadParamText(8), "world");
    EXPECT_EQ(p.StoreParamText(8, nullptr), FF_RESULT_SUCCESS);  // null is empty
    EXPECT_STREQ(p.LoadParamText(8), "");
    EXPECT_EQ(p.StoreParamText(9, "/clips/b.mov"), FF_RESULT_SUCCESS);
    EXPECT_STREQ(p.LoadParamText(9), "/clips/b.mov");

    // Flow exists but holds no text, so it is refused in the same way as an index past the end.
    EXPECT_EQ(p.StoreParamText(0, "x"), FF_RESULT_FAILURE);
    EXPECT_EQ(p.StoreParamText(19, "x"), FF_RESULT_FAILURE);
    // Null means there is no text here, while an emptied text parameter returns "".
    EXPECT_EQ(p.LoadParamText(0), nullptr);
    EXPECT_EQ(p.LoadParamText(19), nullptr);
    // The refused text store must leave the parameter's float value as published.
    EXPECT_EQ(p.LoadParamValue(0), 0.6f);
}

// Triggers and events share one kind, so the reset has to go by more than the kind a parameter
// reports.
TEST(PluginParams, ResetTriggersLeavesEverythingElse)
{
    EveryKindPlugin p;
    for (uint32_t i : {5u, 6u, 7u})
        p.StoreParamValue(i, 1.0f);
    p.ResetTriggers();
    EXPECT_EQ(p.LoadParamValue(5), 1.0f);  // switch
    EXPECT_EQ(p.LoadParamValue(6), 1.0f);  // event
    EXPECT_EQ(p.LoadParamValue(7), 0.0f);  // trigger
}

// Follows a spectrum from the host to the analyser: the host fills the record's elements,
// RefreshFftParams carries them into the parameter's bins, and the analyser works out its peak
// from them.
TEST(PluginParams, SpectrumFollowsTheRecordAndTheSampleRate)
{
    EveryKindPlugin p;
    auto fft = std::static_pointer_cast<ParamFFT>(p.params[10]);
    EXPECT_EQ(fft->Index(), 10);
    ASSERT_EQ(p.fftAnalysers.size(), 1u);

    // The rate reaches the analyser along with the plugin's own field: 44100 / 2 = 22050, shared
    // by the record's 4 bins.
    p.TakeSampleRate(44100);
    EXPECT_EQ(p.sampleRate, 44100u);
    const FftAnalyser& analyser = p.fftAnalysers.begin()->second;
    EXPECT_EQ(analyser.Nyquist(), 22050.0f);
    EXPECT_EQ(analyser.BinWidth(), 22050.0f / 4.0f);

    // The host writes the spectrum into the record's elements.
    ParamRecord* record = p.FindRecord(10);
    ASSERT_NE(record, nullptr);
    const float spectrum[] = {0.25f, 0.5f, 1.0f, 0.0f};
    for (size_t i = 0; i < 4; ++i)
        record->elements[i].value = spectrum[i];
    p.RefreshFftParams();
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(fft->Bins()[i], spectrum[i]);
    EXPECT_EQ(analyser.Peak(), 1.0f);

    // Publishing the same object again restarts its analyser.
    p.PublishFftParam(fft);
    // Still one analyser although the object now has a second index: the entry goes with the
    // object, not with the index. Indices 0 to 18 were taken, so the object moves to 19, and its
    // rate is 0 until a sample rate is taken again.
    EXPECT_EQ(p.fftAnalysers.size(), 1u);
    EXPECT_EQ(p.fftAnalysers.begin()->second.SampleRate(), 0u);
    EXPECT_EQ(fft->Index(), 19);
}

TEST(PluginParams, ConstructionSetsTheHostFacts)
{
    EveryKindPlugin p;
    EXPECT_EQ(p.supportsHostTime, 1);
    EXPECT_EQ(p.supportsTopLeftTextures, 0);
    EXPECT_EQ(p.bpm, 120.0f);
    EXPECT_EQ(p.barPhase, 0.0f);
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test.
    EXPECT_EQ(p.fragmentHeader.rfind("\n\t\t#version 410 core\n", 0), 0u);
    EXPECT_NE(p.fragmentHeader.find("\t\tuniform float phase;\n"), std::string::npos);
    // The closing newline lets shader text appended to the header begin on a line of its own.
    EXPECT_EQ(p.fragmentHeader.back(), '\n');
}
