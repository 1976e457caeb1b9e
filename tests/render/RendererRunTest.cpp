// ffgl-render run as a user runs it, through the tests' pass-through plugin:
// whatever goes in must come out where the options say, with its alpha, the
// right way up, and every failure must end in one clear line, a non-zero
// exit and no output file.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "ProgramRun.h"
#include "TempDir.h"
#include "tools/render/demo_figure.h"
#include "tools/render/ffmpeg_video.h"
#include "tools/render/png_io.h"

namespace render {
namespace {

using test::ProgramResult;
using test::TempDir;

// Runs the renderer with a small test plugin and checks its files, messages and exit codes. Render
// builds the command line and returns what RunProgram collected; MarkedPicture supplies an input
// that makes damage visible, and ReadOrFail and ExpectSamePicture read and compare the results.
// The failure and interrupt tests build their own command lines, because they need a changed
// environment or a signal sent during the run. Each test that writes files works in its own
// TempDir, so a folder listing shows exactly what a run left behind.
ProgramResult Render(std::vector<std::string> args, const std::string& plugin = FIXTURE_PLUGIN_PATH) {
    std::vector<std::string> argv = {FFGL_RENDER_PATH, "--plugin", plugin};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::RunProgram(argv);
}

// A failed read is recorded without ending the test, since a fatal assertion can't be used in a
// function that returns a value. The caller goes on with the image as ReadPng left it.
Image ReadOrFail(const std::string& path) {
    Image image;
    std::string error;
    EXPECT_TRUE(ReadPng(path, image, error)) << error;
    return image;
}

// Straight-alpha picture with a marked top row, partial alpha and a
// transparent corner: shows flips, premultiplication and alpha loss.
Image MarkedPicture(int width, int height) {
    Image image(width, height, AlphaMode::Straight);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = image.Pixel(x, y);
            // Red marks row 0 alone, so a picture turned upside down differs in its first and last
            // rows.
            p[0] = y == 0 ? 255 : 20;
            // Green climbs from 0 at the left edge to 255 at the right, which exposes a mirrored
            // or shifted row. The width must be at least 2, or this divides by zero.
            p[1] = uint8_t(x * 255 / (width - 1));
            p[2] = 200;
            // At width 64 the columns 0 to 15 are transparent, 16 to 31 half transparent and 32 to
            // 63 opaque.
            p[3] = x < width / 4 ? 0 : x < width / 2 ? 128 : 255;
        }
    return image;
}

// The first picture's alpha decides how strictly colour is compared, so the order of the arguments
// matters. A fatal assertion in here leaves this helper, not the test that called it.
void ExpectSamePicture(const Image& a, const Image& b, int tolerance) {
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    int worst = 0;
    for (size_t i = 0; i < a.rgba.size(); i += 4) {
        const int alpha = a.rgba[i + 3];
        // Collects the largest alpha difference, including pixels whose colour is skipped below;
        // it is judged once, after the loop.
        worst = std::max(worst, std::abs(int(a.rgba[i + 3]) - b.rgba[i + 3]));
        if (alpha == 0) continue;  // colour under zero alpha is not kept
        // Premultiplied 8-bit colour loses precision as alpha falls.
        const int allowed = tolerance + 255 / alpha;
        // With tolerance 1, alpha 255 and alpha 128 both allow a colour difference of 2, while
        // alpha 10 allows 1 + 25 = 26.
        for (int c = 0; c < 3; ++c)
            ASSERT_LE(std::abs(int(a.rgba[i + c]) - b.rgba[i + c]), allowed) << "byte " << i + c;
    }
    EXPECT_LE(worst, tolerance);
}

TEST(RenderRun, StillPictureComesBackUnchangedThroughAPassThroughPlugin) {
    TempDir dir;
    const Image picture = MarkedPicture(64, 36);
    std::string error;
    ASSERT_TRUE(WritePng(dir / "in.png", picture, error)) << error;
    const ProgramResult r = Render({"--in", dir / "in.png", "--frames", "2", "--out", dir / "out%02d.png"});
    ASSERT_EQ(r.exitCode, 0) << r.lastError;
    // No --size is given, so the picture's own 64x36 has to become the size of the run.
    EXPECT_NE(r.out.find("rendered 2 frames at 64x36"), std::string::npos) << r.out;
    ExpectSamePicture(ReadOrFail(dir / "out00.png"), picture, 1);
    ExpectSamePicture(ReadOrFail(dir / "out01.png"), picture, 1);
    // The exact listing also fails on a leftover temporary file, not just on a missing frame.
    EXPECT_EQ(dir.Files(), (std::vector<std::string>{"in.png", "out00.png", "out01.png"}));
}

TEST(RenderRun, DemoFramesFollowTheHostTimeAndFillTheSheet) {
    TempDir dir;
    const ProgramResult r = Render({"--demo", "--size", "160x90", "--frames", "3", "--fps", "10", "--out",
                                    dir / "f%04d.png", "--sheet", dir / "sheet.png"});
    ASSERT_EQ(r.exitCode, 0) << r.lastError;
    for (int i = 0; i < 3; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "f%04d.png", i);
        // Frame i is the figure at i / fps seconds.
        ExpectSamePicture(ReadOrFail(dir / name), DrawDemoFigure(160, 90, i / 10.0), 1);
    }
    const Image sheet = ReadOrFail(dir / "sheet.png");
    // Three frames at full size in one row, with 4 pixels around and between them: 4 + 3 * 164 =
    // 496 wide and 98 high.
    EXPECT_EQ(sheet.width, 4 + 3 * (160 + 4));
    EXPECT_EQ(sheet.height, 4 + 90 + 4);

