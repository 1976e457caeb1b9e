// The parameter kinds on their own: option selection, ranges, switches,
// events, texts and spectra.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "params/Param.h"
#include "params/ParamFFT.h"
#include "params/ParamOption.h"
#include "params/ParamText.h"

using namespace ffglqs;

namespace {

std::shared_ptr<ParamOption> MotionOption()
{
    // The cast is unchecked, so the type must match what Make builds. The element values 10 and 20
    // differ from the positions 0 and 1, which lets a test tell SelectedValue() from Value().
    return std::static_pointer_cast<ParamOption>(
        ParamOption::Make("Motion_Mode", {{"No Motion", 10.0f}, {"Motion", 20.0f}}));
}

}  // namespace

// An assigned float is a position, cut to a whole number to pick the element. 1.7 picks element 1
// and stays stored as 1.7, while 2.0 equals the element count, so the stored value itself goes
// back to 0 along with the selection.
TEST(ParamOption, SelectsByTruncatedPositionAndFallsBackToTheFirstElement)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float assigned;
        float storedValue;
        const char* selected;
        float selectedValue;
    };
    const Case cases[] = {
        {1.0f, 1.0f, "Motion", 20.0f},     {1.7f, 1.7f, "Motion", 20.0f},       // kept as given, element 1 selected
        {0.0f, 0.0f, "No Motion", 10.0f},  {-0.5f, -0.5f, "No Motion", 10.0f},  // truncates to 0: valid, kept
        {-1.0f, 0.0f, "No Motion", 10.0f},                                      // -1 and below are not positions
        {2.0f, 0.0f, "No Motion", 10.0f},                                       // at the element count
        {5.0f, 0.0f, "No Motion", 10.0f},  {nan, 0.0f, "No Motion", 10.0f},    {inf, 0.0f, "No Motion", 10.0f},
        {-inf, 0.0f, "No Motion", 10.0f},  {1e30f, 0.0f, "No Motion", 10.0f},
    };
    for (const Case& c : cases) {
        auto option = MotionOption();
        // Without this step, an Assign that merely ignored a bad position could pass for one that
        // falls back to element 0.
        option->Assign(1.0f);  // start from the other element
        option->Assign(c.assigned);
        SCOPED_TRACE(c.assigned);
        EXPECT_EQ(option->Value(), c.storedValue);
        EXPECT_EQ(option->SelectedName(), c.selected);
        EXPECT_EQ(option->SelectedValue(), c.selectedValue);
        EXPECT_TRUE(option->IsSelected(c.selected));
    }
}

TEST(ParamOption, DefaultPositionSelectsAtConstruction)
{
    auto option = std::static_pointer_cast<ParamOption>(
        ParamOption::Make("Scope", {{"Frame", 0.0f}, {"Person", 1.0f}, {"Edge", 2.0f}}, 1));
    EXPECT_EQ(option->Kind(), ParamKind::Option);
    EXPECT_EQ(option->Value(), 1.0f);
    EXPECT_EQ(option->SelectedName(), "Person");
    // Names must match exactly: neither a different case nor a trailing space is forgiven.
    EXPECT_FALSE(option->IsSelected("person"));
    EXPECT_FALSE(option->IsSelected("Person "));

    // A default position follows the same fallback as an assigned one: 4 is past the single
    // element, so the option starts at 0.
    auto outside = std::static_pointer_cast<ParamOption>(ParamOption::Make("Scope", {{"Frame", 0.0f}}, 4));
    EXPECT_EQ(outside->Value(), 0.0f);
    EXPECT_EQ(outside->SelectedName(), "Frame");
}

TEST(ParamOption, WithoutElementsSelectsNothing)
{
    auto option = std::static_pointer_cast<ParamOption>(ParamOption::Make("Empty", {}));
    // Position 0, the usual fallback, has no element here either, so the name must come back empty
    // rather than be read from the list.
    option->Assign(0.0f);
    EXPECT_EQ(option->Value(), 0.0f);
    EXPECT_EQ(option->SelectedName(), "");
}

// The stored value and the normalised one are separate: 90 in 0..360 stays 90 and normalises to 90
// / 360 = 0.25.
TEST(ParamRange, KeepsValuesInItsOwnUnitsAndNormalisesClamped)
{
    auto direction = std::static_pointer_cast<ParamRange>(ParamRange::Make("Direction", 90.0f, {0.0f, 360.0f}));
    EXPECT_EQ(direction->Kind(), ParamKind::Standard);
    EXPECT_EQ(direction->Value(), 90.0f);
    EXPECT_FLOAT_EQ(direction->NormalisedValue(), 0.25f);

    struct Case {
        float value;
        ValueRange range;
        float normalised;
    };
    // Only the normalised result is held to 0..1, so 400 of 360 gives 1 and -5 gives 0. A range of
    // no width has nothing to divide by: its own start gives 0 and a value above it gives 1. NaN
    // gives 0.
    const Case cases[] = {
        {400.0f, {0.0f, 360.0f}, 1.0f}, {-5.0f, {0.0f, 360.0f}, 0.0f},
        {2.5f, {0.0f, 5.0f}, 0.5f},     {3.0f, {3.0f, 3.0f}, 0.0f},  // empty range
        {4.0f, {3.0f, 3.0f}, 1.0f},     {std::numeric_limits<float>::quiet_NaN(), {0.0f, 1.0f}, 0.0f},
    };
    for (const Case& c : cases) {
        auto p = std::static_pointer_cast<ParamRange>(ParamRange::Make("P", 0.0f, c.range));
        p->Assign(c.value);  // stored as given, never clamped
        SCOPED_TRACE(c.value);
        // NaN never equals itself, so the check for an unchanged value would fail even when it was
        // kept.
        if (!std::isnan(c.value)) {
            EXPECT_EQ(p->Value(), c.value);
        }
        EXPECT_EQ(p->NormalisedValue(), c.normalised);
    }

    // An integer range differs in the kind it reports; its value is still read as a float.
    auto integer = std::static_pointer_cast<ParamRange>(ParamRange::MakeInteger("Count", 7, {0.0f, 10.0f}));
    EXPECT_EQ(integer->Kind(), ParamKind::Integer);
    EXPECT_EQ(integer->Value(), 7.0f);
}

