// The entity counts of the profile report, by the components that mark each kind.
#include "dev/profile.hpp"
#include "engine/anim/player.hpp"
#include "engine/render/components.hpp"
#include "engine/render/frame.hpp"
#include "engine/transform/transform.hpp"
#include "engine/ui/components.hpp"

namespace velkrin::client {
namespace {

// A component type without storage in this world counts as 0.
template <class T> std::size_t count_with(engine::World& world) {
  const auto* storage = world.storage<T>();
  return storage != nullptr ? storage->size() : 0;
}

} // namespace

// The counts overlap and need not add up to `entities`: an entity with both a mesh and an
// animation player is in both counts.
EntityCensus take_census(engine::World& world) {
  EntityCensus c;
  c.entities = world.entity_count();
  c.cameras = count_with<engine::Camera>(world);
  c.point_lights = count_with<engine::PointLight>(world);
  c.directional_lights = count_with<engine::DirectionalLight>(world);
  c.meshes = count_with<engine::Mesh3d>(world);
  // The storage size would not do here, since hidden entities carry the component too. Three
  // entities with one of them hidden give 2.
  if (auto* vis = world.storage<engine::InheritedVisibility>()) {
    for (std::size_t i = 0; i < vis->size(); ++i) {
      c.visible += vis->values()[i].visible ? 1U : 0U;
    }
  }
  c.texts = count_with<engine::ui::Text>(world);
  c.ui_nodes = count_with<engine::ui::Node>(world);
  c.animation_players = count_with<engine::AnimationPlayer>(world);
  return c;
}

} // namespace velkrin::client