    // --start-time moves the whole run along the host's clock.
    const ProgramResult later = Render({"--demo", "--size", "160x90", "--frames", "1", "--start-time", "2.5",
                                        "--out", dir / "later.png"});
    ASSERT_EQ(later.exitCode, 0) << later.lastError;
    ExpectSamePicture(ReadOrFail(dir / "later.png"), DrawDemoFigure(160, 90, 2.5), 1);
}

TEST(RenderRun, ScalesAStillToTheAskedSize) {
    TempDir dir;
    std::string error;
    ASSERT_TRUE(WritePng(dir / "in.png", MarkedPicture(64, 36), error));
    const ProgramResult r =
        Render({"--in", dir / "in.png", "--size", "32x18", "--frames", "1", "--out", dir / "one.png"});
    ASSERT_EQ(r.exitCode, 0) << r.lastError;
    // The size alone is compared; how the pixels were filtered is left open.
    const Image out = ReadOrFail(dir / "one.png");
    EXPECT_EQ(out.width, 32);
    EXPECT_EQ(out.height, 18);
}

TEST(RenderRun, VideosRoundTripThroughFfmpeg) {
    TempDir dir;
    // One run writes both files. The MOV must keep its alpha although a background is asked for,
    // as the checks further down show.
    const ProgramResult r = Render({"--demo", "--size", "64x36", "--frames", "10", "--out", dir / "clip.mp4",
                                    "--out", dir / "clip.mov", "--background", "checker"});
    ASSERT_EQ(r.exitCode, 0) << r.lastError;
    for (const char* name : {"clip.mp4", "clip.mov"}) {
        const test::ProbedVideo v = test::ProbeFile(dir / name);
        EXPECT_EQ(v.frames, 10) << name;
        EXPECT_EQ(v.width, 64) << name;
        EXPECT_EQ(v.height, 36) << name;
    }
    EXPECT_EQ(test::ProbeFile(dir / "clip.mp4").codec, "h264");
    // ffmpeg's names for YUV formats with an alpha plane contain yuva; searching for that part
    // leaves the chroma layout and the bit depth open.
    EXPECT_NE(test::ProbeFile(dir / "clip.mov").pixelFormat.find("yuva"), std::string::npos);

    // The MOV goes back in as a video input and keeps its alpha: the demo's
    // corners stay transparent and its body opaque.
    const ProgramResult again = Render({"--in", dir / "clip.mov", "--out", dir / "back%02d.png"});
    ASSERT_EQ(again.exitCode, 0) << again.lastError;
    EXPECT_NE(again.out.find("rendered 10 frames at 64x36"), std::string::npos) << again.out;
    const Image back = ReadOrFail(dir / "back05.png");
    // No --fps was given for the clip, so the test counts on 30 frames a second: frame 5 shows the
    // figure at 5/30, about 0.17 seconds.
    const Image demo = DrawDemoFigure(64, 36, 5 / 30.0);
    const DemoPose pose = PoseAt(64, 36, 5 / 30.0);
    EXPECT_EQ(back.Pixel(0, 0)[3], 0);
    // The pelvis is a point sure to lie inside the body. The limit is below 255 because encoding
    // may shift the alpha a little.
    EXPECT_GT(back.Pixel(int(pose.pelvis.x), int(pose.pelvis.y))[3], 240);
    // Confirms the premise of the corner check: the demo picture itself is transparent there.
    EXPECT_EQ(demo.Pixel(0, 0)[3], 0);
}