// What the shaders and passes use: the stored value where it is a number,
// out-of-range values included; a finite stand-in where it is not.
TEST(ParamValues, NonFiniteValuesHaveFiniteStandIns)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float value, ranged, plain;
    };
    // With the range 0.1..0.9, plus infinity becomes the end and minus infinity the start. A
    // parameter without a range has no ends to offer, so all three non-finite inputs become 0.
    const Case cases[] = {
        {0.3f, 0.3f, 0.3f}, {-5.0f, -5.0f, -5.0f},  // out of range, yet a number
        {nan, 0.1f, 0.0f},                          // the range's start
        {inf, 0.9f, 0.0f},  {-inf, 0.1f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        ParamHandle ranged = ParamRange::Make("Key", 0.5f, {0.1f, 0.9f});
        ParamHandle plain = Param::Make("Loose", 0.5f);
        ranged->Assign(c.value);
        plain->Assign(c.value);
        EXPECT_EQ(ranged->FiniteValue(), c.ranged);
        EXPECT_EQ(plain->FiniteValue(), c.plain);
        // Tells NaN from the rest only; for the infinities both sides are false.
        EXPECT_EQ(std::isnan(ranged->Value()), std::isnan(c.value));  // kept as sent
    }
}

// A trigger reports the same kind as an event, so the kind alone can't tell them apart. The
// difference shows in Plugin::ResetTriggers, which sets triggers back to 0 and leaves events as
// they are.
TEST(ParamSwitches, ValuesAndKinds)
{
    EXPECT_EQ(ParamBool::Make("B")->Value(), 0.0f);
    EXPECT_EQ(ParamBool::Make("B", true)->Value(), 1.0f);
    EXPECT_EQ(ParamBool::Make("B", true)->Kind(), ParamKind::Boolean);
    EXPECT_EQ(ParamEvent::Make("E")->Kind(), ParamKind::Event);
    EXPECT_EQ(ParamTrigger::Make("T")->Kind(), ParamKind::Event);

    // Any float is accepted as given.
    ParamHandle b = ParamBool::Make("B");
    b->Assign(0.5f);
    EXPECT_EQ(b->Value(), 0.5f);
}

TEST(ParamText, TextFileAndSpectrumObjects)
{
    auto text = std::static_pointer_cast<ParamText>(ParamText::Make("Caption", "hello"));
    EXPECT_EQ(text->Kind(), ParamKind::Text);
    EXPECT_EQ(text->Text(), "hello");
    // The text lives beside the float value, which stays 0 whatever the caption says.
    EXPECT_EQ(text->Value(), 0.0f);
    text->SetText("");
    EXPECT_EQ(text->Text(), "");

    auto file = std::static_pointer_cast<ParamFile>(ParamFile::Make("Clip", {"mp4", "mov"}, "/tmp/a.mp4"));
    EXPECT_EQ(file->Kind(), ParamKind::File);
    EXPECT_EQ(file->Text(), "/tmp/a.mp4");
    ASSERT_EQ(file->Extensions().size(), 2u);
    EXPECT_EQ(file->Extensions()[1], "mov");

    // Made without a bin count, a spectrum gets 2048 bins.
    auto fft = std::static_pointer_cast<ParamFFT>(ParamFFT::Make("Spectrum"));
    EXPECT_EQ(fft->Kind(), ParamKind::Buffer);
    EXPECT_EQ(fft->Bins().size(), 2048u);
    EXPECT_EQ(std::static_pointer_cast<ParamFFT>(ParamFFT::Make("S", 16))->Bins().size(), 16u);
}

TEST(FftAnalyser, FollowsTheSampleRateAndIgnoresNonFiniteBins)
{
    FftAnalyser analyser;
    // Half of 48000 is 24000, and spread over 4 bins that makes 6000 per bin.
    analyser.SetSampleRate(48000, 4);
    EXPECT_EQ(analyser.Nyquist(), 24000.0f);
    EXPECT_EQ(analyser.BinWidth(), 6000.0f);

    // The NaN bin adds nothing to the sum but still counts in the divisor: (0.1 + 0.9 + 0.2) / 4 =
    // 0.3, where leaving it out would give 0.4. The peak is in bin 2, and its frequency is the
    // middle of that bin: 2.5 * 6000 = 15000.
    analyser.Analyse({0.1f, std::numeric_limits<float>::quiet_NaN(), 0.9f, 0.2f});
    EXPECT_FLOAT_EQ(analyser.Peak(), 0.9f);
    EXPECT_FLOAT_EQ(analyser.Mean(), 0.3f);
    EXPECT_FLOAT_EQ(analyser.PeakFrequency(), 15000.0f);

    // Reset drops the sample rate as well as the results, so the rate has to be set again before
    // frequencies mean anything.
    analyser.Reset();
    EXPECT_EQ(analyser.SampleRate(), 0u);
    EXPECT_EQ(analyser.Peak(), 0.0f);
}
