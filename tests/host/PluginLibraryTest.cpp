// The built plugin file as a host loads it: its exported symbols, its
// identity and the effect's own eight parameters.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "HostBytes.h"
#include "QivVersion.h"
#include "host/FunctionCodes.h"
#include "tools/headless/HeadlessHost.h"

namespace {

// Shares one loaded plugin file among its tests. Tests that need only the file's tables ask
// through Call with no GL context; the one that needs an instance makes its own context and driver
// as locals, so both are gone before the library is released.
class PluginFile : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string error;
        library = headless::PluginLibrary::Open(QIV_PLUGIN_FILE, &error);
        ASSERT_NE(library, nullptr) << error;
    }
    static void TearDownTestSuite() { library.reset(); }

    // A fatal failure in the suite's set-up need not keep the tests from running, so each one
    // checks again here; without this, Call would dereference a null library.
    void SetUp() override { ASSERT_NE(library, nullptr); }

    uint64_t Call(uint32_t code, uint64_t input = 0, uint64_t instance = 0)
    {
        return library->PlugMain()(code, input, instance);
    }

    static std::unique_ptr<headless::PluginLibrary> library;
};

std::unique_ptr<headless::PluginLibrary> PluginFile::library;

// "name -> type letter" of every symbol the file's dynamic table defines.
std::string DefinedDynamicSymbols(const std::string& file)
{
    // Reads the table with nm rather than by lookup, since a lookup can only confirm names already
    // thought of, while the listing also shows an unexpected export.
    const std::string command = "nm -D --defined-only '" + file + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return "<nm did not run>";
    // The set orders the names by byte value, so the joined text doesn't depend on nm's order:
    // "SetLogCallback T" comes before "plugMain T" because capitals sort first.
    std::set<std::string> symbols;
    char line[512];
    while (std::fgets(line, sizeof(line), pipe)) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (fields >> address >> type >> name)
            symbols.insert(name + " " + type);
    }
    // popen starts a shell, so a missing nm shows up here as a nonzero exit status and not as a
    // null pipe. The bracketed text then fails the comparison with a readable reason.
    if (pclose(pipe) != 0)
        return "<nm failed>";
    std::string joined;
    for (const std::string& s : symbols)
        joined += s + ";";
    return joined;
}

}  // namespace

TEST_F(PluginFile, ExportsExactlyTheTwoEntryPoints)
{
    EXPECT_EQ(DefinedDynamicSymbols(QIV_PLUGIN_FILE), "SetLogCallback T;plugMain T;");
    EXPECT_NE(library->Symbol("plugMain"), nullptr);
    EXPECT_NE(library->Symbol("SetLogCallback"), nullptr);
    EXPECT_EQ(library->Symbol("CreateEffectInstance"), nullptr);
}

TEST_F(PluginFile, IdentityBlock)
{
    const auto* identity = reinterpret_cast<const unsigned char*>(Call(ffcode::GetInfo));
    ASSERT_NE(identity, nullptr);
    // Fields are copied out by byte offset, which assumes neither alignment nor the plugin's own
    // structure: two integers at 0, four characters at 8, sixteen at 12, and the type at 28.
    uint32_t api[2];
    std::memcpy(api, identity, 8);
    EXPECT_EQ(api[0], 2u);
    EXPECT_EQ(api[1], 1u);
    EXPECT_EQ(std::memcmp(identity + 8, "QV27", 4), 0);
    // Exactly 16 characters: no terminator inside the block.
    EXPECT_EQ(std::memcmp(identity + 12, "Qiv CurrentStone", 16), 0);
    uint32_t type;
    std::memcpy(&type, identity + 28, 4);
    EXPECT_EQ(type, 0u);

    const auto* details = reinterpret_cast<const unsigned char*>(Call(ffcode::GetExtendedInfo));
    ASSERT_NE(details, nullptr);
    uint32_t version[2];
    std::memcpy(version, details, 8);
    // The project's version number, major and minor.
    EXPECT_EQ(version[0], static_cast<uint32_t>(QIV_VERSION_MAJOR));
    EXPECT_EQ(version[1], static_cast<uint32_t>(QIV_VERSION_MINOR));
    // The pointers take eight bytes each, at 8 and 16, so this layout holds for a 64-bit build
    // only.
    const char* description;
    const char* about;
    std::memcpy(&description, details + 8, 8);
    std::memcpy(&about, details + 16, 8);
    ASSERT_NE(description, nullptr);
    ASSERT_NE(about, nullptr);
    EXPECT_STREQ(description, "");
    EXPECT_STREQ(about, "");
    uint32_t extraSize;
    std::memcpy(&extraSize, details + 24, 4);
    EXPECT_EQ(extraSize, 0u);
}

