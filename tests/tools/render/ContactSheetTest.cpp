/*
 * Checks which frames of a clip go onto a contact sheet and how the sheet is put together. A sheet
 * is built from the clip's length, the number of cells and the frame size; frames are then added
 * by index and Compose produces the picture. Solid colours make a misplaced frame visible in a
 * single pixel, and a transparent frame lets the background show.
 */
#include <gtest/gtest.h>

#include "tools/render/contact_sheet.h"

namespace render {
namespace {

TEST(RenderContactSheet, PicksEvenlySpacedFramesFirstAndLastIncluded)
{
    // For 150 frames and 4 cells the step is 149/3, giving 0, 49.67, 99.33 and 149, rounded to 0,
    // 50, 99 and 149.
    const struct {
        int total, count;
        std::vector<int> expected;
    } cases[] = {
        {150, 4, {0, 50, 99, 149}},
        {3, 12, {0, 1, 2}},  // fewer frames than cells: each once
        {10, 1, {0}},
        {1, 5, {0}},
        {0, 5, {}},
        {5, 0, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SheetFrameIndices(c.total, c.count), c.expected) << c.total << "/" << c.count;
}

// Alpha is 255 throughout, so the premultiplied values equal the plain colour.
Image Solid(int w, int h, uint8_t r, uint8_t g, uint8_t b)
{
    Image image(w, h, AlphaMode::Premultiplied);
    for (size_t i = 0; i < image.rgba.size(); i += 4) {
        image.rgba[i] = r, image.rgba[i + 1] = g, image.rgba[i + 2] = b, image.rgba[i + 3] = 255;
    }
    return image;
}

TEST(RenderContactSheet, LaysFramesOutInReadingOrder)
{
    // Six 40x20 frames, two of them on the sheet; frames land left to right.
    ContactSheet sheet(6, 2, 40, 20, Background{});
    EXPECT_TRUE(sheet.Wants(0));
    EXPECT_TRUE(sheet.Wants(5));
    EXPECT_FALSE(sheet.Wants(3));
    // All six frames are added, wanted or not, so the sheet itself has to leave out 1 to 4.
    for (int i = 0; i < 6; ++i)
        sheet.Add(i, Solid(40, 20, uint8_t(i == 0 ? 255 : 0), 0, uint8_t(i == 5 ? 255 : 0)));
    const Image out = sheet.Compose();
    const int gap = ContactSheet::kGap;
    EXPECT_EQ(out.width, gap + 2 * (40 + gap));
    EXPECT_EQ(out.height, gap + 20 + gap);
    // The centre of the first cell. The second cell starts at 2 * gap + 40, so its centre lies 20
    // further right.
    const uint8_t* first = out.Pixel(gap + 20, gap + 10);
    const uint8_t* second = out.Pixel(2 * gap + 40 + 20, gap + 10);
    EXPECT_EQ(first[0], 255);
    EXPECT_EQ(first[2], 0);
    EXPECT_EQ(second[0], 0);
    EXPECT_EQ(second[2], 255);
    EXPECT_EQ(out.Pixel(0, 0)[3], 255);  // the sheet itself is opaque
}

TEST(RenderContactSheet, ShrinksLargeFramesAndShowsAlphaOverTheBackground)
{
    Background white;
    ASSERT_TRUE(ParseBackground("#FFFFFF", white));
    ContactSheet sheet(1, 1, 960, 540, white);
    sheet.Add(0, Image(960, 540, AlphaMode::Premultiplied));  // fully transparent
    const Image out = sheet.Compose();
    EXPECT_EQ(out.width, ContactSheet::kMaxThumbWidth + 2 * ContactSheet::kGap);
    // The height shrinks by the same factor as the width: 960x540 at a third is 320x180.
    EXPECT_EQ(out.height, 180 + 2 * ContactSheet::kGap);
    EXPECT_EQ(out.Pixel(100, 100)[0], 255);
}

}  // namespace
}  // namespace render
