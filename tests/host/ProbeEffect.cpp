/*
 * Registers a probe effect during static initialisation and lets tests steer and watch its life
 * through one shared ProbeLog. The factory, the constructor and the overrides read their set-up
 * from that log and count their calls in it, so a test must fill the log in before it triggers the
 * step concerned. Unless the log asks for a refusal, GL set-up and value stores go on to Plugin.
 */
#include "ProbeEffect.h"

#include "host/PluginRegistration.h"

#include <new>

using namespace ffglqs;

namespace {

// Must stay above probeRegistered: objects in one file are initialised in order, and the lambda
// passes this one on.
PluginRegistration probeRegistration;
const bool probeRegistered = [] {
    RegisterEffect(probeRegistration, PluginSpec{"PRB1", "Probe", "probes the host layer", "tests", 3, 7});
    return true;
}();

}  // namespace

ProbeLog& Probe()
{
    static ProbeLog log;
    return log;
}

uint32_t CreateEffectInstance(CFFGLPlugin** out)
{
    ++Probe().factoryCalls;
    // A refusal is still counted and leaves *out untouched.
    if (Probe().factoryFails)
        return FF_RESULT_FAILURE;
    *out = Probe().factoryMakesNothing ? nullptr : new ProbeEffect();
    return FF_RESULT_SUCCESS;
}

ProbeEffect::ProbeEffect() : Plugin(Probe().topLeftTextures)
{
    // Post-increment: only the instance that finds the count at 0 is the first, so Reset() makes
    // the next one first again.
    const bool first = Probe().constructed++ == 0;
    SetMinInputs(Probe().minInputs);
    SetMaxInputs(1);
    // The publishing order must match ProbeIndex; Key takes three indices and Tint four.
    PublishRangeParam(ParamRange::Make("Flow", first ? 0.25f : 0.75f, {0.0f, 2.0f}));
    PublishParam(Param::Make("Loose", 1.5f));
    PublishOptionParam(ParamOption::Make("Mode", {{"Off", 0.0f}, {"On", 1.0f}, {"Auto", 2.0f}}, 1));
    PublishParam(ParamBool::Make("Switch", true));
    PublishParam(ParamEvent::Make("Flash"));
    PublishParam(ParamTrigger::Make("Burst"));
    PublishParam(ParamText::Make("Caption", first ? "first" : "later"));
    PublishParam(ParamFile::Make("Clip", {"mp4", "mov"}, "/clips/a.mp4"));
    PublishFftParam(ParamFFT::Make("Spectrum", 4));
    PublishRgbColour("Key");
    PublishHsbaColour("Tint");

    // Enough for the runtime to build a main program at GL set-up.
    vertexSource =
        "#version 410 core\n"
        "layout( location = 0 ) in vec4 vPosition;\n"
        "void main() { gl_Position = vPosition; }\n";
    fragmentBody = "void main() { fragColor = vec4( 0.0 ); }\n";
}

ProbeEffect::~ProbeEffect()
{
    ++Probe().destroyed;
}

FFResult ProbeEffect::AcquireGL(const Viewport& hostViewport)
{
    ++Probe().acquires;
    Probe().valuesAtAcquire.clear();
    // Recorded before any refusal, so a failed acquire leaves its values too.
    for (const ParamHandle& param : params)
        Probe().valuesAtAcquire.push_back(param->Value());
    Probe().captionAtAcquire = LoadParamText(ProbeCaption);
    if (Probe().acquireAnswer != FF_RESULT_SUCCESS)
        return Probe().acquireAnswer;
    const FFResult result = Plugin::AcquireGL(hostViewport);
    if (Probe().acquireThrows)
        throw std::bad_alloc();
    return result;
}

FFResult ProbeEffect::ReleaseGL()
{
    ++Probe().releases;
    return Plugin::ReleaseGL();
}

FFResult ProbeEffect::StoreParamValue(uint32_t index, float newValue)
{
    // The default -1 matches none of the published indices.
    if (static_cast<int>(index) == Probe().refuseStoreAt)
        return FF_RESULT_FAILURE;
    return Plugin::StoreParamValue(index, newValue);
}

FFResult ProbeEffect::OnConnect()
{
    ++Probe().connects;
    return Probe().connectAnswer;
}

FFResult ProbeEffect::OnDisconnect()
{
    ++Probe().disconnects;
    return Probe().disconnectAnswer;
}
