// In the whole client: the network poll, then the dispatcher, then every other update system, so what a message
// decoded in a frame changes is on screen in that frame: a snapshot's mob, a chat line.
#include "client_fixture.hpp"
#include "ui/hud/hud_fixture.hpp"
#include "world_fixture.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

namespace velkrin::client {
namespace {

namespace sm = server_msg;

TEST(FrameOrder, ThePollAndTheDispatcherComeBeforeEveryReader) {
  testing::ClientApp client;
  const std::vector<std::string> names = client.app().schedule(engine::Update).system_names();
  const auto at = [&](std::string_view fn) {
    const auto it = std::find_if(names.begin(), names.end(), [&](const std::string& n) { return n.ends_with(fn); });
    EXPECT_NE(it, names.end()) << fn << " is not registered";
    return it - names.begin();
  };
  EXPECT_LT(at("::net_poll_system"), at("::update_join_server"));
  EXPECT_LT(at("::update_join_server"), at("::dispatch_net"));
  // Before the dispatcher only the menu widgets' keys and pointer, the poll and the join screen's status.
  std::vector<std::string> before(names.begin(), names.begin() + at("::dispatch_net"));
  for (std::string& n : before) {
    n = n.substr(n.rfind("::") + 2);
  }
  std::sort(before.begin(), before.end());
  EXPECT_EQ(before, (std::vector<std::string>{"button_hover_system", "net_poll_system", "text_field_system",
                                              "update_join_server"}));
}

TEST(FrameOrder, ASnapshotShowsItsMobInTheFrameItIsDispatched) {
  testing::WorldApp app;
  app.enter(AppState::Game);
  WorldSnapshot s;
  s.full = true;
  s.mobs[3] = testing::mob(3, {165.0F, 500.0F});
  app.res<NetClient>().incoming.emplace_back(sm::WorldState{s});
  app.update();
  EXPECT_TRUE(app.find(testing::mob_id(3))) << "spawned in the frame the snapshot was dispatched";
  s.mobs.clear();
  app.res<NetClient>().incoming.emplace_back(sm::WorldState{s});
  app.update();
  EXPECT_FALSE(app.find(testing::mob_id(3))) << "gone in the frame the next one was dispatched";
}

TEST(FrameOrder, AChatLineIsInTheChatBoxInTheFrameItIsDispatched) {
  testing::HudApp hud;
  hud.update(2);
  hud.res<NetClient>().incoming.emplace_back(sm::Chat{"Bob", "hello there", 100, false});
  hud.update();
  std::vector<std::string> lines;
  if (const auto* children = hud.world().get<engine::Children>(hud.one<ChatLogText>())) {
    for (const engine::Entity c : *children) {
      if (hud.world().has<ChatLine>(c)) {
        lines.push_back(hud.world().get<engine::ui::Text>(c)->text);
      }
    }
  }
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("hello there") != std::string::npos; }));
}

} // namespace
} // namespace velkrin::client
