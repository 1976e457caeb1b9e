// Stage 1: what the plugin says about itself. The exports, the identity and
// details blocks, and every parameter's name, kind, range, default, elements
// and display texts, each the same whichever request reports it; values
// round-trip through set and get, and texts stay inside the host's buffers.

#include "host/FunctionCodes.h"
#include "tools/validate/validate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace validate {

namespace {

// The plugin's failure answer, tested apart from 0 because the two differ by request: a successful
// set answers 0, a count may be 0, but a request for a pointer has given nothing in either case.
constexpr uint64_t kFailure = headless::kFailure;

// Bytes from 0x80 up pass, so UTF-8 names count as printable; control characters and DEL do not.
// The cast matters where char is signed: 0xC3 would otherwise be negative and compare below 0x20.
// An empty text passes, so callers that need content test for it themselves.
bool Printable(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return uint8_t(c) >= 0x20 && c != 0x7F; });
}

// The text at `pointer` when it ends within `limit` bytes.
bool TerminatedText(uint64_t pointer, size_t limit, std::string& text)
{
    // Both "nothing" answers are refused before the address is used. Every refusal leaves `text`
    // as it was, so a caller that starts with an empty string still has one.
    if (pointer == 0 || pointer == kFailure)
        return false;
    const char* chars = reinterpret_cast<const char*>(pointer);
    // strnlen stops at the limit, so an unterminated text is not read beyond it. The terminator
    // has to fit as well: with a limit of 16, fifteen characters pass, and a length of 16 means no
    // zero was found.
    const size_t length = strnlen(chars, limit);
    if (length == limit)
        return false;
    text.assign(chars, length);
    return true;
}

