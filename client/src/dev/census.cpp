// The entity counts of the profile report, by the components that mark each kind.
#include "dev/profile.hpp"
#include "engine/anim/player.hpp"
#include "engine/render/frame.hpp"
#include "engine/ui/components.hpp"

namespace velkrin::client {
namespace {

template <class T> std::size_t count_with(const engine::World& world) {
  const auto* storage = world.storage<T>();
  return storage != nullptr ? storage->size() : 0;
}

} // namespace

EntityCensus take_census(const engine::World& world) {
  EntityCensus c;
  c.entities = world.entity_count();
  c.point_lights = count_with<engine::PointLight>(world);
  c.directional_lights = count_with<engine::DirectionalLight>(world);
  c.texts = count_with<engine::ui::Text>(world);
  c.ui_nodes = count_with<engine::ui::Node>(world);
  c.animation_players = count_with<engine::AnimationPlayer>(world);
  return c;
}

} // namespace velkrin::client
