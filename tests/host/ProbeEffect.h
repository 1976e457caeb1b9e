#pragma once
// ProbeEffect: the effect class this test program registers. It declares one
// parameter of every kind and records what the dispatch does to it.

#include <string>
#include <vector>

#include "runtime/Plugin.h"

// What the tests set up and what the probe saw; Reset() before each test.
struct ProbeLog {
    // set-up
    bool factoryFails = false;
    bool factoryMakesNothing = false;
    bool topLeftTextures = false;
    int32_t minInputs = 1;
    int refuseStoreAt = -1;  // StoreParamValue fails for this index
    FFResult acquireAnswer = FF_RESULT_SUCCESS;
    bool acquireThrows = false;  // throws once the runtime's set-up is done
    FFResult connectAnswer = FF_RESULT_SUCCESS;
    FFResult disconnectAnswer = FF_RESULT_SUCCESS;

    // observations
    int factoryCalls = 0;
    int constructed = 0;
    int destroyed = 0;
    int acquires = 0;
    int releases = 0;
    int connects = 0;
    int disconnects = 0;
    std::vector<float> valuesAtAcquire;
    std::string captionAtAcquire;

    void Reset() { *this = ProbeLog(); }
};

ProbeLog& Probe();

// Parameter indices of the probe.
enum ProbeIndex : uint32_t {
    ProbeFlow = 0,   // ranged, 0.25 for the first instance made, 0.75 after
    ProbeLoose = 1,  // generic Standard made with 1.5
    ProbeMode = 2,   // option "Off", "On", "Auto"; default 1
    ProbeSwitch = 3,
    ProbeFlash = 4,     // event
    ProbeBurst = 5,     // trigger
    ProbeCaption = 6,   // text: "first" for the first instance made, "later" after
    ProbeClip = 7,      // file with extensions mp4, mov
    ProbeSpectrum = 8,  // buffer of 4 bins
    ProbeKey = 9,       // RGB 9..11
    ProbeTint = 12,     // HSBA 12..15
    ProbeCount = 16,
};

class ProbeEffect : public ffglqs::Plugin {
public:
    ProbeEffect();
    ~ProbeEffect() override;

    FFResult AcquireGL(const Viewport& hostViewport) override;
    FFResult ReleaseGL() override;
    FFResult StoreParamValue(uint32_t index, float newValue) override;
    FFResult OnConnect() override;
    FFResult OnDisconnect() override;
};
