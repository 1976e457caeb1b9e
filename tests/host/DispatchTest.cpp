// plugMain driven as a host drives it: function codes, the host's records as
// raw bytes, 64-bit answers. The effect behind it is the probe.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "HostBytes.h"
#include "ProbeEffect.h"
#include "host/FunctionCodes.h"
#include "host/InstanceTable.h"
#include "host/PlugMain.h"
#include "runtime/ShaderProgram.h"
#include "tools/headless/HeadlessHost.h"

namespace {

// The defaults send a zero input and instance id 0. Id 0 names no instance: library-level requests
// then use the query instance, while requests that need an instance fail.
uint64_t Call(uint32_t code, uint64_t input = 0, uint64_t instance = 0)
{
    return plugMain(code, input, instance);
}

// The record has the width at byte 8 and the height at byte 12. The helper leaves the first eight
// bytes alone.
HostBytes<16> ViewportBytes(uint32_t width, uint32_t height)
{
    HostBytes<16> v;
    v.PutU32(8, width);
    v.PutU32(12, height);
    return v;
}

// An id is a key into the instance table, not an address, so tests that look inside an instance go
// through this lookup. The pointer is good only until that instance is destroyed, and the cast
// answers null for an effect that is not a probe.
ProbeEffect* AsProbe(uint64_t instance)
{
    return dynamic_cast<ProbeEffect*>(host::FindInstance(instance));
}

// Every test starts without a query instance and with a clean probe log;
// instances are made through code 18 in a real GL context.
class Dispatch : public ::testing::Test {
protected:
    // One context serves the whole suite. The ASSERT leaves just this function when creation
    // fails, with the reason in the error text.
    static void SetUpTestSuite()
    {
        std::string error;
        context = headless::GLContext::Create(&error);
        ASSERT_NE(context, nullptr) << error;
    }
    static void TearDownTestSuite() { context.reset(); }

    void SetUp() override
    {
        // Keeps the next line from using a null context if the suite set-up could not make one.
        ASSERT_NE(context, nullptr);
        context->MakeCurrent();
        // Starting from a clean log lets the tests compare the counters with absolute numbers,
        // such as one factory call.
        Probe().Reset();
    }

    void TearDown() override
    {
        // The answer must be 0, so a test that destroys an instance itself has to call Destroyed
        // as well. Otherwise the id is destroyed a second time here, which answers HostFailure and
        // fails the test.
        for (uint64_t instance : live)
            EXPECT_EQ(Call(ffcode::DeinstantiateGL, 0, instance), 0u);
        // Drops the query instance, which outlives single requests and would otherwise carry its
        // records into the next test. The log is reset after this so that these destructions do
        // not stay in the counters.
        Call(ffcode::Deinitialise);
        Probe().Reset();
    }

    // Passes on the raw answer of the creation request, so a test can also expect HostFailure. A
    // successful id goes into the live list and is destroyed in TearDown.
    uint64_t Create(uint32_t width = 64, uint32_t height = 36)
    {
        // Held in a local because the request receives its bare address, which must stay valid
        // during the call.
        HostBytes<16> viewport = ViewportBytes(width, height);
        const uint64_t instance = Call(ffcode::InstantiateGL, viewport.Address());
        if (instance != HostFailure && instance != 0)
            live.push_back(instance);
        return instance;
    }

    // Takes an id off the list that TearDown works through. Call it after a test has destroyed the
    // instance itself.
    void Destroyed(uint64_t instance) { std::erase(live, instance); }

    static std::unique_ptr<headless::GLContext> context;
    // Ids from Create that TearDown still has to destroy. Instances made by a HostDriver are not
    // entered here.
    std::vector<uint64_t> live;
};

std::unique_ptr<headless::GLContext> Dispatch::context;

}  // namespace

// ---- library-level requests -------------------------------------------------

TEST_F(Dispatch, UnansweredCodesFailWithTheHighHalfZero)
{
    const uint32_t codes[] = {1, 3, 11, 12, 14, 24, 25, 26, 27, 28, 29, 30, 52, 53, 200, 0xFFFFFFFFu};
    // Both a zero and a nonzero input are tried, so the refusal is shown to come from the code and
    // not from a missing input.
    for (uint32_t code : codes) {
        EXPECT_EQ(Call(code), HostFailure) << code;
        EXPECT_EQ(Call(code, 1, 0), HostFailure) << code;
    }
}

// The factory count tells when a query instance is made: 0 at the start, 1 after the first
// request, 2 after Deinitialise and another request, 3 after Deinitialise and Initialise. A second
// Initialise finds the instance in place and leaves the count at 3.
TEST_F(Dispatch, QueryInstanceIsMadeOnDemandDroppedAndMadeAgain)
{
    EXPECT_EQ(Probe().factoryCalls, 0);
    EXPECT_EQ(Call(ffcode::GetNumParameters), static_cast<uint64_t>(ProbeCount));
    EXPECT_EQ(Probe().factoryCalls, 1);
    // The answers are addresses, so equality shows that a repeated request gives the same text
    // pointer and not a fresh copy.
    EXPECT_EQ(Call(ffcode::GetParameterName, 0), Call(ffcode::GetParameterName, 0));
    EXPECT_EQ(Probe().factoryCalls, 1);

    EXPECT_EQ(Call(ffcode::Deinitialise), 0u);
    EXPECT_EQ(Probe().destroyed, 1);
    EXPECT_EQ(Probe().releases, 0);  // it never had GL

    EXPECT_EQ(Call(ffcode::GetNumParameters), static_cast<uint64_t>(ProbeCount));
    EXPECT_EQ(Probe().factoryCalls, 2);

    EXPECT_EQ(Call(ffcode::Deinitialise), 0u);
    // Initialise makes the query instance at once, where the requests above made it on first need.
    EXPECT_EQ(Call(ffcode::Initialise), 0u);
    EXPECT_EQ(Probe().factoryCalls, 3);
    EXPECT_EQ(Call(ffcode::Initialise), 0u);
    EXPECT_EQ(Probe().factoryCalls, 3);
}

