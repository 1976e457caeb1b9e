// ffgl-render run as a user runs it, through the tests' pass-through plugin:
// whatever goes in must come out where the options say, with its alpha, the
// right way up, and every failure must end in one clear line, a non-zero
// exit and no output file.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "ProgramRun.h"
#include "QivVersion.h"
#include "TempDir.h"
#include "tools/render/demo_figure.h"
#include "tools/render/ffmpeg_video.h"
#include "tools/render/png_io.h"

namespace render {
namespace {

using test::ProgramResult;
using test::TempDir;

ProgramResult Render(std::vector<std::string> args, const std::string& plugin = FIXTURE_PLUGIN_PATH)
{
    std::vector<std::string> argv = {FFGL_RENDER_PATH, "--plugin", plugin};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::RunProgram(argv);
}

// "@" in an argument stands for the test folder.
std::vector<std::string> InFolder(const TempDir& dir, std::vector<std::string> args)
{
    // Replaces every "@" in an argument, since some messages name the folder twice. The search
    // starts again from the front after a replacement, so the folder's own path must hold no "@"
    // or the loop would not end.
    for (std::string& arg : args)
        for (size_t at; (at = arg.find('@')) != std::string::npos;)
            arg.replace(at, 1, dir.Path());
    return args;
}

std::string InFolder(const TempDir& dir, const std::string& text)
{
    return InFolder(dir, std::vector{text})[0];
}

// The renderer with NAME=VALUE settings in its environment.
ProgramResult RenderWith(const std::vector<std::string>& environment, const std::vector<std::string>& args)
{
    // env applies the assignments to the renderer alone, so the test program's own environment
    // stays as it was for later tests.
    std::vector<std::string> argv = {"/usr/bin/env"};
    argv.insert(argv.end(), environment.begin(), environment.end());
    argv.insert(argv.end(), {FFGL_RENDER_PATH, "--plugin", FIXTURE_PLUGIN_PATH});
    argv.insert(argv.end(), args.begin(), args.end());
    return test::RunProgram(argv);
}

// Reads in binary mode into a string that may hold zero bytes, so contents and sizes can be
// compared exactly. A file that cannot be opened gives an empty string.
std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A clip made by ffmpeg from one of its test sources.
void MakeClip(const std::string& path, const std::string& source, const std::vector<std::string>& codec)
{
    // `codec` goes between the first input and the output path. ffmpeg applies options to the file
    // that follows them, so a caller can also add a second input there, as the audio test does
    // with a sine tone.
    std::vector<std::string> argv = {FindProgram("ffmpeg"), "-v", "error", "-f", "lavfi", "-i", source};
    argv.insert(argv.end(), codec.begin(), codec.end());
    argv.push_back(path);
    const ProgramResult made = test::RunProgram(argv);
    // A failed ASSERT leaves only this helper. The calling test goes on, already marked as failed.
    ASSERT_EQ(made.exitCode, 0) << made.lastError;
}

Image ReadOrFail(const std::string& path)
{
    Image image;
    std::string error;
    // ASSERT_TRUE cannot be used in a function that returns a value, so a failed read is reported
    // here and the caller carries on with the image as ReadPng left it.
    EXPECT_TRUE(ReadPng(path, image, error)) << error;
    return image;
}

// Straight-alpha picture with a marked top row, partial alpha and a
// transparent corner: shows flips, premultiplication and alpha loss.
Image MarkedPicture(int width, int height)
{
    Image image(width, height, AlphaMode::Straight);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = image.Pixel(x, y);
            // Red marks the top row alone, so a picture turned upside down differs at both edges.
            p[0] = y == 0 ? 255 : 20;
            // Green rises from 0 at the left to 255 at the right, which shows mirroring and
            // shifts: at width 64, column 32 gets 32 * 255 / 63 = 129. The width must be at least
            // 2, or this divides by zero.
            p[1] = uint8_t(x * 255 / (width - 1));
            p[2] = 200;
            // At width 64, columns 0 to 15 are transparent, 16 to 31 half transparent and 32 to 63
            // opaque.
            p[3] = x < width / 4 ? 0 : x < width / 2 ? 128 : 255;
        }
    return image;
}

// Compares `a` with `b` channel by channel, with the alpha of `a` deciding how exact the colours
// must be. Colours stop the comparison at the first bad byte; the largest alpha difference is
// judged at the end. Sizes are asserted first, because one index walks both pictures.
void ExpectSamePicture(const Image& a, const Image& b, int tolerance)
{
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    int worst = 0;
    for (size_t i = 0; i < a.rgba.size(); i += 4) {
        const int alpha = a.rgba[i + 3];
        worst = std::max(worst, std::abs(int(a.rgba[i + 3]) - b.rgba[i + 3]));
        if (alpha == 0)
            continue;  // colour under zero alpha is not kept
        // Premultiplied 8-bit colour loses precision as alpha falls.
        const int allowed = tolerance + 255 / alpha;
        // With a tolerance of 1, an opaque pixel may differ by 1 + 255 / 255 = 2 per colour, one
        // with alpha 128 also by 2, and one with alpha 10 by 1 + 25 = 26.
        for (int c = 0; c < 3; ++c)
            ASSERT_LE(std::abs(int(a.rgba[i + c]) - b.rgba[i + c]), allowed) << "byte " << i + c;
    }
    EXPECT_LE(worst, tolerance);
}

TEST(RenderRun, StillPictureComesBackUnchangedThroughAPassThroughPlugin)
{
    TempDir dir;
    // The size is taken from the input, as no --size is given; the summary line below must name
    // 64x36.
    const Image picture = MarkedPicture(64, 36);
    std::string error;
    ASSERT_TRUE(WritePng(dir / "in.png", picture, error)) << error;
    const ProgramResult r = Render({"--in", dir / "in.png", "--frames", "2", "--out", dir / "out%02d.png"});
    ASSERT_EQ(r.exitCode, 0) << r.lastError;
    EXPECT_NE(r.out.find("rendered 2 frames at 64x36"), std::string::npos) << r.out;
    ExpectSamePicture(ReadOrFail(dir / "out00.png"), picture, 1);
    ExpectSamePicture(ReadOrFail(dir / "out01.png"), picture, 1);
    // The exact listing also shows that no temporary file stays behind after a successful run.
    EXPECT_EQ(dir.Files(), (std::vector<std::string>{"in.png", "out00.png", "out01.png"}));
}

TEST(RenderRun, DemoFramesFollowTheHostTimeAndFillTheSheet)
{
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
    // The three cells stand in one row with a gap of 4 pixels around and between them: 4 + 3 * 164
    // = 496 wide and 98 high.
    EXPECT_EQ(sheet.width, 4 + 3 * (160 + 4));
    EXPECT_EQ(sheet.height, 4 + 90 + 4);

    // --start-time moves the whole run along the host's clock.
    const ProgramResult later =
        Render({"--demo", "--size", "160x90", "--frames", "1", "--start-time", "2.5", "--out", dir / "later.png"});
    ASSERT_EQ(later.exitCode, 0) << later.lastError;
    ExpectSamePicture(ReadOrFail(dir / "later.png"), DrawDemoFigure(160, 90, 2.5), 1);
}

TEST(RenderRun, ScalesAStillToTheAskedSize)
{
    TempDir dir;
    std::string error;
    ASSERT_TRUE(WritePng(dir / "in.png", MarkedPicture(64, 36), error));
    // 64x36 and 32x18 have the same shape, so the result does not depend on how --fit treats
    // differing shapes.
    const ProgramResult r =
        Render({"--in", dir / "in.png", "--size", "32x18", "--frames", "1", "--out", dir / "one.png"});
    ASSERT_EQ(r.exitCode, 0) << r.lastError;
    const Image out = ReadOrFail(dir / "one.png");
    EXPECT_EQ(out.width, 32);
    EXPECT_EQ(out.height, 18);
}

TEST(RenderRun, VideosRoundTripThroughFfmpeg)
{
    TempDir dir;
    // One run writes all three videos, so the frames are handed to three encoders side by side and
    // each file must hold the full ten.
    const ProgramResult r = Render({"--demo", "--size", "64x36", "--frames", "10", "--out", dir / "clip.mp4", "--out",
                                    dir / "clip.mov", "--out", dir / "clip.webm", "--background", "checker"});
    ASSERT_EQ(r.exitCode, 0) << r.lastError;
    for (const char* name : {"clip.mp4", "clip.mov", "clip.webm"}) {
        const test::ProbedVideo v = test::ProbeFile(dir / name);
        EXPECT_EQ(v.frames, 10) << name;
        EXPECT_EQ(v.width, 64) << name;
        EXPECT_EQ(v.height, 36) << name;
    }
    EXPECT_EQ(test::ProbeFile(dir / "clip.mp4").codec, "h264");
    EXPECT_NE(test::ProbeFile(dir / "clip.mov").pixelFormat.find("yuva"), std::string::npos);

    EXPECT_EQ(test::ProbeFile(dir / "clip.webm").codec, "vp9");

    // The MOV and the WebM go back in as video inputs and keep their alpha:
    // the demo's corners stay transparent and its body opaque.
    const Image demo = DrawDemoFigure(64, 36, 5 / 30.0);
    // Frame 5 at the default 30 fps shows the figure at 5 / 30 s. The pose gives a point inside
    // the body at that moment, the pelvis, which the loop below uses as its opaque probe.
    const DemoPose pose = PoseAt(64, 36, 5 / 30.0);
    EXPECT_EQ(demo.Pixel(0, 0)[3], 0);
    for (const std::string name : {"mov", "webm"}) {
        // Neither size nor frame count is given, so both must come from the clip itself.
        const ProgramResult again = Render({"--in", dir / ("clip." + name), "--out", dir / (name + "%02d.png")});
        ASSERT_EQ(again.exitCode, 0) << again.lastError;
        EXPECT_NE(again.out.find("rendered 10 frames at 64x36"), std::string::npos) << again.out;
        const Image back = ReadOrFail(dir / (name + "05.png"));
        EXPECT_EQ(back.Pixel(0, 0)[3], 0) << name;
        // The limit is 240 and not 255 to leave room for encoding loss in the alpha plane.
        EXPECT_GT(back.Pixel(int(pose.pelvis.x), int(pose.pelvis.y))[3], 240) << name;
    }
}

TEST(RenderRun, SettingsReachThePluginAndReadBack)
{
    // The label is given as "invert" while the plugin calls it "Invert": labels match without
    // regard to case.
    const ProgramResult r = Render({"--set", "level=0.25", "--set", "Blend Mode=invert", "--list-params"});
    ASSERT_EQ(r.exitCode, 0) << r.lastError;
    // Values in the listing are read back from the instance with code 9.
    auto words = [&](const std::string& row) {
        // Splitting at white space makes the comparison independent of the column padding, at the
        // price that "Blend Mode" and "0 .. 1" come out as several words.
        std::vector<std::string> out;
        std::istringstream in(row);
        for (std::string w; in >> w;)
            out.push_back(w);
        return out;
    };
    std::istringstream lines(r.out);
    std::string header, level, mode;
    std::getline(lines, header);
    std::getline(lines, level);
    std::getline(lines, mode);
    // In order: index, name, display name, kind, the range "0 .. 1", the default 0.5 and the value
    // that was set, 0.25.
    EXPECT_EQ(words(level),
              (std::vector<std::string>{"0", "Level", "Level", "Standard", "0", "..", "1", "0.5", "0.25"}));
    // An option has "-" in place of a range. After it come the default Copy, the current value
    // Invert and the choices "Copy | Invert".
    EXPECT_EQ(words(mode), (std::vector<std::string>{"1", "Blend_Mode", "Blend", "Mode", "Option", "-", "Copy",
                                                     "Invert", "Copy", "|", "Invert"}));
}

// One row of the table below: extra arguments or an environment setting that must make the run
// fail, and a part of the last error line it must end with. `what` only labels a failed check.
struct FailureCase {
    const char* what;
    std::vector<std::string> args;  // "@" stands for the test folder
    const char* message;
    const char* environment = nullptr;  // NAME=VALUE for the renderer
};

TEST(RenderRun, EveryBadInputEndsWithAMessageAndNoOutput)
{
    TempDir dir;
    std::ofstream(dir / "text.png") << "not a PNG";
    std::ofstream(dir / "garbage.mov") << "not a video";
    std::ofstream(dir / "fake.so") << "not a library";
    std::string error;
    const Image picture = MarkedPicture(16, 8);
    ASSERT_TRUE(WritePng(dir / "seq0000.png", picture, error));
    // Two good frames come before the broken one, so this run fails when output is already under
    // way, and the frames rendered so far must not be left in the folder.
    ASSERT_TRUE(WritePng(dir / "seq0001.png", picture, error));
    std::ofstream(dir / "seq0002.png") << "broken frame";
    // An ffmpeg that fails the way a real one does: a message, then exit 1.
    std::filesystem::create_directory(dir / "fake-bin");
    std::ofstream(dir / "fake-bin/ffmpeg") << "#!/bin/sh\necho 'simulated failure' >&2\nexit 1\n";
    // The script needs the execute permission, or it could not be started as a program and a
    // different failure would be tested.
    std::filesystem::permissions(dir / "fake-bin/ffmpeg", std::filesystem::perms::owner_all);
    // Taken after all the inputs are in place and before the first run. A failed run must leave
    // the folder exactly like this, so the cases cannot disturb one another.
    const std::vector<std::string> inputs = dir.Files();

    const FailureCase cases[] = {
        {"missing input", {"--in", "@/missing.png"}, "cannot open @/missing.png: No such file"},
        {"broken PNG", {"--in", "@/text.png"}, "cannot read PNG @/text.png"},
        {"broken frame in a sequence", {"--in", "@/seq%04d.png"}, "cannot read PNG @/seq0002.png"},
        {"missing sequence", {"--in", "@/none%04d.png"}, "no frame numbered 0 to 4 found (first tried: @/none0000.png"},
        {"unreadable video", {"--in", "@/garbage.mov"}, "cannot read video @/garbage.mov"},
        {"unknown parameter", {"--set", "Gain=1"}, "unknown parameter \"Gain\""},
        {"unknown label", {"--set", "Blend Mode=Screen"}, "unknown label \"Screen\" for Blend_Mode"},
        {"not a number", {"--set", "Level=high"}, "value \"high\" for Level is not a number"},
        {"keyframes out of order", {"--set", "Level=1:0.5,0.5:1"}, "keyframe times must rise, 0.5 comes after"},
        {"keyframe without a time", {"--set", "Level=0:0.5,x"}, "keyframe \"x\" wants SECONDS:VALUE"},
        {"keyframe at a negative time", {"--set", "Level=-1:0.5"}, "keyframe \"-1:0.5\" wants SECONDS:VALUE"},
        {"ramp to a bad value", {"--set", "Level=0..high"}, "value \"high\" for Level is not a number"},
        {"ramp to an unknown label", {"--set", "Blend Mode=Copy..Screen"}, "unknown label \"Screen\""},
        {"bad size", {"--size", "64x0"}, "bad size \"64x0\""},
        {"plugin missing", {"--plugin", "@/none.so"}, "plugin not found: @/none.so"},
        {"plugin not loadable", {"--plugin", "@/fake.so"}, "cannot load plugin @/fake.so"},
        {"plugin fails to create", {}, "failed to create an instance", "RENDER_FIXTURE_FAIL=create"},
        {"plugin fails a frame", {}, "plugin failed to render frame 0", "RENDER_FIXTURE_FAIL=frame"},
        {"ffmpeg missing", {"--out", "@/clip.mp4"}, "ffmpeg not found on PATH", "PATH=/nonexistent"},
        {"ffmpeg fails",
         {"--out", "@/clip.mp4"},
         "ffmpeg failed to write @/clip.mp4: simulated failure",
         "PATH=@/fake-bin"},
        {"missing output folder", {"--out", "@/no/such/clip.mp4"}, "cannot write @/no/such/clip.mp4: no folder"},
        {"missing sheet folder", {"--sheet", "@/no/sheet.png"}, "cannot write @/no/sheet.png: no folder"},
    };
    for (const FailureCase& c : cases) {
        // Started through env in all cases, so that a case can change the renderer's environment,
        // PATH included, without touching that of the tests. With no assignment env just runs the
        // command.
        std::vector<std::string> argv = {"/usr/bin/env"};
        if (c.environment) {
            std::string assignment = c.environment;
            // Only the first "@" is replaced here, so a setting, an argument or a message in this
            // table may hold one at most.
            if (const size_t at = assignment.find('@'); at != std::string::npos)
                assignment.replace(at, 1, dir.Path());
            argv.push_back(assignment);
        }
        // These are the defaults for all cases. The arguments of a case follow them, so its own
        // --plugin or --size takes the place of the one given here, while a further --out is added
        // to the outputs.
        argv.insert(argv.end(), {FFGL_RENDER_PATH, "--plugin", FIXTURE_PLUGIN_PATH, "--size", "16x8", "--frames", "3",
                                 "--out", dir / "out%02d.png", "--sheet", dir / "sheet.png"});
        for (std::string arg : c.args) {
            if (const size_t at = arg.find('@'); at != std::string::npos)
                arg.replace(at, 1, dir.Path());
            argv.push_back(arg);
        }
        const ProgramResult r = test::RunProgram(argv);
        std::string message = c.message;
        if (const size_t at = message.find('@'); at != std::string::npos)
            message.replace(at, 1, dir.Path());
        EXPECT_NE(r.exitCode, 0) << c.what;
        // rfind with position 0 matches only at the start: the last line has to begin with the
        // program's name, not merely contain it.
        EXPECT_EQ(r.lastError.rfind("ffgl-render: ", 0), 0u) << c.what << ": " << r.lastError;
        EXPECT_NE(r.lastError.find(message), std::string::npos) << c.what << ": " << r.lastError;
        EXPECT_EQ(dir.Files(), inputs) << c.what << " left files behind";
    }
}

TEST(RenderRun, AnInterruptedOrHungUpRunLeavesNoOutput)
{
    // Ctrl-C, a kill, and the terminal closing under the run.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        // A new folder for each signal, so that the file counts below start from zero.
        TempDir dir;
        Subprocess run;
        std::string error;
        // With 100000 frames the run cannot be over before the signal arrives. A video, a PNG
        // sequence and a sheet are all open at that time, and each must clean up after itself.
        ASSERT_TRUE(
            run.Start({FFGL_RENDER_PATH, "--plugin", FIXTURE_PLUGIN_PATH, "--size", "64x36", "--frames", "100000",
                       "--out", dir / "clip.mp4", "--out", dir / "f%05d.png", "--sheet", dir / "sheet.png"},
                      false, false, error))
            << error;
        // Let it get going: wait until the PNG sink has staged a few frames.
        for (int i = 0; i < 600 && dir.Files().size() < 5; ++i)
            usleep(50 * 1000);
        // Without this check a run that had not begun to write would pass the test, as there would
        // be nothing to clean up.
        ASSERT_GE(dir.Files().size(), 5u);
        run.Signal(signal);
        // 130 is what a shell reports for Ctrl-C (128 + 2). The renderer ends with it for all
        // three signals; the shell's number for SIGTERM would be 143. So it handles the signal and
        // exits by itself.
        EXPECT_EQ(run.Wait(), 130) << strsignal(signal);
        EXPECT_EQ(run.LastErrorLine(), "ffgl-render: interrupted") << strsignal(signal);
        EXPECT_EQ(dir.Files(), std::vector<std::string>{}) << strsignal(signal);
    }
}

