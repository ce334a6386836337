#include "engine/gfx/color.hpp"
#include "engine/render/tonemap.hpp"

#include <cmath>
#include <gtest/gtest.h>

namespace engine {
namespace {

float display(float linear_after_exposure) {
  return Color::linear_to_srgb(tone_curve(linear_after_exposure));
}

TEST(ToneMapping, ExposureBringsASkyOfBrightnessOneThousandToOne) {
  const float exposure = exposure_from_ev100(kDefaultEv100);
  EXPECT_NEAR(1.0F / exposure, 997.9F, 0.5F);
  EXPECT_NEAR(1000.0F * exposure, 1.0F, 0.01F);
}

TEST(ToneMapping, CurveKeepsLowValuesAndBendsSmoothlyBelowOne) {
  EXPECT_EQ(tone_curve(0.0F), 0.0F);
  EXPECT_EQ(tone_curve(-1.0F), 0.0F);
  EXPECT_FLOAT_EQ(tone_curve(0.3F), 0.3F); // unlit colours and sky texels below the knee stay as they are
  EXPECT_FLOAT_EQ(tone_curve(kToneKnee), kToneKnee);
  // Continuous slope at the knee, rising everywhere, never reaching 1.
  const float eps = 1e-3F;
  EXPECT_NEAR((tone_curve(kToneKnee + eps) - tone_curve(kToneKnee)) / eps, 1.0F, 2e-3F);
  float prev = 0.0F;
  for (int step = 0; step < 24; ++step) { // 0.01 to 4.9 in steps of 1.3 times
    const float x = 0.01F * std::pow(1.3F, static_cast<float>(step));
    EXPECT_GT(tone_curve(x), prev) << x;
    prev = tone_curve(x);
  }
  EXPECT_LT(tone_curve(1e6F), 1.0F + 1e-6F);
  EXPECT_EQ(tone_curve(std::numeric_limits<float>::quiet_NaN()), 0.0F);
}

// The photometric values of the game must land where the eye expects them.
TEST(ToneMapping, SunAmbientFireAndSkyLookRight) {
  const float exposure = exposure_from_ev100(kDefaultEv100);
  // A white surface facing a 5,500 lux sun at 45 degrees: light grey, not clipped white.
  const float sunlit = display(lambert_radiance(5500.0F, 0.7071F) * exposure);
  EXPECT_GT(sunlit, 0.80F);
  EXPECT_LT(sunlit, 0.98F);
  // A white surface under an ambient brightness of 70 alone: dark grey, not black.
  const float ambient = display(70.0F * exposure);
  EXPECT_GT(ambient, 0.15F);
  EXPECT_LT(ambient, 0.40F);
  // Ground two units from a 28,000 lm campfire: clearly lit, not blown out.
  const float candela = 28000.0F / (4.0F * 3.14159265F);
  const float fire = display(candela / 4.0F / 3.14159265F * 0.5F * exposure);
  EXPECT_GT(fire, 0.25F);
  EXPECT_LT(fire, 0.8F);
  // A mid-grey sky texel of brightness 1000 stays close to its own value.
  EXPECT_NEAR(display(Color::srgb_to_linear(0.5F) * 1000.0F * exposure), 0.5F, 0.01F);
}

} // namespace
} // namespace engine
