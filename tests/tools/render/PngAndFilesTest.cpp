/*
 * Checks PNG reading and writing, and the staged files that receive their final name only on
 * commit. The tests work on real files, kept in a temporary folder of their own where they create
 * any. Calls that can fail return false and put the reason in an error string, and the failure
 * tests look for a part of it.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "TempDir.h"
#include "tools/render/png_io.h"
#include "tools/render/staged_file.h"

namespace render {
namespace {

using test::TempDir;

TEST(RenderPng, RoundTripKeepsStraightColourAndAlpha)
{
    TempDir dir;
    Image image(5, 3, AlphaMode::Straight);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            uint8_t* p = image.Pixel(x, y);
            // The values vary by column and row, so swapped axes would show. The largest alpha is
            // 4 * 60 + 2 = 242 and fits a byte. The first pixel has zero alpha but a blue of 7,
            // which a detour through premultiplied colour would lose.
            p[0] = uint8_t(x * 50), p[1] = uint8_t(y * 100), p[2] = 7, p[3] = uint8_t(x * 60 + y);
        }
    std::string error;
    ASSERT_TRUE(WritePng(dir / "a.png", image, error)) << error;
    Image back;
    ASSERT_TRUE(ReadPng(dir / "a.png", back, error)) << error;
    EXPECT_EQ(back.width, 5);
    EXPECT_EQ(back.height, 3);
    EXPECT_EQ(back.alpha, AlphaMode::Straight);
    EXPECT_EQ(back.rgba, image.rgba);
}

TEST(RenderPng, WritesPremultipliedPicturesAsStraightAlpha)
{
    TempDir dir;
    Image pm(1, 1, AlphaMode::Premultiplied);
    uint8_t* p = pm.Pixel(0, 0);
    p[0] = 64, p[1] = 0, p[2] = 0, p[3] = 128;
    std::string error;
    ASSERT_TRUE(WritePng(dir / "pm.png", pm, error)) << error;
    Image back;
    ASSERT_TRUE(ReadPng(dir / "pm.png", back, error)) << error;
    // 64 * 255 / 128 is 127.5, which may round to either side.
    EXPECT_NEAR(back.Pixel(0, 0)[0], 128, 1);
    EXPECT_EQ(back.Pixel(0, 0)[3], 128);
}

TEST(RenderPng, ReportsMissingAndBrokenFiles)
{
    TempDir dir;
    Image image;
    std::string error;
    EXPECT_FALSE(ReadPng(dir / "missing.png", image, error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;

    // A PNG cut off in the middle of its data.
    Image good(32, 32);
    ASSERT_TRUE(WritePng(dir / "good.png", good, error));
    std::ifstream in(dir / "good.png", std::ios::binary);
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The unnamed stream closes at the end of the statement, so the bytes are on disk before the
    // file is read. This file begins as a valid PNG and fails later, while the text file fails at
    // once.
    std::ofstream(dir / "cut.png", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    std::ofstream(dir / "text.png") << "this is not a picture";
    for (const char* name : {"cut.png", "text.png"}) {
        // Clears the last message so that it cannot pass for this file's error.
        error.clear();
        EXPECT_FALSE(ReadPng(dir / name, image, error)) << name;
        EXPECT_NE(error.find("cannot read PNG"), std::string::npos) << error;
    }
}

TEST(RenderPng, ReportsAnUnwritablePlace)
{
    std::string error;
    // The folder does not exist, so the file cannot be created.
    EXPECT_FALSE(WritePng("/nonexistent-folder/x.png", Image(2, 2), error));
    EXPECT_NE(error.find("cannot write PNG"), std::string::npos) << error;
}

TEST(RenderStagedFile, OnlyACommittedFileTakesItsName)
{
    TempDir dir;
    {
        // Leaves its scope without a commit, so the partial file must vanish with the object.
        StagedFile dropped(dir / "dropped.mp4");
        std::ofstream(dropped.TempPath()) << "partial";
        // The temporary name keeps the extension, from which tools such as ffmpeg choose the
        // format.
        EXPECT_EQ(dropped.TempPath().substr(dropped.TempPath().size() - 4), ".mp4");
    }
    std::string error;
    {
        StagedFile kept(dir / "kept.mp4");
        std::ofstream(kept.TempPath()) << "whole";
        ASSERT_TRUE(kept.Commit(error)) << error;
    }
    // Compares the whole folder, so a leftover temporary file would fail the test too.
    EXPECT_EQ(dir.Files(), std::vector<std::string>{"kept.mp4"});
}

TEST(RenderStagedFile, TwoFilesStagedForOneNameDoNotShareATemporaryFile)
{
    TempDir dir;
    // Both objects are alive at once and aim at the same name, so the temporary name cannot be
    // derived from the target alone.
    StagedFile first(dir / "same.mp4");
    StagedFile second(dir / "same.mp4");
    EXPECT_NE(first.TempPath(), second.TempPath());
    std::ofstream(first.TempPath()) << "first";
    std::ofstream(second.TempPath()) << "second";
    // Dropping one leaves the other's bytes alone.
    second.Discard();
    std::ifstream in(first.TempPath());
    std::string text;
    in >> text;
    EXPECT_EQ(text, "first");
}

}  // namespace
}  // namespace render