TEST(RenderRun, OutputsThatWouldOverwriteTheInputAreRefused)
{
    TempDir dir;
    std::string error;
    // The names cover a still, a sequence of three, and f0002.png, which is used as a still but
    // also fits the output pattern f%04d.png.
    const Image picture = MarkedPicture(16, 8);
    for (const char* name : {"in.png", "seq0000.png", "seq0001.png", "seq0002.png", "f0002.png"})
        ASSERT_TRUE(WritePng(dir / name, picture, error)) << error;
    std::filesystem::create_directory(dir / "sub");
    // The link makes a second name for in.png, to be tried once as the input and once as the
    // output.
    std::filesystem::create_symlink(dir / "in.png", dir / "link.png");
    MakeClip(dir / "clip.mov", "color=s=16x8:d=0.1", {"-c:v", "libx264"});
    const std::vector<std::string> before = dir.Files();
    const std::string inBytes = ReadBytes(dir / "in.png");

    // The cases reach one file by differing names: through "sub/..", through "./", through the
    // link from either side, and through a pattern that expands to the input's name. Comparing the
    // paths as text would miss these. The message repeats the names as they were typed.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--in", "@/in.png", "--frames", "1", "--out", "@/in.png"},
         "--out @/in.png would overwrite the input @/in.png"},
        {{"--in", "@/in.png", "--frames", "1", "--out", "@/sub/../in.png"}, "would overwrite the input @/in.png"},
        {{"--in", "@/link.png", "--frames", "1", "--out", "@/in.png"}, "would overwrite the input @/link.png"},
        {{"--in", "@/in.png", "--frames", "1", "--out", "@/link.png"}, "would overwrite the input @/in.png"},
        {{"--in", "@/in.png", "--frames", "2", "--sheet", "@/./in.png"}, "--sheet @/./in.png would overwrite"},
        {{"--in", "@/clip.mov", "--out", "@/clip.mov"}, "--out @/clip.mov would overwrite the input @/clip.mov"},
        {{"--in", "@/seq%04d.png", "--out", "@/seq%04d.png"}, "would overwrite the input frame @/seq0000.png"},
        {{"--in", "@/seq%04d.png", "--out", "@/sub/../seq%04d.png", "--out-start-number", "2"},
         "would overwrite the input frame @/seq0002.png"},
        // Frames 0 to 2 of the pattern: the third is the still going in.
        {{"--in", "@/f0002.png", "--frames", "3", "--out", "@/f%04d.png"}, "would overwrite the input @/f0002.png"},
    };
    for (const auto& c : cases) {
        const ProgramResult r = Render(InFolder(dir, c.args));
        const std::string message = InFolder(dir, std::string(c.message));
        // Exit 2 stands for a command that is refused as given. A run that stops on existing files
        // or on a missing sequence ends with 1 in the tests below.
        EXPECT_EQ(r.exitCode, 2) << message;
        EXPECT_NE(r.lastError.find(message), std::string::npos) << r.lastError;
        EXPECT_EQ(dir.Files(), before) << message;
        // The listing alone would not show a file rewritten under its own name, so the bytes are
        // compared as well.
        EXPECT_EQ(ReadBytes(dir / "in.png"), inBytes) << message;
    }
}

