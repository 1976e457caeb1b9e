/*
 * Opens the input named by the options and hands its pictures out one at a time at the output
 * size. OpenSource resets the facts, then chooses a source by input kind, and the opening
 * functions fill in size, rate, file list and length as they learn them. The caller then calls
 * Next until it answers nothing and asks Finish whether that was the end or an error. Demo and
 * still sources never run out, so the caller must limit them by time. Size and rate have to be
 * settled before a video reader is opened, because they are part of its decode settings.
 */
#include "tools/render/frame_source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "tools/render/demo_figure.h"
#include "tools/render/ffmpeg_video.h"
#include "tools/render/frame_pattern.h"
#include "tools/render/png_io.h"

namespace render {

namespace {

// Draws each picture on demand from the time alone; the index plays no part, so frames may be
// asked for in any order.
class DemoSource : public FrameSource {
public:
    DemoSource(int width, int height) : width_(width), height_(height) {}
    std::optional<Image> Next(int, double seconds) override { return DrawDemoFigure(width_, height_, seconds); }
    std::optional<int> Length() const override { return std::nullopt; }
    bool Finish(std::string&) override { return true; }

private:
    int width_, height_;
};

// Holds one picture already at the output size and answers each call with a copy, so a caller may
// change what it gets.
class StillSource : public FrameSource {
public:
    explicit StillSource(Image image) : image_(std::move(image)) {}
    std::optional<Image> Next(int, double) override { return image_; }
    std::optional<int> Length() const override { return std::nullopt; }
    bool Finish(std::string&) override { return true; }

private:
    Image image_;
};

// Reads one numbered PNG per call, file first_ + index, so only the current picture is in memory.
// The count is fixed at opening; a file that vanishes afterwards is a read error, not an earlier
// end.
class SequenceSource : public FrameSource {
public:
    SequenceSource(FramePattern pattern, int first, int count, int width, int height, FitMode fit)
        : pattern_(std::move(pattern)), first_(first), count_(count), width_(width), height_(height), fit_(fit)
    {}

    std::optional<Image> Next(int index, double) override
    {
        // Once a read has failed, every later call answers nothing without trying again, which
        // keeps the first error for Finish.
        if (index >= count_ || !error_.empty())
            return std::nullopt;
        Image image;
        if (!ReadPng(pattern_.Format(first_ + index), image, error_))
            return std::nullopt;
        // Fitted frame by frame, since later files may differ in size from the first one, which
        // set the output size.
        return Fit(image, width_, height_, fit_);
    }
    std::optional<int> Length() const override { return count_; }
    bool Finish(std::string& error) override
    {
        error = error_;
        return error_.empty();
    }

private:
    FramePattern pattern_;
    int first_, count_, width_, height_;
    FitMode fit_;
    std::string error_;
};

// Hands on frames in the order the reader delivers them and ignores the index, so Next must be
// called once per frame, in order. The reader is public because OpenVideo opens it in place after
// construction; it must be open before Next is called.
class VideoSource : public FrameSource {
public:
    VideoSource(std::string path, std::optional<int> length) : path_(std::move(path)), length_(length) {}
    VideoReader reader;

