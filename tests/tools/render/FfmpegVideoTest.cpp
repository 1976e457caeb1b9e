/*
 * Drives video writing, probing and reading through real ffmpeg runs in a temporary folder.
 * WriteVideo encodes frames with known pixels; ProbeVideo then fills a VideoInfo, which
 * VideoReader::Open needs, and Next hands out frames until Finish reports the outcome. Lossy
 * codecs shift the values a little, so brightness is compared with a margin. The last test runs
 * nothing and only inspects the command lines.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "ProgramRun.h"
#include "TempDir.h"
#include "tools/render/ffmpeg_video.h"

namespace render {
namespace {

using test::TempDir;

// The same size as the clips written here, so decoding does not rescale them.
const DecodeSettings kAsIs{64, 36, FrameRate{30, 1}, FitMode::Stretch};

// Premultiplied frame: a left half in `level` grey, fully opaque, and a
// right half that is transparent, so alpha survives only where kept.
Image TestFrame(int width, int height, uint8_t level)
{
    // Only the left half is written below; the right half stays as a new Image starts out, fully
    // transparent.
    Image image(width, height, AlphaMode::Premultiplied);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width / 2; ++x) {
            uint8_t* p = image.Pixel(x, y);
            p[0] = p[1] = p[2] = level;
            p[3] = 255;
        }
    return image;
}

// Sets just the size and leaves the other settings at their defaults.
EncodeSettings Settings(int width, int height)
{
    EncodeSettings settings;
    settings.width = width;
    settings.height = height;
    return settings;
}

// Writes `frames` test frames that get brighter one by one. False with a text in error can come
// from Open or from Finish.
bool WriteVideo(VideoFormat format, const std::string& path, int frames, std::string& error)
{
    VideoWriter writer;
    Background black;
    if (!writer.Open(format, path, Settings(64, 36), black, error))
        return false;
    // The grey level is 40 + 20 * i, so frame 9 has 220. From the twelfth frame on, the value
    // would pass 255 and wrap around in the uint8_t.
    for (int i = 0; i < frames; ++i)
        if (!writer.Push(TestFrame(64, 36, uint8_t(40 + i * 20))))
            break;
    // Also reached after a refused Push: Finish supplies the result and the error text.
    return writer.Finish(error);
}

TEST(RenderFfmpeg, Mp4RoundTripKeepsSizeAndFrameCount)
{
    TempDir dir;
    std::string error;
    ASSERT_TRUE(WriteVideo(VideoFormat::Mp4H264, dir / "clip.mp4", 10, error)) << error;
    const test::ProbedVideo v = test::ProbeFile(dir / "clip.mp4");
    EXPECT_EQ(v.codec, "h264");
    EXPECT_EQ(v.frames, 10);
    EXPECT_EQ(v.width, 64);
    EXPECT_EQ(v.height, 36);

    // Decoded back, the transparent half is the black background and the
    // grey half keeps its brightness; H.264 has no alpha, so all is opaque.
    VideoReader reader;
    VideoInfo info;
    ASSERT_TRUE(ProbeVideo(dir / "clip.mp4", info, error)) << error;
    EXPECT_EQ(info.codec, "h264");
    EXPECT_EQ(info.width, 64);
    EXPECT_NEAR(info.seconds, 10 / 30.0, 0.05);
    ASSERT_TRUE(reader.Open(dir / "clip.mp4", info, kAsIs, error)) << error;
    int frames = 0;
    while (std::optional<Image> frame = reader.Next()) {
        // The last of the ten frames, with level 40 + 9 * 20 = 220. A lost or repeated frame would
        // show as another grey.
        if (frames == 9) {
            // Columns 8 and 56 lie well away from the edge at 32, where compression blurs the two
            // halves.
            EXPECT_NEAR(frame->Pixel(8, 18)[0], 220, 12);
            EXPECT_LT(frame->Pixel(56, 18)[0], 12);
            EXPECT_EQ(frame->Pixel(56, 18)[3], 255);
        }
        ++frames;
    }
    EXPECT_TRUE(reader.Finish(error)) << error;
    EXPECT_EQ(frames, 10);
}

TEST(RenderFfmpeg, MovKeepsAlpha)
{
    TempDir dir;
    std::string error;
    ASSERT_TRUE(WriteVideo(VideoFormat::MovProRes, dir / "clip.mov", 10, error)) << error;
    const test::ProbedVideo v = test::ProbeFile(dir / "clip.mov");
    EXPECT_EQ(v.codec, "prores");
    EXPECT_EQ(v.frames, 10);
    // The pixel format names with yuva carry an alpha plane; without one the transparent half
    // could not survive.
    EXPECT_NE(v.pixelFormat.find("yuva"), std::string::npos) << v.pixelFormat;

    VideoReader reader;
    VideoInfo info;
    ASSERT_TRUE(ProbeVideo(dir / "clip.mov", info, error)) << error;
    ASSERT_TRUE(reader.Open(dir / "clip.mov", info, kAsIs, error)) << error;
    // Just one frame is taken, so the reader is finished while frames are still left.
    std::optional<Image> first = reader.Next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Pixel(8, 18)[3], 255);
    EXPECT_EQ(first->Pixel(56, 18)[3], 0);
    EXPECT_NEAR(first->Pixel(8, 18)[0], 40, 6);
    EXPECT_TRUE(reader.Finish(error)) << error;  // stopped early: not a failure
}

TEST(RenderFfmpeg, Vp9KeepsAlpha)
{
    // ffmpeg's own VP9 decoder drops the alpha side channel; a half
    // transparent clip must still come in half transparent.
    TempDir dir;
    // Generates a red clip at half opacity. The yuva420p pixel format is what makes the encoder
    // store alpha at all.
    const test::ProgramResult made = test::RunProgram({FindProgram("ffmpeg"), "-v", "error", "-f", "lavfi", "-i",
                                                       "color=c=red@0.5:s=64x36:d=0.2,format=rgba", "-c:v",
                                                       "libvpx-vp9", "-pix_fmt", "yuva420p", dir / "alpha.webm"});
    ASSERT_EQ(made.exitCode, 0) << made.lastError;
    VideoInfo info;
    std::string error;
    ASSERT_TRUE(ProbeVideo(dir / "alpha.webm", info, error)) << error;
    EXPECT_EQ(info.codec, "vp9");
    VideoReader reader;
    ASSERT_TRUE(reader.Open(dir / "alpha.webm", info, kAsIs, error)) << error;
    std::optional<Image> frame = reader.Next();
    ASSERT_TRUE(frame);
    // 0.5 * 255 is about 128.
    EXPECT_NEAR(frame->Pixel(32, 18)[3], 128, 8);
    // Red stays above 200 at half alpha, so the colour comes in straight; premultiplied it would
    // be near 128.
    EXPECT_GT(frame->Pixel(32, 18)[0], 200);
    EXPECT_TRUE(reader.Finish(error)) << error;
}

TEST(RenderFfmpeg, ReportsVideosItCannotRead)
{
    TempDir dir;
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before the probe reads it.
    std::ofstream(dir / "garbage.mov") << "not a video at all";
    VideoInfo info;
    std::string error;
    EXPECT_FALSE(ProbeVideo(dir / "garbage.mov", info, error));
    EXPECT_NE(error.find("cannot read video"), std::string::npos) << error;
    EXPECT_FALSE(ProbeVideo(dir / "missing.mov", info, error));
}

TEST(RenderFfmpeg, ReportsAnEncoderThatCannotWrite)
{
    std::string error;
    // Whichever step notices the missing folder, the message has to name the output path.
    EXPECT_FALSE(WriteVideo(VideoFormat::Mp4H264, "/nonexistent-folder/clip.mp4", 3, error));
    EXPECT_NE(error.find("ffmpeg failed to write /nonexistent-folder/clip.mp4"), std::string::npos) << error;
}

TEST(RenderFfmpeg, PassesFileNamesAsFilesNotOptions)
{
    // -y is also an ffmpeg option. The file: prefix makes the argument a file name whatever it
    // begins with.
    const auto cmd = EncoderCommand("ffmpeg", VideoFormat::Mp4H264, "-y.mp4", Settings(64, 36));
    EXPECT_EQ(cmd.back(), "file:-y.mp4");
    EncodeSettings withAudio = Settings(64, 36);
    // The audio source is an input of its own and needs the same prefix.
    withAudio.audio = AudioTrack{"-i.mov", "aac"};
    const auto audio = EncoderCommand("ffmpeg", VideoFormat::WebMVp9, "out.webm", withAudio);
    EXPECT_NE(std::find(audio.begin(), audio.end(), "file:-i.mov"), audio.end());
    // Without the prefix ffmpeg would take http: as a protocol and try the network. The rate goes
    // into the filter as a fraction, 2997/100, with no rounding.
    const auto dec =
        DecoderCommand("ffmpeg", "http://x", "h264", DecodeSettings{64, 36, {2997, 100}, FitMode::Stretch});
    EXPECT_NE(std::find(dec.begin(), dec.end(), "file:http://x"), dec.end());
    EXPECT_NE(std::find(dec.begin(), dec.end(), "fps=2997/100,scale=64:36:flags=bicubic"), dec.end());
}

}  // namespace
}  // namespace render
