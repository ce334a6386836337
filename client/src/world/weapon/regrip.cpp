#include "world/weapon/regrip.hpp"

#include <type_traits>

namespace velkrin::client {
namespace {

std::optional<Grip> grip_of(const GripTables& tables, const WeaponModel& model, std::optional<std::string_view> bone) {
  return model_grip(tables, ModelKind::Held, model.model, bone, false, 0);
}
std::optional<Grip> grip_of(const GripTables& tables, const OffhandModel& model, std::optional<std::string_view> bone) {
  return model_grip(tables, ModelKind::Offhand, model.model, bone, model.shield, 0);
}
std::optional<Grip> grip_of(const GripTables& tables, const WornPiece& piece, std::optional<std::string_view> bone) {
  return model_grip(tables, ModelKind::Worn, piece.model, bone, false, piece.mount);
}

} // namespace

std::optional<Grip> model_grip(const GripTables& tables, ModelKind kind, std::string_view item,
                               std::optional<std::string_view> bone, bool shield, std::uint32_t mount) {
  switch (kind) {
  case ModelKind::Held:
    return held_grip_on(*tables.held, item, "hand_r", bone, tables.weapon->grip);
  case ModelKind::Offhand:
    return held_grip_on(*tables.held, item, "hand_l", bone, shield ? tables.shield->grip : tables.dagger->grip);
  case ModelKind::Worn:
    if (mount >= kMountCount) {
      return std::nullopt;
    }
    return worn_grip_on(*tables.worn, item, mount_table()[mount], bone);
  }
  return std::nullopt;
}

void regrip_system(GripTables tables, engine::Query<const engine::Name&> names,
                   engine::Query<const engine::Parent&> parents, GrippedModels<WeaponModel> held,
                   GrippedModels<OffhandModel> offhand, GrippedModels<WornPiece> worn, engine::Local<GripMemo> memo) {
  constexpr std::uint32_t kNone = engine::StorageBase::kNone;
  engine::World& world = names.world();
  engine::Storage<engine::Parent>* parent_store = world.storage<engine::Parent>();
  engine::Storage<engine::Name>* name_store = world.storage<engine::Name>();
  engine::Storage<engine::Transform>* place_store = world.storage<engine::Transform>();
  const auto layout = [](const engine::StorageBase* s) { return s != nullptr ? s->layout_version() : 0; };
  const std::uint64_t parent_layout = layout(parent_store);
  const std::uint64_t name_layout = layout(name_store);
  GripMemo& m = *memo;
  const bool all = !m.known || m.parents != parent_layout || m.names != name_layout || tables.any_changed();
  m.parents = parent_layout;
  m.names = name_layout;
  m.known = true;
  const auto bone_name = [&](engine::Entity e) -> std::optional<std::string_view> {
    auto link = parents.get(e);
    if (!link) {
      return std::nullopt;
    }
    auto name = names.get(link->get());
    return name ? std::optional<std::string_view>(name->value) : std::nullopt;
  };
  // A model's placement, parent link and parent's name are found by the slots kept for it: while the storages keep
  // their layouts a slot keeps its owner, and a model is re-parented only through a removal of its link.
  const engine::Tick last_run = names.ticks().last_run;
  const auto regrip = [&]<class Model>(GripMemo::ModelKindSlots& kind, GrippedModels<Model>& models) {
    engine::Storage<Model>* model_store = world.storage<Model>();
    if (model_store == nullptr || place_store == nullptr) {
      return;
    }
    const std::array<engine::StorageStamp, 4> stamps = {engine::stamp_of(model_store), engine::stamp_of(place_store),
                                                        engine::stamp_of(parent_store), engine::stamp_of(name_store)};
    const std::vector<engine::Entity>& owners = model_store->entities();
    if (stamps != kind.stamps) {
      kind.stamps = stamps;
      kind.rows.resize(owners.size());
      for (std::size_t i = 0; i < owners.size(); ++i) {
        const engine::Entity e = owners[i];
        GripMemo::ModelSlots& row = kind.rows[i];
        row.place = place_store->contains(e) ? place_store->slot(e) : kNone;
        row.link = parent_store != nullptr && parent_store->contains(e) ? parent_store->slot(e) : kNone;
        row.name = kNone;
        if (row.link != kNone && name_store != nullptr) {
          const engine::Entity parent = parent_store->value_at(row.link).get();
          row.name = name_store->contains(parent) ? name_store->slot(parent) : kNone;
        }
      }
    }
    const engine::Tick* model_marks = model_store->changed_data();
    const engine::Tick* place_marks = place_store->changed_data();
    const engine::Tick* link_marks = parent_store != nullptr ? parent_store->changed_data() : nullptr;
    const engine::Tick* name_marks = name_store != nullptr ? name_store->changed_data() : nullptr;
    for (std::size_t i = 0; i < owners.size(); ++i) {
      const GripMemo::ModelSlots row = kind.rows[i];
      if (row.place == kNone) {
        continue; // not placed: the query does not match it
      }
      const bool stale = all || model_marks[i] > last_run || place_marks[row.place] > last_run ||
                         (row.link != kNone &&
                          (link_marks[row.link] > last_run || (row.name != kNone && name_marks[row.name] > last_run)));
      if (!stale) {
        continue;
      }
      if (auto item = models.get(owners[i])) {
        auto& [e, model, local] = *item;
        if (const auto grip = grip_of(tables, model.get(), bone_name(e))) {
          local.set_if_neq(grip->transform());
        }
      }
    }
  };
  regrip(m.kinds[0], held);
  regrip(m.kinds[1], offhand);
  regrip(m.kinds[2], worn);
}

} // namespace velkrin::client
