// The record operations of an instance's host-facing half.

#include <gtest/gtest.h>

#include <limits>

#include "host/CFFGLPluginManager.h"

using namespace ffglqs;

namespace {

class Records : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The defaults lie on both sides of 0 to 1: a Standard 2.0 is stored as 1.0 and a Standard
        // -1.0 as 0.0, while the same 2.0 on a Brightness record stays as given.
        m.RecordFloatParam(0, "A", ParamKind::Standard, 2.0f);
        m.RecordOptionParam(1, "B", 2, 1.0f);
        m.RecordFloatParam(2, "C", ParamKind::Standard, -1.0f);
        m.RecordFloatParam(3, "D", ParamKind::Brightness, 2.0f);
    }
    CFFGLPluginManager m{false};
};

}  // namespace

TEST_F(Records, StandardDefaultsAreClampedOthersKept)
{
    EXPECT_EQ(m.FindRecord(0)->defaultValue, 1.0f);
    EXPECT_EQ(m.FindRecord(2)->defaultValue, 0.0f);
    EXPECT_EQ(m.FindRecord(3)->defaultValue, 2.0f);
    EXPECT_EQ(m.FindRecord(1)->defaultValue, 1.0f);
    EXPECT_EQ(m.FindRecord(4), nullptr);
}

TEST_F(Records, LookupTakesTheFirstRecordWithTheIndex)
{
    // The duplicate is accepted as a further record, but lookup by index 1 still ends at "B", the
    // one recorded first.
    m.RecordFloatParam(1, "Again", ParamKind::Standard, 0.0f);
    EXPECT_EQ(m.FindRecord(1)->name, "B");
}

TEST_F(Records, ElementsChangeOnlyInsideTheRecord)
{
    m.SetRecordElement(1, 1, "Two", 1.0f);
    m.SetRecordElement(1, 2, "Three", 2.0f);  // past the end: ignored
    m.SetRecordElement(9, 0, "None", 0.0f);   // no such record: ignored
    ASSERT_EQ(m.FindRecord(1)->elements.size(), 2u);
    EXPECT_EQ(m.FindRecord(1)->elements[1].name, "Two");

    m.ReplaceRecordElements(0, {"x"}, {1.0f}, true);       // not an option
    m.ReplaceRecordElements(1, {"x", "y"}, {1.0f}, true);  // counts differ
    // A float record holds one element of its own, which the refused replacement leaves in place.
    EXPECT_EQ(m.FindRecord(0)->elements.size(), 1u);
    EXPECT_EQ(m.FindRecord(1)->elements.size(), 2u);
    EXPECT_EQ(m.CountRecordEvents(), 0u);

    // Names and values agree in number here, so the list may grow from two to three, and the last
    // argument raises the event.
    m.ReplaceRecordElements(1, {"x", "y", "z"}, {0.0f, 1.0f, 2.0f}, true);
    ASSERT_EQ(m.FindRecord(1)->elements.size(), 3u);
    EXPECT_EQ(m.FindRecord(1)->elements[2].name, "z");
    EXPECT_EQ(m.FindRecord(1)->events, ParamEvents::ElementsChanged);
}

TEST_F(Records, EventsAreRaisedOnlyOnChangeAndTakenOnce)
{
    // The false argument keeps this call silent whether or not the name differs.
    m.SetRecordDisplayName(0, "A", false);
    m.SetRecordDisplayName(2, "", true);  // unchanged: nothing raised
    m.SetRecordVisible(3, true, true);    // unchanged
    EXPECT_EQ(m.CountRecordEvents(), 0u);

    m.SetRecordDisplayName(2, "C name", true);
    m.SetRecordVisible(3, false, true);
    // Record 0 is hidden without an event, so just records 2 and 3 are pending below.
    m.SetRecordVisible(0, false, false);  // changed, not raised
    EXPECT_EQ(m.FindRecord(0)->visible, 0);
    EXPECT_EQ(m.CountRecordEvents(), 2u);

    ParamEventEntry entries[4] = {};
    // A capacity of 0 takes nothing and must leave both events pending.
    EXPECT_EQ(m.TakeRecordEvents(entries, 0), 0u);
    EXPECT_EQ(m.CountRecordEvents(), 2u);

    // Entries come out in record order, so index 2 precedes 3, and the event that did not fit
    // waits for the next call.
    EXPECT_EQ(m.TakeRecordEvents(entries, 1), 1u);  // capacity stops the walk
    EXPECT_EQ(entries[0].index, 2u);
    EXPECT_EQ(entries[0].flags, ParamEvents::DisplayNameChanged);
    EXPECT_EQ(m.CountRecordEvents(), 1u);

    EXPECT_EQ(m.TakeRecordEvents(entries, 4), 1u);
    EXPECT_EQ(entries[0].index, 3u);
    EXPECT_EQ(entries[0].flags, ParamEvents::VisibilityChanged);
    EXPECT_EQ(m.TakeRecordEvents(entries, 4), 0u);
}

TEST_F(Records, FieldSettersIgnoreUnknownIndices)
{
    // Index 7 was never recorded; the setters must neither add a record for it nor raise an event.
    m.SetRecordDefault(7, 5.0f);
    m.SetRecordRange(7, {1.0f, 2.0f});
    m.SetRecordGroup(7, "G");
    m.SetRecordDisplayName(7, "X", true);
    EXPECT_EQ(m.records.size(), 4u);
    EXPECT_EQ(m.CountRecordEvents(), 0u);

    // Unlike recording, this setter does not clamp: 5.0 is kept on a Standard record even before
    // its range is widened.
    m.SetRecordDefault(0, 5.0f);
    m.SetRecordRange(0, {1.0f, 9.0f});
    m.SetRecordGroup(0, "Colour");
    EXPECT_EQ(m.FindRecord(0)->defaultValue, 5.0f);
    EXPECT_EQ(m.FindRecord(0)->range.max, 9.0f);
    EXPECT_EQ(m.FindRecord(0)->group, "Colour");
}
