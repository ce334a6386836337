// The world plugin's equipment: its resources, and the systems running in the game and the two preview states only.
#include "client_fixture.hpp"
#include "gear_fixture.hpp"
#include "world/weapon/fit.hpp"
#include "world/weapon/grips.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

namespace velkrin::client {
namespace {

using testing::ClientApp;

TEST(EquipmentPlugin, ResourcesAndStates) {
  ClientApp app(MapEnv{}, VELKRIN_STANDIN_ASSETS);
  engine::World& w = app.world();
  EXPECT_EQ(w.resource<HeldGrips>().by_key.size(), kBuiltInHeldGrips);
  EXPECT_TRUE(w.resource<WornGrips>().by_key.empty());
  EXPECT_EQ(w.resource<WeaponGrip>().grip, kDefaultWeaponGrip);
  EXPECT_EQ(w.resource<ShieldGrip>().grip, kDefaultShieldGrip);
  EXPECT_EQ(w.resource<DaggerGrip>().grip, kDefaultDaggerGrip);
  EXPECT_TRUE(w.resource<ArmorOriginals>().by_mesh.empty());
  EXPECT_TRUE(w.resource<ArmorApplied>().by_mesh.empty());

  const auto spawn = [&] {
    auto scene = w.resource<engine::AssetServer>().load<engine::Scene>("models/body_rogue.glb#Scene0");
    return w.spawn(engine::SceneRoot{scene}, engine::Transform{}, engine::Visibility::Inherited, GearAttach{},
                   PreviewEquipment{{{"MainHand", "Dagger_04"}}});
  };
  // Waiting for the body first matters: without children, an unresolved rig would prove nothing
  // about the systems.
  const engine::Entity idle = spawn();
  ASSERT_TRUE(app.update_until([&] { return !w.children_of(idle).empty(); })); // the body is there
  // Extra frames give a wrongly running system the chance to resolve the anchors.
  app.update(5);
  EXPECT_FALSE(w.get<GearAttach>(idle)->resolved) << "no equipment system runs on the title screen";

  // One instance of each system serves all three states (one cache, not a copy per state).
  const std::vector<std::string> names = app.app().schedule(engine::Update).system_names();
  for (const std::string_view fn : {"::weapon_attach_system", "::regrip_system", "::look_tint_system"}) {
    // The names are matched by suffix, so namespaces in front do not matter. Registering a system
    // once per state would give a count of 3.
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [&](const std::string& n) { return n.ends_with(fn); }), 1)
        << fn;
  }

  for (const AppState state : {AppState::Characters, AppState::CreateCharacter, AppState::Game}) {
    SCOPED_TRACE(debug_name(state));
    app.enter(state);
    // A new rig for each state, so a weapon attached in an earlier state cannot satisfy the wait.
    const engine::Entity rig = spawn();
    EXPECT_TRUE(app.update_until([&] {
      for (const engine::Entity e : collect_descendants(w, rig)) {
        if (w.has<WeaponModel>(e)) {
          return true;
        }
      }
      return false;
    }));
  }
}

} // namespace
} // namespace velkrin::client
