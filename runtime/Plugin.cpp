// The parameter side of Plugin: publishing, lookups, the host's value and
// text requests, display texts, triggers and spectrum parameters.

#include "runtime/Plugin.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace ffglqs {

namespace {

// The display text handed to the host. One buffer per calling thread, so
// outputs on several threads never write into each other's text: it stays
// valid until the same thread's next display request.
constexpr size_t DisplayBufferSize = 16;
thread_local char displayBuffer[DisplayBufferSize];

// "%f" of the value when it fits the buffer with its terminator. Longer texts
// (magnitudes of 1e8 and above, -1e7 and below) first give up decimals, and
// when even the whole number does not fit they switch to the exponent form,
// so the host always gets a terminated text that keeps the magnitude.
void FormatDisplay(float value, char* out, size_t size)
{
    const double v = value;
    for (int decimals = 6; decimals >= 0; --decimals) {
        const int length = std::snprintf(out, size, "%.*f", decimals, v);
        if (length >= 0 && static_cast<size_t>(length) < size)
            return;
    }
    std::snprintf(out, size, "%e", v);
}

int64_t MonotonicNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Each line indented by two tabs; the text starts and ends with a line break.
const char* const InitialFragmentHeader = R"(
		#version 410 core
		out vec4 fragColor;
		uniform vec2 resolution;
		uniform float time;
		uniform float deltaTime;
		uniform int frame;
		uniform float bpm;
		uniform float phase;
)";

}  // namespace

Plugin::Plugin(bool supportsTopLeftTextures)
    : CFFGLPlugin(supportsTopLeftTextures), startTime(MonotonicNanoseconds()), fragmentHeader(InitialFragmentHeader)
{
    supportsHostTime = 1;
    bpm = 120.0f;
    barPhase = 0.0f;
}

Plugin::~Plugin() = default;

// ---- publishing ----

void Plugin::PublishParam(const ParamHandle& handle)
{
    if (!handle)
        return;
    const uint32_t index = NextIndex();
    switch (handle->Kind()) {
        case ParamKind::Text: {
            const auto* text = dynamic_cast<const ParamText*>(handle.get());
            RecordTextParam(index, handle->Name(), ParamKind::Text, text ? text->Text() : std::string());
            break;
        }
        case ParamKind::File: {
            const auto* file = dynamic_cast<const ParamFile*>(handle.get());
            RecordFileParam(index, handle->Name(), file ? file->Extensions() : std::vector<std::string>(),
                            file ? file->Text() : std::string());
            break;
        }
        default:
            RecordFloatParam(index, handle->Name(), handle->Kind(), handle->Value());
            break;
    }
    params.push_back(handle);
}

void Plugin::PublishRangeParam(const ParamHandle& handle)
{
    const auto* ranged = dynamic_cast<const ParamRange*>(handle.get());
    if (!ranged) {
        PublishParam(handle);
        return;
    }
    const uint32_t index = NextIndex();
    const float value = ranged->Value();
    RecordFloatParam(index, ranged->Name(), ranged->Kind(), value);
    // The record carries the parameter's own default, in its own units.
    if (value < 0.0f || value > 1.0f)
        SetRecordDefault(index, value);
    SetRecordRange(index, ranged->RangeOf());
    params.push_back(handle);
}

void Plugin::PublishOptionParam(const ParamHandle& handle)
{
    const auto* option = dynamic_cast<const ParamOption*>(handle.get());
    if (!option) {
        PublishParam(handle);
        return;
    }
    const uint32_t index = NextIndex();
    const std::vector<OptionElement>& elements = option->Elements();
    RecordOptionParam(index, option->Name(), elements.size(), option->Value());
    // The host sets an option by position, so each element reports its
    // position as its value.
    for (size_t i = 0; i < elements.size(); ++i)
        SetRecordElement(index, i, elements[i].name, static_cast<float>(i));
    params.push_back(handle);
}