TEST(RenderRun, OutputsThatWriteTheSameFileAreRefused)
{
    TempDir dir;
    std::filesystem::create_directory(dir / "sub");
    // Two outputs clash when any of their files do: over three frames "f%d.png" includes f2.png,
    // the name of the sheet, and "%d" and "%01d" both give f0.png. The message names the first
    // file they share.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--out", "@/dup.mp4", "--out", "@/dup.mp4"}, "--out @/dup.mp4 and --out @/dup.mp4 both write @/dup.mp4"},
        {{"--frames", "1", "--out", "@/x.png", "--sheet", "@/x.png"}, "--out @/x.png and --sheet @/x.png both write"},
        {{"--out", "@/a.mov", "--out", "@/sub/../a.mov"}, "both write @/sub/../a.mov"},
        {{"--out", "@/f%d.png", "--sheet", "@/f2.png"}, "--out @/f%d.png and --sheet @/f2.png both write @/f2.png"},
        {{"--out", "@/f%d.png", "--out", "@/f%01d.png"}, "both write @/f0.png"},
    };
    for (const auto& c : cases) {
        // Three frames by default, so that a pattern covers numbers 0 to 2. The case with a plain
        // PNG name gives its own --frames 1 after this.
        std::vector<std::string> args = {"--size", "16x8", "--frames", "3"};
        for (const std::string& arg : InFolder(dir, c.args))
            args.push_back(arg);
        const ProgramResult r = Render(args);
        const std::string message = InFolder(dir, std::string(c.message));
        EXPECT_EQ(r.exitCode, 2) << message;
        EXPECT_NE(r.lastError.find(message), std::string::npos) << r.lastError;
        // Only the folder made above may be there: the refusal has to come before any output is
        // started.
        EXPECT_EQ(dir.Files(), std::vector<std::string>{"sub"}) << message;
    }
}

