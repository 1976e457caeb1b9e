/*
 * Builds the command lines for ffmpeg and ffprobe, runs them as child processes and moves raw RGBA
 * frames through their pipes. Probing comes first, since the codec, size and rate it finds are
 * what a caller needs to set up decoding. When writing, Push queues frames, a thread converts them
 * and feeds ffmpeg, and Finish closes the queue, joins the thread and then collects the exit
 * status. When reading, one thread fills a queue that Next empties, and a second one passes
 * standard input on when that is the source. The threads tell the caller how they ended through
 * atomic flags, and a non-null queue marks an object as opened.
 */
#include "tools/render/ffmpeg_video.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace render {

namespace {

// Frames that may wait between the render loop and ffmpeg, each way.
constexpr size_t kQueueDepth = 4;

std::string SizeText(int width, int height)
{
    return std::to_string(width) + "x" + std::to_string(height);
}

// "file:" keeps ffmpeg from reading a name as an option or a protocol.
std::string FileUrl(const std::string& path)
{
    return "file:" + path;
}

// A write to a child that has died (or stopped reading) must fail with
// EPIPE rather than end the process; the signal stays blocked on the
// calling thread only.
void BlockPipeSignalOnThisThread()
{
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
}

// Falls back to `what` alone when the child left no error line, so the message never ends in a
// bare colon.
std::string Describe(const Subprocess& process, const std::string& what)
{
    const std::string line = process.LastErrorLine();
    return line.empty() ? what : what + ": " + line;
}

}  // namespace

namespace {

bool OneOf(const std::string& text, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        if (text == name)
            return true;
    return false;
}

// Every video file is converted with the BT.709 matrix to limited range and
// tagged so (primaries, transfer, matrix, range), so the same render looks
// the same in every container. The frames carry the tags too: the ProRes
// encoder writes those of the frame into its stream.
void AddBt709(std::vector<std::string>& cmd, const std::string& pixelFormat)
{
    // The scale filter does the conversion; setparams changes no pixels and only labels the
    // frames, so it has to follow the conversion it describes.
    cmd.insert(cmd.end(),
               {"-vf",
                "scale=out_color_matrix=bt709:out_range=tv,format=" + pixelFormat +
                    ",setparams=range=tv:color_primaries=bt709:color_trc=bt709:colorspace=bt709",
                "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range", "tv"});
}

// Appends output options only. ffmpeg applies options to the next file named, so this has to run
// after the inputs are listed and before the output name is added.
void AddVideoCodec(std::vector<std::string>& cmd, VideoFormat format, const EncodeSettings& s)
{
    switch (format) {
        case VideoFormat::Mp4H264:
            AddBt709(cmd, "yuv420p");
            cmd.insert(cmd.end(), {"-c:v", "libx264", "-preset", s.preset, "-crf", std::to_string(s.crf)});
            break;
        case VideoFormat::MovProRes:
            // The pixel format needs an alpha plane exactly when KeepsAlpha answers true for the
            // profile, because that answer decides whether the frames arrive with their alpha or
            // already laid over the background.
            AddBt709(cmd, ProresHasAlpha(s.prores) ? "yuva444p10le" : "yuv422p10le");
            cmd.insert(cmd.end(), {"-c:v", "prores_ks", "-profile:v", s.prores});
            if (ProresHasAlpha(s.prores))
                cmd.insert(cmd.end(), {"-alpha_bits", "16"});
            break;
        case VideoFormat::WebMVp9:
            // Constant quality (a zero bit rate with -crf); alpha travels in
            // the side channel that yuva420p turns on.
            AddBt709(cmd, "yuva420p");
            cmd.insert(cmd.end(), {"-c:v", "libvpx-vp9", "-b:v", "0", "-crf", std::to_string(s.crf), "-row-mt", "1",
                                   "-deadline", "good", "-cpu-used", "4"});
            break;
        // The pixels stay RGB here, so there is no BT.709 conversion or tagging.
        case VideoFormat::NutRgba:
            cmd.insert(cmd.end(), {"-c:v", "rawvideo", "-pix_fmt", "rgba"});
            break;
    }
}

const char* Muxer(VideoFormat format)
{
    switch (format) {
        case VideoFormat::Mp4H264:
            return "mp4";
        case VideoFormat::MovProRes:
            return "mov";
        case VideoFormat::WebMVp9:
            return "webm";
        case VideoFormat::NutRgba:
            return "nut";
    }
    return "";
}

}  // namespace

