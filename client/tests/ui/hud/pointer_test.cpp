// Where the pointer lands on the HUD: every shown button takes it all over itself, whatever invisible layout rows
// lie above it, and a click on a button never also reaches the world object behind it; the action bar's empty slots
// let clicks through to the world.
#include "ui/hud/actionbar.hpp"
#include "ui/hud/hud_fixture.hpp"

#include <functional>
#include <gtest/gtest.h>

namespace velkrin::client {
namespace {

namespace cm = client_msg;
namespace ui = engine::ui;
using testing::HudApp;

// Moves a simulated pointer over a laid-out HUD and tells from the effects who received it. One
// test hovers nine points of each displayed interactive node below the HUD root and reads that
// node's own Interaction. The others put an NPC behind a chosen screen point and click there: HUD
// flags, text focus and an attack message speak for the HUD, a changed target for the world. A
// scene has to be started and updated before a point is taken from its layout, and sent messages
// are drained just before the click, so that only the click's own are compared.
bool under_hud_root(engine::World& w, engine::Entity e) {
  for (engine::Entity at = e; !at.is_null(); at = w.parent_of(at)) {
    if (w.has<HudRoot>(at)) {
      return true;
    }
  }
  return false;
}

// Everything of the HUD shown at once: the chat bar open, a gathering running (its bar in the gather row), the
// character view's T-pose row, the administrator's button.
void show_everything(HudApp& hud) {
  hud.res<Session>().is_admin = true;
  hud.res<GatherProgress>().active = GatherAction{engine::now(), 10, 10, 400.0F};
  hud.res<CharView>().enter();
  hud.enter_key();
  hud.update(3);
}

TEST(HudPointer, EveryShownButtonTakesThePointerAllOverItself) {
  HudApp hud;
  hud.app().insert_resource(engine::PrimaryWindow{.title = "test", .physical_size = {1920, 1080}});
  show_everything(hud);
  // Checked up front because the loop below passes over nodes that are not displayed; a missing
  // bar would otherwise go untested.
  ASSERT_TRUE(hud.shown<GatherBar>());
  ASSERT_TRUE(hud.shown<CharViewTposeWrap>());
  ASSERT_TRUE(hud.shown<ChatBar>());

  std::vector<engine::Entity> nodes;
  for (auto [e, interaction, node] : hud.world().query<engine::Entity, const ui::Interaction&, const ui::Node&>()) {
    if (node.displayed && under_hud_root(hud.world(), e)) {
      nodes.push_back(e);
    }
  }
  // The lower bound keeps the hover loop from passing on an empty or shrunken list.
  ASSERT_GE(nodes.size(), 9U) << "plates, chat box and bar, two circle buttons, Tune, Admin, T-pose, attack slot";
  for (const engine::Entity e : nodes) {
    // Three fractions per axis give nine points. On a box 100 wide they lie at 8, 50 and 92, so a
    // row covering just one edge is noticed too.
    for (const float fx : {0.08F, 0.5F, 0.92F}) {
      for (const float fy : {0.08F, 0.5F, 0.92F}) {
        hud.hover_at(e, {fx, fy});
        EXPECT_EQ(*hud.world().get<ui::Interaction>(e), ui::Interaction::Hovered)
            << engine::to_string(e) << " at (" << fx << ", " << fy << ") of its box";
      }
    }
  }
}

engine::Entity circle_button(HudApp& hud, std::uint8_t value) {
  for (auto [e, c] : hud.world().query<engine::Entity, const CircleButton&>()) {
    if (c.value == value) {
      return e;
    }
  }
  return engine::Entity{};
}

TEST(ButtonOverWorld, AClickOnAButtonNeverReachesTheNpcBehindIt) {
  enum class Effect { Inventory, Player, Attack, ChatFocus };
  struct Case {
    const char* what;
    bool gathering;
    bool chat_open;
    // A function rather than an entity, because each case builds its own scene and the button
    // exists only there.
    std::function<engine::Entity(HudApp&)> button;
    glm::vec2 fraction;
    Effect effect;
  };
  const auto inventory = [](HudApp& h) { return circle_button(h, 0); };
  const auto player = [](HudApp& h) { return circle_button(h, 1); };
  const Case cases[] = {
      {"Inventory, lower half", false, false, inventory, {0.5F, 0.85F}, Effect::Inventory},
      {"Player, lower half", false, false, player, {0.5F, 0.85F}, Effect::Player},
      {"Inventory, upper half", false, false, inventory, {0.5F, 0.2F}, Effect::Inventory},
      {"Inventory, upper half, while gathering", true, false, inventory, {0.5F, 0.2F}, Effect::Inventory},
      {"Player, lower half, while gathering", true, false, player, {0.5F, 0.85F}, Effect::Player},
      {"the attack slot",
       false,
       false,
       [](HudApp& h) { return h.one<ActionbarAttack>(); },
       {0.5F, 0.5F},
       Effect::Attack},
      {"the open chat bar, lower half",
       false,
       true,
       [](HudApp& h) { return h.one<ChatBar>(); },
       {0.3F, 0.85F},
       Effect::ChatFocus},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::PointerScene scene;
    HudApp& hud = scene.hud;
    scene.start();
    if (c.gathering) {
      hud.res<GatherProgress>().active = GatherAction{engine::now(), 10, 10, 400.0F};
    }
    if (c.chat_open) {
      hud.enter_key();
    }
    hud.update(2);
    // Taken after the updates, since the gather row and the chat bar can shift the layout; an
    // earlier point could miss the button.
    const glm::vec2 at = scene.point_in(c.button(hud), c.fraction);
    scene.npc_behind("smith", at);
    hud.sent();

    scene.click_at(at);
    const HudFlags& flags = hud.res<HudFlags>();
    // Both flags are compared in every case, so the attack and chat cases also prove that no
    // window was toggled.
    EXPECT_EQ(flags.inventory, c.effect == Effect::Inventory);
    EXPECT_EQ(flags.player, c.effect == Effect::Player);
    EXPECT_FALSE(flags.vendor);
    EXPECT_EQ(hud.res<CurrentTarget>().target_type, TargetType::None);
    // The whole list is compared: a SetTarget slipping through to the NPC would fail even the
    // cases that expect no message.
    const std::vector<ClientMessage> want =
        c.effect == Effect::Attack ? std::vector<ClientMessage>{cm::AutoAttack{}} : std::vector<ClientMessage>{};
    EXPECT_EQ(hud.sent(), want);
    if (c.effect == Effect::ChatFocus) {
      EXPECT_EQ(hud.res<TextFocus>().entity, hud.one<ChatBar>());
    }
  }
}

TEST(ButtonOverWorld, AClickOnAnEmptyActionSlotReachesTheWorld) {
  testing::PointerScene scene;
  HudApp& hud = scene.hud;
  scene.start();
  // The slots are reached as the children of the attack slot's parent, so index 2 below means the
  // third in child order.
  const auto* slots = hud.world().get<engine::Children>(hud.world().parent_of(hud.one<ActionbarAttack>()));
  ASSERT_NE(slots, nullptr);
  ASSERT_EQ(slots->size(), kActionbarSlots);
  const glm::vec2 at = scene.middle_of((*slots)[2]);
  scene.npc_behind("smith", at);
  hud.sent();
  scene.click_at(at);
  EXPECT_EQ(hud.res<CurrentTarget>().target_type, TargetType::Npc);
  const std::vector<ClientMessage> sent = hud.sent();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front(), (ClientMessage{cm::SetTarget{TargetType::Npc, "smith", false}}));
}

} // namespace
} // namespace velkrin::client
