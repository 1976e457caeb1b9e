/*
 * Turns the render loop's frames into a video stream, PNG files or a contact sheet, and picks the
 * matching sink from the output's kind. Frames go in through Write with an index counted from 0,
 * then Complete settles whether the writing worked, and Commit hands over the staged files.
 * VideoSink passes frames straight to its writer, PngSink queues them as jobs for one worker
 * thread, and SheetSink keeps the frames it wants until Complete composes them. A PNG failure is
 * therefore not known at the Write that caused it, only at Complete.
 */
#include "tools/render/frame_sink.h"

#include <sys/stat.h>

#include <deque>
#include <functional>
#include <optional>
#include <thread>

#include "tools/render/contact_sheet.h"
#include "tools/render/ffmpeg_video.h"
#include "tools/render/frame_pattern.h"
#include "tools/render/frame_queue.h"
#include "tools/render/png_io.h"
#include "tools/render/staged_file.h"

namespace render {

namespace {

// Messages name the file the user asked for, not the staged name.
std::string NameFinal(std::string text, const StagedFile& file)
{
    // Searches again after each replacement, because one message can mention the temporary path
    // more than once.
    for (size_t at; (at = text.find(file.TempPath())) != std::string::npos;)
        text.replace(at, file.TempPath().size(), file.FinalPath());
    return text;
}

std::string AudioCodecName(const std::string& encoder)
{
    if (encoder == "aac")
        return "AAC";
    if (encoder == "libopus")
        return "Opus";
    if (encoder == "pcm_s24le")
        return "24-bit PCM";
    if (encoder == "pcm_s16le")
        return "16-bit PCM";
    // An encoder without a friendly name here is shown under its own name, so the summary still
    // says something useful.
    return encoder;
}

// A video file through ffmpeg, or NUT on standard output (no staging: the
// bytes go out as they are made).
class VideoSink : public FrameSink {
public:
    explicit VideoSink(const std::string& path)
    {
        // For the pipe name file_ stays empty, and the other methods take that as the sign that
        // there is nothing to rename or commit.
        if (path != kPipeName)
            file_.emplace(path);
    }

    // Must succeed before the first Write. It copies the settings for the writer and words the
    // audio note that Describe adds later, since only here are both the format and the input's
    // codec at hand.
    bool Open(VideoFormat format, const SinkSettings& s, std::string& error)
    {
        EncodeSettings encode;
        encode.width = s.width;
        encode.height = s.height;
        encode.rate = s.fps;
        // A crf the user gave wins; otherwise the default depends on the codec, with VP9 having
        // one of its own.
        encode.crf = s.crf.value_or(format == VideoFormat::WebMVp9 ? kDefaultCrfVp9 : kDefaultCrfH264);
        encode.preset = s.preset;
        encode.prores = s.prores;
        if (!s.audioPath.empty()) {
            encode.audio = AudioTrack{s.audioPath, s.audioCodec};
            const std::string encoder = AudioEncoderFor(format, s.audioCodec);
            // Tells a copied track from a converted one. For an input codec "opus" and the encoder
            // "aac" the note reads "with the input's audio (opus encoded as AAC)".
            audio_ = encoder == "copy"
                         ? "with the input's audio (" + s.audioCodec + ", copied)"
                         : "with the input's audio (" + s.audioCodec + " encoded as " + AudioCodecName(encoder) + ")";
        }
        return writer_.Open(format, file_ ? file_->TempPath() : "", encode, s.background, error);
    }
    bool Write(int, const Image& frame, std::string& error) override
    {
        if (writer_.Push(frame))
            return true;
        // The encoder stopped; its reason comes with Complete.
        return Complete(error);
    }
    // Finishes the writer once and remembers the outcome. Write may already have called this when
    // the encoder stopped early, so a later call answers with the stored result and leaves error
    // as it is.
    bool Complete(std::string& error) override
    {
        if (completed_)
            return ok_;
        completed_ = true;
        ok_ = writer_.Finish(error);
        if (!ok_ && file_)
            error = NameFinal(error, *file_);
        return ok_;
    }
    bool Commit(std::string& error) override { return !file_ || file_->Commit(error); }
    std::string Describe() const override
    {
        const std::string name = file_ ? file_->FinalPath() : "NUT to standard output";
        return audio_.empty() ? name : name + " " + audio_;
    }

private:
    std::optional<StagedFile> file_;
    VideoWriter writer_;
    std::string audio_;
    bool completed_ = false, ok_ = false;
};

// PNG files are encoded on a thread of their own, beside the render loop:
// compressing a large frame takes longer than reading it back.
class PngSink : public FrameSink {
public:
    // A pattern for a sequence, or a single file (frame 0 only).
    // `path` is the pattern text for a sequence, the file name otherwise.
    PngSink(std::optional<FramePattern> pattern, std::string path, int firstNumber)
        : pattern_(std::move(pattern)), path_(std::move(path)), firstNumber_(firstNumber), queue_(4)
    {
        // Started in the constructor's body, not in the initializer list, because the thread uses
        // queue_ and the jobs use failure_, and failure_ is declared after thread_. The loop ends
        // when Pop answers nothing, which happens once the queue is closed and drained.
        thread_ = std::thread([this] {
            while (auto job = queue_.Pop())
                (*job)();
        });
    }
    // The worker has to end before the members go: its jobs point into files_, and destroying a
    // std::thread that is still joinable terminates the program.
    ~PngSink() override { Stop(); }