// Audio that the container takes is passed through without loss; the rest is encoded again. For
// example, "opus" gives "copy" for WebM but "aac" for MP4. The names are compared exactly, in
// ffprobe's lower-case spelling.
std::string AudioEncoderFor(VideoFormat format, const std::string& codec)
{
    switch (format) {
        case VideoFormat::Mp4H264:
            return OneOf(codec, {"aac", "mp3", "alac", "ac3", "eac3"}) ? "copy" : "aac";
        case VideoFormat::MovProRes:
            return OneOf(codec, {"aac", "alac", "mp3", "ac3", "pcm_s16le", "pcm_s24le", "pcm_s32le", "pcm_s16be",
                                 "pcm_s24be", "pcm_f32le"})
                       ? "copy"
                       : "pcm_s24le";
        case VideoFormat::WebMVp9:
            return OneOf(codec, {"opus", "vorbis"}) ? "copy" : "libopus";
        case VideoFormat::NutRgba:
            // rfind with start 0 can match only at the beginning, so this tests for the prefix
            // "pcm_".
            return codec.rfind("pcm_", 0) == 0 ? "copy" : "pcm_s16le";
    }
    return "copy";
}

bool KeepsAlpha(VideoFormat format, const EncodeSettings& settings)
{
    return format == VideoFormat::WebMVp9 || format == VideoFormat::NutRgba ||
           (format == VideoFormat::MovProRes && ProresHasAlpha(settings.prores));
}

std::vector<std::string> EncoderCommand(const std::string& ffmpeg, VideoFormat format, const std::string& path,
                                        const EncodeSettings& s)
{
    // Raw video has no header, so pixel format, size and rate must be given before -i; after it
    // they would describe the output instead. -y overwrites an existing file without asking.
    std::vector<std::string> cmd = {ffmpeg,
                                    "-hide_banner",
                                    "-loglevel",
                                    "error",
                                    "-y",
                                    "-f",
                                    "rawvideo",
                                    "-pix_fmt",
                                    "rgba",
                                    "-s",
                                    SizeText(s.width, s.height),
                                    "-framerate",
                                    s.rate.Text(),
                                    "-i",
                                    "pipe:0"};
    if (s.audio) {
        // The input's audio is read again beside the frames and ends with
        // them (-shortest), so it is cut to the rendered length.
        const std::string encoder = AudioEncoderFor(format, s.audio->codec);
        // Input 0 is the frame pipe and input 1 the file with the sound. The explicit maps keep
        // ffmpeg from picking streams by itself, such as the picture of the second input.
        cmd.insert(cmd.end(), {"-i", FileUrl(s.audio->path), "-map", "0:v:0", "-map", "1:a:0", "-c:a", encoder});
        // The other possible answers are a plain copy and PCM, neither of which takes a target bit
        // rate.
        if (encoder == "aac" || encoder == "libopus")
            cmd.insert(cmd.end(), {"-b:a", "192k"});
        cmd.push_back("-shortest");
    }
    AddVideoCodec(cmd, format, s);
    // Moves the index to the front of the finished file, so that playback can begin before all of
    // it has been loaded.
    if (format == VideoFormat::Mp4H264)
        cmd.insert(cmd.end(), {"-movflags", "+faststart"});
    cmd.insert(cmd.end(), {"-f", Muxer(format), path.empty() ? "pipe:1" : FileUrl(path)});
    return cmd;
}

