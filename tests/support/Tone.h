#pragma once
// How a test tells a played tone from noise: the frequency that carries most of a sound's
// energy, found by a Goertzel filter over a frequency grid.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

namespace kvtest {

// Power of one frequency over the samples (mono).
inline double ToneEnergy(const std::vector<std::int16_t>& samples, int sampleRate, double frequency) {
    const double w = 2 * std::numbers::pi * frequency / sampleRate;
    const double k = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (const std::int16_t x : samples) {
        const double s0 = x + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

// The strongest frequency between 50 Hz and half the sample rate, to the nearest `step` Hz.
inline double DominantFrequency(const std::vector<std::int16_t>& samples, int sampleRate, double step = 10) {
    double best = 0, bestEnergy = -1;
    for (double f = 50; f < sampleRate / 2.0; f += step) {
        const double e = ToneEnergy(samples, sampleRate, f);
        if (e > bestEnergy) {
            bestEnergy = e;
            best = f;
        }
    }
    return best;
}

// Share of the samples' energy that lies within `width` Hz of `frequency` (0..1, roughly).
inline double ToneShare(const std::vector<std::int16_t>& samples, int sampleRate, double frequency,
                        double width = 20) {
    double total = 0;
    for (const std::int16_t x : samples)
        total += static_cast<double>(x) * x;
    if (total <= 0) return 0;
    // A tone's Goertzel power over N samples is about (N A / 2)^2, its energy N A^2 / 2.
    double peak = 0;
    for (double f = frequency - width; f <= frequency + width; f += 1)
        peak = std::max(peak, ToneEnergy(samples, sampleRate, f));
    return 2 * peak / (static_cast<double>(samples.size()) * total);
}

}  // namespace kvtest
