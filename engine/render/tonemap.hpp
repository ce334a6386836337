// The one exposure and tone curve of the whole renderer; the shaders mirror these functions.
//
// Lights come in physical units (lux, lumens, cd/m2). A fixed camera exposure of EV100 9.7 scales them so that a
// sky of brightness 1000 reaches the curve near 1.0. The curve is the identity up to kToneKnee and then an
// exponential shoulder that approaches 1 with a continuous slope: unlit colours and the sky's own texture keep
// their values below the knee, dim ambient-lit surfaces are not crushed to black, and a 5,500 lux sun on a white
// surface ends light grey instead of clipping. After the curve comes the sRGB encoding.
#pragma once

#include <algorithm>
#include <cmath>

namespace engine {

inline constexpr float kDefaultEv100 = 9.7F;
inline constexpr float kToneKnee = 0.6F;

// Photometric exposure of a camera with the usual lens factor 1.2 (exposure = 1 / (1.2 * 2^EV100)).
inline float exposure_from_ev100(float ev100) {
  return 1.0F / (1.2F * std::exp2(ev100));
}

// Display value in 0..1 for a linear value after exposure.
inline float tone_curve(float x) {
  if (!(x > 0.0F)) {
    return 0.0F;
  }
  if (x <= kToneKnee) {
    return x;
  }
  const float span = 1.0F - kToneKnee;
  return kToneKnee + span * (1.0F - std::exp(-(x - kToneKnee) / span));
}

// Radiance (cd/m2) of a white Lambertian surface lit by `lux` at `cos_theta`: E * cos / pi.
inline float lambert_radiance(float lux, float cos_theta) {
  return lux * std::max(cos_theta, 0.0F) / 3.14159265F;
}

} // namespace engine