// The filters that bring the decoded picture to the output rate and size.
std::string DecoderFilters(const DecodeSettings& s)
{
    const std::string size = std::to_string(s.width) + ":" + std::to_string(s.height);
    // Without an addition below, the picture is stretched to the exact size. The additions
    // starting with a colon extend the scale filter's own options, so they must follow it
    // directly.
    std::string chain = (s.still ? "" : "fps=" + s.rate.Text() + ",") + "scale=" + size + ":flags=bicubic";
    // Shrinks to fit and centres the result (-1:-1). A 1920x1080 source in a 640x480 frame becomes
    // 640x360 with bars of 60 rows above and below. The change to rgba comes before pad because
    // the bars can be transparent only in a format with alpha.
    if (s.fit == FitMode::Pad)
        chain += ":force_original_aspect_ratio=decrease,format=rgba,pad=" + size + ":-1:-1:color=black@0";
    // Enlarges until the frame is covered, then cuts from the centre: 1920x1080 into 640x480 is
    // scaled to about 853x480 and loses about 213 columns.
    if (s.fit == FitMode::Crop)
        chain += ":force_original_aspect_ratio=increase,crop=" + size;
    return chain;
}

std::vector<std::string> DecoderCommand(const std::string& ffmpeg, const std::string& path, const std::string& codec,
                                        const DecodeSettings& settings)
{
    // -nostdin stops ffmpeg from taking standard input for keyboard commands; pipe:0 can still be
    // read as the input.
    std::vector<std::string> cmd = {ffmpeg, "-hide_banner", "-loglevel", "error", "-nostdin"};
    // Placed before -i, -c:v chooses the decoder rather than an encoder.
    if (codec == "vp9")
        cmd.insert(cmd.end(), {"-c:v", "libvpx-vp9"});
    if (codec == "vp8")
        cmd.insert(cmd.end(), {"-c:v", "libvpx"});
    cmd.insert(cmd.end(), {"-i", path == kPipeName ? "pipe:0" : FileUrl(path), "-an", "-sn", "-vf",
                           DecoderFilters(settings), "-pix_fmt", "rgba", "-f", "rawvideo", "pipe:1"});
    return cmd;
}

namespace {

// Runs ffprobe on `url` and answers what it printed; `feed`, when given, is
// written to its standard input (on a thread of its own, with SIGPIPE
// blocked there: ffprobe may stop reading once it has seen enough).
bool RunProbe(const std::vector<std::string>& args, const std::string* feed, std::string& text, int& status,
              std::string& lastError, std::string& error)
{
    const std::string ffprobe = FindProgram("ffprobe");
    if (ffprobe.empty()) {
        error = "ffprobe not found on PATH (install ffmpeg)";
        return false;
    }
    std::vector<std::string> argv = {ffprobe, "-v", "error"};
    argv.insert(argv.end(), args.begin(), args.end());
    Subprocess process;
    // Without `feed`, the child gets the null device and cannot consume this program's own
    // standard input.
    if (!process.Start(argv, feed ? Subprocess::Stdio::Pipe : Subprocess::Stdio::Null, Subprocess::Stdio::Pipe, error))
        return false;
    std::thread writer;
    if (feed)
        writer = std::thread([&process, feed] {
            BlockPipeSignalOnThisThread();
            process.WriteAll(feed->data(), feed->size());
            process.CloseStdin();
        });
    // ReadAll's count cuts the buffer down to what really arrived.
    text.assign(4096, '\0');
    text.resize(process.ReadAll(text.data(), text.size()));
    process.CloseStdout();
    // The writer holds references to `process` and `feed`, so it must end before either goes away.
    // Joining it before Wait also ensures that the child's input has been closed, without which
    // ffprobe could wait for more data forever.
    if (writer.joinable())
        writer.join();
    // A failing exit code still counts as a completed run; the caller has to check `status` as
    // well as the return value.
    status = process.Wait();
    lastError = process.LastErrorLine();
    return true;
}

// Reads "key=value" lines in whatever order they come and ignores unknown keys. Fields without a
// usable line keep the value they had, so the caller passes in a fresh VideoInfo.
void ParseVideoLines(const std::string& text, VideoInfo& info)
{
    std::optional<FrameRate> nominal, average;
    std::string formatName;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        // sscanf stores a number only if the text before it matches, so each line can be tried
        // against each key. "duration=N/A" leaves the length untouched.
        std::sscanf(line.c_str(), "width=%d", &info.width);
        std::sscanf(line.c_str(), "height=%d", &info.height);
        std::sscanf(line.c_str(), "duration=%lf", &info.seconds);
        if (line.rfind("codec_name=", 0) == 0)
            info.codec = line.substr(11);
        if (line.rfind("format_name=", 0) == 0)
            formatName = line.substr(12);
        FrameRate rate;
        if (line.rfind("r_frame_rate=", 0) == 0 && ParseFrameRate(line.substr(13), rate))
            nominal = rate;
        if (line.rfind("avg_frame_rate=", 0) == 0 && ParseFrameRate(line.substr(15), rate))
            average = rate;
        start = end + 1;
    }
    // Written as a negation so that NaN is turned into 0 along with negative lengths.
    if (!(info.seconds > 0))
        info.seconds = 0;
    // The stream's nominal rate, unless it is far above the average, as in
    // clips of variable rate whose time base shows through.
    info.rate = nominal;
    // A nominal 90000 against an average of 30 gives 30, while 30 against 29.97 stays at 30, being
    // below the limit of about 44.96. The average also steps in when no nominal rate could be
    // parsed.
    if (average && (!nominal || nominal->Value() > 1.5 * average->Value()))
        info.rate = average;
    // ffmpeg reads single images (JPEG, WebP, TIFF, ...) through its image
    // demuxers; animations (GIF) and videos have demuxers of their own.
    const size_t pipe = formatName.rfind("_pipe");
    // "_pipe" must be the end of the name: in "png_pipe" it is found at 3, and 3 + 5 equals the
    // length of 8.
    info.still = formatName == "image2" || (pipe != std::string::npos && pipe + 5 == formatName.size());
}

