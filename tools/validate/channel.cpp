#include "tools/validate/validate.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace validate {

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
    return double(Next() >> 11) * 0x1.0p-53 < probability;
}

float Random::Between(float low, float high)
{
    const double unit = double(Next() >> 11) * 0x1.0p-53;
    return float(low + (double(high) - low) * unit);
}

void Channel::Send(char tag, const std::string& text)
{
    // Lines of a multi-line text go one by one, each tagged.
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start) {
            std::string line = std::string(1, tag) + text.substr(start, end - start) + "\n";
            const char* data = line.data();
            size_t left = line.size();
            while (left > 0) {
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

void Channel::Fail(const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex);
    ++failures;
    if (++sent[0] <= kListed)
        Send('F', text);
}

void Channel::HostStateFail(const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex);
    ++failures;
    if (++sent[1] <= kListed)
        Send('H', text);
}

void Channel::Finish()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (sent[0] > kListed)
        Send('F', std::to_string(sent[0] - kListed) + " further failures not listed");
    if (sent[1] > kListed)
        Send('H', std::to_string(sent[1] - kListed) + " further failing calls not listed");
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

std::string Hex(uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

}  // namespace validate