void Plugin::PublishFftParam(const ParamHandle& handle)
{
    auto fft = std::dynamic_pointer_cast<ParamFFT>(handle);
    if (!fft) {
        PublishParam(handle);
        return;
    }
    const uint32_t index = NextIndex();
    fftAnalysers[fft].Reset();
    fft->SetIndex(static_cast<int32_t>(index));
    RecordBufferParam(index, fft->Name(), fft->Bins().size(), 1);
    params.push_back(handle);
}

void Plugin::PublishRgbColour(const std::string& name)
{
    PublishParam(Param::Make(name, ParamKind::Red, 0.5f));
    PublishParam(Param::Make(name + "_green", ParamKind::Green, 0.5f));
    PublishParam(Param::Make(name + "_blue", ParamKind::Blue, 0.5f));
}

void Plugin::PublishHsbaColour(const std::string& name)
{
    PublishParam(Param::Make(name, ParamKind::Hue, 0.0f));
    PublishParam(Param::Make(name + "_saturation", ParamKind::Saturation, 0.0f));
    PublishParam(Param::Make(name + "_brightness", ParamKind::Brightness, 1.0f));
    PublishParam(Param::Make(name + "_alpha", ParamKind::Alpha, 1.0f));
}

ParamHandle Plugin::FindParamByName(std::string_view name) const
{
    for (const ParamHandle& param : params)
        if (param->Name() == name)
            return param;
    return nullptr;
}

// ---- the host's value requests ----

const char* Plugin::FormatParamDisplay(uint32_t index)
{
    if (index >= params.size() || IsTextKind(params[index]->Kind()))
        return nullptr;
    std::memset(displayBuffer, 0, sizeof(displayBuffer));
    FormatDisplay(params[index]->Value(), displayBuffer, sizeof(displayBuffer));
    return displayBuffer;
}

FFResult Plugin::StoreParamValue(uint32_t index, float newValue)
{
    if (index >= params.size())
        return FF_RESULT_FAILURE;
    params[index]->Assign(newValue);
    return FF_RESULT_SUCCESS;
}

FFResult Plugin::StoreParamText(uint32_t index, const char* text)
{
    if (index >= params.size())
        return FF_RESULT_FAILURE;
    auto* textParam = dynamic_cast<ParamText*>(params[index].get());
    if (!textParam)
        return FF_RESULT_FAILURE;
    textParam->SetText(text ? text : "");
    return FF_RESULT_SUCCESS;
}

float Plugin::LoadParamValue(uint32_t index)
{
    return index < params.size() ? params[index]->Value() : 0.0f;
}

const char* Plugin::LoadParamText(uint32_t index)
{
    if (index >= params.size())
        return nullptr;
    const auto* textParam = dynamic_cast<const ParamText*>(params[index].get());
    return textParam ? textParam->Text().c_str() : nullptr;
}

// ---- triggers and spectra ----

void Plugin::ResetTriggers()
{
    for (const ParamHandle& param : params)
        if (auto* trigger = dynamic_cast<ParamTrigger*>(param.get()))
            trigger->Reset();
}

void Plugin::TakeSampleRate(uint32_t rate)
{
    CFFGLPlugin::TakeSampleRate(rate);
    for (auto& [fft, analyser] : fftAnalysers)
        analyser.SetSampleRate(rate, fft->Bins().size());
}

void Plugin::RefreshFftParams()
{
    for (auto& [fft, analyser] : fftAnalysers) {
        const ParamRecord* record = FindRecord(static_cast<uint32_t>(fft->Index()));
        if (!record)
            continue;
        std::vector<float>& bins = fft->Bins();
        const size_t count = std::min(bins.size(), record->elements.size());
        for (size_t i = 0; i < count; ++i)
            bins[i] = record->elements[i].value;
        analyser.Analyse(bins);
    }
}

// The GL side (AcquireGL, ReleaseGL, RunFrame, the clock, the built-in
// uniforms and the four hooks) is in PluginGL.cpp.

}  // namespace ffglqs
