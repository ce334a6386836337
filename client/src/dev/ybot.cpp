/*
 * Puts one test model beside the local player and starts its animation in a later step.
 * `ybot_test_spawn` creates the root once there is exactly one local player; `ybot_test_wire` then
 * looks below that root on each run until the loaded scene has brought an animation player. The
 * `YBotWired` marker ends that search, and both systems do nothing while the switch is off.
 */
#include "dev/ybot.hpp"

#include "dev/switches.hpp"
#include "engine/gltf/document.hpp"
#include "engine/gltf/instance.hpp"
#include "engine/log/log.hpp"

#include <vector>

namespace velkrin::client {

glm::vec3 ybot_position(glm::vec3 player) {
  return player + glm::vec3(1.4F, 0.0F, -0.4F);
}

std::optional<engine::Entity>
find_animation_player(engine::Entity root, engine::Query<const engine::Children&>& children,
                      engine::Query<engine::Entity, engine::With<engine::AnimationPlayer>>& players) {
  std::vector<engine::Entity> stack{root};
  auto push_children = [&](engine::Entity e) {
    // An entity without children is a leaf and adds nothing to the stack.
    if (auto kids = children.get(e)) {
      for (const engine::Entity child : *kids) {
        stack.push_back(child);
      }
    }
  };
  // The root's children go on top of the root itself. With children A and B the stack is root, A,
  // B: B and all below it come first, then A, and the root is tested last.
  push_children(root);
  while (!stack.empty()) {
    const engine::Entity e = stack.back();
    stack.pop_back();
    if (players.get(e)) {
      return e;
    }
    // The root's children were pushed before the loop; pushing them again would walk the whole
    // tree a second time.
    if (e != root) {
      push_children(e);
    }
  }
  return std::nullopt;
}

void ybot_test_spawn(engine::Commands cmd, engine::ResMut<YBotState> state, engine::ResMut<engine::AssetServer> assets,
                     engine::Query<const engine::Transform&, engine::With<LocalPlayer>> player,
                     engine::Res<DevEnv> env) {
  if (std::as_const(state)->spawned || !ybot_enabled(env->get())) {
    return;
  }
  std::optional<glm::vec3> at;
  std::size_t found = 0;
  for (const engine::Transform& t : player) {
    at = t.translation;
    ++found;
  }
  // With no local player, or more than one, there is no single position to stand beside. `spawned`
  // stays false, so a later run tries again.
  if (found != 1) {
    return;
  }
  state->spawned = true;
  const glm::vec3 position = ybot_position(*at);
  cmd.spawn(YBotTest{}, engine::SceneRoot{assets->load<engine::Scene>(engine::gltf_scene_path(kYBotModel, 0))},
            engine::Transform::from_translation(position), engine::GlobalTransform{}, engine::Visibility::Inherited);
  engine::log::info("[dev] ybot test-spawn at [{}, {}, {}]", position.x, position.y, position.z);
}

void ybot_test_wire(engine::Commands cmd, engine::ResMut<engine::Assets<engine::AnimationGraph>> graphs,
                    engine::ResMut<engine::AssetServer> assets, engine::Query<const engine::Children&> children,
                    engine::Query<engine::Entity, engine::With<YBotTest>, engine::Without<YBotWired>> roots,
                    engine::Query<engine::Entity, engine::With<engine::AnimationPlayer>> players,
                    engine::Query<engine::AnimationPlayer&> player_state, engine::Res<DevEnv> env) {
  if (!ybot_enabled(env->get())) {
    return;
  }
  for (const engine::Entity root : roots) {
    const auto found = find_animation_player(root, children, players);
    // The root keeps no marker here, so the next run searches again.
    if (!found) {
      continue;
    }
    const auto clip = assets->load<engine::AnimationClip>(engine::gltf_animation_path(kYBotModel, 0));
    // The graph is made from a single clip, so the front node is the one that plays it.
    auto [graph, nodes] = engine::AnimationGraph::from_clips({clip});
    cmd.entity(*found).insert(engine::AnimationGraphHandle{graphs->add(std::move(graph))});
    if (auto p = player_state.get(*found)) {
      p->start(nodes.front()).repeat();
    }
    // Takes the root out of the `roots` query. Without it each run would add another graph and
    // start the clip over.
    cmd.entity(root).insert(YBotWired{});
    engine::log::info("[dev] ybot wired: player={} clip=walk", engine::to_string(*found));
  }
}

} // namespace velkrin::client