TEST_F(PluginFile, CapabilitiesOfAnEffectWithOneInput)
{
    const struct {
        uint32_t capability;
        uint64_t answer;
    } cases[] = {{5, 1}, {10, 1}, {11, 1}, {16, 0}, {0, 0}, {12, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(Call(ffcode::GetPluginCaps, c.capability), c.answer) << c.capability;
}

TEST_F(PluginFile, TheEffectsEightParameters)
{
    const struct {
        const char* name;
        float defaultValue, min, max;
    } params[] = {
        {"Flow", 0.6f, 0.0f, 2.0f},      {"Direction", 0.0f, 0.0f, 360.0f}, {"Turbulence", 0.6f, 0.0f, 1.0f},
        {"Speed", 0.8f, 0.0f, 3.0f},     {"Heat", 0.6f, 0.0f, 1.0f},        {"Density", 0.7f, 0.0f, 1.0f},
        {"Volume_3D", 0.0f, 0.0f, 1.0f}, {"Mix", 1.0f, 0.0f, 1.0f},
    };
    // At least eight, not exactly: further parameters may follow, but these keep indices 0 to 7.
    // Too few ends the test before the loop asks for an index that does not exist.
    ASSERT_GE(Call(ffcode::GetNumParameters), 8u);
    for (uint32_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(params[i].name);
        EXPECT_STREQ(reinterpret_cast<const char*>(Call(ffcode::GetParameterName, i)), params[i].name);
        EXPECT_EQ(Call(ffcode::GetParameterType, i), 10u);
        // A float travels as its bit pattern in the low 32 bits with the upper half zero: 0.6f is
        // 0x3F19999A, not a number converted to an integer.
        EXPECT_EQ(Call(ffcode::GetParameterDefault, i), FloatArg(params[i].defaultValue));
        // The index goes in at offset 0, and the answer comes back in the same record, minimum at
        // 4 and maximum at 8. The record starts zeroed and every maximum is nonzero, so an answer
        // never written fails.
        HostBytes<12> range;
        range.PutU32(0, i);
        EXPECT_EQ(Call(ffcode::GetRange, range.Address()), 0u);
        EXPECT_EQ(range.F32(4), params[i].min);
        EXPECT_EQ(range.F32(8), params[i].max);
        EXPECT_EQ(Call(ffcode::GetNumElements, i), 1u);
        HostBytes<8> element;
        element.PutU32(0, i);
        EXPECT_STREQ(reinterpret_cast<const char*>(Call(ffcode::GetElementName, element.Address())), "");
        EXPECT_EQ(Call(ffcode::GetElementValue, element.Address()), FloatArg(0.0f));
        EXPECT_EQ(Call(ffcode::GetVisibility, i), 1u);
        EXPECT_EQ(Call(ffcode::GetParameterUsage, i), 0u);
        EXPECT_EQ(Call(ffcode::GetNumFileExtensions, i), 0u);
    }
}

TEST_F(PluginFile, AnInstanceStoresAndShowsValuesAsGiven)
{
    std::string error;
    auto context = headless::GLContext::Create(&error);
    ASSERT_NE(context, nullptr) << error;
    headless::HostDriver host(library->PlugMain(), *context);
    ASSERT_TRUE(host.CreateInstance(64, 36));
    const uint64_t instance = host.Instance();

    // Copies the text at once, so a later display call cannot change a string already being
    // compared.
    auto display = [&](uint32_t index) {
        return std::string(reinterpret_cast<const char*>(host.CallInstance(ffcode::GetParameterDisplay, index)));
    };
    EXPECT_EQ(display(0), "0.600000");
    EXPECT_EQ(host.GetParam(0), 0.6f);

    const struct {
        uint32_t index;
        float value;
        const char* text;
    } cases[] = {
        {1, 400.0f, "400.000000"},  // beyond the range: stored as given
        {1, 12345678.0f, "12345678.000000"},
        {0, -1.0f, "-1.000000"},
        {7, 0.25f, "0.250000"},
    };
    // The values convert exactly for the comparison: 12345678 is below 2^24, so a float holds it
    // without rounding.
    for (const auto& c : cases) {
        EXPECT_EQ(host.SetParam(c.index, c.value), 0u);
        EXPECT_EQ(host.GetParam(c.index), c.value);
        EXPECT_EQ(display(c.index), c.text);
    }
    // NaN equals nothing, itself included, so the value read back is tested with isnan.
    EXPECT_EQ(host.SetParam(2, std::numeric_limits<float>::quiet_NaN()), 0u);
    EXPECT_TRUE(std::isnan(host.GetParam(2)));
    // Asks for the raw 64-bit result, because GetParam's float cannot show whether the upper half
    // was zero.
    EXPECT_EQ(host.CallInstance(ffcode::GetParameter, 2) >> 32, 0u);

    // The 16 at offset 0 must be overwritten with 0, so a call that leaves the record untouched
    // fails.
    HostBytes<16> events;
    events.PutU32(0, 16);
    EXPECT_EQ(Call(ffcode::GetParameterEvents, events.Address(), instance), 0u);
    EXPECT_EQ(events.U32(0), 0u);

    EXPECT_EQ(Call(ffcode::EnablePluginCap, ffcode::CapabilityTopLeftTextures, instance), HostFailure);

    EXPECT_TRUE(host.DestroyInstance());
    // Taken after the destroy, so failures recorded during it count too.
    EXPECT_EQ(host.TakeFailures(), "");
}
