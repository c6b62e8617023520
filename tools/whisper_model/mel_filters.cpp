// melFilters: Slaney mel scale (linear below 1 kHz, logarithmic above) and its triangles.
#include "mel_filters.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kLinearStepHz = 200.0 / 3.0;
constexpr double kLogStartHz = 1000.0;
// Works out to 15 mel, where both branches agree, so the scale has no jump at 1000 Hz.
constexpr double kLogStartMel = kLogStartHz / kLinearStepHz;

// Every 27 mels above the break multiply the frequency by 6.4, so 6400 Hz is mel 42.
double logStep() { return std::log(6.4) / 27.0; }

double hzToMel(double hz)
{
    if (hz < kLogStartHz) {
        return hz / kLinearStepHz;
    }
    return kLogStartMel + std::log(hz / kLogStartHz) / logStep();
}

// Inverse of hzToMel; change both together or the band edges shift.
double melToHz(double mel)
{
    if (mel < kLogStartMel) {
        return mel * kLinearStepHz;
    }
    return kLogStartHz * std::exp(logStep() * (mel - kLogStartMel));
}

} // namespace

std::vector<float> melFilters(int n_mel, int n_fft_bins, int sample_rate)
{
    const double nyquist = sample_rate / 2.0;
    const double top = hzToMel(nyquist);

    // n_mel + 2 band edges, equally spaced on the mel scale.
    std::vector<double> edges(size_t(n_mel) + 2);
    for (size_t i = 0; i < edges.size(); ++i) {
        edges[i] = melToHz(top * double(i) / double(n_mel + 1));
    }

    std::vector<float> filters(size_t(n_mel) * size_t(n_fft_bins), 0.0f);
    for (int m = 0; m < n_mel; ++m) {
        const double lower = edges[m];
        const double centre = edges[m + 1];
        const double upper = edges[m + 2];
        // Makes each triangle's area 1 in Hz, so wider bands peak lower.
        const double norm = 2.0 / (upper - lower);
        for (int k = 0; k < n_fft_bins; ++k) {
            // Needs at least two bins; 201 bins at 16000 Hz lie 40 Hz apart.
            const double hz = nyquist * double(k) / double(n_fft_bins - 1);
            const double rising = (hz - lower) / (centre - lower);
            const double falling = (upper - hz) / (upper - centre);
            // Outside the band one slope is negative and clamps to 0. With edges 100, 200 and 300,
            // 250 Hz gives min(1.5, 0.5) = 0.5.
            const double weight = std::max(0.0, std::min(rising, falling));
            filters[size_t(m) * size_t(n_fft_bins) + size_t(k)] = float(weight * norm);
        }
    }
    return filters;
}
