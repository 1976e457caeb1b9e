/*
 * Runs the parameter table code against a fake plugin entry point instead of a loaded plugin. The
 * fake answers numbered requests from one static list of parameters of different kinds.
 * ReadParamTable turns those answers into a table, and the tests then resolve user settings
 * against it or print it. A parameter's place in the list is its index, so the numbers expected in
 * the tests depend on the order of the list.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "tools/render/param_table.h"

namespace render {
namespace {

// A stand-in plugin that answers the parameter requests from a small table,
// laid out as a host reads them.
struct FakeParam {
    // Handed out as a bare address, so the text has to outlive every call; the literals used below
    // do.
    const char* name;
    const char* displayName;
    uint32_t kind;
    // A text parameter ignores this default and answers with a string instead.
    float min, max, defaultValue;
    // The position of a label is the value it selects. Parameters without choices leave the list
    // empty.
    std::vector<const char*> labels;
};

const std::vector<FakeParam>& FakeParams()
{
    // Static, so addresses taken from it stay valid between calls. Insert new entries at the end,
    // or the indexes in the tests shift.
    static const std::vector<FakeParam> params = {
        {"Flow", "Flow", kKindStandard, 0, 2, 0.6f, {}},
        {"Render_Scale", "Render Scale", kKindOption, 0, 1, 0, {"Auto", "Full", "75%", "50%"}},
        {"Enabled", "Enabled", kKindBoolean, 0, 1, 1, {}},
        {"Label_Text", "Label Text", kKindText, 0, 1, 0, {}},
        {"Steps", "Steps", kKindInteger, 1, 8, 3, {}},
        {"Spectrum", "Spectrum", kKindBuffer, 0, 1, 0, {}},
    };
    return params;
}

uint64_t Bits(float v)
{
    uint32_t b;
    std::memcpy(&b, &v, 4);
    return b;
}

// A single function serves all requests. The code decides whether input is an index or the address
// of a small request block, and whether the result is a number, an address or the bits of a float.
uint64_t FakePlugMain(uint32_t code, uint64_t input, uint64_t instance)
{
    const auto& params = FakeParams();
    // Only the low 32 bits are set, so this is not the same as a 64-bit -1.
    const uint64_t fail = 0xFFFFFFFFull;
    // Gives null past the end of the list, which every request that takes an index has to handle.
    auto index = [&](uint64_t i) -> const FakeParam* {
        return i < params.size() ? &params[i] : nullptr;
    };
    switch (code) {
        case 4:
            return params.size();
        case 5:
            return index(input) ? reinterpret_cast<uint64_t>(index(input)->name) : 0;
        case 15:
            return index(input) ? index(input)->kind : fail;
        case 6: {
            const FakeParam* p = index(input);
            if (!p)
                return fail;
            // Static because its address is returned and read after the call has ended.
            static const char kDefaultText[] = "hello";
            return p->kind == kKindText ? reinterpret_cast<uint64_t>(kDefaultText) : Bits(p->defaultValue);
        }
        // The block starts with the index, and the minimum and maximum are written into the two
        // 32-bit words after it. An unknown index still succeeds, with the range 0 to 1.
        case 41: {
            auto* q = reinterpret_cast<uint32_t*>(input);
            const FakeParam* p = index(q[0]);
            const float range[2] = {p ? p->min : 0.0f, p ? p->max : 1.0f};
            std::memcpy(q + 1, range, 8);
            return 0;
        }
        case 31:
            // Reports at least one even for a parameter without labels, so a count of 1 does not
            // prove that a label exists; the label request then answers with a null address.
            return index(input) ? std::max<size_t>(1, index(input)->labels.size()) : fail;
        // The first word is the parameter and the second the label. Either one out of range gives
        // zero.
        case 35: {
            auto* a = reinterpret_cast<uint32_t*>(input);
            const FakeParam* p = index(a[0]);
            return p && a[1] < p->labels.size() ? reinterpret_cast<uint64_t>(p->labels[a[1]]) : 0;
        }
        case 51: {
            // Display names belong to an instance; without one the caller's buffer is left
            // untouched.
            if (instance == 0)
                return fail;
            // The index is at byte 0, the buffer address at byte 8 and the buffer size at byte 16.
            const auto* q = reinterpret_cast<const uint8_t*>(input);
            uint32_t i, size;
            char* buffer;
            std::memcpy(&i, q, 4);
            std::memcpy(&buffer, q + 8, 8);
            std::memcpy(&size, q + 16, 4);
            // Copies no more than the buffer holds and adds no terminating zero, so the caller has
            // to supply a buffer already filled with zeros.
            if (const FakeParam* p = index(i))
                std::memcpy(buffer, p->displayName, std::min<size_t>(size, std::strlen(p->displayName)));
            return 0;
        }
        default:
            return fail;
    }
}

TEST(RenderParamTable, ReadsWhatTheHostSees)
{
    // The instance only has to be nonzero, as the fake never follows it as an address.
    const std::vector<ParamInfo> table = ReadParamTable(&FakePlugMain, 0x1234);
    ASSERT_EQ(table.size(), FakeParams().size());
    EXPECT_EQ(table[0].name, "Flow");
    EXPECT_EQ(table[0].kind, uint32_t(kKindStandard));
    EXPECT_FLOAT_EQ(table[0].max, 2.0f);
    EXPECT_FLOAT_EQ(table[0].defaultValue, 0.6f);
    EXPECT_EQ(table[1].displayName, "Render Scale");
    EXPECT_EQ(table[1].labels, (std::vector<std::string>{"Auto", "Full", "75%", "50%"}));
    EXPECT_EQ(table[3].defaultText, "hello");
    // Flow reports a count of one, yet the missing label must not become an empty entry.
    EXPECT_TRUE(table[0].labels.empty());

    // Without an instance there are no display names to ask for.
    EXPECT_EQ(ReadParamTable(&FakePlugMain, 0)[1].displayName, "");
}

TEST(RenderParamTable, ResolvesSettingsInTheParametersOwnTerms)
{
    const std::vector<ParamInfo> table = ReadParamTable(&FakePlugMain, 0x1234);
    // The label 50% is fourth in its list and so resolves to 3. Names match by either spelling and
    // in any case, and a plain 2 for an option is taken as a position.
    const struct {
        const char* name;
        const char* value;
        uint32_t index;
        float number;
    } cases[] = {
        {"Flow", "1.5", 0, 1.5f},          {"flow", "0", 0, 0.0f},
        {"Render Scale", "50%", 1, 3.0f},   // display name, label
        {"render_scale", "full", 1, 1.0f},  // name in any case, label in any case
        {"RENDER SCALE", "2", 1, 2.0f},     // an index
        {"Enabled", "off", 2, 0.0f},       {"Enabled", "TRUE", 2, 1.0f},
        {"Steps", "4", 4, 4.0f},
    };
    for (const auto& c : cases) {
        ParamValue value;
        std::string error, warning;
        ASSERT_TRUE(ResolveSetting(table, {c.name, c.value}, value, error, warning)) << c.name << ": " << error;
        EXPECT_EQ(value.index, c.index) << c.name;
        EXPECT_FALSE(value.isText);
        EXPECT_FLOAT_EQ(value.number, c.number) << c.name << "=" << c.value;
        // A value inside the range must not produce a warning.
        EXPECT_EQ(warning, "") << c.name;
    }
    ParamValue text;
    std::string error, warning;
    // Text is passed on unchanged, including its spaces and equals sign.
    ASSERT_TRUE(ResolveSetting(table, {"Label Text", "any words=here"}, text, error, warning));
    EXPECT_TRUE(text.isText);
    EXPECT_EQ(text.text, "any words=here");
}

TEST(RenderParamTable, RejectsWhatTheParameterCannotTake)
{
    const std::vector<ParamInfo> table = ReadParamTable(&FakePlugMain, 0x1234);
    // The four labels have positions 0 to 3, so 4 is one too many and 1.5 is no position at all. A
    // number must use up the whole text, which rules out 1.5x. Errors give the parameter's own
    // name even when the user typed the display name.
    const struct {
        const char* name;
        const char* value;
        const char* message;
    } cases[] = {
        {"Flo", "1", "unknown parameter \"Flo\""},
        {"Flow", "fast", "value \"fast\" for Flow is not a number"},
        {"Flow", "1.5x", "is not a number"},
        {"Flow", "", "is not a number"},
        {"Flow", "nan", "is not a number"},
        {"Render Scale", "60%", "unknown label \"60%\" for Render_Scale (choose Auto, Full, 75%, 50%"},
        {"Render Scale", "4", "unknown label \"4\""},
        {"Render Scale", "1.5", "unknown label"},
        {"Enabled", "maybe", "is not on or off"},
        {"Steps", "2.5", "is not a whole number"},
        {"Spectrum", "1", "cannot be set"},
    };
    for (const auto& c : cases) {
        ParamValue value;
        std::string error, warning;
        EXPECT_FALSE(ResolveSetting(table, {c.name, c.value}, value, error, warning)) << c.name << "=" << c.value;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << "=" << c.value << " gave: " << error;
    }
}

TEST(RenderParamTable, AcceptsValuesOutsideTheRangeWithAWarning)
{
    // The plugin takes any value (a direction of 400 degrees is fine), so
    // the renderer passes it on and only says so.
    const std::vector<ParamInfo> table = ReadParamTable(&FakePlugMain, 0x1234);
    ParamValue value;
    std::string error, warning;
    ASSERT_TRUE(ResolveSetting(table, {"Flow", "3"}, value, error, warning));
    EXPECT_FLOAT_EQ(value.number, 3.0f);
    // The call succeeds and the warning travels in its own string, apart from the error.
    EXPECT_NE(warning.find("outside its range 0 to 2"), std::string::npos) << warning;
}

TEST(RenderParamTable, ListsEveryParameterOnItsOwnLine)
{
    const std::vector<ParamInfo> table = ReadParamTable(&FakePlugMain, 0x1234);
    const std::string text = FormatParamTable(table, nullptr);
    EXPECT_NE(text.find("Render_Scale  Render Scale  Option"), std::string::npos) << text;
    EXPECT_NE(text.find("Auto | Full | 75% | 50%"), std::string::npos) << text;
    EXPECT_NE(text.find("0 .. 2"), std::string::npos) << text;
    EXPECT_NE(text.find("\"hello\""), std::string::npos) << text;
    // One line more than there are parameters, 7 for 6, so a long list of labels may not break its
    // line.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), long(table.size()) + 1);
}

}  // namespace
}  // namespace render
