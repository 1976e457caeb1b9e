/*
 * Holds spectrum bins in a parameter and measures their level and loudest frequency. SetSampleRate
 * has to come before Analyse, because a bin width of 0 makes every peak frequency 0; Reset clears
 * the rate too.
 */
#include "params/ParamFFT.h"

#include <cmath>

namespace ffglqs {

ParamHandle ParamFFT::Make(std::string name)
{
    return std::make_shared<ParamFFT>(std::move(name), DefaultBinCount);
}

ParamHandle ParamFFT::Make(std::string name, size_t binCount)
{
    return std::make_shared<ParamFFT>(std::move(name), binCount);
}

ParamFFT::ParamFFT(std::string name, size_t binCount)
    : Param(std::move(name), ParamKind::Buffer, 0.0f), bins(binCount, 0.0f)
{}

void FftAnalyser::Reset()
{
    *this = FftAnalyser();
}

void FftAnalyser::SetSampleRate(uint32_t rate, size_t binCount)
{
    sampleRate = rate;
    nyquist = static_cast<float>(rate) * 0.5f;
    // At 48000 Hz with 2048 bins, each bin covers 24000 / 2048 = 11.71875 Hz.
    binWidth = binCount > 0 ? nyquist / static_cast<float>(binCount) : 0.0f;
}

void FftAnalyser::Analyse(const std::vector<float>& bins)
{
    peak = 0.0f;
    mean = 0.0f;
    peakFrequency = 0.0f;
    if (bins.empty())
        return;
    double sum = 0.0;
    size_t peakBin = 0;
    for (size_t i = 0; i < bins.size(); ++i) {
        // The host's values are not checked; a NaN bin must not poison the
        // measures.
        const float v = std::isfinite(bins[i]) ? bins[i] : 0.0f;
        sum += v;
        // The strict test keeps the lowest of equally loud bins and ignores negative ones.
        if (v > peak) {
            peak = v;
            peakBin = i;
        }
    }
    mean = static_cast<float>(sum / static_cast<double>(bins.size()));
    // Bin 10 at that width gives 10.5 * 11.71875, about 123 Hz. Silence leaves peakBin at 0, so it
    // answers half a bin width.
    peakFrequency = (static_cast<float>(peakBin) + 0.5f) * binWidth;
}

}  // namespace ffglqs
