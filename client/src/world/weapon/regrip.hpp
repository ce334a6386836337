// Grips follow the tables every frame: every held and worn model's placement below its bone is worked out again
// from the grip tables whenever something it depends on changed, so edits from the tuning and admin windows show on
// the next frame. The grip of a new model comes from the same rule.
#pragma once

#include "engine/app/app.hpp"
#include "engine/ecs/name.hpp"
#include "engine/ecs/rows.hpp"
#include "engine/transform/transform.hpp"
#include "world/weapon/dress.hpp"
#include "world/weapon/grips.hpp"
#include "world/weapon/rig.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace velkrin::client {

// The five grip resources, as one system parameter.
struct GripTables {
  engine::Res<WeaponGrip> weapon;
  engine::Res<ShieldGrip> shield;
  engine::Res<DaggerGrip> dagger;
  engine::Res<HeldGrips> held;
  engine::Res<WornGrips> worn;

  [[nodiscard]] bool any_changed() const {
    return weapon.is_changed() || shield.is_changed() || dagger.is_changed() || held.is_changed() || worn.is_changed();
  }
};

// The grip of a model of `kind` showing `item` on a bone whose own name is `bone` (none: the bone has no name);
// none for a worn piece on a row outside the mount table.
std::optional<Grip> model_grip(const GripTables& tables, ModelKind kind, std::string_view item,
                               std::optional<std::string_view> bone, bool shield, std::uint32_t mount);

template <class Model>
using GrippedModels = engine::Query<engine::Entity, const Model&, engine::Mut<engine::Transform>>;
using GripParents = engine::Query<const engine::Parent&>;
using GripNames = engine::Query<const engine::Name&>;

// What regrip_system keeps between runs: the layouts of the parent links and names at the last run (a link or name
// added or removed anywhere may change a model's grip, so every grip is worked out again then), and for each kind
// of model (held, off-hand, worn), by the row of its record, the rows of its placement, its parent link and its
// parent's name, kept while those four storages keep their layouts, so a steady run reads each model's marks
// straight from the rows.
struct GripMemo {
  struct ModelSlots {
    std::uint32_t place = 0;
    std::uint32_t link = 0;
    std::uint32_t name = 0;
  };
  template <class Model> using Rows = engine::RowCache<GrippedModels<Model>, ModelSlots>;
  engine::LayoutWatch<GripParents> parents;
  engine::LayoutWatch<GripNames> names;
  Rows<WeaponModel> held;
  Rows<OffhandModel> offhand;
  Rows<WornPiece> worn;
};

// Writes each held and worn model's grip whenever the tables, the model's record, its placement (written by someone
// else), its parent link or its parent's name changed since the last run; only when it differs, so a model whose
// grip holds still does not count as moved.
void regrip_system(GripTables tables, GripNames names, GripParents parents, GrippedModels<WeaponModel> held,
                   GrippedModels<OffhandModel> offhand, GrippedModels<WornPiece> worn, engine::Local<GripMemo> memo);

} // namespace velkrin::client

template <> struct engine::SystemParam<velkrin::client::GripTables> {
  struct State {
    SystemParam<Res<velkrin::client::WeaponGrip>>::State weapon;
    SystemParam<Res<velkrin::client::ShieldGrip>>::State shield;
    SystemParam<Res<velkrin::client::DaggerGrip>>::State dagger;
    SystemParam<Res<velkrin::client::HeldGrips>>::State held;
    SystemParam<Res<velkrin::client::WornGrips>>::State worn;
  };
  static velkrin::client::GripTables fetch(State& s, World& w, SystemContext& c) {
    return {SystemParam<Res<velkrin::client::WeaponGrip>>::fetch(s.weapon, w, c),
            SystemParam<Res<velkrin::client::ShieldGrip>>::fetch(s.shield, w, c),
            SystemParam<Res<velkrin::client::DaggerGrip>>::fetch(s.dagger, w, c),
            SystemParam<Res<velkrin::client::HeldGrips>>::fetch(s.held, w, c),
            SystemParam<Res<velkrin::client::WornGrips>>::fetch(s.worn, w, c)};
  }
};
