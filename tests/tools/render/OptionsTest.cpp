/*
 * Feeds command lines to the option parser and checks either the words it refuses them with or the
 * options it returns. Longer lines are written as one string and cut into arguments by a small
 * splitter, while short ones are given as ready lists. Some tests go on to values worked out from
 * the options, such as the frame limit or a reduced frame rate. Parsing alone is exercised: no
 * input is opened and no output is rendered.
 */
#include <gtest/gtest.h>

#include "tools/render/options.h"

namespace render {
namespace {

// Cuts a line roughly as a shell would. Spaces separate words, and single quotes protect spaces
// and are dropped, so 'Render Scale=50%' arrives as one argument. Double quotes and backslashes
// are ordinary characters here.
std::vector<std::string> Split(const std::string& line)
{
    std::vector<std::string> out;
    std::string word;
    bool quoted = false;
    for (char c : line) {
        if (c == '\'') {
            // A quote only switches the mode and does not end the word, so a'b c'd becomes the
            // single word ab cd.
            quoted = !quoted;
        } else if (c == ' ' && !quoted) {
            // Skipping empty words lets several spaces in a row count as one. It also means that a
            // pair of quotes with nothing between them yields no argument.
            if (!word.empty())
                out.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    // The last word has no space after it to push it out.
    if (!word.empty())
        out.push_back(word);
    return out;
}

// One command line in the form Split reads, with text that must occur somewhere in the resulting
// error.
struct ErrorCase {
    const char* args;
    const char* message;  // a part of the error line
};

// Many rows sit just past a limit: 0 and 1001 for --fps, 52 for --crf with .mp4 and 64 with .webm,
// 0 for --frames. Others use an option whose kind of input or output is absent, such as --prores
// without a .mov, or a pair that excludes each other, such as -y with -n.
TEST(RenderOptions, RejectsBadCommandLinesWithAClearMessage)
{
    // A row that tests a bad value also names an output, because a line with nothing to write is
    // refused on its own account, as the last row shows. Where the wording matters to the user,
    // the row holds the range and the rejected text as well.
    const ErrorCase cases[] = {
        {"--out a.mp4 --size 100", "bad size \"100\""},
        {"--out a.mp4 --size 0x10", "bad size"},
        {"--out a.mp4 --size 10x-4", "bad size"},
        {"--out a.mp4 --size 9000x100", "bad size"},
        {"--out a.mp4 --size axb", "bad size"},
        {"--out a.mp4 --size 101x100", "even width and height"},
        {"--out a.mp4 --frames 0", "--frames wants a whole number"},
        {"--out a.mp4 --frames 2.5", "--frames wants a whole number"},
        {"--out a.mp4 --frames 3 --duration 2", "not both"},
        {"--out a.mp4 --duration 0", "--duration is out of range: 0 (want above 0 and up to 86400)"},
        {"--out a.mp4 --fps abc",
         "--fps wants a rate above 0 and up to 1000, such as 25, 29.97 or 30000/1001, got \"abc\""},
        {"--out a.mp4 --fps nan", "--fps wants a rate"},
        {"--out a.mp4 --bpm -5", "--bpm is out of range: -5 (want above 0 and up to 1000)"},
        {"--out a.mp4 --start-time -1", "--start-time is out of range: -1 (want 0 to 1e+06)"},
        {"--out a.mp4 --fps 0", "--fps wants a rate above 0 and up to 1000"},
        {"--out a.mp4 --fps 1001", "--fps wants a rate above 0"},
        {"--out a.mp4 --fps 30/0", "--fps wants a rate"},
        {"--out a.mp4 --fps 1/2/3", "--fps wants a rate"},
        {"--out a.mp4 --crf 52", "--crf wants a whole number from 0 to 51 for H.264 (.mp4), got \"52\""},
        {"--out a.webm --crf 64", "--crf wants a whole number from 0 to 63, got \"64\""},
        {"--out a.mov --crf 20",
         "--crf sets the quality of .mp4 (H.264) and .webm (VP9) outputs, and none is "
         "written; for .mov choose a ProRes profile with --prores"},
        {"--out a.webm --preset fast",
         "--preset is for .mp4 (H.264) outputs, and none is written; VP9 (.webm) "
         "takes its quality from --crf"},
        {"--out f%d.png --preset fast", "--preset is for .mp4 (H.264) outputs"},
        {"--out a.mp4 --prores hq", "--prores is for .mov (ProRes) outputs, and none is written"},
        {"--out a.mov --prores ultra", "--prores wants one of proxy, lt, standard, hq, 4444, 4444xq; got \"ultra\""},
        {"--out - --out -", "--out - is given twice"},
        {"--out a.mp4 --preset quick", "--preset wants one of ultrafast"},
        {"--out a.mp4 --fit zoom", "--fit wants stretch, pad or crop"},
        {"--out a.mp4 -y -n", "give -y or -n, not both"},
        {"--in a.mov --start-number 5 --out a.mp4", "--start-number is for a PNG sequence input"},
        {"--in f%d.png --start-number -1 --out a.mp4", "--start-number wants a whole number from 0"},
        {"--out a.mp4 --out-start-number 1", "--out-start-number is for a PNG sequence output"},
        {"--out a.mp4 --set Flow", "--set wants NAME=VALUE"},
        {"--out a.mp4 --set =3", "--set wants NAME=VALUE"},
        {"--out a.mp4 --background purple", "--background wants black, checker or #RRGGBB"},
        {"--out a.mp4 --background #12345", "--background wants"},
        {"--out a.avi", "unknown output type a.avi (use .mp4, .mov, .webm"},
        {"--out frame%04x.png", "bad frame pattern"},
        {"--out a%d%d.png", "bad frame pattern"},
        {"--out still.png", "holds one frame"},
        {"--sheet sheet.jpg --out a.mp4", "--sheet wants a .png file"},
        {"--out a.mp4 --sheet-frames 0", "--sheet-frames wants 1 to 100"},
        {"--demo --in clip.mov --out a.mp4", "--demo or --in, not both"},
        {"--out a.mp4 --bogus", "unknown option \"--bogus\""},
        {"--out", "--out needs a value"},
        {"--demo=yes --out a.mp4", "--demo takes no value"},
        {"--size 64x36", "nothing to write"},
    };
    for (const ErrorCase& c : cases) {
        const ParseResult r = ParseOptions(Split(c.args));
        EXPECT_FALSE(r.Ok()) << c.args;
        // Only a part has to match, so the rest of the wording may change without touching the
        // table. The full error is printed when the part is not found.
        EXPECT_NE(r.error.find(c.message), std::string::npos) << c.args << " gave: " << r.error;
    }
}

// Puts the options on one line to show that they work together. The type-bound ones are accepted
// because a matching output is present: --crf and --preset go with a.mp4, --prores with b.mov, and
// --out-start-number with the numbered PNG files.
TEST(RenderOptions, ReadsEveryOption)
{
    const ParseResult r =
        ParseOptions(Split("--in clip.mov --out a.mp4 --out b.mov --out f%04d.png --sheet s.png --sheet-frames 6 "
                           "--background #FF8000 --size 640x360 --duration 2.5 --fps 25 --bpm 128 --start-time 3 "
                           "--set Flow=1.5 --set 'Render Scale=50%' --plugin /x/p.so --fit crop --crf 23 --preset fast "
                           "--out-start-number 7 -n --prores HQ --no-audio --out -"));
    ASSERT_TRUE(r.Ok()) << r.error;
    const RenderOptions& o = r.options;
    EXPECT_EQ(o.inputKind, InputKind::Video);
    EXPECT_EQ(o.inputPath, "clip.mov");
    // Outputs keep the order of the command line, and the lone dash comes last as the pipe to
    // standard output. The sheet has its own field and is not counted here.
    ASSERT_EQ(o.outputs.size(), 4u);
    EXPECT_EQ(o.outputs[3].kind, OutputKind::NutPipe);
    EXPECT_TRUE(o.WritesToStdout());
    // Given as HQ and stored in lower case, so later code can compare it with one spelling.
    EXPECT_EQ(o.prores, "hq");
    EXPECT_TRUE(o.noAudio);
    EXPECT_EQ(o.outputs[0].kind, OutputKind::Mp4);
    EXPECT_EQ(o.outputs[1].kind, OutputKind::Mov);
    EXPECT_EQ(o.outputs[2].kind, OutputKind::PngSequence);
    EXPECT_EQ(o.sheetPath, "s.png");
    EXPECT_EQ(o.sheetFrames, 6);
    EXPECT_EQ(o.background.kind, Background::Kind::Solid);
    // FF, 80 and 00 in hex are 255, 128 and 0.
    EXPECT_EQ(o.background.r, 255);
    EXPECT_EQ(o.background.g, 128);
    EXPECT_EQ(o.background.b, 0);
    EXPECT_EQ(o.width, 640);
    EXPECT_EQ(o.height, 360);
    // Together with the 2.5 seconds this rate gives 62.5 frames; the limit checked at the end is
    // 63, so a half rounds up.
    EXPECT_DOUBLE_EQ(o.fps.Value(), 25.0);
    EXPECT_TRUE(o.fpsGiven);
    EXPECT_EQ(o.fit, FitMode::Crop);
    EXPECT_EQ(o.crf, 23);
    EXPECT_EQ(o.preset, "fast");
    EXPECT_EQ(o.outStartNumber, 7);
    EXPECT_EQ(o.overwrite, OverwritePolicy::Never);
    EXPECT_DOUBLE_EQ(o.bpm, 128.0);
    EXPECT_DOUBLE_EQ(o.startTime, 3.0);
    ASSERT_EQ(o.settings.size(), 2u);
    // The quotes kept the space inside the name, and the setting is divided at its equals sign.
    EXPECT_EQ(o.settings[1].name, "Render Scale");
    EXPECT_EQ(o.settings[1].value, "50%");
    EXPECT_EQ(o.pluginPath, "/x/p.so");
    // 2.5 s at 25 fps.
    EXPECT_EQ(FrameLimit(o), 63);
}

// Names an output and nothing else, so each value checked here is a default.
TEST(RenderOptions, DefaultsToTheDemoAtItsOwnSize)
{
    const ParseResult r = ParseOptions({"--out", "a.mp4"});
    ASSERT_TRUE(r.Ok()) << r.error;
    EXPECT_EQ(r.options.inputKind, InputKind::Demo);
    EXPECT_EQ(r.options.width, 960);
    EXPECT_EQ(r.options.height, 540);
    // Without --frames or --duration the limit is empty, not zero. An input that never ends
    // therefore needs the separate count checked next.
    EXPECT_FALSE(FrameLimit(r.options));
    EXPECT_EQ(FramesForEndlessInput(r.options), 150);  // 5 s at 30 fps
    EXPECT_FALSE(r.options.fpsGiven);
    EXPECT_EQ(r.options.fit, FitMode::Pad);
    // Neither -y nor -n was given.
    EXPECT_EQ(r.options.overwrite, OverwritePolicy::Ask);
    EXPECT_FALSE(r.options.crf);  // each encoder's own default
    EXPECT_FALSE(r.options.preset);
    EXPECT_FALSE(r.options.prores);
    EXPECT_FALSE(r.options.noAudio);
}

TEST(RenderOptions, ReadsFrameRatesAsFractions)
{
    // Decimals become exact fractions in lowest terms: 23.976 is 23976/1000, and dividing both by
    // 8 gives 2997/125. So 29.97 stays 2997/100 and is not taken for 30000/1001. A denominator of
    // 1 is left out of the text, which turns 60/2 into 30.
    const struct {
        const char* text;
        int num, den;
        const char* spelled;  // as ffmpeg is given it
    } cases[] = {
        {"30", 30, 1, "30"},   {"30000/1001", 30000, 1001, "30000/1001"}, {"29.97", 2997, 100, "2997/100"},
        {"60/2", 30, 1, "30"}, {"23.976", 2997, 125, "2997/125"},         {"0.5", 1, 2, "1/2"},
    };
    for (const auto& c : cases) {
        FrameRate rate;
        ASSERT_TRUE(ParseFrameRate(c.text, rate)) << c.text;
        EXPECT_EQ(rate.num, c.num) << c.text;
        EXPECT_EQ(rate.den, c.den) << c.text;
        EXPECT_EQ(rate.Text(), c.spelled) << c.text;
    }
    // 10 s at 30000/1001 is 300 frames (299.7 rounded).
    const ParseResult r = ParseOptions({"--fps", "30000/1001", "--duration", "10", "--out", "a.mp4"});
    ASSERT_TRUE(r.Ok()) << r.error;
    EXPECT_EQ(FrameLimit(r.options), 300);
    // 300 * 1001 / 30000 is 10.01, so the rounded frame count runs slightly longer than the 10
    // seconds asked for.
    EXPECT_NEAR(r.options.fps.Seconds(300), 10.01, 1e-9);
}

TEST(RenderOptions, TellsInputKindsApart)
{
    // The name decides the kind: a .png ending in either case is a still, and a number field makes
    // it a sequence. The doubled percent sign in the last row is a literal percent, not a field,
    // so that name remains a video.
    const struct {
        const char* path;
        InputKind kind;
    } cases[] = {
        {"still.png", InputKind::StillImage},
        {"STILL.PNG", InputKind::StillImage},
        {"frames/f%04d.png", InputKind::PngSequence},
        {"clip.mov", InputKind::Video},
        {"100%%.mp4", InputKind::Video},
    };
    for (const auto& c : cases) {
        // The sheet gives each line something to write, so a failure can only come from the input.
        // The test creates none of these inputs.
        const ParseResult r = ParseOptions({"--in", c.path, "--sheet", "s.png"});
        ASSERT_TRUE(r.Ok()) << c.path << ": " << r.error;
        EXPECT_EQ(r.options.inputKind, c.kind) << c.path;
    }
}

TEST(RenderOptions, AcceptsValuesAfterAnEqualsSign)
{
    // The option ends at the first equals sign only. For --set=Mix=0.5 the remaining Mix=0.5 is
    // then divided again into name and value.
    const ParseResult r = ParseOptions({"--out=a.png", "--frames=1", "--size=64x36", "--set=Mix=0.5"});
    ASSERT_TRUE(r.Ok()) << r.error;
    // A plain .png name is allowed here because --frames=1 limits the run to the single frame it
    // can hold.
    EXPECT_EQ(r.options.outputs[0].kind, OutputKind::SinglePng);
    EXPECT_EQ(r.options.width, 64);
    ASSERT_EQ(r.options.settings.size(), 1u);
    EXPECT_EQ(r.options.settings[0].name, "Mix");
    EXPECT_EQ(r.options.settings[0].value, "0.5");
}

// Both requests lift the rule that a command line must name something to write.
TEST(RenderOptions, HelpAndListNeedNoOutput)
{
    EXPECT_TRUE(ParseOptions({"--help"}).options.help);
    const ParseResult list = ParseOptions({"--list-params"});
    EXPECT_TRUE(list.Ok()) << list.error;
    EXPECT_TRUE(list.options.listParams);
}

}  // namespace
}  // namespace render