// With no query instance to ask, a request that answers with a text pointer gives 0, because a
// host would take the failure value for an address. The remaining requests in the table give
// HostFailure.
TEST_F(Dispatch, QueryRequestsFailWhenTheFactoryFails)
{
    Probe().factoryFails = true;
    // The range and group records are filled in properly. With a zero address these requests would
    // fail for that reason, and the factory would not be put to the test.
    HostBytes<12> range;
    range.PutU32(0, 0);
    HostBytes<24> group;
    char buffer[8] = {};
    group.PutPointer(8, buffer);
    group.PutU32(16, sizeof(buffer));
    struct Case {
        uint32_t code;
        uint64_t input;
        uint64_t answer;
    };
    const Case cases[] = {
        {ffcode::GetNumParameters, 0, HostFailure},
        {ffcode::GetParameterName, 0, 0},
        {ffcode::GetParameterDefault, 0, HostFailure},
        {ffcode::GetPluginCaps, 5, HostFailure},
        {ffcode::GetParameterType, 0, HostFailure},
        {ffcode::GetNumElements, 0, HostFailure},
        {ffcode::GetParameterUsage, 0, HostFailure},
        {ffcode::GetShortName, 0, 0},
        {ffcode::Initialise, 0, HostFailure},
        {ffcode::GetRange, range.Address(), HostFailure},
        {ffcode::GetNumFileExtensions, 0, HostFailure},
        {ffcode::GetVisibility, 0, HostFailure},
        {ffcode::GetParameterGroup, group.Address(), HostFailure},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Call(c.code, c.input), c.answer) << c.code;
    // Creation depends on the same factory and fails with it. Create keeps the failed answer out
    // of the live list.
    EXPECT_EQ(Create(), HostFailure);

    // The next request tries again.
    Probe().factoryFails = false;
    EXPECT_EQ(Call(ffcode::GetNumParameters), static_cast<uint64_t>(ProbeCount));
}

TEST_F(Dispatch, QueryRequestsFailWhenTheFactoryMakesNothing)
{
    // Here the factory hands back no instance, as opposed to the failure switched on in the test
    // before. Callers must see the same HostFailure and no null instance may be used.
    Probe().factoryMakesNothing = true;
    EXPECT_EQ(Call(ffcode::GetNumParameters), HostFailure);
    EXPECT_EQ(Call(ffcode::Initialise), HostFailure);
    EXPECT_EQ(Create(), HostFailure);
}

// The answers are addresses of plain byte blocks. Fields are copied out at fixed offsets, so the
// test pins the layout a host reads and does not lean on a C++ struct that could change along with
// the code.
TEST_F(Dispatch, IdentityAndDetailsBlocks)
{
    const auto* identity = reinterpret_cast<const unsigned char*>(Call(ffcode::GetInfo));
    ASSERT_NE(identity, nullptr);
    uint32_t words[2];
    std::memcpy(words, identity, 8);
    EXPECT_EQ(words[0], 2u);
    EXPECT_EQ(words[1], 1u);
    EXPECT_EQ(std::memcmp(identity + 8, "PRB1", 4), 0);
    // A name shorter than 16 characters leaves the rest of the field zero.
    const unsigned char name[16] = {'P', 'r', 'o', 'b', 'e'};
    // Compares the full 16 bytes, five letters and eleven zeros, so leftover bytes behind a short
    // name would be noticed.
    EXPECT_EQ(std::memcmp(identity + 12, name, 16), 0);
    uint32_t type;
    std::memcpy(&type, identity + 28, 4);
    EXPECT_EQ(type, 0u);

    const auto* details = reinterpret_cast<const unsigned char*>(Call(ffcode::GetExtendedInfo));
    // The type word at byte 28 is the last field of the identity block, which makes the block 28 +
    // 4 = 32 bytes long.
    EXPECT_EQ(details, identity + 32);  // back to back
    uint32_t version[2];
    std::memcpy(version, details, 8);
    EXPECT_EQ(version[0], 3u);
    EXPECT_EQ(version[1], 7u);
    const char* description;
    const char* about;
    std::memcpy(&description, details + 8, 8);
    std::memcpy(&about, details + 16, 8);
    EXPECT_STREQ(description, "probes the host layer");
    EXPECT_STREQ(about, "tests");
    uint32_t extraSize;
    void* extra;
    // The size takes four bytes at 24, and the pointer after it starts at 32, not 28, because it
    // is aligned to eight bytes.
    std::memcpy(&extraSize, details + 24, 4);
    std::memcpy(&extra, details + 32, 8);
    EXPECT_EQ(extraSize, 0u);
    EXPECT_EQ(extra, nullptr);
    EXPECT_EQ(Probe().factoryCalls, 0);  // identity needs no instance
}

