#pragma once
// CFFGLPlugin: the host-layer base of every instance. plugMain forwards each
// instance request to one of the virtual operations below; this class gives
// each its host-layer default and keeps what the host told the instance
// (viewport, time, beat, host identity, sample rate).
//
// The order of the virtual operations is fixed: derived classes append their
// own after these.

#include <cstdint>
#include <string>

#include "host/CFFGLPluginManager.h"
#include "host/HostRecords.h"

class CFFGLPlugin : public CFFGLPluginManager {
public:
    explicit CFFGLPlugin(bool supportsTopLeftTextures);
    ~CFFGLPlugin() override;

    // GL set-up with the host's viewport; the default copies the viewport.
    virtual FFResult AcquireGL(const Viewport& hostViewport);
    virtual FFResult ReleaseGL();
    // Display text of a parameter, or null for failure.
    virtual const char* FormatParamDisplay(uint32_t index);
    virtual FFResult StoreParamValue(uint32_t index, float value);
    virtual FFResult StoreParamText(uint32_t index, const char* text);
    virtual float LoadParamValue(uint32_t index);
    // Text of a parameter, or null for failure.
    virtual const char* LoadParamText(uint32_t index);
    virtual FFResult RunFrame(const FrameData& frameData);
    virtual FFResult TakeHostTime(double seconds);
    virtual void TakeBeat(float newBpm, float newBarPhase);
    virtual void TakeHostIdentity(const char* name, const char* version);
    virtual void TakeSampleRate(uint32_t rate);
    virtual void PrepareEvents();
    virtual FFResult InputInUse(uint32_t index);
    virtual const char* ShortName();
    virtual FFResult OnConnect();
    virtual FFResult OnDisconnect();
    virtual FFResult TakeViewport(const Viewport& hostViewport);

    // ---- fields ----
    uint8_t connected = 0;
    uint64_t instanceId = 0;  // the id the host holds (InstanceTable.h)
    Viewport viewport;
    float bpm = 120.0f;
    float barPhase = 0.0f;
    std::string hostName;
    std::string hostVersion;
    double hostTime = 0.0;
    uint32_t sampleRate = 0;
};