// For messages only, not for comparing: the stream keeps six significant digits, so 12345678 reads
// as 1.23457e+07.
std::string FloatText(float value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

// The text is a number (and nothing else) that reads as `value`.
bool ShowsNumber(const std::string& text, float value)
{
    char* end = nullptr;
    const float shown = std::strtof(text.c_str(), &end);
    // strtof leaves `end` at the first character it did not use, so "3 px" fails on what follows
    // the 3. The empty text needs its own test: strtof answers 0 for it with `end` on the
    // terminator, which would pass as showing 0.
    return !text.empty() && end && *end == '\0' && shown == value;
}

// Compares the bit patterns, unlike ==: a NaN equals the same NaN, while 0 and -0 differ. That is
// the strictness wanted for a value that should come back exactly as it was sent.
bool SameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

struct TextQuery {
    uint32_t index;
    uint32_t padding;
    char* buffer;
    uint32_t size;
};
// The plugin reads this record by layout. The explicit padding puts the 8-byte pointer at offset
// 8, and the size at 16 is followed by four bytes of tail padding, which makes 24. A 32-bit build
// would come to 16 and stop here.
static_assert(sizeof(TextQuery) == 24);

// Carries what the early checks learn to the later ones: the identity's type goes through
// `pluginType` into `info`, the query checks add one record per parameter, and the instance checks
// hold a live instance against those records. Failures go to the channel as they are found, while
// the summary is gathered piece by piece and sent once at the end. It keeps references only, so
// the stage and the plugin must outlive it.
class InterfaceCheck {
public:
    InterfaceCheck(StageContext& stage, GuardedPlugin& plugin) : stage(stage), plugin(plugin) {}

    // The order matters, since each check reads what earlier ones stored, but a failed check does
    // not stop the next. If the parameter count is refused, `info.params` stays empty, and
    // CheckInstance still creates an instance and renders with it.
    void Run()
    {
        CheckExports();
        CheckIdentity();
        CheckDetails();
        CheckQueryRecords();
        CheckInstance();
        stage.channel.Summary(summary.str());
    }

private:
    void Fail(const std::string& text) { stage.channel.Fail(text); }

    void CheckExports()
    {
        std::vector<std::string> names;
        std::string error;
        if (!ReadExports(stage.options.plugin, names, &error))
            return Fail("exports: " + error);
        // The linker's own markers of the data's end are no entry points.
        std::erase_if(
            names, [](const std::string& name) { return name == "__bss_start" || name == "_edata" || name == "_end"; });
        std::sort(names.begin(), names.end());
        // Must stay in sorted order, because whole vectors are compared: uppercase S (0x53) sorts
        // before lowercase p (0x70). An extra, missing or repeated name makes them differ.
        const std::vector<std::string> expected = {"SetLogCallback", "plugMain"};
        if (names != expected) {
            std::string listed;
            for (const auto& name : names)
                listed += (listed.empty() ? "" : ", ") + name;
            Fail("exports: " + listed + " (exactly plugMain and SetLogCallback expected)");
        }
        summary << names.size() << " exports";
    }

    void CheckIdentity()
    {
        const uint64_t pointer = plugin.Call(ffcode::GetInfo, uint64_t(0), 0, "code 0 (identity)");
        if (pointer == 0 || pointer == kFailure)
            return Fail("code 0 answers no identity block");
        const auto* bytes = reinterpret_cast<const uint8_t*>(pointer);
        // The fields are copied from fixed byte offsets, which asks nothing of the block's
        // alignment: the versions at 0 and 4, four id characters at 8, up to sixteen name
        // characters at 12 and the type at 28.
        uint32_t apiMajor, apiMinor, type;
        std::memcpy(&apiMajor, bytes, 4);
        std::memcpy(&apiMinor, bytes + 4, 4);
        std::memcpy(&type, bytes + 28, 4);
        const std::string id(reinterpret_cast<const char*>(bytes + 8), 4);
        const std::string name(reinterpret_cast<const char*>(bytes + 12), strnlen((const char*)bytes + 12, 16));
        if (apiMajor != 2 || apiMinor < 1)
            Fail("identity: API version " + std::to_string(apiMajor) + "." + std::to_string(apiMinor) +
                 " (2.1 or later expected)");
        if (!Printable(id) || id.find(' ') == 0)
            Fail("identity: the unique id is not four printable characters");
        if (name.empty() || !Printable(name))
            Fail("identity: the name is empty or not printable");
        // The name field ends at byte 28. A five-character name starts this loop at 17, so its
        // terminator and the rest of the field are checked; a name of sixteen characters starts it
        // at 28 and leaves nothing to check. One report is enough, hence the break.
        for (size_t i = 12 + name.size(); i < 28; ++i) {
            if (bytes[i] != 0) {
                Fail("identity: bytes after the name's terminator are not zero");
                break;
            }
        }
        if (type > 2)
            Fail("identity: plugin type " + std::to_string(type) + " (0, 1 or 2 expected)");
        // Kept for CheckQueryRecords, which copies it into `info`; it stays 0 when there was no
        // identity block to read.
        pluginType = type;
        summary << ", \"" << id << "\" \"" << name << "\" API " << apiMajor << "." << apiMinor << " "
                << (type == 0   ? "effect"
                    : type == 1 ? "source"
                                : "mixer");
    }

    void CheckDetails()
    {
        const uint64_t pointer = plugin.Call(ffcode::GetExtendedInfo, uint64_t(0), 0, "code 13 (details)");
        if (pointer == 0 || pointer == kFailure)
            return Fail("code 13 answers no details block");
        const auto* bytes = reinterpret_cast<const uint8_t*>(pointer);
        // The pointers sit on 8-byte boundaries at 8, 16 and 32, so the four bytes after the size
        // at 24 are skipped. A null description or about text is accepted; a null extra data
        // pointer is a failure only when its size is not zero.
        uint64_t description, about, extraData;
        uint32_t extraSize;
        std::memcpy(&description, bytes + 8, 8);
        std::memcpy(&about, bytes + 16, 8);
        std::memcpy(&extraSize, bytes + 24, 4);
        std::memcpy(&extraData, bytes + 32, 8);
        std::string text;
        if (description && !TerminatedText(description, 4096, text))
            Fail("details: the description is not terminated within 4096 bytes");
        if (about && !TerminatedText(about, 4096, text))
            Fail("details: the about text is not terminated within 4096 bytes");
        if (extraSize != 0 && extraData == 0)
            Fail("details: extra data of " + std::to_string(extraSize) + " bytes at a null pointer");
    }

    // Everything the query requests report, before any instance exists.
    void CheckQueryRecords()
    {
        const uint64_t count = plugin.Call(ffcode::GetNumParameters, uint64_t(0), 0, "code 4 (parameter count)");
        // The upper bound keeps a wild answer from driving the loop below through billions of
        // calls.
        if (count == kFailure || count > 4096)
            return Fail("code 4 answers " + Hex(count) + " parameters");
        info.type = pluginType;
        const uint64_t minInputs =
            plugin.Call(ffcode::GetPluginCaps, ffcode::CapabilityMinInputs, 0, "code 10 (capability 10)");
        const uint64_t maxInputs =
            plugin.Call(ffcode::GetPluginCaps, ffcode::CapabilityMaxInputs, 0, "code 10 (capability 11)");
        if (minInputs > maxInputs || maxInputs > 16)
            Fail("capabilities: inputs from " + Hex(minInputs) + " to " + Hex(maxInputs));
        // Capped at 4 so that a wild answer cannot make CheckFrames build a huge input list: 11 is
        // stored as 4. The comparison above has already judged the full 64-bit answers.
        info.minInputs = uint32_t(std::min<uint64_t>(minInputs, 4));
        info.maxInputs = uint32_t(std::min<uint64_t>(maxInputs, 4));
        for (uint32_t i = 0; i < count; ++i)
            info.params.push_back(CheckQueryRecord(i));
        // One past the last: no name, no kind.
        for (uint32_t unknown : {uint32_t(count), uint32_t(count + 1), 0xFFFFFFFFu}) {
            const std::string what = " for unknown parameter " + std::to_string(unknown);
            const uint64_t name = plugin.Call(ffcode::GetParameterName, unknown, 0, "code 5 (name)" + what);
            if (name != 0 && name != kFailure)
                Fail("code 5 answers a name" + what);
            // A name may be refused with null or with the failure answer, but a kind only with the
            // failure answer, because 0 is itself a valid kind.
            if (plugin.Call(ffcode::GetParameterType, unknown, 0, "code 15 (kind)" + what) != kFailure)
                Fail("code 15 answers a kind" + what);
        }
        summary << ", " << count << " parameters";
    }

    // Asks everything with instance 0 and carries on after a failure, so one run reports as many
    // problems of a parameter as it can. Range and elements come before the default, which is
    // judged against them. The record returned is what CheckInstanceParam later compares the
    // instance with.
    ParamInfo CheckQueryRecord(uint32_t i)
    {
        ParamInfo param;
        const std::string at = "parameter " + std::to_string(i);
        if (!TerminatedText(plugin.Call(ffcode::GetParameterName, i, 0, "code 5 (name) of " + at), 256, param.name) ||
            param.name.empty() || !Printable(param.name))
            Fail(at + ": the name (code 5) is missing, empty, unprintable or longer than 255 bytes");
        const std::string label = at + " \"" + param.name + "\"";
        const uint64_t kind = plugin.Call(ffcode::GetParameterType, i, 0, "code 15 (kind) of " + at);
        static const uint32_t kinds[] = {0, 1, 2, 3, 4, 10, 11, 12, 13, 14, 100, 200, 201, 202, 203};
        // Compared as the full 64-bit answer and narrowed only afterwards, so a stray upper half
        // cannot pass for a valid kind.
        if (std::find(std::begin(kinds), std::end(kinds), kind) == std::end(kinds))
            Fail(label + ": kind " + Hex(kind) + " is none of the FFGL kinds");
        param.kind = uint32_t(kind);

        float range[3] = {0, -1, -1};
        // The request takes the index in the record's first four bytes and answers the minimum and
        // maximum in the next two floats. The index goes in as raw bits; assigning it would
        // convert it, and index 3 would arrive as 0x40400000.
        std::memcpy(&range[0], &i, 4);
        if (plugin.Call(ffcode::GetRange, range, 0, "code 41 (range) of " + at) != 0)
            Fail(label + ": code 41 (range) fails");
        param.min = range[1];
        param.max = range[2];
        // The finite tests are needed beside the order test: every comparison with a NaN is false,
        // so min > max alone would let one through.
        if (!std::isfinite(param.min) || !std::isfinite(param.max) || param.min > param.max)
            Fail(label + ": range " + FloatText(param.min) + " to " + FloatText(param.max));

        const uint64_t elements = plugin.Call(ffcode::GetNumElements, i, 0, "code 31 (elements) of " + at);
        // A refusal is stored as 0, the same as an empty list, and CheckInstanceParam allows for
        // both. The cap bounds later loops, and the loop below looks at no more than the first 256
        // elements.
        param.elements = elements == kFailure ? 0 : uint32_t(std::min<uint64_t>(elements, 4096));
        if (param.kind == 11 && (elements == kFailure || elements == 0))
            Fail(label + ": an option parameter with no elements");
        for (uint32_t e = 0; e < param.elements && e < 256; ++e)
            CheckElement(i, e, label, 0);

        const uint64_t defaultValue = plugin.Call(ffcode::GetParameterDefault, i, 0, "code 6 (default) of " + at);
        // The same request answers a pointer for text kinds and a float's bits in the lower 32 for
        // the others, so the kind decides how it is read.
        if (param.IsText()) {
            std::string text;
            if (!TerminatedText(defaultValue, 65536, text))
                Fail(label + ": the default text (code 6) is missing or unterminated");
        } else {
            param.defaultValue = headless::BitsFloat(defaultValue);
            // A chain, so that one bad default gives one message, with the malformed cases first.
            // An option's default is held against its element count instead of its range: with 3
            // elements, 2 passes and 3 does not.
            if (defaultValue >> 32)
                Fail(label + ": the default (code 6) " + Hex(defaultValue) + " has a non-zero upper half");
            else if (!std::isfinite(param.defaultValue))
                Fail(label + ": the default (code 6) is not finite");
            else if (param.kind == 11 && !(param.defaultValue >= 0 && param.defaultValue < float(param.elements)))
                Fail(label + ": the default option " + FloatText(param.defaultValue) + " is not one of its " +
                     std::to_string(param.elements) + " elements");
            else if (param.kind != 11 && (param.defaultValue < param.min || param.defaultValue > param.max))
                Fail(label + ": the default " + FloatText(param.defaultValue) + " lies outside its range " +
                     FloatText(param.min) + " to " + FloatText(param.max));
        }
        const uint64_t visible = plugin.Call(ffcode::GetVisibility, i, 0, "code 45 (visibility) of " + at);
        if (visible > 1)
            Fail(label + ": visibility (code 45) answers " + Hex(visible));
        CheckTextQuery(50, i, 0, label, "group");
        return param;
    }

    // An element may lack a name or a value: null or the failure answer passes for the name, the
    // failure answer for the value. Only what the plugin does answer is judged.
    void CheckElement(uint32_t index, uint32_t element, const std::string& label, uint64_t instance)
    {
        const uint32_t address[2] = {index, element};
        const std::string what = label + " element " + std::to_string(element);
        std::string name;
        const uint64_t pointer =
            plugin.Call(ffcode::GetElementName, address, instance, "code 35 (element name) of " + what);
        if (pointer != 0 && pointer != kFailure && !TerminatedText(pointer, 4096, name))
            Fail(what + ": the element name (code 35) is unterminated");
        const uint64_t value =
            plugin.Call(ffcode::GetElementValue, address, instance, "code 36 (element value) of " + what);
        if (value != kFailure && ((value >> 32) || !std::isfinite(headless::BitsFloat(value))))
            Fail(what + ": the element value (code 36) is " + Hex(value));
    }

    // Codes 50 and 51 copy into the host's buffer: never past its size, and
    // a short buffer receives the start of what a long one does.
    void CheckTextQuery(uint32_t code, uint32_t index, uint64_t instance, const std::string& label, const char* what)
    {
        const std::string call = "code " + std::to_string(code) + " (" + what + ") of " + label;
        char full[512] = {0};
        // The plugin is told 511 of the 512 zeroed bytes, so a text that fills the given size
        // still has a zero after it. This long copy is the reference for the short ones below.
        TextQuery query{index, 0, full, sizeof full - 1};
        if (plugin.Call(code, &query, instance, call) != 0)
            return Fail(label + ": the " + what + " request (code " + std::to_string(code) + ") fails");
        const std::string text(full, strnlen(full, sizeof full));
        for (uint32_t size : {1u, 4u, 16u}) {
            char buffer[64];
            // The fill makes an overrun visible. With a size of 4, bytes 4 to 63 must still hold
            // 0x5A after the call, and the spare room keeps a small overrun inside this array.
            std::memset(buffer, 0x5A, sizeof buffer);
            TextQuery shortQuery{index, 0, buffer, size};
            // The answer is not looked at; what the buffer holds afterwards decides.
            plugin.Call(code, &shortQuery, instance, call + " into " + std::to_string(size) + " bytes");
            if (std::any_of(buffer + size, buffer + sizeof buffer, [](char c) { return c != 0x5A; })) {
                Fail(label + ": the " + what + " (code " + std::to_string(code) + ") is written past a " +
                     std::to_string(size) + "-byte buffer");
                return;
            }
            // Either the first `size` characters, or one fewer and a
            // terminator.
            const size_t whole = std::min<size_t>(size, text.size());
            const size_t cut = std::min<size_t>(size - 1, text.size());
            // For "Color" and a size of 4, "Colo" passes as copied and "Col" with a zero passes as
            // terminated. `whole` and `cut` stop at the text's own length, so a short text such as
            // "Hi" is compared over its two characters and nothing behind them.
            const bool copied = std::memcmp(buffer, text.data(), whole) == 0;
            const bool terminated = std::memcmp(buffer, text.data(), cut) == 0 && buffer[cut] == 0;
            if (!copied && !terminated)
                Fail(label + ": the " + what + " in a " + std::to_string(size) +
                     "-byte buffer is not the start of the full text");
        }
    }

    // Uses one instance throughout: parameters first, then an index that does not exist, then the
    // frames, and the destroy call last. CheckFrames may give up early without skipping the
    // destroy call.
    void CheckInstance()
    {
        const uint64_t instance = CreateInstance(plugin, 640, 360, "code 18 (create) 640x360");
        if (instance == 0)
            return Fail("code 18 makes no instance for a 640x360 viewport");
        for (uint32_t i = 0; i < info.params.size(); ++i)
            CheckInstanceParam(instance, i);
        const uint32_t count = uint32_t(info.params.size());
        const headless::ParamAssignmentHost outside{count, headless::FloatBits(0.5f)};
        if (plugin.Call(ffcode::SetParameter, &outside, instance,
                        "code 8 (set) of unknown parameter " + std::to_string(count)) != kFailure)
            Fail("code 8 accepts a value for parameter " + std::to_string(count) + ", which does not exist");
        CheckFrames(instance);
        if (plugin.Call(ffcode::DeinstantiateGL, uint64_t(0), instance, "code 19 (destroy)") != 0)
            Fail("code 19 (destroy) fails on a live instance");
    }

    void CheckInstanceParam(uint64_t instance, uint32_t i)
    {
        const ParamInfo& param = info.params[i];
        const std::string at = "parameter " + std::to_string(i);
        const std::string label = at + " \"" + param.name + "\"";
        const uint64_t elements =
            plugin.Call(ffcode::GetNumElements, i, instance, "code 31 (elements) of " + at + " on the instance");
        // A stored count of 0 may mean an empty list or a refusal, so the instance may then answer
        // either 0 or the failure answer. With 3 stored, only 3 passes.
        if (elements != (param.elements ? param.elements : kFailure) && !(elements == 0 && param.elements == 0))
            Fail(label + ": the instance reports " + Hex(elements) + " elements, the query " +
                 std::to_string(param.elements));
        CheckTextQuery(51, i, instance, label, "display name");
        if (param.IsText()) {
            // A text value is a pointer, so none of the float steps below apply to it.
            CheckTextRoundTrip(instance, i, label);
            return;
        }
        const uint64_t value = plugin.Call(ffcode::GetParameter, i, instance, "code 9 (get) of " + at);
        if (value >> 32)
            Fail(label + ": the value (code 9) " + Hex(value) + " has a non-zero upper half");
        else if (!SameBits(headless::BitsFloat(value), param.defaultValue))
            Fail(label + ": a new instance holds " + FloatText(headless::BitsFloat(value)) +
                 ", the default (code 6) is " + FloatText(param.defaultValue));
        CheckDisplay(instance, i, label, "at its default");

        std::vector<float> values = {param.min, param.max, 0.5f * (param.min + param.max)};
        // The general choice is both ends and the middle: a range of 0 to 10 sends 0, 10 and 5. An
        // option sends its element indexes instead, up to 64 of them, while CheckOptionElements
        // sends the values its elements report. Kinds 0 and 1 send just 0 and 1.
        if (param.kind == 11) {
            values.clear();
            for (uint32_t e = 0; e < param.elements && e < 64; ++e)
                values.push_back(float(e));
            CheckOptionElements(instance, i, label);
        } else if (param.kind == 0 || param.kind == 1) {
            values = {0.0f, 1.0f};
        }
        for (float v : values) {
            const headless::ParamAssignmentHost assignment{i, headless::FloatBits(v)};
            const std::string what = label + " = " + FloatText(v);
            if (plugin.Call(ffcode::SetParameter, &assignment, instance, "code 8 (set) " + what) != 0) {
                Fail(what + ": code 8 (set) fails");
                // Reading back after a refused set would only report the same trouble twice.
                continue;
            }
            const float back =
                headless::BitsFloat(plugin.Call(ffcode::GetParameter, i, instance, "code 9 (get) after " + what));
            // Events fall back to 0 by themselves after a frame, not before.
            if (!SameBits(back, v))
                Fail(what + ": code 9 (get) answers " + FloatText(back));
            CheckDisplay(instance, i, label, "at " + FloatText(v));
        }
        // Values outside the range are the host's to send; the display
        // text must still end inside its buffer.
        if (param.kind != 11) {
            // The answer to the set is ignored, since refusing or limiting such a value is up to
            // the plugin; only the display is judged. Written out in full, 3e38 takes 39 digits,
            // far more than the 16 bytes of a display text.
            const float extremes[] = {12345678.0f, 1e9f, -1e8f, 3e38f, -3e38f, NAN, INFINITY, -INFINITY};
            for (float v : extremes) {
                const headless::ParamAssignmentHost assignment{i, headless::FloatBits(v)};
                plugin.Call(ffcode::SetParameter, &assignment, instance,
                            "code 8 (set) " + label + " = " + FloatText(v));
                CheckDisplay(instance, i, label, "at " + FloatText(v));
            }
        }
        // Undoes the extreme values, because the frames are rendered later on this same instance.
        const headless::ParamAssignmentHost reset{i, headless::FloatBits(param.defaultValue)};
        plugin.Call(ffcode::SetParameter, &reset, instance, "code 8 (set) " + label + " back to its default");
    }

    // Every element of an option, set as the value code 36 gives it, reads
    // back as that value (code 9) and shows that element (code 7): its name,
    // or its value as a number.
    void CheckOptionElements(uint64_t instance, uint32_t i, const std::string& label)
    {
        const ParamInfo& param = info.params[i];
        for (uint32_t e = 0; e < param.elements && e < 256; ++e) {
            const uint32_t address[2] = {i, e};
            // Name and value are asked without an instance, while set, get and display go to the
            // instance, so this also shows that the two sides agree.
            const uint64_t valueBits =
                plugin.Call(ffcode::GetElementValue, address, 0, "code 36 (element value) of " + label);
            const uint64_t namePointer =
                plugin.Call(ffcode::GetElementName, address, 0, "code 35 (element name) of " + label);
            std::string name;
            if (valueBits == kFailure || (valueBits >> 32) || !TerminatedText(namePointer, 4096, name))
                continue;  // reported by the query checks
            const float value = headless::BitsFloat(valueBits);
            const std::string what =
                label + " set to element " + std::to_string(e) + " \"" + name + "\" (" + FloatText(value) + ")";
            // The reported bits are passed on untouched, which lets the value read back be
            // compared exactly.
            const headless::ParamAssignmentHost assignment{i, valueBits};
            if (plugin.Call(ffcode::SetParameter, &assignment, instance, "code 8 (set) " + what) != 0) {
                Fail(what + ": code 8 (set) fails");
                continue;
            }
            const float back =
                headless::BitsFloat(plugin.Call(ffcode::GetParameter, i, instance, "code 9 (get) after " + what));
            if (!SameBits(back, value))
                Fail(what + ": code 9 (get) answers " + FloatText(back));
            // The display shows the element: its name, or its value as a number.
            std::string shown;
            // A display text holds fifteen characters and a terminator, so the name is cut to
            // match: "Color Dodge Blend" may show as "Color Dodge Ble". Only a text that could be
            // read is compared here.
            if (TerminatedText(plugin.Call(ffcode::GetParameterDisplay, i, instance, "code 7 (display) after " + what),
                               16, shown) &&
                shown != name.substr(0, 15) && !ShowsNumber(shown, value))
                Fail(what + ": the display text (code 7) is \"" + shown + "\"");
        }
    }

    // Judges the form of the text and not what it says, so it serves values outside the range as
    // well as legal ones. An empty text passes.
    void CheckDisplay(uint64_t instance, uint32_t i, const std::string& label, const std::string& when)
    {
        const uint64_t pointer =
            plugin.Call(ffcode::GetParameterDisplay, i, instance, "code 7 (display) of " + label + " " + when);
        std::string text;
        if (!TerminatedText(pointer, 16, text))
            Fail(label + " " + when + ": the display text (code 7) is " +
                 (pointer == 0 || pointer == kFailure ? "missing" : "not terminated within 16 bytes"));
        else if (!Printable(text))
            Fail(label + " " + when + ": the display text (code 7) is not printable");
    }

    void CheckTextRoundTrip(uint64_t instance, uint32_t i, const std::string& label)
    {
        static const char sent[] = "ffgl-validate";
        // Here the assignment carries the text's address. `sent` is static, so that address stays
        // valid if the plugin holds on to it. The answer is compared by content, so it may point
        // anywhere.
        const headless::ParamAssignmentHost assignment{i, reinterpret_cast<uint64_t>(sent)};
        if (plugin.Call(ffcode::SetParameter, &assignment, instance, "code 8 (set text) of " + label) != 0)
            return Fail(label + ": code 8 refuses a text");
        std::string back;
        if (!TerminatedText(plugin.Call(ffcode::GetParameter, i, instance, "code 9 (get text) of " + label), 65536,
                            back) ||
            back != sent)
            Fail(label + ": the text read back (code 9) is not the text set");
    }

    // Two frames at the defaults must render.
    void CheckFrames(uint64_t instance)
    {
        // Owns the framebuffer and the texture that the references below point into, so it must
        // live until the last frame is done.
        HostObjects objects;
        auto& target = objects.Framebuffer(640, 360);
        headless::TextureRecordHost& input = objects.Input(640, 360, 1024, 512).record;
        // Every slot points at the same record, and the list takes the larger of the two counts: a
        // plugin with 1 to 2 inputs gets two pointers to one texture.
        const std::vector<headless::TextureRecordHost*> inputs(std::max(info.minInputs, info.maxInputs), &input);
        for (int frame = 0; frame < 2; ++frame) {
            // The double divisor matters, as integer division would give 0 for both frames; the
            // second is at 1/60 s. The time is set before the render so that the frame can use it.
            const double time = frame / 60.0;
            plugin.Call(ffcode::SetTime, &time, instance, "code 20 (host time)");
            if (RenderFrame(plugin, instance, target, inputs, "code 17 (frame) 640x360 at the defaults") != 0)
                return Fail("a 640x360 frame at the defaults fails");
        }
    }

    StageContext& stage;
    GuardedPlugin& plugin;
    // Records are pushed in request order, so a position in `info.params` is also the parameter's
    // index in calls to the plugin.
    PluginInfo info;
    uint32_t pluginType = 0;
    std::ostringstream summary;
};

}  // namespace

void RunInterfaceStage(StageContext& stage)
{
    // Declared before the guard and so destroyed after it: the library and context the guard was
    // built from are still there when it goes.
    LoadedPlugin loaded;
    if (!LoadPlugin(stage.options, stage.channel, loaded))
        return;
    GuardedPlugin plugin(loaded.library->PlugMain(), *loaded.context, stage.channel);
    InterfaceCheck(stage, plugin).Run();
}

}  // namespace validate
