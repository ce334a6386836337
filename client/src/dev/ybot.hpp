// A developer check of skeletal animation with a reference rig: with VELKRIN_YBOT set, the test model stands beside
// the player's character once it is in the world and plays its first clip in an endless loop.
#pragma once

#include "dev/dev.hpp"
#include "engine/anim/plugin.hpp"
#include "engine/app/app.hpp"
#include "engine/asset/server.hpp"
#include "engine/transform/transform.hpp"
#include "world/entities.hpp"

#include <glm/glm.hpp>
#include <optional>
#include <string_view>

namespace velkrin::client {

inline constexpr std::string_view kYBotModel = "models/ybot.glb";

// Once true, true for the whole process: at most one test model per process.
struct YBotState {
  bool spawned = false;
};

// On the test model's root. It carries no GameEntity, so it outlives the game scene.
struct YBotTest {};
// Added to that root once its animation is wired.
struct YBotWired {};

// 1.4 along x and 0.4 against z from the player, at the same height.
glm::vec3 ybot_position(glm::vec3 player);

// The first entity with an animation player below `root`, searched depth first from the last child; nothing while
// the scene is not instantiated yet.
std::optional<engine::Entity>
find_animation_player(engine::Entity root, engine::Query<const engine::Children&>& children,
                      engine::Query<engine::Entity, engine::With<engine::AnimationPlayer>>& players);

void ybot_test_spawn(engine::Commands cmd, engine::ResMut<YBotState> state, engine::ResMut<engine::AssetServer> assets,
                     engine::Query<const engine::Transform&, engine::With<LocalPlayer>> player,
                     engine::Res<DevEnv> env);

void ybot_test_wire(engine::Commands cmd, engine::ResMut<engine::Assets<engine::AnimationGraph>> graphs,
                    engine::ResMut<engine::AssetServer> assets, engine::Query<const engine::Children&> children,
                    engine::Query<engine::Entity, engine::With<YBotTest>, engine::Without<YBotWired>> roots,
                    engine::Query<engine::Entity, engine::With<engine::AnimationPlayer>> players,
                    engine::Query<engine::AnimationPlayer&> player_state, engine::Res<DevEnv> env);

} // namespace velkrin::client