// noprint_wrappers drops the section lines and leaves the bare "key=value" lines that
// ParseVideoLines expects.
const std::vector<std::string> kVideoEntries = {
    "-select_streams",
    "v:0",
    "-show_entries",
    "stream=codec_name,width,height,r_frame_rate,avg_frame_rate:format=duration,format_name",
    "-of",
    "default=noprint_wrappers=1"};

bool ProbeWith(const std::string& url, const std::string* feed, VideoInfo& info, std::string& error,
               const std::string& what)
{
    std::vector<std::string> args = kVideoEntries;
    args.push_back(url);
    std::string text, lastError;
    int status = 0;
    if (!RunProbe(args, feed, text, status, lastError, error))
        return false;
    info = VideoInfo{};
    ParseVideoLines(text, info);
    // ffprobe can exit with 0 for a file that has no video stream, so the size is checked too. In
    // that case there is often no error line, and the reason is added below.
    if (status != 0 || info.width <= 0 || info.height <= 0) {
        error = "cannot read video " + what + (lastError.empty() ? "" : ": " + lastError);
        if (status == 0 && lastError.empty())
            error += ": no video stream";
        return false;
    }
    return true;
}

}  // namespace

// Takes a second ffprobe run for the sound, since the first one selects only the video stream.
// Still images skip it.
bool ProbeVideo(const std::string& path, VideoInfo& info, std::string& error)
{
    if (!ProbeWith(FileUrl(path), nullptr, info, error, path))
        return false;
    if (info.still)
        return true;
    std::string text, lastError;
    int status = 0;
    if (!RunProbe({"-select_streams", "a:0", "-show_entries", "stream=codec_name", "-of", "csv=p=0", FileUrl(path)},
                  nullptr, text, status, lastError, error))
        return false;
    // For blank output find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text is
    // erased.
    text.erase(text.find_last_not_of("\r\n ") + 1);
    // A failing exit code here is no error: the codec stays empty, which means no audio.
    if (status == 0)
        info.audioCodec = text.substr(0, text.find('\n'));
    return true;
}

