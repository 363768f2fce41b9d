// Finishing a stereo mix: a look-ahead peak limiter and a true-peak meter
// that also sees peaks between samples. Both work on the caller's buffers
// (the limiter in place) and keep nothing. Any thread.
#pragma once

#include <cstddef>
#include <vector>

namespace synth {

// Largest magnitude of the band-limited signal through the samples,
// estimated by 4x windowed-sinc interpolation around the loudest samples.
float truePeak(const std::vector<float>& samples);

// Lowers the gain smoothly wherever either channel would exceed `ceiling`,
// starting `lookahead` frames early and recovering with the release time
// constant; both channels get the same gain so the stereo image holds.
void limitPeaks(std::vector<float>* left, std::vector<float>* right, float ceiling, int lookahead,
                float releaseSeconds);

}  // namespace synth
