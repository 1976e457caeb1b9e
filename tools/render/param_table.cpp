/*
 * Asks a plugin for its parameters through plugMain and translates between the user's text and the
 * numbers a host sends. ReadParamTable builds the table the other functions work from.
 * ResolveSetting looks a setting up in it and picks a parser by the parameter's kind, while
 * ReadBackValue and FormatParamTable turn values back into text. Parsing failures come back as
 * false with a one-line error, and nothing here changes a parameter on the plugin. Requests that
 * need more than an index pass the address of a local record, whose layout is part of the call.
 */
#include "tools/render/param_table.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/FunctionCodes.h"

namespace render {

namespace {

// Host records of the parameter requests (64-bit layout).
struct RangeQuery {
    // The caller fills in the index and preset bounds; the plugin writes its own bounds over them.
    uint32_t index;
    float min, max;
};
struct ElementAddress {
    uint32_t index, element;
};
struct TextQuery {
    uint32_t index;
    char* buffer;
    // Four bytes of padding follow index and four more follow size, which makes up the 24 bytes
    // asserted below.
    uint32_t size;
};
// A build with another pointer size or padding stops here instead of handing the plugin records it
// would misread.
static_assert(sizeof(RangeQuery) == 12);
static_assert(sizeof(ElementAddress) == 8);
static_assert(sizeof(TextQuery) == 24);

constexpr uint64_t kFailure = headless::kFailure;

std::string Lower(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Null and the failure code both read as empty text, so a plugMain answer can be passed straight
// in. The characters are copied, so the result does not depend on how long the plugin keeps its
// buffer.
std::string TextAt(uint64_t pointer)
{
    if (pointer == 0 || pointer == kFailure)
        return "";
    return reinterpret_cast<const char*>(pointer);
}

bool ParseNumber(const std::string& text, float& out)
{
    // strtod skips leading white space, so " 1" has to be refused before the call.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])))
        return false;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // The end check refuses trailing text such as "0.5x", errno catches "1e999", and isfinite
    // catches "inf" and "nan", which strtod accepts as numbers.
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(v))
        return false;
    out = float(v);
    // A number that fits a double can still be too large for a float: 1e39 becomes infinity and is
    // refused. By then `out` has been written, so callers may use it only when the answer is true.
    return std::isfinite(out);
}

std::string Number(float v)
{
    char text[32];
    // %g keeps six significant digits and drops trailing zeros, so 360 prints as "360" and one
    // third as "0.333333".
    std::snprintf(text, sizeof text, "%g", double(v));
    return text;
}

bool IsSwitchKind(uint32_t kind)
{
    return kind == kKindBoolean || kind == kKindEvent;
}

// `out` stays untouched when the word is not recognised.
bool ParseSwitch(const std::string& text, float& out)
{
    const std::string v = Lower(text);
    if (v == "on" || v == "true" || v == "yes" || v == "1") {
        out = 1.0f;
        return true;
    }
    if (v == "off" || v == "false" || v == "no" || v == "0") {
        out = 0.0f;
        return true;
    }
    return false;
}

std::string JoinLabels(const std::vector<std::string>& labels, const char* separator)
{
    std::string out;
    for (size_t i = 0; i < labels.size(); ++i)
        out += (i ? separator : "") + labels[i];
    return out;
}

// Answers a pointer into `table`, valid only while the table is neither changed nor destroyed. The
// first match in table order wins, so an earlier entry's display name beats a later entry's name.
const ParamInfo* FindParam(const std::vector<ParamInfo>& table, const std::string& name)
{
    const std::string wanted = Lower(name);
    for (const ParamInfo& p : table)
        if (Lower(p.name) == wanted || (!p.displayName.empty() && Lower(p.displayName) == wanted))
            return &p;
    return nullptr;
}

// Labels are tried before indices, so labels that are themselves numbers work: with "4", "2", "1",
// the value "2" picks index 1, not index 2.
bool ResolveOption(const ParamInfo& p, const std::string& value, ParamValue& out, std::string& error)
{
    const std::string wanted = Lower(value);
    for (size_t i = 0; i < p.labels.size(); ++i) {
        if (Lower(p.labels[i]) == wanted) {
            out.number = float(i);
            return true;
        }
    }
    float index = 0;
    // The value must be a whole number below the label count: with three labels "2" passes, while
    // "1.5", "-1" and "3" fall through to the error.
    if (ParseNumber(value, index) && index == std::floor(index) && index >= 0 && index < float(p.labels.size())) {
        out.number = index;
        return true;
    }
    error = "unknown label \"" + value + "\" for " + p.name + " (choose " + JoinLabels(p.labels, ", ") +
            ", or an index 0 to " + std::to_string(int(p.labels.size()) - 1) + ")";
    return false;
}

std::string DefaultText(const ParamInfo& p)
{
    if (IsTextKind(p.kind))
        return "\"" + p.defaultText + "\"";
    if (p.kind == kKindOption) {
        const float i = p.defaultValue;
        // The bounds are compared as floats before the cast, because converting a negative or
        // oversized float to size_t is undefined. A default outside the labels is printed as a
        // plain number.
        if (i >= 0 && i < float(p.labels.size()))
            return p.labels[size_t(i)];
    }
    if (IsSwitchKind(p.kind))
        return p.defaultValue != 0 ? "on" : "off";
    return Number(p.defaultValue);
}

}  // namespace

bool IsTextKind(uint32_t kind)
{
    return kind == kKindText || kind == kKindFile;
}

std::string KindName(uint32_t kind)
{
    switch (kind) {
        case kKindBoolean:
            return "Boolean";
        case kKindEvent:
            return "Event";
        case kKindRed:
            return "Red";
        case kKindGreen:
            return "Green";
        case kKindBlue:
            return "Blue";
        case kKindStandard:
            return "Standard";
        case kKindOption:
            return "Option";
        case kKindBuffer:
            return "Buffer";
        case kKindInteger:
            return "Integer";
        case kKindFile:
            return "File";
        case kKindText:
            return "Text";
        case kKindHue:
            return "Hue";
        case kKindSaturation:
            return "Saturation";
        case kKindBrightness:
            return "Brightness";
        case kKindAlpha:
            return "Alpha";
        default:
            return "kind " + std::to_string(kind);
    }
}

std::vector<ParamInfo> ReadParamTable(headless::PlugMainFn plugMain, uint64_t instance)
{
    std::vector<ParamInfo> table;
    const uint64_t count = plugMain(ffcode::GetNumParameters, 0, 0);
    // The failure code must not be taken for a count; the caller gets an empty table.
    if (count == kFailure)
        return table;
    for (uint32_t i = 0; i < uint32_t(count); ++i) {
        ParamInfo p;
        p.index = i;
        p.name = TextAt(plugMain(ffcode::GetParameterName, i, 0));
        p.kind = uint32_t(plugMain(ffcode::GetParameterType, i, 0));
        const uint64_t def = plugMain(ffcode::GetParameterDefault, i, 0);
        // The same answer is a text pointer or the bits of a float, depending on the kind, so the
        // kind has to be read first. TextAt deals with a failure itself; a failed number leaves
        // the preset 0.
        if (IsTextKind(p.kind))
            p.defaultText = TextAt(def);
        else if (def != kFailure)
            p.defaultValue = headless::BitsFloat(def);
        // The bounds are taken over only when the plugin answers 0; otherwise the defaults of
        // ParamInfo, 0 to 1, stand.
        RangeQuery range{i, 0.0f, 1.0f};
        if (plugMain(ffcode::GetRange, reinterpret_cast<uint64_t>(&range), 0) == 0) {
            p.min = range.min;
            p.max = range.max;
        }
        if (p.kind == kKindOption) {
            const uint64_t elements = plugMain(ffcode::GetNumElements, i, instance);
            // The failure test sits in the loop condition, so a failed count gives an option
            // without labels.
            for (uint32_t e = 0; elements != kFailure && e < uint32_t(elements); ++e) {
                ElementAddress address{i, e};
                p.labels.push_back(
                    TextAt(plugMain(ffcode::GetElementName, reinterpret_cast<uint64_t>(&address), instance)));
            }
        }
        if (instance != 0) {
            // The plugin copies without a terminator; the zero-filled buffer
            // and the size one short of it keep the text terminated.
            char buffer[256] = {};
            TextQuery query{i, buffer, uint32_t(sizeof buffer - 1)};
            if (plugMain(ffcode::GetDisplayName, reinterpret_cast<uint64_t>(&query), instance) == 0)
                p.displayName = buffer;
        }
        table.push_back(std::move(p));
    }
    return table;
}

bool ResolveSetting(const std::vector<ParamInfo>& table, const ParamSetting& setting, ParamValue& out,
                    std::string& error, std::string& warning)
{
    warning.clear();
    const ParamInfo* p = FindParam(table, setting.name);
    if (!p) {
        error = "unknown parameter \"" + setting.name + "\" (see --list-params)";
        return false;
    }
    // Starts from a fresh value so nothing from an earlier call remains. A refused setting can
    // still leave `out` partly filled.
    out = ParamValue{};
    out.index = p->index;
    // Text kinds are settled first because any string is valid for them, even an empty one.
    if (IsTextKind(p->kind)) {
        out.isText = true;
        out.text = setting.value;
        return true;
    }
    if (p->kind == kKindBuffer) {
        error = p->name + " is a buffer parameter and cannot be set from the command line";
        return false;
    }
    if (p->kind == kKindOption)
        return ResolveOption(*p, setting.value, out, error);
    if (IsSwitchKind(p->kind)) {
        if (ParseSwitch(setting.value, out.number))
            return true;
        error = "value \"" + setting.value + "\" for " + p->name + " is not on or off";
        return false;
    }
    if (!ParseNumber(setting.value, out.number)) {
        error = "value \"" + setting.value + "\" for " + p->name + " is not a number";
        return false;
    }
    // "2.0" passes as a whole number, "2.5" is refused.
    if (p->kind == kKindInteger && out.number != std::floor(out.number)) {
        error = "value \"" + setting.value + "\" for " + p->name + " is not a whole number";
        return false;
    }
    // The value is kept as given, not clamped. Only kinds with a numeric range get this far.
    if (out.number < p->min || out.number > p->max)
        warning = p->name + " = " + setting.value + " is outside its range " + Number(p->min) + " to " + Number(p->max);
    return true;
}

std::string ReadBackValue(headless::HostDriver& host, const ParamInfo& info)
{
    const uint64_t bits = host.CallInstance(ffcode::GetParameter, info.index);
    // Text is handled before the failure test, so a failed text read shows as empty quotes and a
    // failed number as "?".
    if (IsTextKind(info.kind))
        return "\"" + TextAt(bits) + "\"";
    if (bits == kFailure)
        return "?";
    const float v = headless::BitsFloat(bits);
    if (info.kind == kKindOption) {
        // Truncation maps a fractional value to the label below it, so 1.9 shows label 1.
        const float i = std::trunc(v);
        if (i >= 0 && i < float(info.labels.size()))
            return info.labels[size_t(i)];
    }
    if (IsSwitchKind(info.kind))
        return v != 0 ? "on" : "off";
    return Number(v);
}

std::string FormatParamTable(const std::vector<ParamInfo>& table, const std::vector<std::string>* values)
{
    // The starting widths are the lengths of the headings "name" and "display name".
    size_t nameWidth = 4, displayWidth = 12;
    for (const ParamInfo& p : table) {
        nameWidth = std::max(nameWidth, p.name.size());
        displayWidth = std::max(displayWidth, p.displayName.size());
    }
    auto pad = [](const std::string& text, size_t width) {
        // The comparison keeps the unsigned subtraction from wrapping when the text is wider than
        // its column.
        return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
    };
    auto row = [](std::string text) {
        // For a row of spaces find_last_not_of answers npos, and npos + 1 wraps to 0, which erases
        // the whole row.
        text.erase(text.find_last_not_of(' ') + 1);
        return text + "\n";
    };
    std::string out =
        row(pad("#", 4) + pad("name", nameWidth + 2) + pad("display name", displayWidth + 2) + pad("kind", 10) +
            pad("range", 14) + pad("default", 18) + (values ? pad("value", 18) : "") + "options");
    for (size_t i = 0; i < table.size(); ++i) {
        const ParamInfo& p = table[i];
        const bool ranged = !IsTextKind(p.kind) && p.kind != kKindOption && !IsSwitchKind(p.kind);
        out += row(pad(std::to_string(p.index), 4) + pad(p.name, nameWidth + 2) + pad(p.displayName, displayWidth + 2) +
                   pad(KindName(p.kind), 10) + pad(ranged ? Number(p.min) + " .. " + Number(p.max) : "-", 14) +
                   pad(DefaultText(p), 18) + (values ? pad(i < values->size() ? (*values)[i] : "", 18) : "") +
                   JoinLabels(p.labels, " | "));
    }
    return out;
}

}  // namespace render
