// The plugin's pictures, bit for bit: a table of settings (one test case
// each), each rendered at two sizes for 20 frames of the walking demo figure
// (keyed by its alpha), the host clock driving the effect. Every frame's
// pixels are hashed and compared with reference_frames.txt. With
// QIV_UPDATE_PICTURES=1 a case writes its lines of the file from this run
// instead (run the cases one after the other then, as plain `ctest` does);
// do that only in a commit that means to change the pictures, and say what
// changed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tools/headless/HeadlessHost.h"
#include "tools/render/demo_figure.h"
#include "tools/render/param_table.h"

namespace {

struct Setting {
    std::string label;                         // the key in the reference file
    std::vector<render::ParamSetting> values;  // sent after the defaults
};

struct FrameSize {
    uint32_t width, height;
};

constexpr int kFrames = 20;
constexpr double kFps = 30.0;
constexpr FrameSize kSizes[] = {{160, 90}, {131, 77}};

std::vector<Setting> Settings()
{
    std::vector<Setting> settings = {
        {"defaults", {}},
        {"Studio 3D=1", {{"Studio 3D", "1"}}},
        {"Motion Mode=Motion", {{"Motion Mode", "Motion"}}},
        {"Mask Source=Luma Key", {{"Mask Source", "Luma Key"}}},
        {"Render Scale=50%", {{"Render Scale", "50%"}}},
        // The output upscale keys the picture it puts back as the effect does.
        {"Mask Source=Luma Key, Render Scale=50%", {{"Mask Source", "Luma Key"}, {"Render Scale", "50%"}}},
    };
    for (const char* material : {"None", "Auto", "Fragment", "Solid", "Leaf Paper", "Water", "Viscous", "Gas Fire",
                                 "Light", "Sparks", "Sand Dust", "Digital"})
        settings.push_back({std::string("Material=") + material, {{"Material", material}}});
    return settings;
}

std::string SizeText(FrameSize size)
{
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

std::string Key(const Setting& setting, FrameSize size)
{
    return setting.label + " @ " + SizeText(size);
}

// FNV-1a over the bytes, as 16 hex digits.
std::string Hash(const std::vector<uint8_t>& bytes)
{
    uint64_t h = 14695981039346656037ull;
    for (uint8_t b : bytes)
        h = (h ^ b) * 1099511628211ull;
    char text[17];
    std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(h));
    return text;
}

// The demo figure at that time, premultiplied, rows bottom-up.
std::vector<uint8_t> FigurePixels(FrameSize size, double seconds)
{
    const render::Image figure =
        render::ToPremultiplied(render::DrawDemoFigure(int(size.width), int(size.height), seconds));
    const size_t row = size_t{size.width} * 4;
    std::vector<uint8_t> flipped(figure.rgba.size());
    for (uint32_t y = 0; y < size.height; ++y)
        std::copy_n(figure.rgba.begin() + y * row, row, flipped.begin() + (size.height - 1 - y) * row);
    return flipped;
}

// Key → frame hashes, one line each: "KEY: HASH HASH ...".
std::map<std::string, std::vector<std::string>> ReadReference(const std::string& path)
{
    std::map<std::string, std::vector<std::string>> reference;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const size_t colon = line.rfind(": ");
        if (colon == std::string::npos)
            continue;
        std::istringstream hashes(line.substr(colon + 2));
        std::vector<std::string>& frames = reference[line.substr(0, colon)];
        for (std::string h; hashes >> h;)
            frames.push_back(h);
    }
    return reference;
}

class PictureReference : public ::testing::TestWithParam<size_t> {
protected:
    void SetUp() override
    {
        setenv("FX_ZAZU_CLOCK", "1", 1);
        std::string error;
        library = headless::PluginLibrary::Open(QIV_PLUGIN_FILE, &error);
        ASSERT_NE(library, nullptr) << error;
        gl = headless::GLContext::Create(&error);
        ASSERT_NE(gl, nullptr) << error;
    }

