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

// Runs the renderer with the real effect plugin and checks the pictures it writes and the
// parameters it lists. Render puts the renderer and the plugin ahead of a test's own arguments and
// returns what RunProgram collected. The tests check the exit code first, since the PNGs and the
// listing mean nothing after a failed run, and then measure the frames or split the listing into
// rows and words.
ProgramResult Render(std::vector<std::string> args) {
    std::vector<std::string> argv = {FFGL_RENDER_PATH, "--plugin", EFFECT_PLUGIN_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::RunProgram(argv);
}

// Splits at newlines; a newline at the very end adds no empty line, so the result's size is the
// number of rows printed.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Centre of the pixels that show the demo's shirt colour.
double ShirtCentreX(const Image& image) {
    double sum = 0, count = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* p = image.Pixel(x, y);
            // Accepts colours less than 30 steps from (41, 110, 199) in each channel, and requires
            // high alpha so that thin smoke of a similar colour is not averaged in.
            if (p[3] > 200 && std::abs(p[0] - 41) < 30 && std::abs(p[1] - 110) < 30 && std::abs(p[2] - 199) < 30) {
                sum += x;
                ++count;
            }
        }
    // No matching pixel gives -1, which no real centre can be; the demo test checks for it before
    // it compares positions.
    return count > 0 ? sum / count : -1;
}

TEST(RenderEffect, DemoShowsSmokeAroundAMovingFigure) {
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
            // Pixels the bare figure covers, even faintly, are skipped, so what is counted can't
            // be the figure itself.
            if (figure.rgba[p + 3] != 0) continue;
            ++background;
            smoke += frame.rgba[p + 3] > 16;
        }
        // More than a twentieth of the free area must show smoke: with 12000 free pixels, at least
        // 601 need an alpha above 16.
        EXPECT_GT(smoke, background / 20) << "frame " << i << ": " << smoke << " of " << background;
        centres.push_back(ShirtCentreX(frame));
        EXPECT_GE(centres.back(), 0) << "frame " << i << " shows no figure";
    }
    // Frames 0 and 2 lie half a second apart at 4 frames a second; a figure frozen at one time
    // would give a distance near zero.
    EXPECT_GT(std::abs(centres[2] - centres[0]), 5.0) << centres[0] << " -> " << centres[2];
}

TEST(RenderEffect, ListsTheParametersAsTheHostSeesThem) {
    const ProgramResult r = Render({"--list-params"});
    ASSERT_EQ(r.exitCode, 0) << r.lastError;
    const std::vector<std::string> lines = Lines(r.out);
    const char* names[] = {"Flow", "Direction", "Turbulence", "Speed", "Heat", "Density", "Volume_3D", "Mix",
                           "Motion_Mode", "Motion", "Motion_Sens", "Motion_Decay", "Studio_3D", "Debris", "Collide",
                           "Ground", "Material", "Edge_Smooth", "Inertia", "Scope", "Mask_Source", "Luma_Key",
                           "Render_Scale"};
    // One header and 23 parameters make 24 lines. The check is fatal because the loop below
    // indexes lines[i + 1].
    ASSERT_EQ(lines.size(), 1 + std::size(names)) << r.out;
    for (size_t i = 0; i < std::size(names); ++i) {
        std::istringstream row(lines[i + 1]);
        std::string index, name;
        // The first two words of a row are the index and the name with underscores, so the order
        // of the names above is part of what is tested.
        row >> index >> name;
        EXPECT_EQ(index, std::to_string(i));
        EXPECT_EQ(name, names[i]);
    }
    EXPECT_NE(r.out.find("Volume_3D    Volume 3D"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Auto | Full | 75% | 50%"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("0 .. 360"), std::string::npos) << r.out;
}

TEST(RenderEffect, SettingsReachThePlugin) {
    const ProgramResult r =
        Render({"--set", "Material=Auto", "--set", "Render Scale=50%", "--set", "Flow=1.5", "--list-params"});
    ASSERT_EQ(r.exitCode, 0) << r.lastError;
    // The value column is read back from the instance with code 9.
    const std::vector<std::string> lines = Lines(r.out);
    // The same 24 lines as in the listing test; value(22) reads lines[23], the last one.
    ASSERT_EQ(lines.size(), 24u) << r.out;
    auto value = [&](size_t index) {
        // default and value columns: the value follows the default.
        std::istringstream row(lines[index + 1]);
        std::vector<std::string> words;
        for (std::string w; row >> w;) words.push_back(w);
        return words;
    };
    const auto flow = value(0);
    EXPECT_NE(std::find(flow.begin(), flow.end(), "1.5"), flow.end()) << lines[1];
    const auto material = value(16);
    ASSERT_GE(material.size(), 7u);
    EXPECT_EQ(material[4], "None");  // default
    EXPECT_EQ(material[5], "Auto");  // value
    // Words are split at spaces, so the two words of Render Scale push its default and value one
    // place further right than Material's.
    const auto scale = value(22);
    EXPECT_EQ(scale[5], "Auto");     // default
    EXPECT_EQ(scale[6], "50%");      // value
}

}  // namespace
}  // namespace render
