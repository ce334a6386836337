#include "world/entities.hpp"

namespace velkrin::client {
namespace {

std::size_t mix(std::size_t seed, std::size_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

} // namespace

glm::quat yaw_rotation(float yaw) {
  return glm::angleAxis(yaw, glm::vec3(0.0F, 1.0F, 0.0F));
}

} // namespace velkrin::client

std::size_t std::hash<velkrin::client::EntityId>::operator()(const velkrin::client::EntityId& id) const noexcept {
  using velkrin::client::EntityId;
  using velkrin::client::mix;
  std::size_t h = id.value.index();
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, EntityId::Player> || std::is_same_v<T, EntityId::Npc>) {
          h = mix(h, std::hash<std::string>{}(v.key));
        } else if constexpr (std::is_same_v<T, EntityId::Mob> || std::is_same_v<T, EntityId::Corpse>) {
          h = mix(h, v.id);
        } else if constexpr (std::is_same_v<T, EntityId::Node> || std::is_same_v<T, EntityId::House>) {
          h = mix(mix(h, static_cast<std::uint32_t>(v.tx)), static_cast<std::uint32_t>(v.ty));
        }
      },
      id.value);
  return h;
}