    // The frame hashes of one setting at one size, from a new instance.
    std::vector<std::string> Render(const Setting& setting, FrameSize size, headless::HostDriver& host)
    {
        std::vector<std::string> hashes;
        if (!host.CreateInstance(size.width, size.height)) {
            ADD_FAILURE() << "no instance for " << Key(setting, size);
            return hashes;
        }
        const auto table = render::ReadParamTable(library->PlugMain(), host.Instance());
        for (const render::ParamSetting& wanted : setting.values) {
            render::ParamValue value;
            std::string error, warning;
            if (!render::ResolveSetting(table, wanted, value, error, warning)) {
                ADD_FAILURE() << Key(setting, size) << ": " << error;
                return hashes;
            }
            host.SetParam(value.index, value.number);
        }
        headless::InputTexture input(size.width, size.height, FigurePixels(size, 0.0));
        headless::HostFramebuffer output(size.width, size.height);
        for (int frame = 0; frame < kFrames; ++frame) {
            const double seconds = frame / kFps;
            input.Upload(FigurePixels(size, seconds));
            output.Clear(0, 0, 0, 0);
            host.SetHostTime(seconds);
            host.SetBeat(120.0f, float(std::fmod(seconds * 0.5, 1.0)));
            EXPECT_EQ(host.ProcessFrame(&input, output), headless::kSuccess)
                << Key(setting, size) << " frame " << frame;
            hashes.push_back(Hash(output.Read()));
        }
        EXPECT_EQ(host.TakeFailures(), "") << Key(setting, size);
        return hashes;
    }

    std::unique_ptr<headless::PluginLibrary> library;
    std::unique_ptr<headless::GLContext> gl;
};

// Writes the reference file with `fresh` in place of those keys' lines, the
// lines in the order of the settings table.
void UpdateReference(const std::map<std::string, std::vector<std::string>>& fresh)
{
    auto lines = ReadReference(QIV_REFERENCE_FILE);
    for (const auto& [key, hashes] : fresh)
        lines[key] = hashes;
    std::ofstream out(QIV_REFERENCE_FILE);
    for (const Setting& setting : Settings())
        for (FrameSize size : kSizes) {
            const auto found = lines.find(Key(setting, size));
            if (found == lines.end())
                continue;
            out << found->first << ":";
            for (const std::string& h : found->second)
                out << " " << h;
            out << "\n";
        }
    ASSERT_TRUE(out.good()) << "cannot write " << QIV_REFERENCE_FILE;
}

TEST_P(PictureReference, EveryFrameMatchesTheReference)
{
    const Setting setting = Settings()[GetParam()];
    const char* update = std::getenv("QIV_UPDATE_PICTURES");
    const bool rewrite = update != nullptr && std::string(update) == "1";
    const auto reference = ReadReference(QIV_REFERENCE_FILE);

    // Both sizes' instances stay alive together, so the second shares the
    // first one's programs instead of compiling them again.
    std::vector<std::unique_ptr<headless::HostDriver>> hosts;
    std::map<std::string, std::vector<std::string>> fresh;
    for (FrameSize size : kSizes) {
        const std::string key = Key(setting, size);
        hosts.push_back(std::make_unique<headless::HostDriver>(library->PlugMain(), *gl));
        const std::vector<std::string> hashes = Render(setting, size, *hosts.back());
        fresh[key] = hashes;
        if (rewrite)
            continue;
        const auto found = reference.find(key);
        if (found == reference.end()) {
            ADD_FAILURE() << key << ": not in the reference file (QIV_UPDATE_PICTURES=1 writes it)";
            continue;
        }
        for (size_t frame = 0; frame < hashes.size(); ++frame)
            if (frame >= found->second.size() || hashes[frame] != found->second[frame]) {
                ADD_FAILURE() << key << ": frame " << frame << " differs from the reference";
                break;
            }
    }
    if (rewrite)
        UpdateReference(fresh);
}

std::string CaseName(const ::testing::TestParamInfo<size_t>& info)
{
    const std::string label = Settings()[info.param].label;
    std::string name;
    for (char c : label)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Settings, PictureReference, ::testing::Range(size_t{0}, Settings().size()), CaseName);

}  // namespace