    bool Write(int index, const Image& frame, std::string& error) override
    {
        // A single file takes frame 0 and accepts later frames without writing them, so the render
        // loop need not treat it differently.
        if (!pattern_ && index > 0)
            return true;
        // With firstNumber_ 100, index 5 goes to the file numbered 105. The entry is made on the
        // calling thread, so files_ is never changed by the worker.
        files_.emplace_back(pattern_ ? pattern_->Format(firstNumber_ + index) : path_);
        const StagedFile* file = &files_.back();
        // The job holds its own copy of the frame, so the caller may reuse its image at once. Push
        // blocks while four jobs wait, which limits how many copies pile up when encoding falls
        // behind.
        queue_.Push([this, frame, file] {
            std::string e;
            // After the first failure the remaining jobs return without writing. The queue keeps
            // draining, so Push does not block for good, and the first message is the one kept.
            if (!failure_.empty() || WritePng(file->TempPath(), frame, e))
                return;
            failure_ = NameFinal(e, *file);
        });
        (void)error;
        return true;
    }
    bool Complete(std::string& error) override
    {
        // Joining first lets the queued files be written and makes it valid to read failure_ here
        // without a lock.
        Stop();
        error = failure_;
        return failure_.empty();
    }
    bool Commit(std::string& error) override
    {
        // Commits in frame order and stops at the first failure; the files before it have already
        // been committed by then.
        for (StagedFile& f : files_)
            if (!f.Commit(error))
                return false;
        return true;
    }
    std::string Describe() const override
    {
        if (!pattern_)
            return path_;
        return path_ + " (" + std::to_string(files_.size()) + (files_.size() == 1 ? " file)" : " files)");
    }
    // Frames of an earlier, longer run that follow the new last one would
    // play on after it; they are named, not removed.
    std::string Warning() const override
    {
        if (!pattern_)
            return "";
        // Counts files on disk from the number after the last one written, up to the first gap.
        // With firstNumber_ 0 and 10 files written, end is 10; if 10, 11 and 12 exist, left is 3
        // and the message names 10 to 12.
        const int end = firstNumber_ + int(files_.size());
        int left = 0;
        for (struct stat st{}; stat(pattern_->Format(end + left).c_str(), &st) == 0;)
            ++left;
        if (left == 0)
            return "";
        return std::to_string(left) + (left == 1 ? " old frame" : " old frames") + " of " + path_ +
               (left == 1 ? " remains" : " remain") + " beyond the new end (" + pattern_->Format(end) +
               (left == 1 ? "" : " to " + pattern_->Format(end + left - 1)) + "); remove " +
               (left == 1 ? "it" : "them") + " before playing the sequence";
    }

private:
    // Closing refuses new jobs but still lets the queued ones run, so the join waits for them. The
    // joinable test lets the destructor call this again after Complete.
    void Stop()
    {
        queue_.Close();
        if (thread_.joinable())
            thread_.join();
    }

    std::optional<FramePattern> pattern_;
    std::string path_;
    int firstNumber_;
    std::deque<StagedFile> files_;  // a deque keeps the addresses the jobs hold
    BoundedQueue<std::function<void()>> queue_;
    std::thread thread_;
    std::string failure_;  // written by the thread, read after it ends
};

// Holds one staged PNG and the sheet drawn into it. Nothing is encoded during Write, so the whole
// cost of the file falls in Complete, on the caller's thread.
class SheetSink : public FrameSink {
public:
    SheetSink(const std::string& path, const SinkSettings& s)
        : file_(path), sheet_(s.expectedFrames, s.sheetFrames, s.width, s.height, s.background)
    {}

    bool Write(int index, const Image& frame, std::string&) override
    {
        if (sheet_.Wants(index))
            sheet_.Add(index, frame);
        return true;
    }
    bool Complete(std::string& error) override
    {
        if (WritePng(file_.TempPath(), sheet_.Compose(), error))
            return true;
        error = NameFinal(error, file_);
        return false;
    }
    bool Commit(std::string& error) override { return file_.Commit(error); }
    std::string Describe() const override { return file_.FinalPath(); }

private:
    StagedFile file_;
    ContactSheet sheet_;
};

}  // namespace

// Answers null with error set when the output cannot be opened. A video's writer is opened here,
// so its failure shows before any frame is rendered, while a PNG write failure shows only at
// Complete.
std::unique_ptr<FrameSink> OpenOutputSink(const OutputFile& output, const SinkSettings& settings, std::string& error)
{
    switch (output.kind) {
        case OutputKind::Mp4:
        case OutputKind::Mov:
        case OutputKind::WebM:
        case OutputKind::NutPipe: {
            auto sink = std::make_unique<VideoSink>(output.path);
            const VideoFormat format = output.kind == OutputKind::Mp4    ? VideoFormat::Mp4H264
                                       : output.kind == OutputKind::Mov  ? VideoFormat::MovProRes
                                       : output.kind == OutputKind::WebM ? VideoFormat::WebMVp9
                                                                         : VideoFormat::NutRgba;
            if (!sink->Open(format, settings, error))
                return nullptr;
            return sink;
        }
        case OutputKind::PngSequence: {
            std::optional<FramePattern> pattern = FramePattern::Parse(output.path);
            if (!pattern) {
                error = "bad frame pattern in " + output.path;
                return nullptr;
            }
            return std::make_unique<PngSink>(std::move(pattern), output.path, settings.firstNumber);
        }
        case OutputKind::SinglePng:
            return std::make_unique<PngSink>(std::nullopt, output.path, 0);
    }
    // Reached only when kind holds none of the values handled above.
    error = "unknown output";
    return nullptr;
}

std::unique_ptr<FrameSink> OpenSheetSink(const std::string& path, const SinkSettings& settings, std::string&)
{
    return std::make_unique<SheetSink>(path, settings);
}

}  // namespace render
