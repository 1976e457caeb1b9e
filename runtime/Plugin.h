#pragma once
// Plugin: the per-instance runtime every effect of the system stands on. It
// holds the instance's parameters and answers the host's value requests,
// owns the main program, the screen quad and the clock, and runs the frame
// sequence through the hooks derived classes replace.
//
// The parameter side is in Plugin.cpp; the GL side (set-up, tear-down, the
// frame, the clock and the uniforms) is kept in its own files.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/CFFGLPlugin.h"
#include "params/Param.h"
#include "params/ParamFFT.h"
#include "params/ParamOption.h"
#include "params/ParamText.h"
#include "runtime/HostGLState.h"
#include "runtime/ScreenQuad.h"
#include "runtime/ShaderProgram.h"

namespace ffglqs {

class Plugin : public CFFGLPlugin {
public:
    explicit Plugin(bool supportsTopLeftTextures);
    ~Plugin() override;

    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    // ---- the host's operations ----
    FFResult AcquireGL(const Viewport& hostViewport) override;
    FFResult ReleaseGL() override;
    const char* FormatParamDisplay(uint32_t index) override;
    FFResult StoreParamValue(uint32_t index, float newValue) override;
    FFResult StoreParamText(uint32_t index, const char* text) override;
    float LoadParamValue(uint32_t index) override;
    const char* LoadParamText(uint32_t index) override;
    FFResult RunFrame(const FrameData& frameData) override;
    void TakeSampleRate(uint32_t rate) override;

    // ---- hooks for derived classes, in this order ----
    // After the main program and the quad exist; 0xFFFFFFFF fails GL set-up.
    virtual FFResult OnGLReady();
    virtual void BeforeRender();
    // Draws the frame; the main program is current and its uniforms loaded.
    virtual FFResult RenderFrame(const FrameData& frameData);
    virtual void OnGLRelease();

    // ---- publishing parameters (while the instance is constructed) ----
    // Each appends the parameter to the list and its record to the records;
    // the parameter's index is the number published before it.
    void PublishParam(const ParamHandle& handle);
    void PublishRangeParam(const ParamHandle& handle);
    void PublishOptionParam(const ParamHandle& handle);
    void PublishFftParam(const ParamHandle& handle);
    // Three parameters (name, name_green, name_blue) at 0.5 each.
    void PublishRgbColour(const std::string& name);
    // Four parameters (name, name_saturation, name_brightness, name_alpha)
    // at 0, 0, 1, 1.
    void PublishHsbaColour(const std::string& name);

    // The first parameter whose name equals name byte for byte, or an empty
    // handle.
    ParamHandle FindParamByName(std::string_view name) const;

    // Every trigger parameter back to 0; run after each frame.
    void ResetTriggers();
    // Copies the host's element values of every spectrum parameter into its
    // bins and lets its analyser look at them; run at the start of a frame.
    void RefreshFftParams();

    // ---- GL side ----
    void AdvanceClock();
    void UploadBuiltinUniforms(ffglex::ShaderProgram& target);
    std::string BuildFragmentSource(const std::string& body) const;
    void UploadParamUniforms(ffglex::ShaderProgram& target) const;
    bool IsRgbTriple(size_t i) const;
    bool IsHsbaQuad(size_t i) const;

    // ---- fields ----
    std::string fragmentBody;
    std::vector<ParamHandle> params;
    std::map<std::shared_ptr<ParamFFT>, FftAnalyser> fftAnalysers;
    ffglex::ShaderProgram program;
    ffglex::ScreenQuad quad;
    float time = 0.0f;
    float deltaTime = 0.0f;
    float lastTime = 0.0f;
    int32_t frame = 0;
    int64_t startTime = 0;  // nanoseconds of a monotonic clock
    // The host's viewport of the frame being drawn (of the last frame
    // between frames); "resolution" and the pipeline's sizes follow it.
    ffglex::FrameViewport frameViewport;
    std::string fragmentHeader;
    std::string vertexSource;

private:
    uint32_t NextIndex() const { return static_cast<uint32_t>(params.size()); }
};

}  // namespace ffglqs