// Leaves audioCodec empty, as only the video stream is probed. The caller must keep the bytes and
// pass them to VideoReader::Open, because standard input cannot be read twice.
bool ProbeStreamStart(const std::string& bytes, VideoInfo& info, std::string& error)
{
    return ProbeWith("pipe:0", &bytes, info, error, "from standard input");
}

// Reached with a queue only if Finish was not called. The encoder is killed before the join
// because the thread may be stuck writing to a full pipe, and the child's death ends that write.
VideoWriter::~VideoWriter()
{
    if (queue_) {
        queue_->Close();
        process_.Kill();
        if (thread_.joinable())
            thread_.join();
    }
}

bool VideoWriter::Open(VideoFormat format, const std::string& path, const EncodeSettings& settings,
                       const Background& background, std::string& error)
{
    const std::string ffmpeg = FindProgram("ffmpeg");
    if (ffmpeg.empty()) {
        error = "ffmpeg not found on PATH (needed to write " + path + ")";
        return false;
    }
    format_ = format;
    keepAlpha_ = KeepsAlpha(format, settings);
    background_ = background;
    path_ = path.empty() ? "standard output" : path;
    // Widened before multiplying so that large sizes do not overflow int. A 1920x1080 frame takes
    // 8294400 bytes.
    frameBytes_ = size_t(settings.width) * size_t(settings.height) * 4;
    // With an empty path ffmpeg inherits this program's standard output and writes the video
    // straight to it.
    if (!process_.Start(EncoderCommand(ffmpeg, format, path, settings), Subprocess::Stdio::Pipe,
                        path.empty() ? Subprocess::Stdio::Inherit : Subprocess::Stdio::Null, error))
        return false;
    // Created only once ffmpeg has started, because Push and Finish take a non-null queue as proof
    // of that. The thread comes last, since Run reads the queue and the fields set above.
    queue_ = std::make_unique<BoundedQueue<Image>>(kQueueDepth);
    thread_ = std::thread(&VideoWriter::Run, this);
    return true;
}

void VideoWriter::Run()
{
    BlockPipeSignalOnThisThread();
    while (std::optional<Image> frame = queue_->Pop()) {
        if (failed_)
            continue;  // drain so the render loop never blocks
        // ffmpeg expects straight alpha, so premultiplied frames are converted; a format without
        // alpha gets them laid over the background.
        const Image out = keepAlpha_ ? ToStraight(*frame) : CompositeOver(*frame, background_);
        // The stream has no frame marks, so one frame of the wrong size would shift all that
        // follow. It therefore counts as a failure and is not written.
        if (out.ByteCount() != frameBytes_ || !process_.WriteAll(out.rgba.data(), out.ByteCount()))
            failed_ = true;
    }
    // End of input is ffmpeg's signal to complete the file and exit, which Finish waits for.
    process_.CloseStdin();
}

// True means only that the frame was queued. The write happens later, so a failure shows up some
// frames afterwards, and Finish gives the final verdict.
bool VideoWriter::Push(Image frame)
{
    if (!queue_ || failed_)
        return false;
    return queue_->Push(std::move(frame));
}

bool VideoWriter::Finish(std::string& error)
{
    if (!queue_) {
        error = "encoder for " + path_ + " was not started";
        return false;
    }
    // The order matters: closing the queue lets Run leave its loop and close ffmpeg's input, the
    // join waits for that, and only then can Wait return. Resetting the queue afterwards leaves
    // the destructor nothing to do and makes later pushes fail.
    queue_->Close();
    if (thread_.joinable())
        thread_.join();
    const int status = process_.Wait();
    queue_.reset();
    if (failed_ || status != 0) {
        error = Describe(process_, "ffmpeg failed to write " + path_);
        return false;
    }
    return true;
}

// Destroying a std::thread that is still joinable ends the program, so a reader dropped early goes
// through Finish. Its error has nowhere to go from here.
VideoReader::~VideoReader()
{
    std::string ignored;
    if (queue_ && !finished_)
        Finish(ignored);
}

