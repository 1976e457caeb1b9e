/*
 * Checks the renderer's picture helpers on images small enough to work out by hand, then the
 * numbered file name patterns. A test builds its pixels or text in memory, runs one helper or a
 * short chain of them, and compares the resulting bytes, which lie in r, g, b, a order. Where
 * rounding may fall either way the comparison allows a difference of 1. The tests share no state,
 * so their order does not matter.
 */
#include <gtest/gtest.h>

#include "tools/render/frame_pattern.h"
#include "tools/render/image.h"

namespace render {
namespace {

// Stores the bytes exactly as given and only labels them with the mode, so a test can also build
// colour that breaks the premultiplied rule.
Image OnePixel(uint8_t r, uint8_t g, uint8_t b, uint8_t a, AlphaMode mode)
{
    Image image(1, 1, mode);
    uint8_t* p = image.Pixel(0, 0);
    p[0] = r, p[1] = g, p[2] = b, p[3] = a;
    return image;
}

TEST(RenderImage, ParsesBackgrounds)
{
    Background bg;
    // The keyword matches in upper case here and in lower case in the checker test below.
    ASSERT_TRUE(ParseBackground("CHECKER", bg));
    EXPECT_EQ(bg.kind, Background::Kind::Checker);
    ASSERT_TRUE(ParseBackground("#0a0B0c", bg));
    EXPECT_EQ(bg.kind, Background::Kind::Solid);
    EXPECT_EQ(bg.r, 10);
    EXPECT_EQ(bg.g, 11);
    EXPECT_EQ(bg.b, 12);
    // In order: empty, no digits, a non-hex digit, seven digits, a colour name, and six good
    // digits without the hash.
    for (const char* bad : {"", "#", "#12345g", "#1234567", "red", "0a0b0c"})
        EXPECT_FALSE(ParseBackground(bad, bg)) << bad;
}

TEST(RenderImage, PremultiplyAndBackKeepColourWhereAlphaAllows)
{
    const Image straight = OnePixel(200, 100, 50, 128, AlphaMode::Straight);
    const Image pm = ToPremultiplied(straight);
    EXPECT_EQ(pm.alpha, AlphaMode::Premultiplied);
    // 200 * 128 / 255 is 100.4 and 100 * 128 / 255 is 50.2, rounded to 100 and 50; alpha itself is
    // not scaled.
    EXPECT_EQ(pm.Pixel(0, 0)[0], 100);
    EXPECT_EQ(pm.Pixel(0, 0)[1], 50);
    EXPECT_EQ(pm.Pixel(0, 0)[3], 128);
    const Image back = ToStraight(pm);
    // The way back is not exact: 100 * 255 / 128 gives 199.2, not 200, because the first step
    // already rounded to a byte.
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(back.Pixel(0, 0)[c], straight.Pixel(0, 0)[c], 1) << c;
}

TEST(RenderImage, StraightFromInvalidPremultipliedColourClampsInsteadOfWrapping)
{
    // Colour above alpha is not valid premultiplied colour; it must not wrap
    // around to a dark value.
    const Image back = ToStraight(OnePixel(200, 0, 0, 100, AlphaMode::Premultiplied));
    // 200 * 255 / 100 is 510, which does not fit a byte and has to stop at 255.
    EXPECT_EQ(back.Pixel(0, 0)[0], 255);
    // With zero alpha there is nothing to divide by, so the colour comes back as black.
    const Image clear = ToStraight(OnePixel(50, 50, 50, 0, AlphaMode::Premultiplied));
    EXPECT_EQ(clear.Pixel(0, 0)[0], 0);
}

TEST(RenderImage, CompositesPremultipliedColourOverTheBackground)
{
    Background grey;
    ASSERT_TRUE(ParseBackground("#808080", grey));
    // Half-covered red over grey: 0.5 red + 0.5 x grey.
    const Image out = CompositeOver(OnePixel(128, 0, 0, 128, AlphaMode::Premultiplied), grey);
    // The grey adds 128 * (255 - 128) / 255, about 64, to the red already weighted by alpha; green
    // gets the grey share alone.
    EXPECT_NEAR(out.Pixel(0, 0)[0], 128 + 64, 1);
    EXPECT_NEAR(out.Pixel(0, 0)[1], 64, 1);
    // The background is opaque, so the result is too.
    EXPECT_EQ(out.Pixel(0, 0)[3], 255);
    // A straight picture is premultiplied first: the same result.
    const Image same = CompositeOver(OnePixel(255, 0, 0, 128, AlphaMode::Straight), grey);
    EXPECT_NEAR(same.Pixel(0, 0)[0], out.Pixel(0, 0)[0], 1);
}

TEST(RenderImage, CheckerBackgroundAlternatesCells)
{
    Background checker;
    ASSERT_TRUE(ParseBackground("checker", checker));
    // Nothing is drawn into the picture, so the test counts on the background showing through.
    // With cells 16 wide, for example, columns 0, 20 and 40 lie in cells 0, 1 and 2: the outer two
    // match and the middle one differs.
    const Image out = CompositeOver(Image(64, 16, AlphaMode::Premultiplied), checker);
    EXPECT_NE(out.Pixel(0, 0)[0], out.Pixel(20, 0)[0]);
    EXPECT_EQ(out.Pixel(0, 0)[0], out.Pixel(40, 0)[0]);
}

TEST(RenderImage, ResizeDoesNotBleedTransparentColourIntoEdges)
{
    // Left half opaque white, right half transparent "red" that must never
    // show: straight pictures are resampled in premultiplied space.
    Image image(4, 1, AlphaMode::Straight);
    for (int x = 0; x < 4; ++x) {
        uint8_t* p = image.Pixel(x, 0);
        if (x < 2)
            p[0] = p[1] = p[2] = p[3] = 255;
        else
            p[0] = 255, p[1] = p[2] = p[3] = 0;
    }
    const Image big = Resize(image, 16, 2);
    ASSERT_EQ(big.width, 16);
    ASSERT_EQ(big.height, 2);
    for (int x = 0; x < 16; ++x) {
        const uint8_t* p = big.Pixel(x, 1);
        // White has equal red and green, so more red than green in a visible pixel means the
        // hidden colour leaked in. Pixels with zero alpha are skipped because their colour cannot
        // be seen.
        if (p[3] > 0) {
            EXPECT_EQ(p[1], p[0]) << "edge picked up red at x=" << x;
        }
    }
    EXPECT_EQ(big.Pixel(0, 0)[3], 255);
    EXPECT_EQ(big.Pixel(15, 0)[3], 0);
}

TEST(RenderImage, ShrinkingAveragesInsteadOfSkippingDetail)
{
    // A one-texel checker shrunk four times is an even grey everywhere;
    // point or bilinear taps would land on single texels and keep black or
    // white.
    Image checker(16, 8, AlphaMode::Straight);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            uint8_t* p = checker.Pixel(x, y);
            p[0] = p[1] = p[2] = (x + y) % 2 ? 255 : 0;
            p[3] = 255;
        }
    const Image small = Resize(checker, 4, 2);
    // Each output pixel covers a block of 4 by 4 texels, 8 black and 8 white, which average 127.5.
    for (size_t i = 0; i < small.rgba.size(); i += 4) {
        EXPECT_NEAR(small.rgba[i], 128, 1);
        EXPECT_EQ(small.rgba[i + 3], 255);
    }
    // A shrink that is not a whole factor still covers every texel once.
    const Image odd = Resize(checker, 5, 3);
    // Here a pixel covers 3.2 by 2.67 texels, so partly covered texels upset the balance of black
    // and white and the tolerance is wider.
    EXPECT_NEAR(odd.Pixel(2, 1)[0], 128, 20);
}

TEST(RenderImage, FlipRowsTurnsThePictureUpsideDown)
{
    Image image(2, 3);
    // Each row carries its own number in red. With three rows the middle one must stay where it
    // is.
    for (int y = 0; y < 3; ++y)
        image.Pixel(0, y)[0] = uint8_t(y);
    FlipRows(image);
    EXPECT_EQ(image.Pixel(0, 0)[0], 2);
    EXPECT_EQ(image.Pixel(0, 1)[0], 1);
    EXPECT_EQ(image.Pixel(0, 2)[0], 0);
}

TEST(RenderFramePattern, ExpandsNumberFields)
{
    // The width is a minimum: 7 is padded to 0007, while 12345 keeps all its digits. A doubled
    // percent sign stands for one literal percent.
    const struct {
        const char* pattern;
        int index;
        const char* expected;
    } cases[] = {
        {"frame%04d.png", 7, "frame0007.png"},
        {"frame%04d.png", 12345, "frame12345.png"},
        {"f%d.png", 42, "f42.png"},
        {"100%%/f%03d.png", 5, "100%/f005.png"},
    };
    for (const auto& c : cases) {
        const auto pattern = FramePattern::Parse(c.pattern);
        // Must stop the test on failure, since the next line dereferences the result.
        ASSERT_TRUE(pattern) << c.pattern;
        EXPECT_EQ(pattern->Format(c.index), c.expected);
    }
    // A pattern needs exactly one number field: none, two, another conversion, a width without a
    // leading zero, a zero without a width and a trailing percent sign are refused.
    for (const char* bad : {"frame.png", "%s.png", "%n%d.png", "%d%d.png", "%4d.png", "%0d.png", "a%"})
        EXPECT_FALSE(FramePattern::Parse(bad)) << bad;
}

}  // namespace
}  // namespace render
