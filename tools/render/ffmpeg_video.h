// Video in and out through the ffmpeg program, piping raw RGBA frames
// (-f rawvideo -pix_fmt rgba, straight alpha, rows top-down). Each side runs
// on its own thread beside the render loop.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "tools/render/frame_queue.h"
#include "tools/render/image.h"
#include "tools/render/options.h"
#include "tools/render/subprocess.h"

namespace render {

// NutRgba is raw RGBA in NUT, for a pipe to another program.
enum class VideoFormat { Mp4H264, MovProRes, WebMVp9, NutRgba };

// The input's audio as an output takes it: copied when the container holds
// the codec, otherwise encoded with `encoder`.
struct AudioTrack {
    std::string path;   // the input file it is read from again
    std::string codec;  // the input's codec, e.g. "aac"
};

struct EncodeSettings {
    int width = 0, height = 0;
    FrameRate rate;
    int crf = kDefaultCrfH264;            // H.264 and VP9 (each its own scale)
    std::string preset = kDefaultPreset;  // H.264 only
    std::string prores = kDefaultProres;  // ProRes profile
    std::optional<AudioTrack> audio;      // nothing: the output is silent
};

// How the input's audio goes into a format: "copy", or the encoder used.
std::string AudioEncoderFor(VideoFormat format, const std::string& codec);
// Whether the format keeps alpha (otherwise frames are laid over the
// background first).
bool KeepsAlpha(VideoFormat format, const EncodeSettings& settings);

struct DecodeSettings {
    int width = 0, height = 0;  // the output size the frames are fitted to
    FrameRate rate;             // frames are repeated or dropped to it
    FitMode fit = FitMode::Pad;
    bool still = false;  // one picture: no rate to bring it to
};

// The ffmpeg command lines, kept apart so they can be read and tested.
// An empty path writes to standard output.
std::vector<std::string> EncoderCommand(const std::string& ffmpeg, VideoFormat format, const std::string& path,
                                        const EncodeSettings& settings);
// `codec` is the stream's codec name from ProbeVideo: VP8 and VP9 carry
// alpha in a side channel that ffmpeg's built-in decoders drop, so those
// streams are decoded with the external decoders that keep it. The path
// "-" reads standard input.
std::vector<std::string> DecoderCommand(const std::string& ffmpeg, const std::string& path, const std::string& codec,
                                        const DecodeSettings& settings);

struct VideoInfo {
    int width = 0, height = 0;
    double seconds = 0;             // 0 when the container does not tell
    std::string codec;              // e.g. "h264", "prores", "vp9"
    std::optional<FrameRate> rate;  // the stream's frame rate, when it tells
    std::string audioCodec;         // the first audio stream's, empty for none
    bool still = false;             // a single image (JPEG, WebP, TIFF ...)
};

// Size of the first video stream and the length, through ffprobe.
bool ProbeVideo(const std::string& path, VideoInfo& info, std::string& error);
// The same for the start of a stream, given as bytes (what standard input
// delivered so far).
bool ProbeStreamStart(const std::string& bytes, VideoInfo& info, std::string& error);

class VideoWriter {
public:
    VideoWriter() = default;
    ~VideoWriter();

    // path is where ffmpeg writes (the staged temporary name, or empty for
    // standard output); the format is given explicitly, so the name's
    // extension does not matter.
    bool Open(VideoFormat format, const std::string& path, const EncodeSettings& settings, const Background& background,
              std::string& error);
    // Takes a premultiplied frame; false once the encoder has failed.
    bool Push(Image frame);
    // Ends the stream and waits for ffmpeg; false with the reason when the
    // encoding failed at any point.
    bool Finish(std::string& error);

private:
    void Run();

    VideoFormat format_ = VideoFormat::Mp4H264;
    bool keepAlpha_ = false;
    Background background_;
    std::string path_;
    size_t frameBytes_ = 0;
    Subprocess process_;
    std::unique_ptr<BoundedQueue<Image>> queue_;
    std::thread thread_;
    std::atomic<bool> failed_{false};
};

class VideoReader {
public:
    VideoReader() = default;
    ~VideoReader();

    // For standard input ("-"), `streamStart` is what was read of it to
    // probe it; it is handed to ffmpeg first, then the rest of the stream.
    bool Open(const std::string& path, const VideoInfo& info, const DecodeSettings& settings, std::string& error,
              std::string streamStart = "");
    // The next frame (straight alpha), or nothing at the end of the video.
    std::optional<Image> Next();
    // Stops the decoder (also early) and reports whether it failed before
    // delivering its frames.
    bool Finish(std::string& error);
    // After Finish: what ffmpeg complained about while it still delivered
    // frames (a damaged or cut-off file), or empty.
    std::string ReportedErrors() const;

private:
    void Run();
    void Pump(std::string streamStart);

    std::string path_;
    int width_ = 0, height_ = 0;
    Subprocess process_;
    std::unique_ptr<BoundedQueue<Image>> queue_;
    std::thread thread_;
    std::thread pump_;  // standard input to ffmpeg
    std::atomic<bool> endOfStream_{false};
    std::atomic<bool> stopPump_{false};
    bool finished_ = false;
};

}  // namespace render
