#include "tools/render/ffmpeg_video.h"

#include <pthread.h>
#include <signal.h>

#include <cstdio>

namespace render {

namespace {

// Frames that may wait between the render loop and ffmpeg, each way.
constexpr size_t kQueueDepth = 4;

std::string SizeText(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

// "file:" keeps ffmpeg from reading a name as an option or a protocol.
std::string FileUrl(const std::string& path) { return "file:" + path; }

std::string Describe(const Subprocess& process, const std::string& what) {
    const std::string line = process.LastErrorLine();
    return line.empty() ? what : what + ": " + line;
}

}  // namespace

std::vector<std::string> EncoderCommand(const std::string& ffmpeg, VideoFormat format, const std::string& path,
                                        const EncodeSettings& s) {
    std::vector<std::string> cmd = {ffmpeg, "-hide_banner", "-loglevel", "error", "-y",
                                    "-f", "rawvideo", "-pix_fmt", "rgba", "-s", SizeText(s.width, s.height),
                                    "-framerate", s.rate.Text(), "-i", "pipe:0"};
    switch (format) {
        case VideoFormat::Mp4H264:
            // Converted with the BT.709 matrix and tagged so, as players
            // assume for HD pictures; the tags alone would shift the colours.
            cmd.insert(cmd.end(), {"-vf", "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p", "-c:v",
                                   "libx264", "-preset", s.preset, "-crf", std::to_string(s.crf), "-colorspace",
                                   "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range", "tv",
                                   "-movflags", "+faststart", "-f", "mp4"});
            break;
        case VideoFormat::MovProRes4444:
            cmd.insert(cmd.end(), {"-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt", "yuva444p10le",
                                   "-alpha_bits", "16", "-f", "mov"});
            break;
        case VideoFormat::WebMVp9:
            // Constant quality (a zero bit rate with -crf); alpha travels in
            // the side channel that yuva420p turns on.
            cmd.insert(cmd.end(), {"-c:v", "libvpx-vp9", "-pix_fmt", "yuva420p", "-b:v", "0", "-crf", "30",
                                   "-row-mt", "1", "-deadline", "good", "-cpu-used", "4", "-f", "webm"});
            break;
    }
    cmd.push_back(FileUrl(path));
    return cmd;
}

// The filters that bring the decoded picture to the output rate and size.
std::string DecoderFilters(const DecodeSettings& s) {
    const std::string size = std::to_string(s.width) + ":" + std::to_string(s.height);
    std::string chain = "fps=" + s.rate.Text() + ",scale=" + size + ":flags=bicubic";
    if (s.fit == FitMode::Pad)
        chain += ":force_original_aspect_ratio=decrease,format=rgba,pad=" + size + ":-1:-1:color=black@0";
    if (s.fit == FitMode::Crop) chain += ":force_original_aspect_ratio=increase,crop=" + size;
    return chain;
}

std::vector<std::string> DecoderCommand(const std::string& ffmpeg, const std::string& path, const std::string& codec,
                                        const DecodeSettings& settings) {
    std::vector<std::string> cmd = {ffmpeg, "-hide_banner", "-loglevel", "error", "-nostdin"};
    if (codec == "vp9") cmd.insert(cmd.end(), {"-c:v", "libvpx-vp9"});
    if (codec == "vp8") cmd.insert(cmd.end(), {"-c:v", "libvpx"});
    cmd.insert(cmd.end(), {"-i", FileUrl(path), "-an", "-sn", "-vf", DecoderFilters(settings), "-pix_fmt", "rgba",
                           "-f", "rawvideo", "pipe:1"});
    return cmd;
}

bool ProbeVideo(const std::string& path, VideoInfo& info, std::string& error) {
    const std::string ffprobe = FindProgram("ffprobe");
    if (ffprobe.empty()) {
        error = "ffprobe not found on PATH (install ffmpeg)";
        return false;
    }
    Subprocess process;
    if (!process.Start({ffprobe, "-v", "error", "-select_streams", "v:0", "-show_entries",
                        "stream=codec_name,width,height,r_frame_rate,avg_frame_rate:format=duration", "-of", "default=noprint_wrappers=1",
                        FileUrl(path)},
                       false, true, error))
        return false;
    std::string text(4096, '\0');
    text.resize(process.ReadAll(text.data(), text.size()));
    process.CloseStdout();
    const int status = process.Wait();
    info = VideoInfo{};
    std::optional<FrameRate> nominal, average;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        std::sscanf(line.c_str(), "width=%d", &info.width);
        std::sscanf(line.c_str(), "height=%d", &info.height);
        std::sscanf(line.c_str(), "duration=%lf", &info.seconds);
        if (line.rfind("codec_name=", 0) == 0) info.codec = line.substr(11);
        FrameRate rate;
        if (line.rfind("r_frame_rate=", 0) == 0 && ParseFrameRate(line.substr(13), rate)) nominal = rate;
        if (line.rfind("avg_frame_rate=", 0) == 0 && ParseFrameRate(line.substr(15), rate)) average = rate;
        start = end + 1;
    }
    if (status != 0 || info.width <= 0 || info.height <= 0) {
        error = Describe(process, "cannot read video " + path);
        if (status == 0) error += ": no video stream";
        return false;
    }
    if (!(info.seconds > 0)) info.seconds = 0;
    // The stream's nominal rate, unless it is far above the average, as in
    // clips of variable rate whose time base shows through.
    info.rate = nominal;
    if (average && (!nominal || nominal->Value() > 1.5 * average->Value())) info.rate = average;
    return true;
}

VideoWriter::~VideoWriter() {
    if (queue_) {
        queue_->Close();
        process_.Kill();
        if (thread_.joinable()) thread_.join();
    }
}

bool VideoWriter::Open(VideoFormat format, const std::string& path, const EncodeSettings& settings,
                       const Background& background, std::string& error) {
    const std::string ffmpeg = FindProgram("ffmpeg");
    if (ffmpeg.empty()) {
        error = "ffmpeg not found on PATH (needed to write " + path + ")";
        return false;
    }
    format_ = format;
    background_ = background;
    path_ = path;
    frameBytes_ = size_t(settings.width) * size_t(settings.height) * 4;
    if (!process_.Start(EncoderCommand(ffmpeg, format, path, settings), true, false, error)) return false;
    queue_ = std::make_unique<BoundedQueue<Image>>(kQueueDepth);
    thread_ = std::thread(&VideoWriter::Run, this);
    return true;
}

void VideoWriter::Run() {
    // A write to an encoder that has died must fail with EPIPE rather than
    // end the process; the signal stays blocked on this thread only.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    while (std::optional<Image> frame = queue_->Pop()) {
        if (failed_) continue;  // drain so the render loop never blocks
        const Image out = format_ == VideoFormat::Mp4H264 ? CompositeOver(*frame, background_) : ToStraight(*frame);
        if (out.ByteCount() != frameBytes_ || !process_.WriteAll(out.rgba.data(), out.ByteCount())) failed_ = true;
    }
    process_.CloseStdin();
}