TEST_F(Dispatch, CapabilitiesComeFromTheQueryInstance)
{
    struct Case {
        uint32_t capability;
        uint64_t answer;
    };
    // A capability the effect does not have answers 0, not HostFailure. Failure is kept for the
    // case where no query instance can be made.
    const Case cases[] = {{5, 1}, {10, 1}, {11, 1}, {16, 0}, {0, 0}, {4, 0}, {99, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(Call(ffcode::GetPluginCaps, c.capability), c.answer) << c.capability;

    // The instance is dropped before minInputs changes, so the next request builds a new one with
    // the changed value in place.
    Call(ffcode::Deinitialise);
    Probe().minInputs = -3;
    EXPECT_EQ(Call(ffcode::GetPluginCaps, 10), 0u);  // a negative count answers 0
}

TEST_F(Dispatch, ParameterRecordsByCode)
{
    // Elements, usage and extensions are compared as whole 64-bit answers, so stray bits in the
    // high half would fail the test.
    struct Case {
        uint32_t index;
        const char* name;
        uint32_t kind;
        float defaultValue;
        float min, max;
        uint64_t elements;
        uint64_t usage;
        uint64_t extensions;
    };
    // A colour takes several consecutive indices, which is why Key_green sits at ProbeKey + 1 and
    // Tint_brightness at ProbeTint + 2. The element count is 1 for a plain value, the number of
    // options for Mode, the number of bins for Spectrum and 0 for the file parameter.
    const Case cases[] = {
        {ProbeFlow, "Flow", 10, 0.25f, 0.0f, 2.0f, 1, 0, 0},
        {ProbeLoose, "Loose", 10, 1.0f, 0.0f, 1.0f, 1, 0, 0},
        {ProbeMode, "Mode", 11, 1.0f, 0.0f, 1.0f, 3, 0, 0},
        {ProbeSwitch, "Switch", 0, 1.0f, 0.0f, 1.0f, 1, 0, 0},
        {ProbeFlash, "Flash", 1, 0.0f, 0.0f, 1.0f, 1, 0, 0},
        {ProbeBurst, "Burst", 1, 0.0f, 0.0f, 1.0f, 1, 0, 0},
        {ProbeSpectrum, "Spectrum", 12, 0.0f, 0.0f, 1.0f, 4, 1, 0},
        {ProbeKey + 1, "Key_green", 3, 0.5f, 0.0f, 1.0f, 1, 0, 0},
        {ProbeTint + 2, "Tint_brightness", 202, 1.0f, 0.0f, 1.0f, 1, 0, 0},
        {ProbeClip, "Clip", 14, 0.0f, 0.0f, 1.0f, 0, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(reinterpret_cast<const char*>(Call(ffcode::GetParameterName, c.index)), c.name);
        EXPECT_EQ(Call(ffcode::GetParameterType, c.index), c.kind);
        // Kind 14 is the file parameter. Its default is a text pointer and not float bits, so it
        // is checked separately after the loop.
        if (c.kind != 14) {
            EXPECT_EQ(Call(ffcode::GetParameterDefault, c.index), FloatArg(c.defaultValue));
        }
        // The request reads the index at byte 0 and writes the minimum at 4 and the maximum at 8
        // of the same record. The answer itself is just the status.
        HostBytes<12> range;
        range.PutU32(0, c.index);
        EXPECT_EQ(Call(ffcode::GetRange, range.Address()), 0u);
        EXPECT_EQ(range.F32(4), c.min);
        EXPECT_EQ(range.F32(8), c.max);
        EXPECT_EQ(Call(ffcode::GetNumElements, c.index), c.elements);
        EXPECT_EQ(Call(ffcode::GetParameterUsage, c.index), c.usage);
        EXPECT_EQ(Call(ffcode::GetNumFileExtensions, c.index), c.extensions);
        EXPECT_EQ(Call(ffcode::GetVisibility, c.index), 1u);
        EXPECT_EQ(Call(ffcode::GetNumValueListEntries, c.index), 0u);
    }

    // Texts: the default is a pointer to the record's text.
    EXPECT_STREQ(reinterpret_cast<const char*>(Call(ffcode::GetParameterDefault, ProbeCaption)), "first");
    EXPECT_STREQ(reinterpret_cast<const char*>(Call(ffcode::GetParameterDefault, ProbeClip)), "/clips/a.mp4");

    // Elements and extensions by address.
    HostBytes<8> address;
    // An element address is the parameter index at byte 0 and the position at byte 4. Mode has
    // three elements, so position 2 is the last valid one and position 3 lies just past the end.
    address.PutU32(0, ProbeMode);
    address.PutU32(4, 2);
    EXPECT_STREQ(reinterpret_cast<const char*>(Call(ffcode::GetElementName, address.Address())), "Auto");
    EXPECT_EQ(Call(ffcode::GetElementValue, address.Address()), FloatArg(2.0f));
    address.PutU32(4, 3);
    // The same bad position gives 0 for the name, which is a pointer, and HostFailure for the
    // value, because 0 would be a valid float.
    EXPECT_EQ(Call(ffcode::GetElementName, address.Address()), 0u);
    EXPECT_EQ(Call(ffcode::GetElementValue, address.Address()), HostFailure);
    EXPECT_EQ(Call(ffcode::GetValueListEntry, address.Address()), HostFailure);

    address.PutU32(0, ProbeClip);
    address.PutU32(4, 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(Call(ffcode::GetFileExtension, address.Address())), "mp4");
    address.PutU32(4, 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(Call(ffcode::GetFileExtension, address.Address())), "mov");
    // Clip has two extensions, at positions 0 and 1, so position 2 ends the list with a null
    // pointer.
    address.PutU32(4, 2);
    EXPECT_EQ(Call(ffcode::GetFileExtension, address.Address()), 0u);
}

// The answer for a bad index depends on the request. Pointers and the two list counts give 0, the
// range request succeeds with 0 to 1, and the others tested here give HostFailure.
TEST_F(Dispatch, UnknownIndicesAnswerAsTheHostExpects)
{
    // ProbeCount is the first index past the end. The largest 32-bit value would become -1 if it
    // were narrowed to a signed int, so a check against the upper bound alone would let it
    // through.
    const uint32_t unknown[] = {ProbeCount, ProbeCount + 1, 0xFFFFFFFFu};
    for (uint32_t index : unknown) {
        SCOPED_TRACE(index);
        EXPECT_EQ(Call(ffcode::GetParameterName, index), 0u);
        EXPECT_EQ(Call(ffcode::GetParameterDefault, index), HostFailure);
        EXPECT_EQ(Call(ffcode::GetParameterType, index), HostFailure);
        EXPECT_EQ(Call(ffcode::GetNumElements, index), HostFailure);
        EXPECT_EQ(Call(ffcode::GetParameterUsage, index), HostFailure);
        EXPECT_EQ(Call(ffcode::GetNumFileExtensions, index), 0u);
        EXPECT_EQ(Call(ffcode::GetVisibility, index), HostFailure);
        EXPECT_EQ(Call(ffcode::GetNumValueListEntries, index), 0u);

        HostBytes<12> range;
        range.PutU32(0, index);
        // Starting from 7.0 proves that both limits are written. Untouched fields would still hold
        // 7.0 and fail the checks for 0.0 and 1.0.
        range.PutF32(4, 7.0f);
        range.PutF32(8, 7.0f);
        EXPECT_EQ(Call(ffcode::GetRange, range.Address()), 0u);
        EXPECT_EQ(range.F32(4), 0.0f);
        EXPECT_EQ(range.F32(8), 1.0f);

        HostBytes<8> address;
        address.PutU32(0, index);
        EXPECT_EQ(Call(ffcode::GetElementName, address.Address()), 0u);
        EXPECT_EQ(Call(ffcode::GetElementValue, address.Address()), HostFailure);
        EXPECT_EQ(Call(ffcode::GetFileExtension, address.Address()), 0u);
    }
}

// Sends a zero address to the requests that expect a record. They have to refuse it before they
// read anything or change the instance, so its state is compared afterwards.
TEST_F(Dispatch, ZeroPointersFailAndTouchNothing)
{
    const uint64_t instance = Create();
    ASSERT_NE(instance, HostFailure);
    ProbeEffect* probe = AsProbe(instance);
    const float flowBefore = probe->LoadParamValue(ProbeFlow);

    struct Case {
        uint32_t code;
        uint64_t answer;
    };
    const Case cases[] = {
        {ffcode::SetParameter, HostFailure},
        {ffcode::ProcessOpenGL, HostFailure},
        {ffcode::InstantiateGL, HostFailure},
        {ffcode::SetTime, HostFailure},
        {ffcode::Resize, HostFailure},
        {ffcode::GetElementName, 0},
        {ffcode::GetElementValue, HostFailure},
        {ffcode::SetElementValue, HostFailure},
        {ffcode::SetBeatInfo, HostFailure},
        {ffcode::SetHostInfo, HostFailure},
        {ffcode::GetRange, HostFailure},
        {ffcode::GetThumbnail, HostFailure},
        {ffcode::GetFileExtension, 0},
        {ffcode::GetParameterEvents, HostFailure},
        {ffcode::GetValueListEntry, HostFailure},
        {ffcode::GetParameterGroup, HostFailure},
        {ffcode::GetDisplayName, HostFailure},
    };
    // Create has already run the factory, so the count is compared with this snapshot and not with
    // zero.
    const int factoryCalls = Probe().factoryCalls;
    // The requests get a live instance, so the zero address is the reason for the refusal.
    // Creation names no instance and gets id 0.
    for (const Case& c : cases)
        EXPECT_EQ(Call(c.code, 0, c.code == ffcode::InstantiateGL ? 0 : instance), c.answer) << c.code;

    EXPECT_EQ(Probe().factoryCalls, factoryCalls);
    // The first frame connects an instance, so a count of 0 shows that the frame request was
    // refused before it got that far.
    EXPECT_EQ(Probe().connects, 0);
    EXPECT_EQ(probe->LoadParamValue(ProbeFlow), flowBefore);
    // These are the values the instance had before the refused requests: time 0, 120 beats per
    // minute and the 64 pixel width given by Create.
    EXPECT_EQ(probe->hostTime, 0.0);
    EXPECT_EQ(probe->bpm, 120.0f);
    EXPECT_EQ(probe->viewport.width, 64u);
}

// Id 0 falls back to the query instance for library-level requests. The requests listed here act
// on one particular instance, and for them id 0 must fail.
TEST_F(Dispatch, InstanceRequestsWithoutAnInstanceFail)
{
    HostBytes<16> assignment;
    HostBytes<8> beat;
    HostBytes<16> viewport = ViewportBytes(8, 8);
    const double seconds = 1.0;
    const uint32_t codes[] = {ffcode::GetParameterDisplay,
                              ffcode::SetParameter,
                              ffcode::GetParameter,
                              ffcode::GetInputStatus,
                              ffcode::ProcessOpenGL,
                              ffcode::DeinstantiateGL,
                              ffcode::SetTime,
                              ffcode::Connect,
                              ffcode::Disconnect,
                              ffcode::Resize,
                              ffcode::SetElementValue,
                              ffcode::SetBeatInfo,
                              ffcode::SetHostInfo,
                              ffcode::SetSampleRate,
                              ffcode::GetParameterEvents,
                              ffcode::EnablePluginCap,
                              ffcode::GetDisplayName};
    for (uint32_t code : codes) {
        // Requests that could be refused for a zero address get a valid record here where one is
        // prepared, so that the missing instance is what makes them fail.
        const uint64_t input = code == ffcode::SetParameter  ? assignment.Address()
                               : code == ffcode::SetTime     ? reinterpret_cast<uint64_t>(&seconds)
                               : code == ffcode::Resize      ? viewport.Address()
                               : code == ffcode::SetBeatInfo ? beat.Address()
                                                             : 0;
        EXPECT_EQ(Call(code, input, 0), HostFailure) << code;
    }
}

// Ids a host may send that name no live instance: one destroyed before, a
// live instance's address, one on the stack and one not handed out yet.
TEST_F(Dispatch, IdsOfNoLiveInstanceFailAndTouchNothing)
{
    const uint64_t kept = Create();
    const uint64_t gone = Create();
    ASSERT_NE(kept, HostFailure);
    ASSERT_NE(gone, HostFailure);
    ASSERT_EQ(Call(ffcode::DeinstantiateGL, 0, gone), 0u);
    Destroyed(gone);
    // Taken after the one instance was destroyed, so the comparisons at the end show just what the
    // stale ids caused.
    const uint64_t keptFlow = Call(ffcode::GetParameter, ProbeFlow, kept);
    // This is a copy of the log, not a reference. A reference would follow the counters and the
    // checks below would compare them with themselves.
    const ProbeLog before = Probe();

    // The records from here on are well formed and name existing parameters. The id is then the
    // one thing wrong with the requests.
    HostBytes<16> assignment;
    assignment.PutU32(0, ProbeFlow);
    assignment.PutU64(8, FloatArg(1.5f));
    HostBytes<12> element;
    element.PutU32(0, ProbeSpectrum);
    HostBytes<8> address;
    address.PutU32(0, ProbeSpectrum);
    HostBytes<8> beat;
    HostBytes<16> hostInfo;
    HostBytes<16> viewport = ViewportBytes(8, 8);
    HostBytes<16> events;
    char text[8] = {};
    HostBytes<24> textQuery;
    textQuery.PutPointer(8, text);
    textQuery.PutU32(16, sizeof(text));
    const double seconds = 1.0;
    const headless::TextureRecordHost* inputs[1] = {nullptr};
    const headless::FrameDataHost frame{1, inputs, 0};

    struct Case {
        uint32_t code;
        uint64_t input;
        uint64_t answer;
    };
    // Some of these requests, such as GetNumElements and GetVisibility, answer id 0 from the query
    // instance. An id that is nonzero but unknown must fail and may not fall back in the same way.
    const Case cases[] = {
        {ffcode::GetParameterDisplay, ProbeFlow, HostFailure},
        {ffcode::SetParameter, assignment.Address(), HostFailure},
        {ffcode::GetParameter, ProbeFlow, HostFailure},
        {ffcode::GetInputStatus, 0, HostFailure},
        {ffcode::ProcessOpenGL, reinterpret_cast<uint64_t>(&frame), HostFailure},
        {ffcode::SetTime, reinterpret_cast<uint64_t>(&seconds), HostFailure},
        {ffcode::Connect, 0, HostFailure},
        {ffcode::Disconnect, 0, HostFailure},
        {ffcode::Resize, viewport.Address(), HostFailure},
        {ffcode::GetNumElements, ProbeSpectrum, HostFailure},
        {ffcode::GetElementName, address.Address(), 0},
        {ffcode::GetElementValue, address.Address(), HostFailure},
        {ffcode::SetElementValue, element.Address(), HostFailure},
        {ffcode::SetBeatInfo, beat.Address(), HostFailure},
        {ffcode::SetHostInfo, hostInfo.Address(), HostFailure},
        {ffcode::SetSampleRate, 44100, HostFailure},
        {ffcode::GetVisibility, ProbeFlow, HostFailure},
        {ffcode::GetParameterEvents, events.Address(), HostFailure},
        {ffcode::EnablePluginCap, ffcode::CapabilityTopLeftTextures, HostFailure},
        {ffcode::GetDisplayName, textQuery.Address(), HostFailure},
        {ffcode::DeinstantiateGL, 0, HostFailure},  // last: a second destroy
    };
    int onTheStack = 0;
    // Looking up the kept id gives its object address, which must not work as an id. One more than
    // the larger id stands for an id not given out so far.
    const uint64_t ids[] = {gone, reinterpret_cast<uint64_t>(host::FindInstance(kept)),
                            reinterpret_cast<uint64_t>(&onTheStack), std::max(kept, gone) + 1};
    for (uint64_t id : ids)
        for (const Case& c : cases)
            EXPECT_EQ(Call(c.code, c.input, id), c.answer) << "code " << c.code << " id " << std::hex << id;

    EXPECT_EQ(Probe().destroyed, before.destroyed);
    EXPECT_EQ(Probe().releases, before.releases);
    EXPECT_EQ(Probe().connects, before.connects);
    EXPECT_EQ(Probe().disconnects, before.disconnects);
    // The display name request was given this buffer, so a first byte that is still zero shows
    // nothing was written into it.
    EXPECT_EQ(text[0], '\0');
    // The live instance answers as before.
    EXPECT_EQ(Call(ffcode::GetParameter, ProbeFlow, kept), keptFlow);
    // SetElementValue was sent with the stale ids. The kept instance still has 0.0 in that bin.
    EXPECT_EQ(Call(ffcode::GetElementValue, address.Address(), kept), FloatArg(0.0f));
}

// ---- instance creation --------------------------------------------------------

TEST_F(Dispatch, CreationWithoutAViewportNeverCallsTheFactory)
{
    // The viewport is checked before anything is built, so the factory count stays at 0 for a
    // missing record and for a record with one side of zero.
    EXPECT_EQ(Call(ffcode::InstantiateGL, 0, 0), HostFailure);
    EXPECT_EQ(Probe().factoryCalls, 0);

    // A viewport without an area is refused the same way.
    EXPECT_EQ(Create(0, 36), HostFailure);
    EXPECT_EQ(Create(64, 0), HostFailure);
    EXPECT_EQ(Probe().factoryCalls, 0);
}

TEST_F(Dispatch, DefaultsReachANewInstanceBeforeGL)
{
    // The query instance is the first one made: its records carry Flow 0.25
    // and the caption "first". A later instance is constructed with 0.75 and
    // "later", and must hold the record defaults when GL is acquired.
    ASSERT_EQ(Call(ffcode::GetNumParameters), static_cast<uint64_t>(ProbeCount));
    const uint64_t instance = Create();
    ASSERT_NE(instance, HostFailure);
    EXPECT_EQ(Probe().acquires, 1);
    // The probe notes its parameter values at the moment GL is acquired. Flow must already be 0.25
    // there; 0.75 would mean that the constructor's value was still in place and set-up code saw
    // the wrong default.
    ASSERT_EQ(Probe().valuesAtAcquire.size(), static_cast<size_t>(ProbeCount));
    EXPECT_EQ(Probe().valuesAtAcquire[ProbeFlow], 0.25f);
    EXPECT_EQ(Probe().valuesAtAcquire[ProbeLoose], 1.0f);  // the clamped record default
    EXPECT_EQ(Probe().valuesAtAcquire[ProbeMode], 1.0f);
    EXPECT_EQ(Probe().captionAtAcquire, "first");

    ProbeEffect* probe = AsProbe(instance);
    ASSERT_NE(probe, nullptr);
    // The instance knows its own id and viewport once creation has succeeded.
    EXPECT_EQ(probe->instanceId, instance);
    EXPECT_EQ(probe->viewport.width, 64u);
    EXPECT_EQ(probe->viewport.height, 36u);
}

// Breaks creation at three successive stages and follows the counters. A refused default destroys
// the instance before GL is touched, a failed acquire releases GL and then destroys, and a failed
// factory leaves nothing to destroy, so the destroyed count goes 1, 2, 2.
TEST_F(Dispatch, FailedCreationLeavesNoInstance)
{
    // With the query instance already made, the counts below belong to the failed creations alone.
    ASSERT_EQ(Call(ffcode::Initialise), 0u);

    Probe().refuseStoreAt = ProbeMode;
    EXPECT_EQ(Create(), HostFailure);
    EXPECT_EQ(Probe().destroyed, 1);
    EXPECT_EQ(Probe().acquires, 0);
    // No parameter has index -1, so this switches the refusal off again.
    Probe().refuseStoreAt = -1;

    Probe().acquireAnswer = FF_RESULT_FAILURE;
    EXPECT_EQ(Create(), HostFailure);
    EXPECT_EQ(Probe().acquires, 1);
    EXPECT_EQ(Probe().releases, 1);  // GL released before destruction
    EXPECT_EQ(Probe().destroyed, 2);
    Probe().acquireAnswer = FF_RESULT_SUCCESS;

    Probe().factoryFails = true;
    EXPECT_EQ(Create(), HostFailure);
    EXPECT_EQ(Probe().destroyed, 2);
    Probe().factoryFails = false;

    EXPECT_NE(Create(), HostFailure);
}

// An exception out of GL set-up (memory exhausted while a program is built)
// still releases what the set-up had made before the instance goes.
TEST_F(Dispatch, AnExceptionFromGLSetUpReleasesWhatItMade)
{
    ASSERT_EQ(Call(ffcode::Initialise), 0u);
    // The program count covers more than this instance, so it is compared with its value before
    // the attempt and not with zero.
    const size_t programsBefore = ffglex::RegisteredProgramCount();

    Probe().acquireThrows = true;
    EXPECT_EQ(Create(), HostFailure);
    EXPECT_EQ(Probe().acquires, 1);
    EXPECT_EQ(Probe().releases, 1);
    EXPECT_EQ(Probe().destroyed, 1);
    // An equal count means that programs made before the exception were taken off the register
    // again. A leftover one would show up here.
    EXPECT_EQ(ffglex::RegisteredProgramCount(), programsBefore);
    Probe().acquireThrows = false;

    EXPECT_NE(Create(), HostFailure);
}

// The first instance is destroyed without ever being connected and must not get a disconnect. The
// second one is connected first and gets exactly one. Both release GL, so the releases go from 1
// to 2.
TEST_F(Dispatch, DestroyDisconnectsOnlyAConnectedInstance)
{
    const uint64_t quiet = Create();
    ASSERT_NE(quiet, HostFailure);
    EXPECT_EQ(Call(ffcode::DeinstantiateGL, 0, quiet), 0u);
    Destroyed(quiet);
    EXPECT_EQ(Probe().disconnects, 0);
    EXPECT_EQ(Probe().releases, 1);

    const uint64_t connected = Create();
    ASSERT_NE(connected, HostFailure);
    EXPECT_EQ(Call(ffcode::Connect, 0, connected), 0u);
    EXPECT_EQ(AsProbe(connected)->connected, 1);
    EXPECT_EQ(Call(ffcode::DeinstantiateGL, 0, connected), 0u);
    Destroyed(connected);
    EXPECT_EQ(Probe().disconnects, 1);
    EXPECT_EQ(Probe().releases, 2);
    EXPECT_EQ(Probe().destroyed, 2);
}

TEST_F(Dispatch, ConnectAndDisconnectPassOnRefusals)
{
    const uint64_t instance = Create();
    ASSERT_NE(instance, HostFailure);
    ProbeEffect* probe = AsProbe(instance);

    // The value 5 is neither the success nor the usual failure answer, so getting it back shows
    // that the effect's own answer is passed through unchanged. A refused connect leaves the
    // instance unconnected.
    Probe().connectAnswer = 5;
    EXPECT_EQ(Call(ffcode::Connect, 0, instance), 5u);
    EXPECT_EQ(probe->connected, 0);
    Probe().connectAnswer = FF_RESULT_SUCCESS;
    EXPECT_EQ(Call(ffcode::Connect, 0, instance), 0u);
    EXPECT_EQ(probe->connected, 1);

    // A refused disconnect leaves the instance marked as connected, so the host can ask again, as
    // it does two lines further on.
    Probe().disconnectAnswer = FF_RESULT_FAILURE;
    EXPECT_EQ(Call(ffcode::Disconnect, 0, instance), HostFailure);
    EXPECT_EQ(probe->connected, 1);
    Probe().disconnectAnswer = FF_RESULT_SUCCESS;
    EXPECT_EQ(Call(ffcode::Disconnect, 0, instance), 0u);
    EXPECT_EQ(probe->connected, 0);
}

// ---- per-instance requests -------------------------------------------------

TEST_F(Dispatch, FloatParametersTravelAsLowHalfBits)
{
    const uint64_t instance = Create();
    ASSERT_NE(instance, HostFailure);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Flow runs from 0 to 2, so -2 and 400 lie outside its range on both sides. They come back
    // unchanged, which shows that setting does not clamp.
    const float values[] = {0.6f, -2.0f, 400.0f, nan};
    for (float value : values) {
        // An assignment has the parameter index at byte 0 and a 64-bit value at byte 8. For a
        // float, the bits sit in the low half of that value.
        HostBytes<16> assignment;
        assignment.PutU32(0, ProbeFlow);
        assignment.PutU64(8, FloatArg(value));
        EXPECT_EQ(Call(ffcode::SetParameter, assignment.Address(), instance), 0u);
        const uint64_t got = Call(ffcode::GetParameter, ProbeFlow, instance);
        EXPECT_EQ(got >> 32, 0u);
        // The comparison is between bit patterns, because a NaN compared as a float is unequal
        // even to itself.
        EXPECT_EQ(got, FloatArg(value));  // stored as given, NaN included
    }

    // An index no record has goes to StoreParamValue, which refuses it.
    HostBytes<16> outside;
    outside.PutU32(0, ProbeCount);
    outside.PutU64(8, FloatArg(1.0f));
    EXPECT_EQ(Call(ffcode::SetParameter, outside.Address(), instance), HostFailure);
    // Reading an unknown index answers the bits of 0.0 and not HostFailure, so the host cannot
    // tell it from a stored zero.
    EXPECT_EQ(Call(ffcode::GetParameter, ProbeCount, instance), FloatArg(0.0f));

    // Options select by position.
    HostBytes<16> mode;
    mode.PutU32(0, ProbeMode);
    mode.PutU64(8, FloatArg(1.7f));
    EXPECT_EQ(Call(ffcode::SetParameter, mode.Address(), instance), 0u);
    // The option value is kept as 1.7 and not rounded to a position, and the display text shows
    // the same number.
    EXPECT_EQ(AsProbe(instance)->FindParamByName("Mode")->Value(), 1.7f);
    EXPECT_STREQ(reinterpret_cast<const char*>(Call(ffcode::GetParameterDisplay, ProbeMode, instance)), "1.700000");
}

TEST_F(Dispatch, TextParametersTravelAsPointers)
{
    const uint64_t instance = Create();
    ASSERT_NE(instance, HostFailure);
    EXPECT_STREQ(reinterpret_cast<const char*>(Call(ffcode::GetParameter, ProbeCaption, instance)), "first");

    const char* text = "hello host";
    // Texts use the same record as floats, but the eight bytes at offset 8 hold a pointer. The
    // kind of the parameter decides how they are read.
    HostBytes<16> assignment;
    assignment.PutU32(0, ProbeCaption);
    assignment.PutPointer(8, text);
    EXPECT_EQ(Call(ffcode::SetParameter, assignment.Address(), instance), 0u);
    EXPECT_STREQ(reinterpret_cast<const char*>(Call(ffcode::GetParameter, ProbeCaption, instance)), "hello host");

    assignment.PutPointer(8, nullptr);  // a null text empties it
    EXPECT_EQ(Call(ffcode::SetParameter, assignment.Address(), instance), 0u);
    EXPECT_STREQ(reinterpret_cast<const char*>(Call(ffcode::GetParameter, ProbeCaption, instance)), "");

    // File parameters take and return their path in the same way as texts.
    assignment.PutU32(0, ProbeClip);
    assignment.PutPointer(8, "/clips/b.mov");
    EXPECT_EQ(Call(ffcode::SetParameter, assignment.Address(), instance), 0u);
    EXPECT_STREQ(reinterpret_cast<const char*>(Call(ffcode::GetParameter, ProbeClip, instance)), "/clips/b.mov");

    // No display text for texts and files.
    EXPECT_EQ(Call(ffcode::GetParameterDisplay, ProbeCaption, instance), HostFailure);
    EXPECT_EQ(Call(ffcode::GetParameterDisplay, ProbeClip, instance), HostFailure);
    EXPECT_EQ(Call(ffcode::GetParameterDisplay, ProbeCount, instance), HostFailure);
    // Float parameters have a display text with six decimals, here 0.25 from the record default.
    EXPECT_STREQ(reinterpret_cast<const char*>(Call(ffcode::GetParameterDisplay, ProbeFlow, instance)), "0.250000");
}

TEST_F(Dispatch, TimeBeatHostAndSampleRate)
{
    const uint64_t instance = Create();
    ASSERT_NE(instance, HostFailure);
    ProbeEffect* probe = AsProbe(instance);

    // The time travels as the address of a double, not as the number itself.
    const double seconds = 12.5;
    EXPECT_EQ(Call(ffcode::SetTime, reinterpret_cast<uint64_t>(&seconds), instance), 0u);
    EXPECT_EQ(probe->hostTime, 12.5);
    const double nanTime = std::nan("");
    // A time that is not a number is refused as a whole, and the last good time of 12.5 stays in
    // force.
    EXPECT_EQ(Call(ffcode::SetTime, reinterpret_cast<uint64_t>(&nanTime), instance), HostFailure);
    EXPECT_EQ(probe->hostTime, 12.5);

    HostBytes<8> beat;
    beat.PutF32(0, 128.0f);
    beat.PutF32(4, 0.5f);
    EXPECT_EQ(Call(ffcode::SetBeatInfo, beat.Address(), instance), 0u);
    EXPECT_EQ(probe->bpm, 128.0f);
    EXPECT_EQ(probe->barPhase, 0.5f);
    // The beat record holds the tempo at byte 0 and the bar phase at byte 4. An infinite tempo
    // makes the request fail and the earlier 128 stays.
    beat.PutF32(0, std::numeric_limits<float>::infinity());
    EXPECT_EQ(Call(ffcode::SetBeatInfo, beat.Address(), instance), HostFailure);
    EXPECT_EQ(probe->bpm, 128.0f);

    HostBytes<16> info;
    info.PutPointer(0, "Host");
    // A null version pointer is accepted and becomes an empty text.
    info.PutPointer(8, nullptr);
    EXPECT_EQ(Call(ffcode::SetHostInfo, info.Address(), instance), 0u);
    EXPECT_EQ(probe->hostName, "Host");
    EXPECT_EQ(probe->hostVersion, "");

    // The sample rate is passed directly as the input and not through a record. It also reaches
    // the analyser, whose highest frequency is half the rate: 48000 / 2 = 24000.
    EXPECT_EQ(Call(ffcode::SetSampleRate, 48000, instance), 0u);
    EXPECT_EQ(probe->sampleRate, 48000u);
    EXPECT_EQ(probe->fftAnalysers.begin()->second.Nyquist(), 24000.0f);

    HostBytes<16> viewport = ViewportBytes(32, 18);
    EXPECT_EQ(Call(ffcode::Resize, viewport.Address(), instance), 0u);
    EXPECT_EQ(probe->viewport.width, 32u);
    // One side of zero is enough for a refusal, and the viewport keeps the 32 pixels set just
    // before.
    HostBytes<16> empty = ViewportBytes(0, 18);
    EXPECT_EQ(Call(ffcode::Resize, empty.Address(), instance), HostFailure);
    EXPECT_EQ(probe->viewport.width, 32u);

    EXPECT_EQ(Call(ffcode::GetInputStatus, 0, instance), 1u);
    // Input 0 exists and answers 1. Index 1 is past the last input of the probe.
    EXPECT_EQ(Call(ffcode::GetInputStatus, 1, instance), HostFailure);
}

TEST_F(Dispatch, ElementValuesBelongToTheNamedInstance)
{
    const uint64_t instance = Create();
    ASSERT_NE(instance, HostFailure);

    // The record has the parameter index at byte 0, the bin at 4 and the float at 8. Spectrum has
    // four bins, so bin 3 is the last valid one.
    HostBytes<12> set;
    set.PutU32(0, ProbeSpectrum);
    set.PutU32(4, 3);
    set.PutF32(8, 0.75f);
    EXPECT_EQ(Call(ffcode::SetElementValue, set.Address(), instance), 0u);

    HostBytes<8> address;
    address.PutU32(0, ProbeSpectrum);
    address.PutU32(4, 3);
    EXPECT_EQ(Call(ffcode::GetElementValue, address.Address(), instance), FloatArg(0.75f));
    // The same address without an instance reads the query instance, whose bin is still 0. A value
    // of 0.75 here would mean that instances share their bins.
    EXPECT_EQ(Call(ffcode::GetElementValue, address.Address(), 0), FloatArg(0.0f));  // the query instance's own

    set.PutU32(4, 4);  // past the last bin
    EXPECT_EQ(Call(ffcode::SetElementValue, set.Address(), instance), HostFailure);
    set.PutU32(0, ProbeCount);
    // Bin 0 would be valid, so this refusal is due to the unknown parameter index.
    set.PutU32(4, 0);
    EXPECT_EQ(Call(ffcode::SetElementValue, set.Address(), instance), HostFailure);

    // Visibility and element counts read the instance's own records too.
    AsProbe(instance)->SetRecordVisible(ProbeFlow, false, false);
    // The parameter was hidden on the one instance, so the query instance must go on reporting it
    // as visible.
    EXPECT_EQ(Call(ffcode::GetVisibility, ProbeFlow, instance), 0u);
    EXPECT_EQ(Call(ffcode::GetVisibility, ProbeFlow, 0), 1u);
}

TEST_F(Dispatch, PendingEventsAreCountedThenTaken)
{
    const uint64_t instance = Create();
    ASSERT_NE(instance, HostFailure);
    ProbeEffect* probe = AsProbe(instance);

    // The word at byte 0 is the capacity on the way in and the number of events on the way out, so
    // it has to be set again before another request. The entries pointer at byte 8 is not set yet,
    // which makes the request count without taking.
    HostBytes<16> query;
    query.PutU32(0, 8);
    EXPECT_EQ(Call(ffcode::GetParameterEvents, query.Address(), instance), 0u);
    EXPECT_EQ(query.U32(0), 0u);  // nothing pending

    // Both changes are made with true as the last argument, and each leaves one event waiting.
    probe->SetRecordDisplayName(ProbeMode, "Mode!", true);
    probe->SetRecordVisible(ProbeClip, false, true);

    query.PutU32(0, 8);
    EXPECT_EQ(Call(ffcode::GetParameterEvents, query.Address(), instance), 0u);
    EXPECT_EQ(query.U32(0), 2u);
    EXPECT_EQ(probe->CountRecordEvents(), 2u);  // counting clears nothing

    // Room for two entries of 16 bytes, with the parameter index at byte 0 and a 64-bit event
    // value at byte 8 of each. The second entry therefore starts at byte 16 and has its value at
    // 24.
    HostBytes<32> entries;
    query.PutPointer(8, entries.Data());
    query.PutU32(0, 0);
    EXPECT_EQ(Call(ffcode::GetParameterEvents, query.Address(), instance), 0u);
    EXPECT_EQ(query.U32(0), 0u);  // no capacity: nothing taken
    EXPECT_EQ(probe->CountRecordEvents(), 2u);

    query.PutU32(0, 2);
    EXPECT_EQ(Call(ffcode::GetParameterEvents, query.Address(), instance), 0u);
    EXPECT_EQ(query.U32(0), 2u);
    EXPECT_EQ(entries.U32(0), static_cast<uint32_t>(ProbeMode));
    // The changed display name is reported as 2, and the changed visibility of Clip further down
    // as 1.
    EXPECT_EQ(entries.U64(8), 2u);
    EXPECT_EQ(entries.U32(16), static_cast<uint32_t>(ProbeClip));
    EXPECT_EQ(entries.U64(24), 1u);
    // Copying the events out removes them, unlike the counting request and the request with no
    // capacity.
    EXPECT_EQ(probe->CountRecordEvents(), 0u);
}

TEST_F(Dispatch, TextQueriesLeaveATerminatedText)
{
    const uint64_t instance = Create();
    ASSERT_NE(instance, HostFailure);
    AsProbe(instance)->SetRecordDisplayName(ProbeFlow, "Flow Speed", false);  // 10 characters
    // Set on this instance alone. The group request below is expected to answer an empty text even
    // with this id, because it reads the query instance's record.
    AsProbe(instance)->SetRecordGroup(ProbeFlow, "Motion");

    struct Case {
        uint32_t code;
        uint32_t index;
        uint32_t size;
        const char* text;
    };
    // The size includes the terminating zero. Ten characters fit exactly into 11 bytes, 4 bytes
    // leave room for three letters, and 1 byte holds nothing but the zero.
    const Case cases[] = {
        {51, ProbeFlow, 4, "Flo"},  // cut, terminated inside the buffer
        {51, ProbeFlow, 11, "Flow Speed"},
        {51, ProbeFlow, 1, ""},
        {51, ProbeCount, 8, ""},  // unknown index: an empty text
        {50, ProbeFlow, 8, ""},   // the query instance's group is empty
    };
    for (const Case& c : cases) {
        char buffer[16];
        // Filling the buffer with a visible character makes both a missing terminator and a write
        // past the given size show up.
        std::memset(buffer, '#', sizeof(buffer));
        HostBytes<24> query;
        query.PutU32(0, c.index);
        query.PutPointer(8, buffer);
        query.PutU32(16, c.size);
        EXPECT_EQ(Call(c.code, query.Address(), instance), 0u);
        // The first zero must lie within the given size and directly behind the expected text.
        EXPECT_EQ(std::memchr(buffer, '\0', c.size), buffer + std::strlen(c.text));
        EXPECT_STREQ(buffer, c.text);
        for (size_t i = c.size; i < sizeof(buffer); ++i)
            EXPECT_EQ(buffer[i], '#') << "written past the buffer at " << i;
    }

    char buffer[8];
    // The size field is not filled in. A size of zero leaves no room even for the terminator, so
    // the request has to fail and not report an empty text.
    HostBytes<24> zeroSize;
    zeroSize.PutPointer(8, buffer);
    EXPECT_EQ(Call(ffcode::GetDisplayName, zeroSize.Address(), instance), HostFailure);
    EXPECT_EQ(Call(ffcode::GetParameterGroup, zeroSize.Address(), instance), HostFailure);
}

TEST_F(Dispatch, ThumbnailShortNameAndListedValues)
{
    HostBytes<16> thumbnail;
    // The request fails, yet it must still clear both words. The 99s make sure that the zeros were
    // written by the request.
    thumbnail.PutU32(0, 99);
    thumbnail.PutU32(4, 99);
    EXPECT_EQ(Call(ffcode::GetThumbnail, thumbnail.Address()), HostFailure);
    EXPECT_EQ(thumbnail.U32(0), 0u);
    EXPECT_EQ(thumbnail.U32(4), 0u);
    // The probe has no short name, which is answered with a null pointer.
    EXPECT_EQ(Call(ffcode::GetShortName), 0u);
}

TEST_F(Dispatch, TopLeftTexturesAreEnabledOnlyWhenSupported)
{
    const uint64_t plain = Create();
    ASSERT_NE(plain, HostFailure);
    EXPECT_EQ(Call(ffcode::EnablePluginCap, 16, plain), HostFailure);
    EXPECT_EQ(AsProbe(plain)->topLeftTexturesEnabled, 0u);
    // Capability 5 is reported as present by GetPluginCaps, but it cannot be switched on by this
    // request.
    EXPECT_EQ(Call(ffcode::EnablePluginCap, 5, plain), HostFailure);

    // The instance and the query instance are both removed before the switch is turned, so the
    // ones made afterwards are built with support for top-left textures.
    Call(ffcode::DeinstantiateGL, 0, plain);
    Destroyed(plain);
    Call(ffcode::Deinitialise);
    Probe().topLeftTextures = true;
    const uint64_t capable = Create();
    ASSERT_NE(capable, HostFailure);
    EXPECT_EQ(Call(ffcode::GetPluginCaps, 16), 1u);
    EXPECT_EQ(Call(ffcode::EnablePluginCap, 16, capable), 0u);
    EXPECT_EQ(AsProbe(capable)->topLeftTexturesEnabled, 1u);
}

// ---- frames ------------------------------------------------------------------

TEST_F(Dispatch, FirstFrameConnectsOnceAndTriggersFallBack)
{
    // The driver makes and destroys the instance itself, so its id does not go into the live list.
    headless::HostDriver host(&plugMain, *context);
    ASSERT_TRUE(host.CreateInstance(16, 16));
    ProbeEffect* probe = AsProbe(host.Instance());

    // An opaque white picture with four bytes per pixel: 16 * 16 * 4 = 1024 bytes.
    std::vector<uint8_t> pixels(16 * 16 * 4, 255);
    headless::InputTexture input(16, 16, pixels);
    headless::HostFramebuffer output(16, 16);

    // Burst and Flash report the same kind to the host but behave differently. Both are set to 1
    // before the frame; afterwards Burst has fallen back to 0 while Flash is still 1.
    EXPECT_EQ(host.SetParam(ProbeBurst, 1.0f), 0u);
    EXPECT_EQ(host.SetParam(ProbeFlash, 1.0f), 0u);
    EXPECT_EQ(host.GetParam(ProbeBurst), 1.0f);
    host.ProcessFrame(&input, output);
    EXPECT_EQ(Probe().connects, 1);
    EXPECT_EQ(probe->connected, 1);
    EXPECT_EQ(host.GetParam(ProbeBurst), 0.0f);  // a trigger lasts one frame
    EXPECT_EQ(host.GetParam(ProbeFlash), 1.0f);  // an event stays

    host.ProcessFrame(&input, output);
    // The second frame finds the instance connected, so the count stays at 1.
    EXPECT_EQ(Probe().connects, 1);

    EXPECT_TRUE(host.DestroyInstance());
    // The frame had connected the instance without a Connect request, and destroying it still
    // sends the matching disconnect.
    EXPECT_EQ(Probe().disconnects, 1);
    EXPECT_EQ(host.TakeFailures(), "");
}

// ---- GL entry points -----------------------------------------------------------

// Runs in a fresh process: the loading is once per process.
TEST(GLEntryPoints, AFailedLoadingIsNeverRetried)
{
    // The threadsafe style starts the test program afresh for the child process, so loading done
    // by earlier tests does not carry over.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child exits with 0 if three things hold: creation fails without a context, the failed
    // instance is gone so that just the query instance remains, and creation fails again once a
    // context exists. If no context can be made, the last condition is false and the child exits
    // with 1.
    EXPECT_EXIT(
        {
            HostBytes<16> viewport = ViewportBytes(16, 16);
            // No GL context is current: the loading fails.
            const bool firstFailed = plugMain(ffcode::InstantiateGL, viewport.Address(), 0) == HostFailure;
            const bool noneLeft = Probe().destroyed == Probe().constructed - 1;  // all but the query
            auto context = headless::GLContext::Create();
            const bool laterFailed = context && plugMain(ffcode::InstantiateGL, viewport.Address(), 0) == HostFailure;
            std::exit(firstFailed && noneLeft && laterFailed ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
