// Runs a program to its end and collects what it printed: the renderer
// tests drive ffgl-render and ffprobe exactly as a user would.
#pragma once

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/render/subprocess.h"

namespace render::test {

// A program that could not be started leaves exitCode at -1 and both texts empty, with the reason
// in lastError, so a test that prints lastError on a wrong exit code explains that case too.
struct ProgramResult {
    int exitCode = -1;
    std::string out;        // standard output
    std::string err;        // standard error
    std::string lastError;  // last line on standard error
};

// `input`, when given, is written to the program's standard input.
inline ProgramResult RunProgram(const std::vector<std::string>& argv, const std::string* input = nullptr)
{
    ProgramResult result;
    Subprocess process;
    std::string error;
    // Without `input` the program's standard input is Stdio::Null. An empty but non-null `input`
    // is a different case: it gives a pipe that is closed without a byte.
    if (!process.Start(argv, input ? Subprocess::Stdio::Pipe : Subprocess::Stdio::Null, Subprocess::Stdio::Pipe,
                       error)) {
        result.lastError = error;
        return result;
    }
    // The input is written on a second thread while this one drains standard output. Writing it
    // all first could block both sides: the program stops on a full output pipe and so stops
    // reading its input.
    std::thread writer;
    if (input)
        writer = std::thread([&process, input] {
            process.WriteAll(input->data(), input->size());
            // Closing the pipe is what tells the program that its input has ended.
            process.CloseStdin();
        });
    char buffer[4096];
    for (size_t n; (n = process.ReadAll(buffer, sizeof buffer)) > 0;)
        result.out.append(buffer, n);
    process.CloseStdout();
    // The thread uses `process` and `input` by address, so it must finish before this function
    // returns; destroying a joinable thread would also end the whole test program.
    if (writer.joinable())
        writer.join();
    result.exitCode = process.Wait();
    result.err = process.ErrorText();
    result.lastError = process.LastErrorLine();
    return result;
}

// Frame count, size, rate, pixel format and colour tags of a video's first
// stream.
struct ProbedVideo {
    int frames = 0, width = 0, height = 0;
    std::string pixelFormat, codec, rate, colorSpace, colorPrimaries, colorTransfer, colorRange, profile;
};

// Has ffprobe print one key=value line per field and copies the known keys. What ffprobe does not
// print stays 0 or empty. With -count_frames the frames are read and counted, not taken from the
// file's header.
inline ProbedVideo ProbeFile(const std::string& path)
{
    const ProgramResult r =
        RunProgram({FindProgram("ffprobe"), "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                    "stream=codec_name,profile,width,height,pix_fmt,nb_read_frames,r_frame_rate,"
                    "color_space,color_primaries,color_transfer,color_range",
                    "-of", "default=noprint_wrappers=1", path});
    ProbedVideo v;
    size_t start = 0;
    while (start < r.out.size()) {
        size_t end = r.out.find('\n', start);
        if (end == std::string::npos)
            end = r.out.size();
        const std::string line = r.out.substr(start, end - start);
        const size_t eq = line.find('=');
        if (eq != std::string::npos) {
            const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
            if (key == "nb_read_frames")
                v.frames = std::atoi(value.c_str());
            if (key == "width")
                v.width = std::atoi(value.c_str());
            if (key == "height")
                v.height = std::atoi(value.c_str());
            if (key == "pix_fmt")
                v.pixelFormat = value;
            if (key == "codec_name")
                v.codec = value;
            if (key == "r_frame_rate")
                v.rate = value;
            if (key == "color_space")
                v.colorSpace = value;
            if (key == "color_primaries")
                v.colorPrimaries = value;
            if (key == "color_transfer")
                v.colorTransfer = value;
            if (key == "color_range")
                v.colorRange = value;
            if (key == "profile")
                v.profile = value;
        }
        start = end + 1;
    }
    return v;
}

// The codec and length in seconds of a file's first audio stream (codec
// empty when it has none), from the last packet's end.
struct ProbedAudio {
    std::string codec;
    double seconds = 0;
};

inline ProbedAudio ProbeAudio(const std::string& path)
{
    ProbedAudio a;
    const ProgramResult codec = RunProgram({FindProgram("ffprobe"), "-v", "error", "-select_streams", "a:0",
                                            "-show_entries", "stream=codec_name", "-of", "csv=p=0", path});
    // Only the first line counts; with no audio stream there is no text and the codec stays empty.
    a.codec = codec.out.substr(0, codec.out.find_first_of("\r\n"));
    const ProgramResult packets =
        RunProgram({FindProgram("ffprobe"), "-v", "error", "-select_streams", "a:0", "-show_entries",
                    "packet=pts_time,duration_time", "-of", "csv=p=0", path});
    std::istringstream lines(packets.out);
    for (std::string line; std::getline(lines, line);) {
        double pts = 0, duration = 0;
        // A line without both numbers is skipped. The latest end wins: a packet at 0.48 s lasting
        // 0.02 s gives 0.5 s.
        if (std::sscanf(line.c_str(), "%lf,%lf", &pts, &duration) == 2)
            a.seconds = std::max(a.seconds, pts + duration);
    }
    return a;
}

}  // namespace render::test
