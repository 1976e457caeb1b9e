// ffgl-render through the effect itself: the demo shows smoke around a
// moving figure, and the parameters are the ones the host sees.
#include <gtest/gtest.h>

#include <sstream>

#include "ProgramRun.h"
#include "TempDir.h"
#include "tools/render/demo_figure.h"
#include "tools/render/png_io.h"

namespace render {
namespace {

using test::ProgramResult;
using test::TempDir;

ProgramResult Render(std::vector<std::string> args)
{
    std::vector<std::string> argv = {FFGL_RENDER_PATH, "--plugin", EFFECT_PLUGIN_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::RunProgram(argv);
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The text of a column of the listing, found by its header.
std::string Column(const std::vector<std::string>& lines, size_t index, const std::string& header)
{
    // A column reaches from its header to the next header in the first line, so the cells must be
    // aligned with the headers. For the last column `end` is npos, and substr then takes the rest
    // of the row.
    const size_t start = lines[0].find(header);
    const size_t end = lines[0].find_first_not_of(' ', start + header.size());
    const std::string& row = lines[index + 1];
    // A row may be shorter than the header line; the min keeps substr from throwing and yields an
    // empty cell.
    std::string text = row.substr(std::min(start, row.size()), end - start);
    // For a blank cell find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text is
    // erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// Centre of the pixels that show the demo's shirt colour.
double ShirtCentreX(const Image& image)
{
    double sum = 0, count = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* p = image.Pixel(x, y);
            // The colour may be off by up to 29 per channel, and alpha must be above 200, which
            // leaves out faint pixels that happen to have a similar colour.
            if (p[3] > 200 && std::abs(p[0] - 41) < 30 && std::abs(p[1] - 110) < 30 && std::abs(p[2] - 199) < 30) {
                sum += x;
                ++count;
            }
        }
    // The value -1 means that no pixel matched; the caller tests for a centre of at least 0.
    return count > 0 ? sum / count : -1;
}

TEST(RenderEffect, DemoShowsSmokeAroundAMovingFigure)
{
    TempDir dir;
    // Four frames a second, so the walk covers several pixels per frame.
    const ProgramResult r = Render({"--demo", "--size", "160x90", "--frames", "3", "--fps", "4", "--out",
                                    dir / "f%d.png", "--sheet", dir / "sheet.png"});
    ASSERT_EQ(r.exitCode, 0) << r.lastError;
    std::vector<double> centres;
    for (int i = 0; i < 3; ++i) {
        Image frame;
        std::string error;
        ASSERT_TRUE(ReadPng(dir / ("f" + std::to_string(i) + ".png"), frame, error)) << error;
        ASSERT_EQ(frame.width, 160);
        ASSERT_EQ(frame.height, 90);
        // Smoke: visible pixels where the input figure is transparent.
        const Image figure = DrawDemoFigure(160, 90, i / 4.0);
        int smoke = 0, background = 0;
        for (size_t p = 0; p < frame.rgba.size(); p += 4) {
            // Pixels the input figure covers, even faintly, are left out. Whatever shows in the
            // remaining ones was added by the effect.
            if (figure.rgba[p + 3] != 0)
                continue;
            ++background;
            smoke += frame.rgba[p + 3] > 16;
        }
        // More than a twentieth of the background must show smoke: with 12000 background pixels,
        // at least 601 need an alpha above 16.
        EXPECT_GT(smoke, background / 20) << "frame " << i << ": " << smoke << " of " << background;
        centres.push_back(ShirtCentreX(frame));
        EXPECT_GE(centres.back(), 0) << "frame " << i << " shows no figure";
    }
    // Frames 0 and 2 are half a second apart at 4 fps, and the shirt must have moved by more than
    // 5 pixels in that time.
    EXPECT_GT(std::abs(centres[2] - centres[0]), 5.0) << centres[0] << " -> " << centres[2];
}

TEST(RenderEffect, ListsTheParametersAsTheHostSeesThem)
{
    // Without --plugin the renderer finds the effect built beside it.
    const ProgramResult r = test::RunProgram({FFGL_RENDER_PATH, "--list-params"});
    ASSERT_EQ(r.exitCode, 0) << r.lastError;
    const std::vector<std::string> lines = Lines(r.out);
    const char* names[] = {"Flow",      "Direction", "Turbulence",  "Speed",    "Heat",        "Density",
                           "Volume_3D", "Mix",       "Motion_Mode", "Motion",   "Motion_Sens", "Motion_Decay",
                           "Studio_3D", "Debris",    "Collide",     "Ground",   "Material",    "Edge_Smooth",
                           "Inertia",   "Scope",     "Mask_Source", "Luma_Key", "Render_Scale"};
    // The listing is one header line plus one row per parameter. This has to be an ASSERT, because
    // the loop and the Column calls below index into the rows.
    ASSERT_EQ(lines.size(), 1 + std::size(names)) << r.out;
    for (size_t i = 0; i < std::size(names); ++i) {
        // The index and the name are the first two words of a row. Names hold underscores for
        // spaces, so each reads as a single word; the display name, checked below through Column,
        // has the spaces.
        std::istringstream row(lines[i + 1]);
        std::string index, name;
        row >> index >> name;
        EXPECT_EQ(index, std::to_string(i));
        EXPECT_EQ(name, names[i]);
    }
    EXPECT_EQ(Column(lines, 6, "display name"), "Volume 3D");
    EXPECT_EQ(Column(lines, 1, "range"), "0 .. 360");
    EXPECT_EQ(Column(lines, 1, "kind"), "Standard");
    EXPECT_EQ(Column(lines, 20, "default"), "Alpha (QivAlpha)");
    EXPECT_EQ(Column(lines, 22, "options"), "Auto | Full | 75% | 50%");
}

TEST(RenderEffect, SettingsReachThePlugin)
{
    // Parameters are set by display name ("Render Scale") and options by label, and the listing
    // made in the same run shows what the plugin then holds.
    const ProgramResult r =
        Render({"--set", "Material=Auto", "--set", "Render Scale=50%", "--set", "Flow=1.5", "--list-params"});
    ASSERT_EQ(r.exitCode, 0) << r.lastError;
    // The value column is read back from the instance with code 9.
    const std::vector<std::string> lines = Lines(r.out);
    // One header line and 23 parameters.
    ASSERT_EQ(lines.size(), 24u) << r.out;
    EXPECT_EQ(Column(lines, 0, "value"), "1.5");
    EXPECT_EQ(Column(lines, 16, "default"), "None");
    EXPECT_EQ(Column(lines, 16, "value"), "Auto");
    EXPECT_EQ(Column(lines, 22, "default"), "Auto");
    EXPECT_EQ(Column(lines, 22, "value"), "50%");
    EXPECT_EQ(Column(lines, 1, "value"), "0");  // untouched
}

TEST(RenderEffect, AnOpaqueInputKeyedByItsAlphaIsNamedWithTheFix)
{
    // With the picture's alpha as the mask, an opaque clip is all person:
    // the output equals the input, and the renderer says why.
    TempDir dir;
    // `opaque` is red with full alpha everywhere; `keyed` is green with full alpha in its left
    // half only, so its alpha does separate a figure from a background.
    Image opaque(32, 18, AlphaMode::Straight), keyed(32, 18, AlphaMode::Straight);
    for (size_t i = 0; i < opaque.rgba.size(); i += 4) {
        opaque.rgba[i] = opaque.rgba[i + 3] = 255;
        keyed.rgba[i + 1] = 255;
        // `i` counts bytes, so i / 4 is the pixel and the remainder by 32 its column: byte 68 is
        // pixel 17, in column 17, and becomes transparent.
        keyed.rgba[i + 3] = (i / 4) % 32 < 16 ? 255 : 0;
    }
    std::string error;
    ASSERT_TRUE(WritePng(dir / "opaque.png", opaque, error)) << error;
    ASSERT_TRUE(WritePng(dir / "keyed.png", keyed, error)) << error;
    const std::string hint = "--set \"Mask Source=Luma Key\"";
    const struct {
        std::vector<std::string> args;
        bool warned;
    } cases[] = {
        {{"--in", dir / "opaque.png"}, true},
        {{"--in", dir / "keyed.png"}, false},
        {{"--in", dir / "opaque.png", "--set", "Mask Source=Luma Key"}, false},
    };
    for (const auto& c : cases) {
        // The cases share their output names, so -y is needed from the second case on.
        std::vector<std::string> args = {"-y", "--frames", "2", "--out", dir / "out%d.png"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramResult r = Render(args);
        ASSERT_EQ(r.exitCode, 0) << r.lastError;
        // Comparing with `warned` tests both directions: the warning and its hint must appear for
        // the opaque clip keyed by alpha, and must be absent once the alpha varies or the luma key
        // is chosen.
        EXPECT_EQ(r.err.find("ffgl-render: warning: the input is opaque") != std::string::npos, c.warned) << r.err;
        EXPECT_EQ(r.err.find(hint) != std::string::npos, c.warned) << r.err;
    }
}

}  // namespace
}  // namespace render