// The settings are spelled in another case and with a space on purpose: level must find Level,
// Blend Mode must find Blend_Mode, and invert must find the label Invert.
TEST(RenderRun, SettingsReachThePluginAndReadBack) {
    const ProgramResult r =
        Render({"--set", "level=0.25", "--set", "Blend Mode=invert", "--list-params"});
    ASSERT_EQ(r.exitCode, 0) << r.lastError;
    // Values in the listing are read back from the instance with code 9.
    auto words = [&](const std::string& row) {
        std::vector<std::string> out;
        std::istringstream in(row);
        for (std::string w; in >> w;) out.push_back(w);
        return out;
    };
    std::istringstream lines(r.out);
    std::string header, level, mode;
    std::getline(lines, header);
    std::getline(lines, level);
    std::getline(lines, mode);
    // The range prints as three words, 0 .. 1, followed by the default 0.5 and the value 0.25 that
    // was just set.
    EXPECT_EQ(words(level), (std::vector<std::string>{"0", "Level", "Level", "Standard", "0", "..", "1", "0.5", "0.25"}));
    // An option has a dash in place of a range; then come the default Copy, the value Invert and
    // the list of labels.
    EXPECT_EQ(words(mode), (std::vector<std::string>{"1", "Blend_Mode", "Blend", "Mode", "Option", "-", "Copy", "Invert",
                                                     "Copy", "|", "Invert"}));
}

// One way to make a run fail. The arguments are added to a complete command line, so a case names
// just what it breaks; message needs to be a part of the last error line, not the whole of it.
struct FailureCase {
    const char* what;
    std::vector<std::string> args;  // "@" stands for the test folder
    const char* message;
    const char* environment = nullptr;  // NAME=VALUE for the renderer
};

TEST(RenderRun, EveryBadInputEndsWithAMessageAndNoOutput) {
    TempDir dir;
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before a renderer opens it.
    std::ofstream(dir / "text.png") << "not a PNG";
    std::ofstream(dir / "garbage.mov") << "not a video";
    std::ofstream(dir / "fake.so") << "not a library";
    std::string error;
    const Image picture = MarkedPicture(16, 8);
    ASSERT_TRUE(WritePng(dir / "seq0000.png", picture, error));
    ASSERT_TRUE(WritePng(dir / "seq0001.png", picture, error));
    // Frames 0 and 1 are good and the run asks for three, so the error turns up when part of the
    // sequence could already be rendered.
    std::ofstream(dir / "seq0002.png") << "broken frame";
    // An ffmpeg that fails the way a real one does: a message, then exit 1.
    std::filesystem::create_directory(dir / "fake-bin");
    std::ofstream(dir / "fake-bin/ffmpeg") << "#!/bin/sh\necho 'simulated failure' >&2\nexit 1\n";
    // Without the execute permission the script could not be run from PATH, and the case would not
    // reach the simulated failure.
    std::filesystem::permissions(dir / "fake-bin/ffmpeg", std::filesystem::perms::owner_all);
    // Taken after the last fixture is written, so that it is the listing each failed run has to
    // leave unchanged.
    const std::vector<std::string> inputs = dir.Files();

    const FailureCase cases[] = {
        {"missing input", {"--in", "@/missing.png"}, "cannot open @/missing.png: No such file"},
        {"broken PNG", {"--in", "@/text.png"}, "cannot read PNG @/text.png"},
        {"broken frame in a sequence", {"--in", "@/seq%04d.png"}, "cannot read PNG @/seq0002.png"},
        {"missing sequence", {"--in", "@/none%04d.png"}, "no frame numbered 0 to 9"},
        {"unreadable video", {"--in", "@/garbage.mov"}, "cannot read video @/garbage.mov"},
        {"unknown parameter", {"--set", "Gain=1"}, "unknown parameter \"Gain\""},
        {"unknown label", {"--set", "Blend Mode=Screen"}, "unknown label \"Screen\" for Blend_Mode"},
        {"not a number", {"--set", "Level=high"}, "value \"high\" for Level is not a number"},
        {"bad size", {"--size", "64x0"}, "bad size \"64x0\""},
        {"plugin missing", {"--plugin", "@/none.so"}, "plugin not found: @/none.so"},
        {"plugin not loadable", {"--plugin", "@/fake.so"}, "cannot load plugin @/fake.so"},
        {"plugin fails to create", {}, "failed to create an instance", "RENDER_FIXTURE_FAIL=create"},
        {"plugin fails a frame", {}, "plugin failed to render frame 0", "RENDER_FIXTURE_FAIL=frame"},
        {"ffmpeg missing", {"--out", "@/clip.mp4"}, "ffmpeg not found on PATH", "PATH=/nonexistent"},
        {"ffmpeg fails", {"--out", "@/clip.mp4"}, "ffmpeg failed to write @/clip.mp4: simulated failure",
         "PATH=@/fake-bin"},
        {"missing output folder", {"--out", "@/no/such/clip.mp4"}, "cannot write @/no/such/clip.mp4: no folder"},
        {"missing sheet folder", {"--sheet", "@/no/sheet.png"}, "cannot write @/no/sheet.png: no folder"},
    };
    for (const FailureCase& c : cases) {
        // env sets the variable for the renderer alone; the test process keeps its own PATH, and
        // the next case starts without the change.
        std::vector<std::string> argv = {"/usr/bin/env"};
        if (c.environment) {
            std::string assignment = c.environment;
            // Replaces the first @ only, here and in the arguments and the message below, so a
            // string in the table can hold just one.
            if (const size_t at = assignment.find('@'); at != std::string::npos) assignment.replace(at, 1, dir.Path());
            argv.push_back(assignment);
        }
        // The case's arguments follow these, so its --plugin has to win over the fixture's, and
        // its --out comes on top of the PNG sequence and the sheet.
        argv.insert(argv.end(), {FFGL_RENDER_PATH, "--plugin", FIXTURE_PLUGIN_PATH, "--size", "16x8", "--frames",
                                 "3", "--out", dir / "out%02d.png", "--sheet", dir / "sheet.png"});
        for (std::string arg : c.args) {
            if (const size_t at = arg.find('@'); at != std::string::npos) arg.replace(at, 1, dir.Path());
            argv.push_back(arg);
        }
        const ProgramResult r = test::RunProgram(argv);
        std::string message = c.message;
        if (const size_t at = message.find('@'); at != std::string::npos) message.replace(at, 1, dir.Path());
        EXPECT_NE(r.exitCode, 0) << c.what;
        // rfind from position 0 can match at the start only, so this tests that the line begins
        // with the program's name.
        EXPECT_EQ(r.lastError.rfind("ffgl-render: ", 0), 0u) << c.what << ": " << r.lastError;
        EXPECT_NE(r.lastError.find(message), std::string::npos) << c.what << ": " << r.lastError;
        // Compared after each case, which ties a leftover file to the run that made it.
        EXPECT_EQ(dir.Files(), inputs) << c.what << " left files behind";
    }
}

