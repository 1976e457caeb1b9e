#pragma once
// ParamFFT: an audio spectrum the host writes into the elements of the
// parameter's record, one value per bin, and FftAnalyser, the per-parameter
// analysis state the instance keeps beside it.

#include <cstdint>
#include <string>
#include <vector>

#include "params/Param.h"

namespace ffglqs {

class ParamFFT : public Param {
public:
    static constexpr size_t DefaultBinCount = 2048;

    static ParamHandle Make(std::string name);
    static ParamHandle Make(std::string name, size_t binCount);

    ParamFFT(std::string name, size_t binCount);

    int32_t Index() const { return index; }
    void SetIndex(int32_t newIndex) { index = newIndex; }

    const std::vector<float>& Bins() const { return bins; }
    std::vector<float>& Bins() { return bins; }

protected:
    int32_t index = 0;
    std::vector<float> bins;
};

// Level measures of one spectrum. Nothing in this effect reads them; they
// follow the host's sample rate so the bins map to frequencies.
class FftAnalyser {
public:
    void Reset();
    // Sample rate in hertz; the Nyquist frequency is half of it and each of
    // the binCount bins covers Nyquist / binCount hertz.
    void SetSampleRate(uint32_t rate, size_t binCount);
    void Analyse(const std::vector<float>& bins);

    uint32_t SampleRate() const { return sampleRate; }
    float Nyquist() const { return nyquist; }
    float BinWidth() const { return binWidth; }
    float Peak() const { return peak; }
    float Mean() const { return mean; }
    // Frequency in hertz at the centre of the loudest bin.
    float PeakFrequency() const { return peakFrequency; }

private:
    uint32_t sampleRate = 0;
    float nyquist = 0.0f;
    float binWidth = 0.0f;
    float peak = 0.0f;
    float mean = 0.0f;
    float peakFrequency = 0.0f;
};

}  // namespace ffglqs
