// In the whole client: the pointer-over test runs before world picking, picking before the HUD's input, the HUD's
// input before house placement, so a click is published, acted on by the HUD once, and left to placement.
#include "client_fixture.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

namespace velkrin::client {
namespace {

TEST(WorldInputOrder, HoverPickHudInputPlacement) {
  testing::ClientApp client;
  const std::vector<std::string> names = client.app().schedule(engine::Update).system_names();
  const auto at = [&](std::string_view fn) {
    const auto it = std::find_if(names.begin(), names.end(), [&](const std::string& n) {
      return n.size() >= fn.size() && n.compare(n.size() - fn.size(), fn.size(), fn) == 0;
    });
    EXPECT_NE(it, names.end()) << fn << " is not registered";
    return it - names.begin();
  };
  EXPECT_LT(at("::ui_hover_system"), at("::pick_system"));
  EXPECT_LT(at("::pick_system"), at("::hud_input_system"));
  EXPECT_LT(at("::hud_input_system"), at("::placement_system"));
}

} // namespace
} // namespace velkrin::client