    std::optional<Image> Next(int, double) override { return reader.Next(); }
    std::optional<int> Length() const override { return length_; }
    bool Finish(std::string& error) override { return reader.Finish(error); }
    std::string Warning() const override
    {
        const std::string problem = reader.ReportedErrors();
        return problem.empty() ? "" : "ffmpeg reported errors while reading " + path_ + ": " + problem;
    }

private:
    std::string path_;
    std::optional<int> length_;
};

// Checks an input file before ffprobe sees it, so that a missing or unreadable file gives a plain
// system message. stat follows symbolic links, so a link to a regular file passes, while
// directories and named pipes are refused.
bool CheckReadable(const std::string& path, std::string& error)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    // stat succeeded here, so errno says nothing about this case and the message brings its own
    // words.
    if (!S_ISREG(st.st_mode)) {
        error = "cannot open " + path + ": not a file";
        return false;
    }
    if (access(path.c_str(), R_OK) != 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// Each side is decided on its own. With a width of 640 given, no height, and a 1920x1080 input,
// the output is 640x1080; the fit mode then decides how the picture meets that shape.
void TakeSize(const RenderOptions& options, int inputWidth, int inputHeight, InputFacts& facts)
{
    facts.width = options.width > 0 ? options.width : inputWidth;
    facts.height = options.height > 0 ? options.height : inputHeight;
}

std::unique_ptr<FrameSource> OpenSequence(const RenderOptions& options, InputFacts& facts, std::string& error)
{
    const std::optional<FramePattern> pattern = FramePattern::Parse(options.inputPath);
    if (!pattern) {
        error = "bad frame pattern in " + options.inputPath;
        return nullptr;
    }
    const int from = options.startNumber.value_or(0);
    // The search starts at the number given, or 0, and covers kFirstFrameSearch numbers, so a
    // sequence starting a little later is found without an option.
    const std::optional<int> first = FindFirstFrame(*pattern, from);
    if (!first) {
        error = "cannot open " + options.inputPath + ": no frame numbered " + std::to_string(from) + " to " +
                std::to_string(from + kFirstFrameSearch - 1) + " found (first tried: " + pattern->Format(from) +
                "; give --start-number N for a sequence that starts later)";
        return nullptr;
    }
    // The sequence runs while the numbered files follow one another.
    int count = 0;
    // Stops at the first missing number: with files 5, 6 and 8 the count is 2, and 8 is neither
    // read nor listed.
    for (struct stat st{}; stat(pattern->Format(*first + count).c_str(), &st) == 0;) {
        facts.files.push_back(pattern->Format(*first + count));
        ++count;
    }
    Image firstImage;
    // Read here for its size and to report a broken first file at opening. The picture is then
    // dropped, and Next reads the file again for index 0.
    if (!ReadPng(pattern->Format(*first), firstImage, error))
        return nullptr;
    TakeSize(options, firstImage.width, firstImage.height, facts);
    facts.firstNumber = *first;
    return std::make_unique<SequenceSource>(*pattern, *first, count, facts.width, facts.height, options.fit);
}

// Reads standard input until ffprobe can tell its size and rate (a NUT or
// raw stream says so in its first bytes, other containers may need more),
// doubling what it reads each time. What was read is handed on to ffmpeg.
bool ProbeStandardInput(VideoInfo& info, std::string& streamStart, std::string& error)
{
    // Doubling from 64 KiB reaches 32 MiB at the tenth try, which bounds both the memory held and
    // the number of probes.
    constexpr size_t kFirstRead = 64 * 1024, kMostRead = 32 * 1024 * 1024;
    bool ended = false;
    for (size_t want = kFirstRead;; want *= 2) {
        // A pipe often delivers less than was asked for, so this repeats until the wanted amount
        // is there or the input ends. The request never goes past want.
        while (!ended && streamStart.size() < want) {
            char buffer[1 << 16];
            const ssize_t n = read(STDIN_FILENO, buffer, std::min(sizeof buffer, want - streamStart.size()));
            // A signal interrupted the read before any data came; that is not the end of the
            // input.
            if (n < 0 && errno == EINTR)
                continue;
            // End of input and a read error both stop the reading, and the bytes received so far
            // are still probed.
            if (n <= 0)
                ended = true;
            else
                streamStart.append(buffer, size_t(n));
        }
        if (streamStart.empty()) {
            error = "standard input is empty (pipe a stream into --in -)";
            return false;
        }
        if (ProbeStreamStart(streamStart, info, error))
            return true;
        // More bytes cannot come, or the limit is reached, so the error of the last probe stands.
        if (ended || want >= kMostRead)
            return false;
    }
}

// A still image ffmpeg reads (JPEG, WebP, TIFF, ...): its one frame, fitted
// to the output size.
std::unique_ptr<FrameSource> OpenStillThroughFfmpeg(const RenderOptions& options, const VideoInfo& info,
                                                    InputFacts& facts, std::string& error)
{
    // Expects facts to hold the output size already. The reader lives only in this function: the
    // one picture is moved out, and no decoder is needed while rendering.
    VideoReader reader;
    const DecodeSettings settings{facts.width, facts.height, facts.rate, options.fit, true};
    if (!reader.Open(options.inputPath, info, settings, error))
        return nullptr;
    std::optional<Image> image = reader.Next();
    // Finish is asked before the picture is checked, so ffmpeg's own reason is preferred to the
    // general message below.
    if (!reader.Finish(error))
        return nullptr;
    if (!image) {
        error = "cannot read image " + options.inputPath + ": ffmpeg decoded no picture";
        return nullptr;
    }
    facts.endless = true;
    return std::make_unique<StillSource>(std::move(*image));
}

std::unique_ptr<FrameSource> OpenVideo(const RenderOptions& options, InputFacts& facts, std::string& error)
{
    VideoInfo info;
    std::string streamStart;
    const bool fromStdin = options.InputIsPipe();
    if (fromStdin) {
        if (!ProbeStandardInput(info, streamStart, error))
            return nullptr;
    } else {
        if (!CheckReadable(options.inputPath, error))
            return nullptr;
        if (!ProbeVideo(options.inputPath, info, error))
            return nullptr;
        facts.files = {options.inputPath};
    }
    TakeSize(options, info.width, info.height, facts);
    // A still on standard input goes on as a video instead, because its first bytes are already
    // consumed and only the call below hands them on.
    if (info.still && !fromStdin)
        return OpenStillThroughFfmpeg(options, info, facts, error);
    // An --fps from the user wins over the video's own rate. This must come before the length and
    // the decode settings, which both use the final rate.
    if (!options.fpsGiven && info.rate)
        facts.rate = *info.rate;
    facts.audioCodec = info.audioCodec;
    std::optional<int> length;
    // 2.5 seconds at 30 frames per second give 75 frames; 0.01 seconds would round to 0 and is
    // raised to 1. Without a known duration the length stays empty.
    if (info.seconds > 0)
        length = std::max(1, int(std::lround(info.seconds * facts.rate.Value())));
    auto source = std::make_unique<VideoSource>(fromStdin ? "standard input" : options.inputPath, length);
    const DecodeSettings settings{facts.width, facts.height, facts.rate, options.fit};
    // The bytes taken for probing cannot be read from the pipe again, so they are passed along to
    // start the stream.
    if (!source->reader.Open(options.inputPath, info, settings, error, std::move(streamStart)))
        return nullptr;
    return source;
}

}  // namespace

std::unique_ptr<FrameSource> OpenSource(const RenderOptions& options, InputFacts& facts, std::string& error)
{
    // Clears whatever the caller's struct held, so files or a frame number from an earlier input
    // cannot remain. The rate starts from the options, and only OpenVideo may replace it.
    facts = InputFacts{};
    facts.rate = options.fps;
    switch (options.inputKind) {
        case InputKind::Demo:
            TakeSize(options, 960, 540, facts);
            facts.endless = true;
            return std::make_unique<DemoSource>(facts.width, facts.height);
        case InputKind::StillImage: {
            Image image;
            if (!ReadPng(options.inputPath, image, error))
                return nullptr;
            TakeSize(options, image.width, image.height, facts);
            facts.files = {options.inputPath};
            facts.endless = true;
            // Fitted once at opening, so each frame costs only a copy.
            return std::make_unique<StillSource>(Fit(image, facts.width, facts.height, options.fit));
        }
        case InputKind::PngSequence:
            return OpenSequence(options, facts, error);
        case InputKind::Video:
            return OpenVideo(options, facts, error);
    }
    error = "unknown input";
    return nullptr;
}

}  // namespace render