bool VideoWriter::Push(Image frame) {
    if (!queue_ || failed_) return false;
    return queue_->Push(std::move(frame));
}

bool VideoWriter::Finish(std::string& error) {
    if (!queue_) {
        error = "encoder for " + path_ + " was not started";
        return false;
    }
    queue_->Close();
    if (thread_.joinable()) thread_.join();
    const int status = process_.Wait();
    queue_.reset();
    if (failed_ || status != 0) {
        error = Describe(process_, "ffmpeg failed to write " + path_);
        return false;
    }
    return true;
}

VideoReader::~VideoReader() {
    std::string ignored;
    if (queue_ && !finished_) Finish(ignored);
}

bool VideoReader::Open(const std::string& path, const VideoInfo& info, const DecodeSettings& settings,
                       std::string& error) {
    const std::string ffmpeg = FindProgram("ffmpeg");
    if (ffmpeg.empty()) {
        error = "ffmpeg not found on PATH (needed to read " + path + ")";
        return false;
    }
    path_ = path;
    width_ = settings.width;
    height_ = settings.height;
    if (!process_.Start(DecoderCommand(ffmpeg, path, info.codec, settings), false, true, error))
        return false;
    queue_ = std::make_unique<BoundedQueue<Image>>(kQueueDepth);
    thread_ = std::thread(&VideoReader::Run, this);
    return true;
}

void VideoReader::Run() {
    for (;;) {
        Image frame(width_, height_, AlphaMode::Straight);
        if (process_.ReadAll(frame.rgba.data(), frame.ByteCount()) != frame.ByteCount()) {
            endOfStream_ = true;  // the decoder reached its end (or failed)
            break;
        }
        if (!queue_->Push(std::move(frame))) break;
    }
    queue_->Close();
}

std::optional<Image> VideoReader::Next() {
    if (!queue_) return std::nullopt;
    return queue_->Pop();
}

bool VideoReader::Finish(std::string& error) {
    if (!queue_ || finished_) return true;
    finished_ = true;
    queue_->Close();
    // A run that stops before the end of the video kills the decoder, which
    // also ends a read the thread may be waiting in.
    if (!endOfStream_) process_.Kill();
    if (thread_.joinable()) thread_.join();
    process_.CloseStdout();
    const int status = process_.Wait();  // -1 when killed above
    if (status > 0) {
        error = Describe(process_, "ffmpeg failed to read " + path_);
        return false;
    }
    return true;
}

std::string VideoReader::ReportedErrors() const {
    if (!finished_) return "";
    // At log level "error" every line ffmpeg writes is an error.
    return process_.LastErrorLine();
}

}  // namespace render
