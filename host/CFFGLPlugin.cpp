/*
 * Gives every host request a default answer that derived classes override. Requests that hand over
 * viewport, time, beat, identity or sample rate are stored in fields, whereas parameter access and
 * drawing report failure, zero or null until a subclass implements them. Display text is the
 * exception: it is read from the parameter records of the base class.
 */
#include "host/CFFGLPlugin.h"

CFFGLPlugin::CFFGLPlugin(bool supportsTopLeftTextures) : CFFGLPluginManager(supportsTopLeftTextures) {}

CFFGLPlugin::~CFFGLPlugin() = default;

FFResult CFFGLPlugin::AcquireGL(const Viewport& hostViewport)
{
    viewport = hostViewport;
    return FF_RESULT_SUCCESS;
}

FFResult CFFGLPlugin::ReleaseGL()
{
    return FF_RESULT_SUCCESS;
}

const char* CFFGLPlugin::FormatParamDisplay(uint32_t index)
{
    const ffglqs::ParamRecord* record = FindRecord(index);
    // The pointer refers to the record's own string, so it holds only until that display name is
    // changed.
    return record ? record->displayName.c_str() : nullptr;
}

FFResult CFFGLPlugin::StoreParamValue(uint32_t, float)
{
    return FF_RESULT_FAILURE;
}

FFResult CFFGLPlugin::StoreParamText(uint32_t, const char*)
{
    return FF_RESULT_FAILURE;
}

float CFFGLPlugin::LoadParamValue(uint32_t)
{
    return 0.0f;
}

const char* CFFGLPlugin::LoadParamText(uint32_t)
{
    return nullptr;
}

FFResult CFFGLPlugin::RunFrame(const FrameData&)
{
    return FF_RESULT_FAILURE;
}

FFResult CFFGLPlugin::TakeHostTime(double seconds)
{
    hostTime = seconds;
    return FF_RESULT_SUCCESS;
}

void CFFGLPlugin::TakeBeat(float newBpm, float newBarPhase)
{
    bpm = newBpm;
    barPhase = newBarPhase;
}

void CFFGLPlugin::TakeHostIdentity(const char* name, const char* version)
{
    // Null becomes an empty string, since a std::string must not be assigned from a null pointer.
    hostName = name ? name : "";
    hostVersion = version ? version : "";
}

void CFFGLPlugin::TakeSampleRate(uint32_t rate)
{
    sampleRate = rate;
}

void CFFGLPlugin::PrepareEvents() {}

FFResult CFFGLPlugin::InputInUse(uint32_t index)
{
    // Testing maxInputs first keeps a negative count from becoming a huge unsigned one. With two
    // inputs, 0 and 1 answer 1 and index 2 fails.
    return maxInputs > 0 && index < static_cast<uint32_t>(maxInputs) ? 1u : FF_RESULT_FAILURE;
}

const char* CFFGLPlugin::ShortName()
{
    return nullptr;
}

FFResult CFFGLPlugin::OnConnect()
{
    return FF_RESULT_SUCCESS;
}

FFResult CFFGLPlugin::OnDisconnect()
{
    return FF_RESULT_SUCCESS;
}

FFResult CFFGLPlugin::TakeViewport(const Viewport& hostViewport)
{
    viewport = hostViewport;
    return FF_RESULT_SUCCESS;
}
