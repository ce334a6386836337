// The tone curve and sRGB encoding every fragment stage ends with (see tonemap.hpp).
const float ENGINE_TONE_KNEE = 0.6;

vec3 engine_tone(vec3 x) {
  x = max(x, vec3(0.0));
  float span = 1.0 - ENGINE_TONE_KNEE;
  vec3 shoulder = ENGINE_TONE_KNEE + span * (1.0 - exp(-(x - ENGINE_TONE_KNEE) / span));
  return mix(x, shoulder, step(ENGINE_TONE_KNEE, x));
}

vec3 engine_encode_srgb(vec3 c) {
  c = clamp(c, 0.0, 1.0);
  return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(0.0031308, c));
}