TEST(RenderRun, AnInterruptedRunLeavesNoOutput) {
    TempDir dir;
    Subprocess run;
    std::string error;
    // Started directly because RunProgram returns only after the child has ended. At 100000 frames
    // the run should still be busy when the signal arrives.
    ASSERT_TRUE(run.Start({FFGL_RENDER_PATH, "--plugin", FIXTURE_PLUGIN_PATH, "--size", "64x36", "--frames", "100000",
                           "--out", dir / "clip.mp4", "--out", dir / "f%05d.png", "--sheet", dir / "sheet.png"},
                          false, false, error))
        << error;
    // Let it get going: wait until the PNG sink has staged a few frames.
    for (int i = 0; i < 600 && dir.Files().size() < 5; ++i) usleep(50 * 1000);
    // The wait gives up after 600 steps of 50 ms, 30 seconds. A run that never got going then
    // fails here, before an empty folder could pass for a clean-up.
    ASSERT_GE(dir.Files().size(), 5u);
    run.Signal(SIGINT);
    // 130 is the shell's convention for a process ended by an interrupt: 128 plus signal number 2.
    EXPECT_EQ(run.Wait(), 130);
    EXPECT_EQ(run.LastErrorLine(), "ffgl-render: interrupted");
    // Frames that were already staged must be gone too, along with the unfinished video.
    EXPECT_EQ(dir.Files(), std::vector<std::string>{});
}

TEST(RenderRun, HelpListsTheOptions) {
    const ProgramResult r = test::RunProgram({FFGL_RENDER_PATH, "--help"});
    EXPECT_EQ(r.exitCode, 0);
    for (const char* option : {"--demo", "--in", "--out", "--sheet", "--background", "--size", "--frames",
                               "--duration", "--fps", "--bpm", "--start-time", "--set", "--list-params", "--plugin"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    // A wrong command line exits with 2, and the message repeats the value it refused.
    const ProgramResult bad = test::RunProgram({FFGL_RENDER_PATH, "--frames", "x", "--out", "a.mp4"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_EQ(bad.lastError, "ffgl-render: --frames wants a whole number of at least 1, got \"x\"");
}

}  // namespace
}  // namespace render
