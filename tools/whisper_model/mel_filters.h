// melFilters builds the Slaney-scale triangular mel filter bank that Whisper models carry.
#pragma once

#include <vector>

// n_mel rows of n_fft_bins weights (row-major), for a real FFT of 2 * (n_fft_bins - 1) points
// at the given sample rate; area-normalised like the filters shipped with Whisper.
std::vector<float> melFilters(int n_mel, int n_fft_bins, int sample_rate);