TEST(RenderRun, ExistingOutputsAreOverwrittenOnlyWhenAllowed)
{
    TempDir dir;
    std::ofstream(dir / "out.png") << "old";
    std::ofstream(dir / "f1.png") << "old";
    // The order matters. The case with -y comes last, since it replaces out.png, whose old content
    // the cases before it still check. In the third case the pattern covers f0 to f2, and only
    // f1.png exists, hence "1 of its files".
    const struct {
        std::vector<std::string> args;
        int exitCode;
        const char* message;  // part of the last line on standard error
    } cases[] = {
        {{"--frames", "1", "--out", "@/out.png"}, 1, "@/out.png exists; give -y to overwrite it"},
        {{"--frames", "1", "--out", "@/out.png", "-n"}, 1, "@/out.png exists; not overwriting (-n)"},
        {{"--frames", "3", "--out", "@/f%d.png"}, 1, "@/f%d.png (1 of its files) exists; give -y"},
        {{"--frames", "1", "--out", "@/new.png", "-n"}, 0, ""},
        {{"--frames", "1", "--out", "@/out.png", "-y"}, 0, ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--size", "16x8"};
        for (const std::string& arg : InFolder(dir, c.args))
            args.push_back(arg);
        // Looks at the last argument only, so a case that allows overwriting must give -y at its
        // end.
        const bool overwrites = c.exitCode == 0 && args.back() == "-y";
        const ProgramResult r = Render(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.message << ": " << r.lastError;
        EXPECT_NE(r.lastError.find(InFolder(dir, std::string(c.message))), std::string::npos) << r.lastError;
        // One check for both outcomes: the old text must be there after a refusal and be gone
        // after a permitted run.
        EXPECT_EQ(ReadBytes(dir / "out.png") == "old", !overwrites) << c.message;
        EXPECT_EQ(ReadBytes(dir / "f1.png"), "old");
    }
    // The replacement is a readable PNG of the asked width, not just a changed file.
    EXPECT_EQ(ReadOrFail(dir / "out.png").width, 16);
}

TEST(RenderRun, SummaryCountsThePluginUntilItsFrameIsFinished)
{
    // The fixture leaves large copies queued for the GPU when code 17
    // returns; they are the plugin's cost, not the renderer's.
    TempDir dir;
    const ProgramResult r =
        RenderWith({"RENDER_FIXTURE_GPU_WORK=6"}, {"--size", "32x16", "--frames", "2", "--out", dir / "f%d.png"});
    ASSERT_EQ(r.exitCode, 0) << r.lastError;
    double perFrame = 0, plugin = 0;
    // The frame count and size come first in the summary; parsing starts at the first ": ", where
    // the times begin.
    const size_t at = r.out.find(": ");
    ASSERT_NE(at, std::string::npos) << r.out;
    // sscanf returns how many numbers it filled in, so 2 means that both times were found with the
    // expected words between them.
    ASSERT_EQ(
        std::sscanf(r.out.c_str() + at, ": %lf ms per frame, of which the plugin %lf ms (until its frame was finished)",
                    &perFrame, &plugin),
        2)
        << r.out;
    // The queued copies outweigh all other work, so the plugin must account for over three
    // quarters: with 8 ms per frame, more than 6 ms. If timing stopped when the plugin's call
    // returned, the wait for the GPU would fall to the renderer and the share would drop.
    EXPECT_GT(plugin, 0.75 * perFrame) << r.out;
}

TEST(RenderRun, CountsInWordsAndSaysWhenThePluginIsBeingSetUp)
{
    TempDir dir;
    const ProgramResult r = Render({"--size", "16x8", "--frames", "1", "--out", dir / "f%d.png"});
    ASSERT_EQ(r.exitCode, 0) << r.lastError;
    // The trailing words are part of the check: "1 frame" and "1 file", not the plural forms used
    // for larger counts.
    EXPECT_NE(r.out.find("rendered 1 frame at 16x8"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("f%d.png (1 file)"), std::string::npos) << r.out;
    // The set-up line has to be the very first text on standard error, so a user sees it before a
    // possibly long wait.
    EXPECT_EQ(r.err.rfind("setting up render_fixture_plugin.so at 16x8", 0), 0u) << r.err;
}

TEST(RenderRun, ShortAndDamagedInputsEndWithAWarning)
{
    TempDir dir;
    std::string error;
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(WritePng(dir / ("s" + std::to_string(i) + ".png"), MarkedPicture(16, 8), error));
    // Cut in half, this clip still decodes with exit 0, but with errors.
    MakeClip(dir / "whole.mp4", "testsrc=s=64x36:d=2:r=30", {"-c:v", "libx264", "-movflags", "+faststart"});
    // With +faststart the index of the MP4 stands in front of the picture data. The first half of
    // the file therefore still opens as a video, and only frames are missing or damaged.
    const std::string bytes = ReadBytes(dir / "whole.mp4");
    std::ofstream(dir / "cut.mp4", std::ios::binary) << bytes.substr(0, bytes.size() / 2);

    // The sequence holds 5 frames and the whole clip 2 s * 30 fps = 60. Asking for 3 seconds means
    // 90 frames and brings the warning; half a second means 15 and must stay silent.
    const struct {
        std::vector<std::string> args;
        const char* warning;  // empty: none
    } cases[] = {
        {{"--in", "@/s%d.png", "--frames", "10"}, "warning: the input ended after 5 frames; 10 were asked for"},
        {{"--in", "@/s%d.png", "--frames", "5"}, ""},
        {{"--in", "@/cut.mp4"}, "warning: ffmpeg reported errors while reading @/cut.mp4"},
        {{"--in", "@/whole.mp4", "--duration", "0.5"}, ""},
        {{"--in", "@/whole.mp4", "--duration", "3"}, "warning: the input ended after 60 frames; 90 were asked for"},
    };
    // The counter gives each case its own output names, so no case runs into files an earlier one
    // wrote.
    int run = 0;
    for (const auto& c : cases) {
        std::vector<std::string> args = InFolder(dir, c.args);
        args.insert(args.end(), {"--out", dir / ("out" + std::to_string(run++) + "-%d.png")});
        const ProgramResult r = Render(args);
        const std::string warning = InFolder(dir, std::string(c.warning));
        // Coming up short is no failure: the frames that exist are written and the exit code stays
        // 0, with only the warning to tell.
        EXPECT_EQ(r.exitCode, 0) << r.lastError;
        if (warning.empty())
            EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
        else
            EXPECT_NE(r.err.find("ffgl-render: " + warning), std::string::npos) << r.err;
    }
}

TEST(RenderRun, FrameRateFollowsAVideoAndIsKeptAsAFraction)
{
    TempDir dir;
    std::string error;
    ASSERT_TRUE(WritePng(dir / "still.png", MarkedPicture(64, 36), error));
    MakeClip(dir / "c25.mp4", "testsrc=s=64x36:d=0.4:r=25", {"-c:v", "libx264"});
    // The clip holds 0.4 s * 25 fps = 10 frames. At 30000/1001 fps the same 0.4 s take 11.99, so
    // 12 frames. A demo or a still has no rate of its own and gets 30: 0.2 s are 6 frames and 0.1
    // s are 3.
    const struct {
        std::vector<std::string> args;
        const char* rate;
        int frames;
    } cases[] = {
        {{"--in", "@/c25.mp4"}, "25/1", 10},
        {{"--in", "@/c25.mp4", "--fps", "30000/1001"}, "30000/1001", 12},
        {{"--in", "@/c25.mp4", "--fps", "10", "--duration", "0.3"}, "10/1", 3},
        {{"--demo", "--size", "64x36", "--duration", "0.2"}, "30/1", 6},
        {{"--in", "@/still.png", "--duration", "0.1"}, "30/1", 3},
    };
    int run = 0;
    for (const auto& c : cases) {
        const std::string out = dir / ("out" + std::to_string(run++) + ".mp4");
        std::vector<std::string> args = InFolder(dir, c.args);
        args.insert(args.end(), {"--out", out});
        const ProgramResult r = Render(args);
        ASSERT_EQ(r.exitCode, 0) << r.lastError;
        const test::ProbedVideo v = test::ProbeFile(out);
        // Compared as text on purpose: a rate rounded to 29.97 on the way would be reported as a
        // different fraction.
        EXPECT_EQ(v.rate, c.rate) << out;
        EXPECT_EQ(v.frames, c.frames) << out;
    }
}

TEST(RenderRun, SequencesStartWhereTheirNumbersStart)
{
    TempDir dir;
    std::string error;
    const Image picture = MarkedPicture(16, 8);
    // Three sets: one starting far from zero at 1001, one starting at 3, and a single file
    // numbered 7, just beyond the numbers 0 to 4 that are tried by default.
    for (const char* name : {"s1001.png", "s1002.png", "s1003.png", "t3.png", "t4.png", "t5.png", "u7.png"})
        ASSERT_TRUE(WritePng(dir / name, picture, error)) << error;
    // The search begins at --start-number and skips a few gaps: from 0 it finds t3, from 1000 it
    // finds s1001 and from 5 it finds u7, but from 0 it does not reach u7. Outputs take over the
    // number of the first input found, so t3 becomes d3, unless --out-start-number sets another.
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> written;  // empty: the run fails
        const char* message;
    } cases[] = {
        {{"--in", "@/s%04d.png", "--out", "@/a%04d.png"},
         {},
         "no frame numbered 0 to 4 found (first tried: @/s0000.png; give --start-number N"},
        {{"--in", "@/s%04d.png", "--start-number", "1001", "--out", "@/b%04d.png"},
         {"b1001.png", "b1002.png", "b1003.png"},
         ""},
        {{"--in", "@/s%04d.png", "--start-number", "1000", "--out", "@/c%d.png", "--out-start-number", "0"},
         {"c0.png", "c1.png", "c2.png"},
         ""},
        {{"--in", "@/t%d.png", "--out", "@/d%d.png"}, {"d3.png", "d4.png", "d5.png"}, ""},
        {{"--in", "@/u%d.png", "--out", "@/e%d.png"}, {}, "no frame numbered 0 to 4 found"},
        {{"--in", "@/u%d.png", "--start-number", "5", "--out", "@/g%02d.png"}, {"g07.png"}, ""},
    };
    for (const auto& c : cases) {
        // Files from earlier cases stay in the folder, so the names a case wrote are found by
        // comparing the listings before and after it.
        const std::vector<std::string> before = dir.Files();
        const ProgramResult r = Render(InFolder(dir, c.args));
        EXPECT_EQ(r.exitCode, c.written.empty() ? 1 : 0) << r.lastError;
        EXPECT_NE(r.lastError.find(InFolder(dir, std::string(c.message))), std::string::npos) << r.lastError;
        std::vector<std::string> added;
        for (const std::string& name : dir.Files())
            if (std::find(before.begin(), before.end(), name) == before.end())
                added.push_back(name);
        EXPECT_EQ(added, c.written) << c.args[1];
    }
}

TEST(RenderRun, FitDecidesHowAPortraitPictureMeetsALandscapeSize)
{
    // 32x64, opaque: the top quarter red, the rest blue.
    TempDir dir;
    Image portrait(32, 64, AlphaMode::Straight);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 32; ++x) {
            uint8_t* p = portrait.Pixel(x, y);
            p[0] = y < 16 ? 255 : 0;
            p[2] = y < 16 ? 0 : 255;
            p[3] = 255;
        }
    std::string error;
    ASSERT_TRUE(WritePng(dir / "portrait.png", portrait, error));
    MakeClip(dir / "portrait.mp4", "color=c=blue:s=32x64:d=0.2,drawbox=x=0:y=0:w=32:h=16:color=red:t=fill",
             {"-c:v", "libx264", "-pix_fmt", "yuv444p"});
    // At 64x32 a pad leaves the sides transparent; a crop keeps the middle
    // of the picture, which is blue at the top edge; a stretch keeps all.
    const struct {
        const char* fit;
        // Padding scales the picture to 16x32 and centres it over columns 24 to 39, so column 4
        // lies in the transparent border. The other two modes fill the whole width.
        int sideAlpha;  // at (4, 16)
        // Cropping scales the picture to 64x128 and keeps the middle 32 rows, which are rows 24 to
        // 39 of the original, below the red part that ends at row 15. With stretch or pad the red
        // fills the top 8 rows.
        bool topIsRed;  // at (32, 1)
    } cases[] = {
        {"stretch", 255, true},
        {"pad", 0, true},
        {"crop", 255, false},
    };
    // Both a still and a video go through the same table, since --fit must mean the same for
    // either kind of input.
    for (const char* input : {"portrait.png", "portrait.mp4"})
        for (const auto& c : cases) {
            const std::string out = dir / (std::string(c.fit) + "-" + input + ".png");
            const ProgramResult r =
                Render({"--in", dir / input, "--size", "64x32", "--fit", c.fit, "--frames", "1", "--out", out});
            ASSERT_EQ(r.exitCode, 0) << r.lastError;
            const Image image = ReadOrFail(out);
            EXPECT_NEAR(image.Pixel(4, 16)[3], c.sideAlpha, 2) << out;
            // "Red" is red above 200 and blue below 60, not the pure colour, as the clip has been
            // through a lossy encoder.
            EXPECT_EQ(image.Pixel(32, 1)[0] > 200 && image.Pixel(32, 1)[2] < 60, c.topIsRed) << out;
            EXPECT_EQ(image.Pixel(32, 28)[2] > 200, true) << out;
        }
}

// A picture of one colour, opaque.
Image Solid(int width, int height, uint8_t r, uint8_t g, uint8_t b)
{
    Image image(width, height, AlphaMode::Straight);
    for (size_t i = 0; i < image.rgba.size(); i += 4) {
        image.rgba[i] = r;
        image.rgba[i + 1] = g;
        image.rgba[i + 2] = b;
        image.rgba[i + 3] = 255;
    }
    return image;
}

TEST(RenderRun, EveryVideoFormatIsBt709AndGivesTheColourBack)
{
    // Converted with the matrix it is tagged with, a colour comes back from
    // every container alike (read as BT.601, #3366CC came back as 45,103,209).
    TempDir dir;
    const struct {
        uint8_t r, g, b;
    } colours[] = {{0x33, 0x66, 0xCC}, {0, 255, 0}};
    for (const auto& c : colours) {
        std::string error;
        ASSERT_TRUE(WritePng(dir / "solid.png", Solid(64, 36, c.r, c.g, c.b), error)) << error;
        for (const std::string format : {"mp4", "mov", "webm"}) {
            const std::string clip = dir / ("clip." + format);
            // -y is needed because the second colour writes the same clip names again.
            const ProgramResult r = Render({"-y", "--in", dir / "solid.png", "--frames", "2", "--out", clip});
            ASSERT_EQ(r.exitCode, 0) << r.lastError;
            const test::ProbedVideo v = test::ProbeFile(clip);
            // All of the tags are checked, because a player that finds one missing has to guess it
            // and may show other colours; "tv" is the limited range usual for video.
            EXPECT_EQ(v.colorSpace, "bt709") << format;
            EXPECT_EQ(v.colorPrimaries, "bt709") << format;
            EXPECT_EQ(v.colorTransfer, "bt709") << format;
            EXPECT_EQ(v.colorRange, "tv") << format;
            const ProgramResult back = Render({"-y", "--in", clip, "--frames", "1", "--out", dir / "back.png"});
            ASSERT_EQ(back.exitCode, 0) << back.lastError;
            const uint8_t* p = ReadOrFail(dir / "back.png").Pixel(32, 18);
            EXPECT_NEAR(p[0], c.r, 3) << format;
            EXPECT_NEAR(p[1], c.g, 3) << format;
            EXPECT_NEAR(p[2], c.b, 3) << format;
        }
    }
}

TEST(RenderRun, QualityReachesEveryEncoder)
{
    // H.264 writes its settings into the stream; VP9's quality shows in the
    // size; ProRes names its profile, and only the 4444 ones keep alpha.
    TempDir dir;
    // The first case gives no options and so pins the defaults, CRF 18 and the medium preset. The
    // second shows that both options get through to the encoder.
    const struct {
        std::vector<std::string> args;
        const char* crf;
        const char* subme;  // 0 for ultrafast, 7 for medium
    } h264[] = {
        {{}, "crf=18.0", "subme=7"},
        {{"--crf", "40", "--preset", "ultrafast"}, "crf=40.0", "subme=0"},
    };
    int run = 0;
    for (const auto& c : h264) {
        const std::string out = dir / ("clip" + std::to_string(run++) + ".mp4");
        std::vector<std::string> args = {"--size", "64x36", "--frames", "3", "--out", out};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramResult r = Render(args);
        ASSERT_EQ(r.exitCode, 0) << r.lastError;
        const std::string bytes = ReadBytes(out);
        EXPECT_NE(bytes.find(c.crf), std::string::npos) << out;
        EXPECT_NE(bytes.find(c.subme), std::string::npos) << out;
    }

    // VP9 leaves no settings to search for, so three quality levels are told apart by their file
    // sizes; a lower number means better quality and a larger file.
    std::vector<size_t> sizes;
    for (const char* crf : {"4", "30", "60"}) {
        const std::string out = dir / ("crf" + std::string(crf) + ".webm");
        const ProgramResult r = Render({"--size", "160x90", "--frames", "3", "--crf", crf, "--out", out});
        ASSERT_EQ(r.exitCode, 0) << r.lastError;
        sizes.push_back(ReadBytes(out).size());
    }
    // Each step must shrink the file clearly, not by chance: if CRF 30 gives 4000 bytes, CRF 4 has
    // to give more than 6000.
    EXPECT_GT(sizes[0], sizes[1] * 3 / 2);
    EXPECT_GT(sizes[1], sizes[2] * 3 / 2);
    const ProgramResult byDefault = Render({"--size", "160x90", "--frames", "3", "--out", dir / "default.webm"});
    ASSERT_EQ(byDefault.exitCode, 0) << byDefault.lastError;
    // The default run must match the CRF 30 file to the byte count. This pins 30 as the default
    // and relies on the encoder giving the same size for the same frames and settings.
    EXPECT_EQ(ReadBytes(dir / "default.webm").size(), sizes[1]);

    const struct {
        const char* option;  // nullptr: the default
        const char* profile;
        const char* pixelFormat;
    } prores[] = {
        {nullptr, "4444", "yuva444p12le"},       {"proxy", "Proxy", "yuv422p10le"}, {"lt", "LT", "yuv422p10le"},
        {"standard", "Standard", "yuv422p10le"}, {"hq", "HQ", "yuv422p10le"},       {"4444xq", "XQ", "yuva444p12le"},
    };
    // The pixel formats show what the choice costs: the default and "4444xq" have an alpha plane
    // (yuva), the four 422 profiles do not.
    for (const auto& c : prores) {
        const std::string out = dir / ("prores-" + std::string(c.option ? c.option : "default") + ".mov");
        std::vector<std::string> args = {"--size", "64x36", "--frames", "2", "--out", out};
        if (c.option)
            args.insert(args.end(), {"--prores", c.option});
        const ProgramResult r = Render(args);
        ASSERT_EQ(r.exitCode, 0) << r.lastError;
        const test::ProbedVideo v = test::ProbeFile(out);
        EXPECT_EQ(v.profile, c.profile) << out;
        EXPECT_EQ(v.pixelFormat, c.pixelFormat) << out;
    }
}

// The output names have no folder and no TempDir is used, because these commands are to be refused
// before a file is opened.
TEST(RenderRun, QualityOptionsAnOutputCannotTakeAreRefused)
{
    // An option is refused when no output can use it, and its value must suit each output it
    // applies to: in the last case 55 is a valid CRF for VP9 but is above the 51 that H.264
    // allows.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--out", "a.webm", "--preset", "slow"}, "--preset is for .mp4 (H.264) outputs, and none is written"},
        {{"--out", "a.mov", "--crf", "10"}, "for .mov choose a ProRes profile with --prores"},
        {{"--out", "a.webm", "--prores", "hq"}, "--prores is for .mov (ProRes) outputs"},
        {{"--out", "a.mp4", "--out", "b.webm", "--crf", "55"}, "0 to 51 for H.264 (.mp4)"},
    };
    for (const auto& c : cases) {
        const ProgramResult r = Render(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.message;
        EXPECT_NE(r.lastError.find(c.message), std::string::npos) << r.lastError;
    }
}

TEST(RenderRun, AudioPassesThroughCutToTheRenderedLength)
{
    TempDir dir;
    // Two seconds of picture and sound; 15 frames at 30 fps are rendered.
    MakeClip(dir / "aac.mp4", "testsrc=s=64x36:r=30:d=2",
             {"-f", "lavfi", "-i", "sine=f=440:d=2", "-c:v", "libx264", "-c:a", "aac", "-shortest"});
    MakeClip(dir / "pcm.mov", "testsrc=s=64x36:r=30:d=2",
             {"-f", "lavfi", "-i", "sine=f=440:d=2", "-c:v", "libx264", "-c:a", "pcm_s16le", "-shortest"});
    MakeClip(dir / "silent.mp4", "testsrc=s=64x36:r=30:d=2", {"-c:v", "libx264"});
    // The sound is copied when the output's container takes its codec, and is otherwise encoded
    // anew: as Opus for WebM, as AAC for PCM going into MP4. The summary has to state which of
    // these happened, and also why an output has no sound.
    const struct {
        const char* input;
        const char* output;
        std::vector<std::string> extra;
        const char* codec;  // of the output's audio; "" for none
        const char* summary;
    } cases[] = {
        {"aac.mp4", "a.mp4", {}, "aac", "with the input's audio (aac, copied)"},
        {"aac.mp4", "a.mov", {}, "aac", "with the input's audio (aac, copied)"},
        {"aac.mp4", "a.webm", {}, "opus", "with the input's audio (aac encoded as Opus)"},
        {"pcm.mov", "b.mov", {}, "pcm_s16le", "with the input's audio (pcm_s16le, copied)"},
        {"pcm.mov", "b.mp4", {}, "aac", "with the input's audio (pcm_s16le encoded as AAC)"},
        {"aac.mp4", "c.mp4", {"--no-audio"}, "", "audio: the input's aac left out (--no-audio)"},
        {"silent.mp4", "d.mp4", {}, "", "audio: the input has none"},
        {"aac.mp4", "f%02d.png", {}, "", "audio: the input's aac is not written (PNG files hold none)"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--in", dir / c.input, "--frames", "15", "--out", dir / c.output};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ProgramResult r = Render(args);
        ASSERT_EQ(r.exitCode, 0) << r.lastError;
        EXPECT_NE(r.out.find(c.summary), std::string::npos) << c.output << ":\n" << r.out;
        // A PNG pattern names no single file to probe, and such files hold no sound, so the
        // summary is all there is to check.
        if (std::string(c.output).find('%') != std::string::npos)
            continue;
        const test::ProbedAudio audio = test::ProbeAudio(dir / c.output);
        EXPECT_EQ(audio.codec, c.codec) << c.output;
        if (*c.codec) {
            // 15 frames at 30 fps last 0.5 s. Sound is cut at whole packets, about 0.02 s long for
            // AAC and Opus, so the end may miss that mark slightly; uncut sound would last 2 s.
            EXPECT_NEAR(audio.seconds, 0.5, 0.05) << c.output;
        }
    }
}

TEST(RenderRun, StillImagesOfEveryKindRunForTheTimeAsked)
{
    TempDir dir;
    std::string error;
    ASSERT_TRUE(WritePng(dir / "solid.png", Solid(64, 36, 200, 80, 40), error)) << error;
    // The pictures are made from one PNG, so the same colour is expected from all four formats. A
    // still has no length of its own: 0.5 s at 10 fps must give 5 frames, numbered 00 to 04.
    for (const char* still : {"still.jpg", "still.webp", "still.tiff", "still.bmp"}) {
        const ProgramResult made = test::RunProgram(
            {FindProgram("ffmpeg"), "-v", "error", "-i", dir / "solid.png", "-frames:v", "1", dir / still});
        ASSERT_EQ(made.exitCode, 0) << made.lastError;
        const std::string pattern = dir / (std::string(still) + "-%02d.png");
        const ProgramResult r =
            Render({"--in", dir / still, "--duration", "0.5", "--fps", "10", "--size", "32x18", "--out", pattern});
        ASSERT_EQ(r.exitCode, 0) << r.lastError;
        EXPECT_NE(r.out.find("rendered 5 frames at 32x18"), std::string::npos) << still << ": " << r.out;
        const uint8_t* p = ReadOrFail(dir / (std::string(still) + "-04.png")).Pixel(16, 9);
        EXPECT_NEAR(p[0], 200, 8) << still;
        EXPECT_NEAR(p[1], 80, 8) << still;
        EXPECT_NEAR(p[2], 40, 8) << still;
    }
}

TEST(RenderRun, PipesCarryNutWithAlphaBothWays)
{
    // ffmpeg ... -f nut - | ffgl-render --in - --out - | ffmpeg -f nut -i - ...
    TempDir dir;
    std::string error;
    ASSERT_TRUE(WritePng(dir / "marked.png", MarkedPicture(64, 36), error)) << error;
    // -loop repeats the still and -frames:v ends it after six frames. Raw RGBA keeps the alpha
    // exactly, so a later difference can only come from the renderer's side of the pipe.
    const ProgramResult source = test::RunProgram({FindProgram("ffmpeg"), "-v", "error", "-loop", "1", "-framerate",
                                                   "25", "-i", dir / "marked.png", "-frames:v", "6", "-c:v", "rawvideo",
                                                   "-pix_fmt", "rgba", "-f", "nut", "-"});
    ASSERT_EQ(source.exitCode, 0) << source.lastError;
    // Input and output are both pipes here, which is the case RunProgram's writer thread exists
    // for: the renderer sends frames out while more are still coming in.
    const ProgramResult r =
        test::RunProgram({FFGL_RENDER_PATH, "--plugin", FIXTURE_PLUGIN_PATH, "--in", "-", "--out", "-"}, &source.out);
    ASSERT_EQ(r.exitCode, 0) << r.lastError;
    // Standard output holds the stream alone; the summary went with the
    // messages.
    EXPECT_EQ(r.out.rfind("nut/multimedia container", 0), 0u);
    // Unlike the runs that write files, which put their summary on standard output, this one must
    // keep it out of the stream, or the next program in the pipe would read the text as data.
    EXPECT_NE(r.err.find("rendered 6 frames at 64x36"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("wrote NUT to standard output"), std::string::npos) << r.err;
    std::ofstream(dir / "out.nut", std::ios::binary) << r.out;
    const test::ProbedVideo v = test::ProbeFile(dir / "out.nut");
    EXPECT_EQ(v.frames, 6);
    EXPECT_EQ(v.pixelFormat, "rgba");
    // The rate of the incoming stream is carried over; without that the output would have the
    // default 30.
    EXPECT_EQ(v.rate, "25/1");
    const ProgramResult frame = test::RunProgram(
        {FindProgram("ffmpeg"), "-v", "error", "-i", dir / "out.nut", "-frames:v", "1", dir / "first.png"});
    ASSERT_EQ(frame.exitCode, 0) << frame.lastError;
    ExpectSamePicture(ReadOrFail(dir / "first.png"), MarkedPicture(64, 36), 2);

    // A compressed stream in another container comes in as well.
    const ProgramResult ts = test::RunProgram({FindProgram("ffmpeg"), "-v", "error", "-f", "lavfi", "-i",
                                               "testsrc=s=64x36:r=30:d=1", "-c:v", "libx264", "-f", "mpegts", "-"});
    ASSERT_EQ(ts.exitCode, 0) << ts.lastError;
    const ProgramResult fromTs = test::RunProgram(
        {FFGL_RENDER_PATH, "--plugin", FIXTURE_PLUGIN_PATH, "--in", "-", "--out", dir / "ts%02d.png"}, &ts.out);
    ASSERT_EQ(fromTs.exitCode, 0) << fromTs.lastError;
    EXPECT_NE(fromTs.out.find("rendered 30 frames at 64x36"), std::string::npos) << fromTs.out;

    // An empty string, not a null pointer: the renderer then gets a real pipe that ends at once,
    // and must say so in plain words instead of passing on a decoder's message.
    const std::string nothing;
    const ProgramResult empty = test::RunProgram(
        {FFGL_RENDER_PATH, "--plugin", FIXTURE_PLUGIN_PATH, "--in", "-", "--out", dir / "none.mp4"}, &nothing);
    EXPECT_EQ(empty.exitCode, 1);
    EXPECT_EQ(empty.lastError, "ffgl-render: standard input is empty (pipe a stream into --in -)");
}

TEST(RenderRun, OverwritingALongerSequenceNamesTheFramesLeftBeyondItsEnd)
{
    TempDir dir;
    // The runs build on one another. The first two write f00 to f05 and leave nothing beyond their
    // end. Four frames then replace f00 to f03, so f04 and f05 are old; five frames replace f04
    // too, and only f05 is left over, which also tests the singular wording.
    const struct {
        const char* frames;
        const char* warning;  // nullptr: none
    } runs[] = {
        {"6", nullptr},
        {"6", nullptr},
        {"4", "2 old frames of @/f%02d.png remain beyond the new end (@/f04.png to @/f05.png)"},
        {"5", "1 old frame of @/f%02d.png remains beyond the new end (@/f05.png)"},
    };
    for (const auto& run : runs) {
        const ProgramResult r = Render({"-y", "--size", "16x8", "--frames", run.frames, "--out", dir / "f%02d.png"});
        ASSERT_EQ(r.exitCode, 0) << r.lastError;
        // For a run without a warning the bare word "warning" is searched for and must be missing,
        // so an unexpected warning of another kind fails the test as well.
        const std::string warning = run.warning ? "ffgl-render: warning: " + InFolder(dir, run.warning) : "warning";
        EXPECT_EQ(r.err.find(warning) != std::string::npos, run.warning != nullptr) << r.err;
    }
}

TEST(RenderRun, ParametersMoveOverTheClip)
{
    // Frames at 0, 0.25, 0.5, 0.75 and 1 s; the fixture paints "Level" into
    // the red and "Blend Mode" into the green of its top rows.
    TempDir dir;
    const struct {
        const char* setting;
        int channel;
        // The channel expected in each frame, which is the parameter times 255. For
        // "Level=0:0.2,0.5:1" the frame at 0.25 s lies halfway between the keys: 0.6 * 255 = 153.
        // Before the first key and after the last one the nearest value holds. Options do not
        // blend: Copy stays until the time of the Invert key, and in a ramp until the last frame.
        std::vector<int> values;
    } cases[] = {
        {"Level=0..1", 0, {0, 64, 128, 191, 255}},          {"Level=1..0", 0, {255, 191, 128, 64, 0}},
        {"Level=0:0.2,0.5:1", 0, {51, 153, 255, 255, 255}}, {"Level=0.25:0,0.75:1", 0, {0, 0, 128, 255, 255}},
        {"Level=0.6", 0, {153, 153, 153, 153, 153}},        {"Blend Mode=0:Copy,0.6:Invert", 1, {0, 0, 0, 255, 255}},
        {"Blend Mode=Copy..Invert", 1, {0, 0, 0, 0, 255}},
    };
    int run = 0;
    for (const auto& c : cases) {
        const std::string pattern = dir / ("run" + std::to_string(run++) + "-%d.png");
        const ProgramResult r = RenderWith({"RENDER_FIXTURE_MARK=1"}, {"--size", "16x8", "--fps", "4", "--frames", "5",
                                                                       "--set", c.setting, "--out", pattern});
        ASSERT_EQ(r.exitCode, 0) << c.setting << ": " << r.lastError;
        std::vector<int> seen;
        for (int i = 0; i < 5; ++i) {
            // Cuts the six characters "%d.png" off the pattern and puts the frame number in their
            // place, so "run0-%d.png" becomes "run0-3.png". A pattern with another ending would
            // need another count.
            const std::string name = pattern.substr(0, pattern.size() - 6) + std::to_string(i) + ".png";
            seen.push_back(ReadOrFail(name).Pixel(0, 0)[c.channel]);
        }
        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR(seen[i], c.values[i], 2) << c.setting << " frame " << i;
    }
}

TEST(RenderRun, VersionIsTheProjects)
{
    const ProgramResult r = test::RunProgram({FFGL_RENDER_PATH, "--version"});
    EXPECT_EQ(r.exitCode, 0);
    // The whole output is compared, so the version must come as exactly one line with nothing
    // around it.
    EXPECT_EQ(r.out, std::string("ffgl-render ") + QIV_VERSION_STRING + "\n");
}

TEST(RenderRun, HelpListsTheOptions)
{
    const ProgramResult r = test::RunProgram({FFGL_RENDER_PATH, "--help"});
    EXPECT_EQ(r.exitCode, 0);
    for (const char* option : {"--demo",
                               "--in",
                               "--out",
                               "--sheet",
                               "--background",
                               "--size",
                               "--frames",
                               "--duration",
                               "--fps",
                               "--bpm",
                               "--start-time",
                               "--set",
                               "--list-params",
                               "--plugin",
                               "--start-number",
                               "--out-start-number",
                               "--fit",
                               "--crf",
                               "--preset",
                               "-y",
                               "-n",
                               "--version",
                               ".webm",
                               "NAME=A..B"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    // A value that is not a number is refused with exit 2, and the message names the option, what
    // it wants and what it got.
    const ProgramResult bad = test::RunProgram({FFGL_RENDER_PATH, "--frames", "x", "--out", "a.mp4"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_EQ(bad.lastError, "ffgl-render: --frames wants a whole number of at least 1, got \"x\"");
}

}  // namespace
}  // namespace render
