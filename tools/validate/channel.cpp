/*
 * Sends a run's findings to a file descriptor as tagged lines, keeps the shared progress record
 * current and supplies repeatable pseudo-random numbers. The reporting methods take the mutex
 * before they touch the counters, the frame bins or the progress record, and Send relies on its
 * caller holding it. Failures are listed up to a limit but counted beyond it, so Finish, called
 * once the findings are in, can report the remainder along with the frame statistics.
 */
#include "tools/validate/validate.h"

#ifdef _WIN32
#include <io.h>
#define write _write
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace validate {

// A SplitMix64 step: the state advances by a fixed odd constant and a mixed copy of it is
// returned, so equal starting states give equal sequences.
uint64_t Random::Next()
{
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

uint32_t Random::Below(uint32_t n)
{
    return n == 0 ? 0 : uint32_t(Next() % n);
}

bool Random::Chance(double probability)
{
    // The top 53 bits scaled by 2^-53 give a value from 0 up to but not including 1, so
    // probability 0 never succeeds and 1 always does.
    return double(Next() >> 11) * 0x1.0p-53 < probability;
}

float Random::Between(float low, float high)
{
    const double unit = double(Next() >> 11) * 0x1.0p-53;
    return float(low + (double(high) - low) * unit);
}

// Every line of a multi-line text goes alone, tagged; a failure's lines each
// carry its call number: "F<step>\t<text>".
void Channel::Send(char tag, const std::string& text, const char* step)
{
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start) {
            std::string line = std::string(1, tag) + (step ? std::string(step) + "\t" : std::string()) +
                               text.substr(start, end - start) + "\n";
            const char* data = line.data();
            size_t left = line.size();
            while (left > 0) {
                // The descriptor may accept only part of a line, so the rest is offered again; an
                // error abandons the remaining text, later lines included.
                const ssize_t written = write(fd, data, left);
                if (written <= 0)
                    return;
                data += written;
                left -= size_t(written);
            }
        }
        start = end + 1;
    }
}

// Failures carry the number of the call they were found at: "F<step>\t<text>".
void Channel::Fail(const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex);
    ++failures;
    if (++sent[0] <= kListed)
        Send('F', text, std::to_string(progress->step).c_str());
}

void Channel::FailOverall(const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex);
    ++failures;
    // Shares its quota with Fail. Step 0 stands for no call, since GuardedPlugin::Call numbers its
    // calls from 1.
    if (++sent[0] <= kListed)
        Send('F', text, "0");
}

void Channel::HostStateFail(const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex);
    ++failures;
    if (++sent[1] <= kListed)
        Send('H', text, std::to_string(progress->step).c_str());
}

void Channel::FrameTime(double ms)
{
    bool over = false;
    std::string call;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Sixteen bins per doubling, starting at 1/64 ms: 1 ms lands in bin 96 and 16 ms in bin
        // 160. The lower bound keeps log2 away from zero.
        const int bin = int(std::floor(16 * std::log2(std::max(ms, 1.0 / 64) * 64)));
        ++frameBins[std::clamp(bin, 0, kBins - 1)];
        ++framesTimed;
        if (ms > slowest) {
            slowest = ms;
            slowestStep = progress->step;
        }
        over = frameBudgetMs > 0 && ms > double(frameBudgetMs);
        call = progress->call;
    }
    // Fail locks the same non-recursive mutex, so it may run only after the block above has
    // released it.
    if (over) {
        char text[128];
        std::snprintf(text, sizeof text, "the frame took %.0f ms, over the budget of %llu ms", ms,
                      static_cast<unsigned long long>(frameBudgetMs));
        Fail(call + ": " + text);
    }
}

void Channel::Finish()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (framesTimed > 0) {
        int bin = 0;
        // Stops at the first bin where the running count passes half the frames. With three frames
        // in bins 160, 160 and 170 the half is 1, the count reaches 2 at bin 160, and the middle
        // of that bin gives about 16.35 ms.
        for (uint64_t below = 0; bin < kBins && (below += frameBins[bin]) <= framesTimed / 2; ++bin) {
        }
        const double median = std::exp2((bin + 0.5) / 16) / 64;
        char text[160];
        std::snprintf(text, sizeof text, "frames %.1f ms median, slowest %.1f ms at call %llu", median, slowest,
                      static_cast<unsigned long long>(slowestStep));
        Send('S', text);
    }
    if (sent[0] > kListed)
        Send('F', std::to_string(sent[0] - kListed) + " further failures not listed", "0");
    if (sent[1] > kListed)
        Send('H', std::to_string(sent[1] - kListed) + " further failing calls not listed", "0");
}

void Channel::Summary(const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex);
    Send('S', text);
}

void Channel::Step(uint64_t step, const std::string& call)
{
    std::lock_guard<std::mutex> lock(mutex);
    progress->step = step;
    std::snprintf(progress->call, sizeof progress->call, "%s", call.c_str());
}

void Channel::CountChecked()
{
    std::lock_guard<std::mutex> lock(mutex);
    ++progress->callsChecked;
}

void Channel::Plan(uint64_t total, const char* unit)
{
    std::lock_guard<std::mutex> lock(mutex);
    progress->total = total;
    progress->done = 0;
    std::snprintf(progress->unit, sizeof progress->unit, "%s", unit);
}

void Channel::Advance(uint64_t done)
{
    std::lock_guard<std::mutex> lock(mutex);
    progress->done = done;
}

void Channel::Unloading()
{
    std::lock_guard<std::mutex> lock(mutex);
    progress->unloading = true;
    std::snprintf(progress->call, sizeof progress->call, "unloading the plugin");
}

std::string Hex(uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

}  // namespace validate
