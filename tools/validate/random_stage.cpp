// Stage 2: a seeded random sequence of host calls. Every function code, with
// well-formed records holding edge values (NaN, infinities, huge numbers,
// indices out of range, zero sizes, null pointers where the interface allows
// them), on live, absent, stale and unknown instance ids, interleaved with
// frames of random sizes and resizes. The sequence depends on the seed
// alone, so `--seed S --calls N` replays it up to call N.

#include "host/FunctionCodes.h"
#include "tools/validate/validate.h"

#include <GL/glew.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <sstream>

namespace validate {

namespace {

constexpr uint64_t kFailure = headless::kFailure;

// Six significant digits with an exponent where needed. std::to_string would print 1e-45 as
// 0.000000 and FLT_MAX with 39 digits before the point.
std::string FloatText(float value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

// Codes answered only for a live instance.
bool NeedsInstance(uint32_t code)
{
    // Expect fails any answer but kFailure to these codes when the id is not live. Codes left out,
    // such as GetParameterGroup and GetThumbnail, are also sent with absent ids, and may answer
    // there.
    static const uint32_t codes[] = {ffcode::GetParameterDisplay,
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
    return std::find(std::begin(codes), std::end(codes), code) != std::end(codes);
}

// Codes whose answer is a 32-bit number or float: the upper half stays zero.
bool AnswersNumber(uint32_t code)
{
    // GetParameter is not listed because a text parameter answers with a pointer, which may use
    // all 64 bits; GetParam checks the numeric ones itself.
    static const uint32_t codes[] = {ffcode::GetNumParameters, ffcode::GetPluginCaps,  ffcode::GetParameterType,
                                     ffcode::GetInputStatus,   ffcode::GetNumElements, ffcode::GetParameterUsage,
                                     ffcode::GetElementValue,  ffcode::GetVisibility,  ffcode::GetNumValueListEntries,
                                     ffcode::GetValueListEntry};
    return std::find(std::begin(codes), std::end(codes), code) != std::end(codes);
}

struct Instance {
    // The plugin's own answer to code 18. The plugin may give the same id out again once the
    // instance is destroyed, so the number is what tells instances apart in a report.
    uint64_t id;
    uint32_t number;  // in order of creation, for the report
};

// Memory that is not an instance: an id pointing here must be refused
// without being read as one.
alignas(64) const uint8_t kNotAnInstance[256] = {0};

// One run of the stage. The calls share the lists of live and destroyed instances, the plugin's
// parameter table and a single random generator. Each draw shifts all that follow, so adding,
// removing or reordering a draw changes the sequence that a seed stands for. The level and
// frameEvery steer draws as well, so a replay needs the same values for them.
class RandomCalls {
public:
    // A frameEvery of 0 becomes 1, since Step draws a number below it. The cast loses nothing for
    // values the command line accepts.
    RandomCalls(StageContext& stage, GuardedPlugin& plugin, uint64_t seed)
        : stage(stage),
          plugin(plugin),
          rng(seed),
          full(stage.options.level == Level::Full),
          frameEvery(uint32_t(std::max<uint64_t>(1, stage.options.frameEvery)))
    {}

    // The order matters: the limit is set before the first call so that the edge tables count
    // towards it, and the parameter table is read before EdgeTables and the random calls use it.
    void Run(uint64_t calls)
    {
        plugin.limit = calls;
        stage.channel.Plan(calls, "calls");
        info = ReadPluginInfo(plugin);
        EdgeTables();
        // EdgeTables normally destroys its own instance, so without this the random calls would
        // start with none and mostly miss.
        Create();
        while (!plugin.Exhausted()) {
            Step();
            // Progress goes out when the count lands on a multiple of 64; the call after the loop
            // reports the last count, which need not be one.
            if (plugin.steps % 64 == 0)
                stage.channel.Advance(plugin.steps);
        }
        stage.channel.Advance(plugin.steps);
        // What is still live goes, so the stage ends clean; these calls are
        // past the count.
        plugin.limit = UINT64_MAX;
        // Taken before the clean-up below adds its own calls, so the summary gives the number that
        // --calls asked for at most.
        const uint64_t counted = std::min(plugin.steps, calls);
        // The list is left as it is, because the summary reads its size to tell how many went
        // after the count.
        for (const Instance& instance : live)
            plugin.Call(ffcode::DeinstantiateGL, uint64_t(0), instance.id,
                        "code 19 (destroy) #" + std::to_string(instance.number));
        // The host's textures and framebuffers go after the instances that may have drawn with
        // them.
        objects.Clear();
        std::ostringstream summary;
        summary << counted << " calls (" << edgeCalls << " of them edge cases), " << frames << " frames ("
                << framesRendered << " rendered), " << made << " instances made";
        if (!live.empty())
            summary << ", " << live.size() << " destroyed after the count";
        stage.channel.Summary(summary.str());
    }

private:
    // What PickInstance chose: an id in the live list, id 0, the id of a destroyed instance, or a
    // made-up one. Expect only tells Live from the rest.
    enum class Target { Live, None, Stale, Unknown };

    // ---- fixed edge tables, before any random call ----

    // Every parameter at every edge value, each followed by a frame; then
    // viewports of zero and of one past the largest size, each followed by
    // a frame. No seed is needed to find these.
    void EdgeTables()
    {
        const uint64_t first = plugin.steps;
        // An id of 0 means that the create did not succeed; the tables are then skipped and the
        // random calls still run.
        const Instance instance{CreateInstance(plugin, 64, 36, "edge case: code 18 (create) #1 at 64x36"), 1};
        if (instance.id == 0 || plugin.Exhausted())
            return;
        // Create numbers from made + 1, so the next instance is #2.
        made = 1;
        const std::string name = "#1";
        for (uint32_t index = 0; index < info.params.size() && !plugin.Exhausted(); ++index) {
            const ParamInfo& param = info.params[index];
            // A text parameter takes a pointer as its value, and the bits of a float would be read
            // as an address.
            if (param.IsText())
                continue;
            for (const float value : EdgeValues(param)) {
                // The record's value field carries the float's bit pattern, not the number
                // converted to an integer, so a NaN and its sign arrive unchanged.
                const headless::ParamAssignmentHost assignment{index, headless::FloatBits(value)};
                const std::string what = "edge case: code 8 (set) on " + name + ": parameter " + std::to_string(index) +
                                         " \"" + param.name + "\" = " + FloatText(value);
                Expect(ffcode::SetParameter, Target::Live,
                       plugin.Call(ffcode::SetParameter, &assignment, instance.id, what), what);
                EdgeFrame(instance, "after parameter " + std::to_string(index) + " = " + FloatText(value));
            }
            // Back to the default before the next parameter, so a failure there can be laid to
            // that parameter alone and not to an edge value left behind.
            const headless::ParamAssignmentHost reset{index, headless::FloatBits(param.defaultValue)};
            plugin.Call(ffcode::SetParameter, &reset, instance.id,
                        "edge case: code 8 (set) on " + name + ": parameter " + std::to_string(index) + " back to " +
                            FloatText(param.defaultValue));
        }
        GLint largest = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
        GLint viewportLimit[2] = {0, 0};
        glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewportLimit);
        // One more than the largest of the three limits: with 16384 for textures and 32768 for
        // both viewport sides, past is 32769. The limits start at 0, so a query that writes
        // nothing does not leave a random number here.
        const uint32_t past = uint32_t(std::max({largest, viewportLimit[0], viewportLimit[1]})) + 1;
        // Ends with the ordinary 64x36, which shows whether the instance still works after the bad
        // sizes.
        const Size sizes[] = {{0, 0}, {0, 36}, {64, 0}, {past, 36}, {64, past}, {past, past}, {64, 36}};
        for (const Size size : sizes) {
            if (plugin.Exhausted())
                break;
            const headless::ViewportRecord viewport{0, 0, size.width, size.height};
            const std::string what = "edge case: code 23 (resize) on " + name + " to " + SizeText(size);
            Expect(ffcode::Resize, Target::Live, plugin.Call(ffcode::Resize, &viewport, instance.id, what), what);
            EdgeFrame(instance, "after a resize to " + SizeText(size));
        }
        const std::string what = "edge case: code 19 (destroy) " + name;
        // With the count used up the destroy cannot be made here, so the instance joins the live
        // list and Run destroys it after lifting the limit.
        if (plugin.Exhausted()) {
            live.push_back(instance);  // destroyed after the count
        } else {
            if (plugin.Call(ffcode::DeinstantiateGL, uint64_t(0), instance.id, what) != 0)
                stage.channel.Fail(what + ": fails on a live instance");
            // Kept so that later random calls can use the id of an instance that is gone.
            stale.push_back(instance);
        }
        // The create, the settings, the resizes, the frames and the destroy all count, since steps
        // is the plugin's running total.
        edgeCalls = plugin.steps - first;
    }

    // NaN and infinity of both signs, subnormal numbers (1e-45f rounds to the smallest float above
    // zero), the largest floats and both zeros go to all numeric parameters, whatever their range.
    static std::vector<float> EdgeValues(const ParamInfo& param)
    {
        std::vector<float> values = {NAN,    -NAN,    INFINITY, -INFINITY, 1e-45f, -1e-45f,
                                     1e-40f, FLT_MAX, -FLT_MAX, 0.0f,      -0.0f};
        // Kind 11 takes an element number as its value. With 3 elements this adds -1, 0, 1, 2, 3
        // and 3.5, which makes 17 values with the 11 above: one before the first, one past the
        // last, and one that is not whole.
        if (param.kind == 11) {
            // Counts in int because it starts at -1; against an unsigned limit -1 would compare as
            // a huge number and the loop would not run. The cap of 256 keeps the number of frames
            // bounded for long lists.
            for (int e = -1; e <= int(std::min(param.elements, 256u)); ++e)
                values.push_back(float(e));
            values.push_back(float(param.elements) + 0.5f);
        }
        return values;
    }

    // The frame after an edge value is plain in size and inputs, so whatever goes wrong comes from
    // the setting before it. A refusal is accepted; a frame that answers 0 also counts as
    // rendered.
    void EdgeFrame(const Instance& instance, const std::string& after)
    {
        // Leaves before the frame counter rises, so a frame that the limit rules out is not
        // counted.
        if (plugin.Exhausted())
            return;
        auto& framebuffer = objects.Framebuffer(64, 36);
        headless::TextureRecordHost* input = &objects.Input(64, 36, 64, 36).record;
        // One pointer per input, all to the same texture. The larger of the two limits is used, so
        // the count is not below minInputs even when maxInputs is.
        const std::vector<headless::TextureRecordHost*> inputs(std::max(info.minInputs, info.maxInputs), input);
        const std::string what =
            "edge case: code 17 (frame) on #" + std::to_string(instance.number) + " 64x36 " + after;
        ++frames;
        const uint64_t result = RenderFrame(plugin, instance.id, framebuffer, inputs, what);
        if (result == 0)
            ++framesRendered;
        Expect(ffcode::ProcessOpenGL, Target::Live, result, what);
    }

    void Step()
    {
        // Frames cost a plugin far more than any other request: one call
        // in `frameEvery` (200 unless told) is a frame.
        if (rng.Below(frameEvery) == 0)
            return Frame();
        // Rolls run from 10 to 1999, and each band's share is its width out of 1990: SetParam has
        // 150 to 569, 420 rolls or about 21 percent, and Query the 871 from 1129 up, about 44
        // percent. The tests must stay in rising order, since each relies on the ones before
        // having returned. With frameEvery 1 no roll is made, as Below(1) is 0.
        const uint32_t roll = 10 + rng.Below(1990);
        if (roll < 90)
            return HostTime();
        if (roll < 150)
            return Beat();
        if (roll < 570)
            return SetParam();
        if (roll < 690)
            return GetParam();
        if (roll < 790)
            return Display();
        if (roll < 840)
            return Resize();
        // Instances come and go about one call in 500; making the first in
        // a context compiles every program, so the last one seldom goes.
        if (roll < 844) {
            // With none live this creates, with one or two it is an even chance, and with three it
            // does not create, so no more than three are live at once.
            if (live.empty() || (live.size() < 3 && rng.Chance(0.5)))
                return Create();
            // The last live instance gets a real destroy one time in ten here; otherwise the call
            // goes to an id that is not live.
            return live.size() > 1 || rng.Chance(0.1) ? Destroy() : DestroyAbsent();
        }
        if (roll < 856)
            return DestroyAbsent();
        if (roll < 876)
            return Connect();
        if (roll < 946)
            return TextRequest();
        if (roll < 986)
            return ElementAssignment();
        if (roll < 1026)
            return Events();
        if (roll < 1086)
            return HostDetails();
        if (roll < 1126)
            return UnknownCode();
        if (roll < 1129)
            return Library();
        return Query();
    }

    // ---- instance ids ----

    uint64_t PickInstance(Target& kind, std::string& name)
    {
        // Shares in percent: 75 live, 10 no instance, 8 destroyed, 7 made up. With nothing live
        // the first 75 fall through to id 0, and with nothing destroyed the 8 go there too, so
        // neither empty list is indexed.
        const uint32_t roll = rng.Below(100);
        if (roll < 75 && !live.empty()) {
            const Instance& instance = live[rng.Below(uint32_t(live.size()))];
            kind = Target::Live;
            name = "#" + std::to_string(instance.number);
            return instance.id;
        }
        if (roll < 85 || (roll < 93 && stale.empty())) {
            kind = Target::None;
            name = "no instance";
            return 0;
        }
        if (roll < 93) {
            const Instance& instance = stale[rng.Below(uint32_t(stale.size()))];
            // Asked again although Create drops a reused id from the stale list, so that the kind
            // always follows from the live list.
            kind = IsLive(instance.id) ? Target::Live : Target::Stale;
            name = "destroyed #" + std::to_string(instance.number);
            return instance.id;
        }
        static const uint64_t unknown[] = {1, 0xFFFFFFFFull, 0xDEADBEEFull, 0x10,
                                           reinterpret_cast<uint64_t>(kNotAnInstance)};
        const uint64_t id = rng.Pick(unknown);
        // A plugin is free to use small numbers as ids, so 1 or 0x10 may really be live; the call
        // is then judged as one on a live instance.
        kind = IsLive(id) ? Target::Live : Target::Unknown;
        // The address of the array can differ from run to run, so the report names it in words and
        // a replay gives the same text.
        name = "unknown id " + (id == unknown[4] ? std::string("(memory that is no instance)") : Hex(id));
        return id;
    }

    bool IsLive(uint64_t id) const
    {
        return std::any_of(live.begin(), live.end(), [&](const Instance& i) { return i.id == id; });
    }

    // ---- values ----

    uint32_t ParamIndex()
    {
        // A plugin without parameters gets edge indices alone, which also avoids drawing below 0.
        const uint32_t count = uint32_t(info.params.size());
        if (count > 0 && rng.Chance(0.85))
            return rng.Below(count);
        // Starts with count, the first index past the end. The pair 0x7FFFFFFF and 0x80000000 lies
        // on either side of the sign change for code that reads the index as a signed number.
        const uint32_t edges[] = {count, count + 1, 1000, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
        return rng.Pick(edges);
    }

    // Used for values of any kind, not just parameters: beats and elements draw from it as well.
    // 1e-45f and 1e-38f are both subnormal, below the smallest normal float of about 1.18e-38.
    float EdgeFloat()
    {
        static const float edges[] = {NAN,  -NAN,  INFINITY, -INFINITY, 3.4e38f,  -3.4e38f, 1e9f, -1e9f,
                                      0.0f, -0.0f, 1e-45f,   1e-38f,    65536.0f, -1.0f,    2.0f, 1e5f};
        return rng.Pick(edges);
    }

    // An index past the table has no range to draw from, so it gets an edge value; a known
    // parameter does so one time in four. Otherwise the value is one the parameter should accept:
    // an element number for kind 11, 0 or 1 for kinds 0 and 1, and a number between min and max
    // for the rest. Kind 11 without elements also uses min and max.
    float ValueFor(uint32_t index)
    {
        if (index >= info.params.size() || rng.Chance(0.25))
            return EdgeFloat();
        const ParamInfo& param = info.params[index];
        if (param.kind == 11 && param.elements > 0)
            return float(rng.Below(param.elements));
        if (param.kind == 0 || param.kind == 1)
            return float(rng.Below(2));
        return rng.Between(param.min, param.max);
    }

    struct Size {
        uint32_t width, height;
    };

    // Frame and viewport sizes: mostly ordinary, some odd or 1x1, a few
    // at extreme aspects or beyond any texture limit.
    Size RandomSize(bool viewport)
    {
        // Per thousand: 100 are 1x1, 300 have sides of 1 to 96, 480 come from the fixed list and
        // 40 are narrow. The last 80 differ: frames get a large size, while viewports split them
        // evenly between large and extreme.
        const uint32_t roll = rng.Below(1000);
        if (roll < 100)
            return {1, 1};
        if (roll < 400)
            return {1 + rng.Below(96), 1 + rng.Below(96)};
        if (roll < 880) {
            static const Size sizes[] = {{64, 36}, {160, 90}, {161, 91}, {320, 180}, {333, 177}, {640, 360}};
            return rng.Pick(sizes);
        }
        // Frames must not go past this block, because the host has to build a framebuffer and a
        // texture of the size it returns. A viewport is just four numbers in a record.
        if (roll < 960 || !viewport) {
            static const Size large[] = {{853, 480}, {1280, 720}, {1920, 1080}};
            static const Size tall[] = {{3, 999}, {1, 512}, {1000, 3}};
            if (roll < 920)
                return rng.Pick(tall);
            // At the quick level a frame here stays at 640x360, while a viewport may still be
            // large.
            return full || viewport ? rng.Pick(large) : Size{640, 360};
        }
        // Only the viewport records reach these: zero and extreme sizes.
        static const Size extreme[] = {{0, 0},      {0, 360},       {640, 0},       {1, 4096},
                                       {4096, 1},   {1, 65535},     {65535, 1},     {1, 100000},
                                       {100000, 1}, {65536, 65536}, {16384, 16384}, {0xFFFFFFFFu, 0xFFFFFFFFu}};
        // The sizes include products that overflow: 65536 times 65536 is 2^32, which is 0 in 32
        // bits.
        return rng.Pick(extreme);
    }

    static std::string SizeText(Size size) { return std::to_string(size.width) + "x" + std::to_string(size.height); }

    // ---- checks of the answer ----

    void Expect(uint32_t code, Target kind, uint64_t result, const std::string& what, bool nullInput = false)
    {
        // Reports one failure per answer at most, the first that applies. A live instance may
        // refuse a request with kFailure, so odd values can be sent without knowing whether the
        // plugin takes them. For a null pointer kFailure is required, except that an element name
        // or file extension may also answer 0, no text. The last test holds number answers to
        // their lower 32 bits.
        if (NeedsInstance(code) && kind != Target::Live && result != kFailure)
            stage.channel.Fail(what + ": answers " + Hex(result) + " without a live instance (" + Hex(kFailure) +
                               " expected)");
        else if (nullInput && result != kFailure &&
                 !((code == ffcode::GetElementName || code == ffcode::GetFileExtension) && result == 0))
            stage.channel.Fail(what + ": answers " + Hex(result) + " for a null pointer");
        else if (AnswersNumber(code) && (result >> 32) != 0)
            stage.channel.Fail(what + ": answer " + Hex(result) + " has a non-zero upper half");
    }

    // ---- the calls ----

    void Frame()
    {
        Target kind;
        std::string name;
        const uint64_t id = PickInstance(kind, name);
        std::string what = "code 17 (frame) on " + name;
        // Sent straight through plugin.Call, since RenderFrame is for a frame with a framebuffer
        // and inputs; it does not count as a frame in the summary.
        if (rng.Chance(0.02)) {
            what += " with a null frame record";
            return Expect(ffcode::ProcessOpenGL, kind, plugin.Call(ffcode::ProcessOpenGL, uint64_t(0), id, what), what,
                          true);
        }
        const Size target = RandomSize(false);
        // One frame in five draws a second size for the input, so the picture and the framebuffer
        // mostly differ there.
        Size used = rng.Chance(0.8) ? target : RandomSize(false);
        Size hardware = used;
        // The texture may be up to 63 pixels larger than the picture each way, such as 161x91 in
        // 200x100. A plugin that samples the whole texture instead of the used part would then
        // show the unused edge.
        if (rng.Chance(0.3)) {
            hardware = {used.width + rng.Below(64), used.height + rng.Below(64)};
        }
        // An empty picture: one side becomes 0 while the texture keeps at least 16x16, so it is
        // the record that is odd and not the texture. A 64x36 input may become 0x36 in 64x36.
        if (rng.Chance(0.02)) {
            (rng.Chance(0.5) ? used.width : used.height) = 0;
            hardware = {std::max(hardware.width, 16u), std::max(hardware.height, 16u)};
        }
        auto& framebuffer = objects.Framebuffer(target.width, target.height);
        headless::TextureRecordHost* input =
            &objects.Input(used.width, used.height, hardware.width, hardware.height).record;
        uint32_t count = std::max(info.minInputs, info.maxInputs);
        std::vector<headless::TextureRecordHost*> inputs(count, input);
        what += ", framebuffer " + SizeText(target) + ", input " + SizeText(used) + " in " + SizeText(hardware);
        const uint32_t roll = rng.Below(100);
        // Rolls 0 to 2 null the first input and 3 to 5 pass none at all. A plugin that takes no
        // inputs has no first one to null, so its rolls 0 to 2 fall to the second branch.
        if (roll < 3 && count > 0) {
            inputs[0] = nullptr;  // an input the host has no picture for
            what += ", input 0 null";
        } else if (roll < 6) {
            inputs.clear();
            what += ", no inputs";
        }
        ++frames;
        const uint64_t result = RenderFrame(plugin, id, framebuffer, inputs, what);
        if (result == 0)
            ++framesRendered;
        // Whatever the inputs were, a frame may be refused; an answer other than kFailure is a
        // failure just when the id is not live.
        Expect(ffcode::ProcessOpenGL, kind, result, what);
    }

    // Sends a clock that moves on by a 60th of a second per call, whichever instance is picked.
    void HostTime()
    {
        Target kind;
        std::string name;
        const uint64_t id = PickInstance(kind, name);
        static const double edges[] = {NAN, INFINITY, -INFINITY, -1.0, 0.0, 1e300, 1e-300};
        // Advances even when an edge value is sent instead, so the next ordinary time goes on from
        // here and does not jump back.
        clock += 1.0 / 60.0;
        const double seconds = rng.Chance(0.9) ? clock : rng.Pick(edges);
        std::ostringstream what;
        what << "code 20 (host time) on " << name << ": " << seconds;
        const bool null = rng.Chance(0.05);
        if (null)
            what << " (null pointer)";
        // The null pointer replaces the record while the text still shows the value drawn, so the
        // number of draws is the same either way.
        const uint64_t result = plugin.Call(ffcode::SetTime, null ? nullptr : &seconds, id, what.str());
        Expect(ffcode::SetTime, kind, result, what.str(), null);
    }

    void Beat()
    {
        Target kind;
        std::string name;
        const uint64_t id = PickInstance(kind, name);
        // Braces evaluate their items from left to right, while the order of function arguments is
        // left to the compiler. Draws that share a record therefore stay in braces, and a seed
        // means the same sequence for all builds.
        const headless::BeatInfoHost beat{rng.Chance(0.7) ? 120.0f : EdgeFloat(),
                                          rng.Chance(0.7) ? rng.Between(0, 1) : EdgeFloat()};
        const bool null = rng.Chance(0.05);
        const std::string what = "code 38 (beat) on " + name + ": " + FloatText(beat.bpm) + " bpm, phase " +
                                 FloatText(beat.barPhase) + (null ? " (null pointer)" : "");
        Expect(ffcode::SetBeatInfo, kind, plugin.Call(ffcode::SetBeatInfo, null ? nullptr : &beat, id, what), what,
               null);
    }

    // Sends a pointer for text parameters and float bits for the others. An index past the table
    // has no known type and is treated as a number.
    void SetParam()
    {
        Target kind;
        std::string name;
        const uint64_t id = PickInstance(kind, name);
        const uint32_t index = ParamIndex();
        const bool text = index < info.params.size() && info.params[index].IsText();
        std::string what = "code 8 (set) on " + name + ": parameter " + std::to_string(index);
        if (rng.Chance(0.03)) {
            what += ", null record";
            return Expect(ffcode::SetParameter, kind, plugin.Call(ffcode::SetParameter, uint64_t(0), id, what), what,
                          true);
        }
        headless::ParamAssignmentHost assignment{index, 0};
        if (text) {
            // Static, like the literals beside it, so the pointer stays good after the call even
            // if the plugin holds on to it.
            static const std::string longText(10000, 'x');
            const char* texts[] = {"", "text", "\xC3\xA9t\xC3\xA9", longText.c_str()};
            const char* chosen = rng.Pick(texts);
            assignment.value = reinterpret_cast<uint64_t>(chosen);
            // The length stands for the text, which keeps 10000 letters out of the report. It
            // counts bytes: the third text has 3 characters but 5 bytes in UTF-8.
            what += " = a text of " + std::to_string(std::strlen(chosen)) + " bytes";
        } else {
            const float value = ValueFor(index);
            assignment.value = headless::FloatBits(value);
            what += " = " + FloatText(value);
        }
        Expect(ffcode::SetParameter, kind, plugin.Call(ffcode::SetParameter, &assignment, id, what), what);
    }

    void GetParam()
    {
        Target kind;
        std::string name;
        const uint64_t id = PickInstance(kind, name);
        const uint32_t index = ParamIndex();
        const std::string what = "code 9 (get) on " + name + ": parameter " + std::to_string(index);
        const uint64_t result = plugin.Call(ffcode::GetParameter, index, id, what);
        Expect(ffcode::GetParameter, kind, result, what);
        const bool text = index < info.params.size() && info.params[index].IsText();
        // Applied to a live instance alone, since Expect has already judged the other ids. An
        // index past the table is not known to be text, so its answer must fit 32 bits too.
        if (!text && kind == Target::Live && (result >> 32) != 0)
            stage.channel.Fail(what + ": answer " + Hex(result) + " has a non-zero upper half");
    }

    void Display()
    {
        Target kind;
        std::string name;
        const uint64_t id = PickInstance(kind, name);
        const uint32_t index = ParamIndex();
        const std::string what = "code 7 (display) on " + name + ": parameter " + std::to_string(index);
        const uint64_t result = plugin.Call(ffcode::GetParameterDisplay, index, id, what);
        Expect(ffcode::GetParameterDisplay, kind, result, what);
        // strnlen looks at 16 bytes at most and answers 16 when it finds no zero among them, so
        // the longest text allowed is 15 characters. 0 and kFailure are not pointers and must not
        // be read.
        if (kind == Target::Live && result != 0 && result != kFailure &&
            strnlen(reinterpret_cast<const char*>(result), 16) == 16)
            stage.channel.Fail(what + ": the display text is not terminated within 16 bytes");
    }

    void Resize()
    {
        Target kind;
        std::string name;
        const uint64_t id = PickInstance(kind, name);
        const Size size = RandomSize(true);
        // Nine times in ten each offset is 0, otherwise 0 to 99, drawn for x and y apart.
        const headless::ViewportRecord viewport{rng.Chance(0.9) ? 0 : rng.Below(100),
                                                rng.Chance(0.9) ? 0 : rng.Below(100), size.width, size.height};
        const bool null = rng.Chance(0.03);
        const std::string what =
            "code 23 (resize) on " + name + " to " + SizeText(size) + (null ? " (null pointer)" : "");
        Expect(ffcode::Resize, kind, plugin.Call(ffcode::Resize, null ? nullptr : &viewport, id, what), what, null);
    }

    void Create()
    {
        const Size size = RandomSize(true);
        const bool null = rng.Chance(0.05);
        // made rises on success alone, so a refused create gives its number to the next attempt
        // and the live instances are numbered without gaps.
        const uint32_t number = made + 1;
        const std::string what =
            "code 18 (create) #" + std::to_string(number) + " at " + SizeText(size) + (null ? " (null pointer)" : "");
        const headless::ViewportRecord viewport{0, 0, size.width, size.height};
        const uint64_t result = plugin.Call(ffcode::InstantiateGL, null ? nullptr : &viewport, 0, what);
        // Does not return: if the plugin did make an instance, it still has to go into the live
        // list to be destroyed later.
        if (null && result != kFailure) {
            stage.channel.Fail(what + ": answers an instance for a null viewport");
        }
        if (result == kFailure || result == 0)
            return;
        // Two live instances under one id could not be told apart, and destroying one would leave
        // the other in doubt, so the list keeps its single entry.
        if (IsLive(result)) {
            stage.channel.Fail(what + ": answers the id of instance that is still live");
            return;
        }
        ++made;
        live.push_back({result, number});
        // An id may come back after its instance was destroyed, for example when it is an address
        // that memory allocation reuses. It is live again now, and calls on it must no longer be
        // expected to fail.
        stale.erase(std::remove_if(stale.begin(), stale.end(), [&](const Instance& i) { return i.id == result; }),
                    stale.end());
    }

    // PickInstance may also choose an id that is not live; the call then just has to be refused
    // and the lists stay as they are.
    void Destroy()
    {
        Target kind;
        std::string name;
        const uint64_t id = PickInstance(kind, name);
        const std::string what = "code 19 (destroy) " + name;
        const uint64_t result = plugin.Call(ffcode::DeinstantiateGL, uint64_t(0), id, what);
        Expect(ffcode::DeinstantiateGL, kind, result, what);
        if (kind != Target::Live)
            return;
        if (result != 0)
            stage.channel.Fail(what + ": fails on a live instance");
        // The entry is there, because a kind of Live means that the id was found in this list. The
        // instance counts as gone even if the plugin reported an error.
        const auto found = std::find_if(live.begin(), live.end(), [&](const Instance& i) { return i.id == id; });
        // Copied before the erase below, which makes the iterator invalid.
        stale.push_back(*found);
        // Keeps the eight most recently destroyed; the oldest is at the front.
        if (stale.size() > 8)
            stale.erase(stale.begin());
        live.erase(found);
    }

    // Code 19 on an id that is no live instance.
    void DestroyAbsent()
    {
        Target kind;
        std::string name;
        uint64_t id = PickInstance(kind, name);
        // A live pick is turned into id 0, so this call cannot remove an instance that the live
        // list still holds.
        if (kind == Target::Live) {
            kind = Target::None;
            id = 0;
            name = "no instance";
        }
        const std::string what = "code 19 (destroy) " + name;
        Expect(ffcode::DeinstantiateGL, kind, plugin.Call(ffcode::DeinstantiateGL, uint64_t(0), id, what), what);
    }

    void Connect()
    {
        Target kind;
        std::string name;
        const uint64_t id = PickInstance(kind, name);
        // Neither request is tracked, so they arrive in any order and unpaired, and a connect may
        // follow a connect.
        const uint32_t code = rng.Chance(0.5) ? ffcode::Connect : ffcode::Disconnect;
        const std::string what =
            "code " + std::to_string(code) + (code == ffcode::Connect ? " (connect) " : " (disconnect) ") + name;
        Expect(code, kind, plugin.Call(code, uint64_t(0), id, what), what);
    }

    // Codes 50 and 51: the buffer's size is the host's; nothing may be
    // written past it.
    void TextRequest()
    {
        Target kind;
        std::string name;
        const uint64_t id = PickInstance(kind, name);
        const uint32_t code = rng.Chance(0.5) ? ffcode::GetParameterGroup : ffcode::GetDisplayName;
        // Laid out as the plugin reads it, with the padding written out so that the pointer starts
        // at byte 8 on a 64-bit machine.
        struct {
            uint32_t index, padding;
            char* buffer;
            uint32_t size;
        } query{ParamIndex(), 0, nullptr, 0};
        // The largest size offered is 64, so at least 16 bytes beyond it belong to the host and
        // show a write past the end.
        char buffer[80];
        // The fill byte is below 0x80 because the check compares it with a char: where char is
        // signed, a higher value would come back negative and look changed.
        std::memset(buffer, 0x5A, sizeof buffer);
        const uint32_t sizes[] = {0, 1, 2, 4, 15, 16, 17, 64};
        query.size = rng.Pick(sizes);
        query.buffer = buffer;
        const bool null = rng.Chance(0.05);
        const std::string what = "code " + std::to_string(code) +
                                 (code == ffcode::GetParameterGroup ? " (group)" : " (display name)") + " on " + name +
                                 ": parameter " + std::to_string(query.index) + " into " + std::to_string(query.size) +
                                 " bytes" + (null ? " (null pointer)" : "");
        const uint64_t result = plugin.Call(code, null ? nullptr : (void*)&query, id, what);
        Expect(code, kind, result, what, null);
        // With a size of 15, bytes 15 to 79 must still hold the fill. A null request is checked as
        // well, and there the whole array is expected to stay unchanged beyond the drawn size.
        if (std::any_of(buffer + query.size, buffer + sizeof buffer, [](char c) { return c != 0x5A; }))
            stage.channel.Fail(what + ": writes past the host's buffer");
        // There is no room even for the terminating zero, so the request has to be refused on a
        // live instance too.
        if (!null && query.size == 0 && result != kFailure)
            stage.channel.Fail(what + ": answers " + Hex(result) + " for a zero-sized buffer");
    }

    void ElementAssignment()
    {
        Target kind;
        std::string name;
        const uint64_t id = PickInstance(kind, name);
        const uint32_t index = ParamIndex();
        // 0 for an index past the table. The draw below uses at least 1, so element 0 is still
        // asked of a parameter that has none.
        const uint32_t elements = index < info.params.size() ? info.params[index].elements : 0;
        struct {
            uint32_t index, element;
            float value;
        } assignment{index,
                     rng.Chance(0.7) ? rng.Below(std::max(elements, 1u))
                                     : rng.Pick((const uint32_t[]){elements, 0xFFFFFFFFu, 1u << 20}),
                     rng.Chance(0.5) ? rng.Between(0, 1) : EdgeFloat()};
        const bool null = rng.Chance(0.05);
        const std::string what = "code 37 (set element) on " + name + ": parameter " + std::to_string(index) +
                                 " element " + std::to_string(assignment.element) + " = " +
                                 FloatText(assignment.value) + (null ? " (null pointer)" : "");
        Expect(ffcode::SetElementValue, kind,
               plugin.Call(ffcode::SetElementValue, null ? nullptr : (void*)&assignment, id, what), what, null);
    }

    void Events()
    {
        Target kind;
        std::string name;
        const uint64_t id = PickInstance(kind, name);
        struct Entry {
            uint32_t index, padding;
            uint64_t flags;
        } entries[8];
        // The count goes both ways: the host gives the room in the array, and the plugin puts the
        // number of events there. At most 8 is drawn, the size of the array.
        struct {
            uint32_t count, padding;
            Entry* entries;
        } query{rng.Below(9), 0, rng.Chance(0.5) ? entries : nullptr};
        // Saved before the call, because the plugin writes over count. Without an array there is
        // no room, whatever count says.
        const uint32_t capacity = query.entries ? query.count : 0;
        const bool null = rng.Chance(0.05);
        const std::string what = "code 46 (events) on " + name + ": capacity " + std::to_string(query.count) +
                                 (query.entries ? "" : ", no array") + (null ? " (null pointer)" : "");
        const uint64_t result = plugin.Call(ffcode::GetParameterEvents, null ? nullptr : (void*)&query, id, what);
        Expect(ffcode::GetParameterEvents, kind, result, what, null);
        // Room for 5 and a reported 6 is a failure. Without an array nothing can have been
        // written, so any count is accepted.
        if (!null && result == 0 && query.entries && query.count > capacity)
            stage.channel.Fail(what + ": reports " + std::to_string(query.count) + " events written into room for " +
                               std::to_string(capacity));
    }

    void HostDetails()
    {
        Target kind;
        std::string name;
        const uint64_t id = PickInstance(kind, name);
        // One of four requests with equal chance, each with its own kind of argument.
        const uint32_t roll = rng.Below(4);
        std::string what;
        uint64_t result = 0;
        bool null = false;
        if (roll == 0) {
            static const std::string longText(5000, 'h');
            // The name and the version are drawn apart, so either may be null while the record
            // itself is not.
            const char* texts[] = {nullptr, "", "ffgl-validate", longText.c_str()};
            const headless::HostInfoHost host{rng.Pick(texts), rng.Pick(texts)};
            null = rng.Chance(0.05);
            what = "code 39 (host information) on " + name + (host.name ? "" : ", null name") +
                   (host.version ? "" : ", null version") + (null ? " (null pointer)" : "");
            result = plugin.Call(ffcode::SetHostInfo, null ? nullptr : &host, id, what);
            Expect(ffcode::SetHostInfo, kind, result, what, null);
        } else if (roll == 1) {
            const uint32_t rates[] = {0, 44100, 48000, 0xFFFFFFFFu};
            const uint32_t rate = rng.Pick(rates);
            what = "code 40 (sample rate) on " + name + ": " + std::to_string(rate);
            Expect(ffcode::SetSampleRate, kind, plugin.Call(ffcode::SetSampleRate, rate, id, what), what);
        } else if (roll == 2) {
            // Runs from 0 to 39 without regard to which of them mean anything; a live instance may
            // answer as it likes.
            const uint32_t capability = rng.Below(40);
            what = "code 49 (enable capability) on " + name + ": " + std::to_string(capability);
            Expect(ffcode::EnablePluginCap, kind, plugin.Call(ffcode::EnablePluginCap, capability, id, what), what);
        } else {
            struct {
                uint32_t width, height;
                void* pixels;
            } thumbnail{7, 7, nullptr};
            null = rng.Chance(0.1);
            what = "code 42 (thumbnail) on " + name + (null ? " (null pointer)" : "");
            // Not among the codes that need an instance, so the one thing Expect checks here is
            // that a null pointer is refused.
            Expect(ffcode::GetThumbnail, kind,
                   plugin.Call(ffcode::GetThumbnail, null ? nullptr : (void*)&thumbnail, id, what), what, null);
        }
    }

    void UnknownCode()
    {
        Target kind;
        std::string name;
        const uint64_t id = PickInstance(kind, name);
        // A code that gains a meaning has to leave this list, because the random input would then
        // be taken as its argument.
        const uint32_t codes[] = {1, 3, 11, 12, 14, 24, 25, 26, 27, 28, 29, 30, 52, 53, 100, 1000, 0xFFFFFFFFu};
        const uint32_t code = rng.Pick(codes);
        // Half the inputs are random bits that point nowhere, so the plugin has to refuse by the
        // code before it looks at the input.
        const uint64_t input = rng.Chance(0.5) ? 0 : rng.Next();
        const std::string what =
            "code " + std::to_string(code) + " (not an FFGL request) on " + name + ", input " + Hex(input);
        const uint64_t result = plugin.Call(code, input, id, what);
        // Checked here and not by Expect, since the refusal is due on a live instance as well.
        if (result != kFailure)
            stage.channel.Fail(what + ": answers " + Hex(result) + " (" + Hex(kFailure) + " expected)");
    }

    // Codes 2 and 34: the library's own set-up, at any time.
    void Library()
    {
        // The answer is not checked. The live list stays as it is after code 2, so later calls go
        // on expecting those instances to be there.
        const uint32_t code = rng.Chance(0.5) ? ffcode::Deinitialise : ffcode::Initialise;
        const std::string what = code == ffcode::Deinitialise ? "code 2 (de-initialise)" : "code 34 (initialise)";
        plugin.Call(code, uint64_t(0), 0, what);
    }

    // The requests about the plugin and its parameters.
    void Query()
    {
        Target kind;
        std::string name;
        const uint64_t id = PickInstance(kind, name);
        static const uint32_t codes[] = {ffcode::GetInfo,
                                         ffcode::GetNumParameters,
                                         ffcode::GetParameterName,
                                         ffcode::GetParameterDefault,
                                         ffcode::GetPluginCaps,
                                         ffcode::GetExtendedInfo,
                                         ffcode::GetParameterType,
                                         ffcode::GetInputStatus,
                                         ffcode::GetNumElements,
                                         ffcode::GetParameterUsage,
                                         ffcode::GetShortName,
                                         ffcode::GetElementName,
                                         ffcode::GetElementValue,
                                         ffcode::GetRange,
                                         ffcode::GetNumFileExtensions,
                                         ffcode::GetFileExtension,
                                         ffcode::GetVisibility,
                                         ffcode::GetNumValueListEntries,
                                         ffcode::GetValueListEntry};
        const uint32_t code = rng.Pick(codes);
        std::string what = "code " + std::to_string(code) + " on " + name;
        uint64_t result = 0;
        bool null = false;
        // The branches follow the shape of the argument: a pair of numbers by pointer, a range
        // record by pointer, or a plain number. A code added to the list above must reach the
        // right branch, or the plugin would read an index as an address.
        if (code == ffcode::GetElementName || code == ffcode::GetElementValue || code == ffcode::GetFileExtension ||
            code == ffcode::GetValueListEntry) {
            const uint32_t index = ParamIndex();
            const uint32_t elements = index < info.params.size() ? info.params[index].elements : 0;
            // Three times in ten the element lies past the end: with 3 elements it is 3, 4 or 5.
            const uint32_t address[2] = {index,
                                         rng.Chance(0.7) ? rng.Below(std::max(elements, 1u)) : elements + rng.Below(3)};
            null = rng.Chance(0.05);
            what += ": parameter " + std::to_string(index) + " element " + std::to_string(address[1]) +
                    (null ? " (null pointer)" : "");
            result = plugin.Call(code, null ? nullptr : (const void*)address, id, what);
        } else if (code == ffcode::GetRange) {
            // The parameter's index, then two 32-bit fields for the answer. The array is not
            // const, since the plugin may write to it.
            uint32_t range[3] = {ParamIndex(), 0, 0};
            null = rng.Chance(0.05);
            what += ": parameter " + std::to_string(range[0]) + (null ? " (null pointer)" : "");
            result = plugin.Call(ffcode::GetRange, null ? nullptr : (const void*)range, id, what);
        } else if (code == ffcode::GetPluginCaps || code == ffcode::GetInputStatus) {
            // Half are small numbers, 0 to 19, and half are any 32 bits.
            const uint32_t number = rng.Chance(0.5) ? rng.Below(20) : uint32_t(rng.Next());
            what += ": " + std::to_string(number);
            result = plugin.Call(code, number, id, what);
        } else {
            const uint32_t index = ParamIndex();
            what += ": parameter " + std::to_string(index);
            result = plugin.Call(code, index, id, what);
            // A name has no fixed length here, unlike a display text; 4096 just bounds how far the
            // search for its end may read.
            if (code == ffcode::GetParameterName && result != 0 && result != kFailure &&
                strnlen(reinterpret_cast<const char*>(result), 4096) == 4096)
                stage.channel.Fail(what + ": the name is not terminated");
        }
        Expect(code, kind, result, what, null);
    }

    StageContext& stage;
    GuardedPlugin& plugin;
    Random rng;
    const bool full;
    const uint32_t frameEvery;
    // Filled once at the start of Run and read from then on, so it must not be used before that.
    PluginInfo info;
    HostObjects objects;
    // An id is in one of the two at most: Destroy moves it from live to stale, and Create takes it
    // out of stale when the plugin gives it out again.
    std::vector<Instance> live, stale;
    uint32_t made = 0;
    // frames counts attempts, without those sent with a null record; framesRendered counts the
    // ones answered with 0.
    uint64_t frames = 0, framesRendered = 0, edgeCalls = 0;
    double clock = 0;
};

}  // namespace

// When the plugin does not load, the stage ends here without a call or a summary.
void RunRandomCallStage(StageContext& stage)
{
    LoadedPlugin loaded;
    if (!LoadPlugin(stage.options, stage.channel, loaded))
        return;
    GuardedPlugin plugin(loaded.library->PlugMain(), *loaded.context, stage.channel);
    // The object is a temporary and is gone at the end of this statement, before loaded gives up
    // the library and the context that its host objects depend on.
    RandomCalls(stage, plugin, stage.options.seed).Run(stage.options.Calls());
}

}  // namespace validate