bool VideoReader::Open(const std::string& path, const VideoInfo& info, const DecodeSettings& settings,
                       std::string& error, std::string streamStart)
{
    const std::string ffmpeg = FindProgram("ffmpeg");
    if (ffmpeg.empty()) {
        error = "ffmpeg not found on PATH (needed to read " + path + ")";
        return false;
    }
    const bool fromStdin = path == kPipeName;
    path_ = fromStdin ? "standard input" : path;
    width_ = settings.width;
    height_ = settings.height;
    if (!process_.Start(DecoderCommand(ffmpeg, path, info.codec, settings),
                        fromStdin ? Subprocess::Stdio::Pipe : Subprocess::Stdio::Null, Subprocess::Stdio::Pipe, error))
        return false;
    // The size fields and the queue are set before the threads start, since Run uses them at once.
    queue_ = std::make_unique<BoundedQueue<Image>>(kQueueDepth);
    thread_ = std::thread(&VideoReader::Run, this);
    if (fromStdin)
        pump_ = std::thread(&VideoReader::Pump, this, std::move(streamStart));
    return true;
}

void VideoReader::Pump(std::string streamStart)
{
    BlockPipeSignalOnThisThread();
    // The probed bytes were already taken from standard input, so they must reach the decoder
    // before anything read from here on.
    bool open = process_.WriteAll(streamStart.data(), streamStart.size());
    std::vector<char> buffer(1 << 16);
    while (open && !stopPump_) {
        // Waits in steps, so a run that stops early is not held up by a
        // stream that has gone quiet.
        pollfd in{STDIN_FILENO, POLLIN, 0};
        // Waits at most 100 ms, so a change of stopPump_ is noticed within about a tenth of a
        // second while the input is quiet.
        const int ready = poll(&in, 1, 100);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            break;
        if (ready == 0)
            continue;
        const ssize_t n = read(STDIN_FILENO, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        // 0 is the end of the input; other read errors end the stream in the same way.
        if (n <= 0)
            break;
        open = process_.WriteAll(buffer.data(), size_t(n));
    }
    // Tells the decoder that no more is coming, so that it can put out its last frames and exit.
    process_.CloseStdin();
}

void VideoReader::Run()
{
    for (;;) {
        Image frame(width_, height_, AlphaMode::Straight);
        // A short read means the end, and an incomplete last frame is dropped instead of being
        // delivered.
        if (process_.ReadAll(frame.rgba.data(), frame.ByteCount()) != frame.ByteCount()) {
            endOfStream_ = true;  // the decoder reached its end (or failed)
            break;
        }
        // A refused push means that the reader is being stopped. endOfStream_ stays false then,
        // which makes Finish kill the decoder.
        if (!queue_->Push(std::move(frame)))
            break;
    }
    // Without this, Next would wait forever once the last frame had been taken.
    queue_->Close();
}

std::optional<Image> VideoReader::Next()
{
    if (!queue_)
        return std::nullopt;
    return queue_->Pop();
}

// Only the first call reports a failure; later ones return true, as does a call on a reader that
// was not opened. The queue is closed first to free a thread waiting to push, and the kill comes
// before the joins because either thread may be blocked on a pipe of the decoder.
bool VideoReader::Finish(std::string& error)
{
    if (!queue_ || finished_)
        return true;
    finished_ = true;
    queue_->Close();
    // A run that stops before the end of the video kills the decoder, which
    // also ends a read the thread may be waiting in.
    if (!endOfStream_)
        process_.Kill();
    stopPump_ = true;
    if (pump_.joinable())
        pump_.join();
    if (thread_.joinable())
        thread_.join();
    process_.CloseStdout();
    const int status = process_.Wait();  // -1 when killed above
    // Only a positive code is a failure of ffmpeg's own, so stopping early with a kill still
    // counts as success.
    if (status > 0) {
        error = Describe(process_, "ffmpeg failed to read " + path_);
        return false;
    }
    return true;
}

// Empty until Finish has run, because the child may write more error lines until it exits.
std::string VideoReader::ReportedErrors() const
{
    if (!finished_)
        return "";
    // At log level "error" every line ffmpeg writes is an error.
    return process_.LastErrorLine();
}

}  // namespace render
