/*
 * Turns a heading into a rotation and hashes world object identities so that they can key
 * unordered containers. The hash starts from the index of the held alternative and folds in the
 * payload fields that equality compares, so equal ids hash alike, while a mob and a corpse with
 * the same number start from different seeds.
 */
#include "world/entities.hpp"

#include <type_traits>
#include <utility>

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
  using Value = decltype(id.value);
  // A chest has no payload and matches no branch below, so its hash is just its index, 5.
  std::size_t h = id.value.index();
  const auto add = [&h](const auto& v) {
    using T = std::decay_t<decltype(v)>;
    if constexpr (std::is_same_v<T, EntityId::Player> || std::is_same_v<T, EntityId::Npc>) {
      h = mix(h, std::hash<std::string>{}(v.key));
    } else if constexpr (std::is_same_v<T, EntityId::Mob> || std::is_same_v<T, EntityId::Corpse>) {
      h = mix(h, v.id);
    } else if constexpr (std::is_same_v<T, EntityId::Node> || std::is_same_v<T, EntityId::House>) {
      // The cast to 32 bits unsigned stops sign extension: tile -1 enters as 4294967295.
      h = mix(mix(h, static_cast<std::uint32_t>(v.tx)), static_cast<std::uint32_t>(v.ty));
    }
  };
  // By index and get_if rather than std::visit, which throws on a valueless variant: a hash must not throw.
  const auto each = [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((id.value.index() == I ? add(*std::get_if<I>(&id.value)) : void()), ...);
  };
  each(std::make_index_sequence<std::variant_size_v<Value>>{});
  return h;
}
