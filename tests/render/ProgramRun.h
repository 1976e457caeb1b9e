// Runs a program to its end and collects what it printed: the renderer
// tests drive ffgl-render and ffprobe exactly as a user would.
#pragma once

#include <string>
#include <vector>

#include "tools/render/subprocess.h"

namespace render::test {

// Runs child programs for the tests and turns their output into values that can be compared.
// RunProgram starts the child, drains its standard output, waits for it and returns the exit code
// with both streams; ProbeFile uses it to run ffprobe and parse the key=value lines. Neither one
// raises a test failure itself: a child that did not start keeps exit code -1, and a failed probe
// leaves zeros and empty strings for the caller's expectations to catch.
struct ProgramResult {
    int exitCode = -1;
    std::string out;        // standard output
    std::string err;        // standard error
    std::string lastError;  // last line on standard error
};

inline ProgramResult RunProgram(const std::vector<std::string>& argv) {
    ProgramResult result;
    Subprocess process;
    std::string error;
    if (!process.Start(argv, false, true, error)) {
        result.lastError = error;
        return result;
    }
    char buffer[4096];
    // Reads to the end before waiting: a child that had filled its output pipe would block in its
    // write, and a parent already waiting for its exit would never return.
    for (size_t n; (n = process.ReadAll(buffer, sizeof buffer)) > 0;) result.out.append(buffer, n);
    process.CloseStdout();
    result.exitCode = process.Wait();
    result.err = process.ErrorText();
    result.lastError = process.LastErrorLine();
    return result;
}

// Frame count, size, rate, pixel format and colour tags of a video's first
// stream.
struct ProbedVideo {
    int frames = 0, width = 0, height = 0;
    std::string pixelFormat, codec, rate, colorSpace, colorPrimaries, colorTransfer;
};

inline ProbedVideo ProbeFile(const std::string& path) {
    const ProgramResult r = RunProgram({FindProgram("ffprobe"), "-v", "error", "-count_frames", "-select_streams",
                                        "v:0", "-show_entries",
                                        "stream=codec_name,width,height,pix_fmt,nb_read_frames,r_frame_rate,color_space,"
                                        "color_primaries,color_transfer", "-of",
                                        "default=noprint_wrappers=1", path});
    ProbedVideo v;
    size_t start = 0;
    while (start < r.out.size()) {
        size_t end = r.out.find('\n', start);
        // A last line without a newline still counts: end becomes the text's size, so start moves
        // past it and the loop stops.
        if (end == std::string::npos) end = r.out.size();
        const std::string line = r.out.substr(start, end - start);
        const size_t eq = line.find('=');
        if (eq != std::string::npos) {
            const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
            // atoi turns a value that is no number, such as N/A, into 0.
            if (key == "nb_read_frames") v.frames = std::atoi(value.c_str());
            if (key == "width") v.width = std::atoi(value.c_str());
            if (key == "height") v.height = std::atoi(value.c_str());
            if (key == "pix_fmt") v.pixelFormat = value;
            if (key == "codec_name") v.codec = value;
            if (key == "r_frame_rate") v.rate = value;
            if (key == "color_space") v.colorSpace = value;
            if (key == "color_primaries") v.colorPrimaries = value;
            if (key == "color_transfer") v.colorTransfer = value;
        }
        start = end + 1;
    }
    return v;
}

}  // namespace render::test
