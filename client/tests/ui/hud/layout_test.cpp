// The HUD's layout over time: nodes that the HUD hides and shows come back laid out as they were the first time.
#include "ui/hud/actionbar.hpp"
#include "ui/hud/hud_fixture.hpp"

#include <chrono>
#include <functional>
#include <glm/geometric.hpp>
#include <gtest/gtest.h>
#include <map>

namespace velkrin::client {
namespace {

namespace ui = engine::ui;
using testing::HudApp;

// The laid-out boxes of `root` and every node below it.
std::map<engine::Entity, ui::Node> boxes_below(engine::World& w, engine::Entity root) {
  std::map<engine::Entity, ui::Node> out;
  // Walks the tree with its own stack. The order of visits does not matter, as the result is keyed
  // by entity.
  std::vector<engine::Entity> todo{root};
  while (!todo.empty()) {
    const engine::Entity e = todo.back();
    todo.pop_back();
    // An entity without a box is left out of the result, but its children are still visited.
    if (const auto* n = w.get<ui::Node>(e)) {
      out[e] = *n;
    }
    if (const auto* kids = w.get<engine::Children>(e)) {
      todo.insert(todo.end(), kids->begin(), kids->end());
    }
  }
  return out;
}

TEST(HudToggles, EveryNodeShownAgainIsLaidOutAsTheFirstTime) {
  struct Case {
    const char* what;
    // A function and not an entity, because each case builds its own app and finds the node there.
    std::function<engine::Entity(HudApp&)> node;
    std::function<void(HudApp&, bool)> show;
  };
  // Each case shows and hides its node through the state or input the HUD follows, such as a key,
  // a resource or the pointer, and leaves the node's own style alone.
  const Case cases[] = {
      {"chat bar and its placeholder", [](HudApp& h) { return h.one<ChatBar>(); },
       [](HudApp& h, bool on) { on ? h.enter_key() : h.escape_key(); }},
      {"target plate with name and health bar", [](HudApp& h) { return h.one<TargetPlate>(); },
       [](HudApp& h, bool on) {
         // The target names the vendor that the snapshot below puts into the world.
         h.res<CurrentTarget>() = on ? CurrentTarget{TargetType::Npc, "smith"} : CurrentTarget{};
       }},
      {"gathering bar with fill and label", [](HudApp& h) { return h.one<GatherBar>(); },
       [](HudApp& h, bool on) {
         // 30 days are 2,592,000 of the 5,184,000 seconds, so the fill stands at half. A second
         // more moves the edge of a bar 1000 pixels wide by about 0.0002 pixels. Each show starts
         // a new action at the same half, so later rounds meet the same fill.
         if (on) {
           // Half done over sixty days, so the fill moves by far less than the tolerance while the test runs.
           h.res<GatherProgress>().active =
               GatherAction{engine::now() - std::chrono::hours(24 * 30), 10, 10, 60.0F * 24 * 3600};
         } else {
           h.res<GatherProgress>().active.reset();
         }
       }},
      {"T-pose row and button", [](HudApp& h) { return h.one<CharViewTposeWrap>(); },
       [](HudApp& h, bool on) {
         if (on) {
           h.res<CharView>().enter();
         } else {
           h.res<CharView>().active = false;
         }
       }},
      {"Admin button and its text", [](HudApp& h) { return h.one<AdminOpenButton>(); },
       [](HudApp& h, bool on) { h.res<Session>().is_admin = on; }},
      {"tooltip and its text", [](HudApp& h) { return h.one<TooltipRoot>(); },
       [](HudApp& h, bool on) { h.hover(on ? std::optional(h.one<ActionbarAttack>()) : std::nullopt); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HudApp hud;
    hud.app().insert_resource(engine::PrimaryWindow{.title = "test", .physical_size = {1920, 1080}});
    WorldSnapshot snapshot;
    snapshot.npcs["smith"] = NpcSnapshot{"smith", "Smith", 3, {150, 158}, 0.0F, true};
    hud.store(snapshot);
    hud.update();
    // This handle serves all rounds, so the HUD has to hide the node and show it again; one
    // despawned and rebuilt would fail.
    const engine::Entity node = c.node(hud);
    c.show(hud, true);
    hud.update(3);
    // The boxes are copies, so later layouts do not change what the rounds are compared with.
    const auto first = boxes_below(hud.world(), node);
    ASSERT_TRUE(first.at(node).displayed);
    // With the root alone, the comparison would miss the texts and fills below it.
    ASSERT_GT(first.size(), 1U);
    // A second round catches a shift that appears only after the node has been hidden more than
    // once.
    for (int round = 0; round < 2; ++round) {
      c.show(hud, false);
      hud.update(3);
      EXPECT_FALSE(hud.world().get<ui::Node>(node)->displayed) << "round " << round;
      c.show(hud, true);
      hud.update(3);
      const auto again = boxes_below(hud.world(), node);
      for (const auto& [e, box] : first) {
        // The children have to keep their entities too, not only their places.
        ASSERT_TRUE(again.count(e) != 0);
        const ui::Node& now = again.at(e);
        // Within a hundredth of a pixel: the gathering fill grows with the clock meanwhile, however slowly.
        const bool same = now.displayed == box.displayed && glm::distance(now.global, box.global) < 0.01F &&
                          glm::distance(now.size, box.size) < 0.01F;
        EXPECT_TRUE(same) << "round " << round << ", " << engine::to_string(e) << ": at (" << now.global.x << ", "
                          << now.global.y << ") size (" << now.size.x << ", " << now.size.y << "), first at ("
                          << box.global.x << ", " << box.global.y << ") size (" << box.size.x << ", " << box.size.y
                          << ")";
      }
    }
  }
}

} // namespace
} // namespace velkrin::client
