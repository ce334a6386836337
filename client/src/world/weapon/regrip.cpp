/*
 * Recomputes the grip of held, off-hand and worn models and writes it to their transforms when an
 * input has changed. Each run first compares the layouts of the parent links and names with the
 * last run, then passes the three model kinds through one generic lambda. Cached row numbers let a
 * steady run test change marks without looking up entities; a stale model goes through grip_of to
 * model_grip, which picks the table and fallback values for its kind.
 */
#include "world/weapon/regrip.hpp"

#include <type_traits>

namespace velkrin::client {
namespace {

// These overloads let the generic lambda in regrip_system handle any of the three record types;
// the constant false and 0 fill parameters that model_grip does not read for that kind.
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

// Main hand and off hand share the held table and differ in the bone name and the grip passed
// along: shield true selects the shield grip, false the dagger grip. Only worn pieces read the
// mount.
std::optional<Grip> model_grip(const GripTables& tables, ModelKind kind, std::string_view item,
                               std::optional<std::string_view> bone, bool shield, std::uint32_t mount) {
  switch (kind) {
  case ModelKind::Held:
    return held_grip_on(*tables.held, item, "hand_r", bone, tables.weapon->grip);
  case ModelKind::Offhand:
    return held_grip_on(*tables.held, item, "hand_l", bone, shield ? tables.shield->grip : tables.dagger->grip);
  case ModelKind::Worn:
    // The check must come before the table is indexed; a row number equal to kMountCount is
    // already out of range.
    if (mount >= kMountCount) {
      return std::nullopt;
    }
    return worn_grip_on(*tables.worn, item, mount_table()[mount], bone);
  }
  return std::nullopt;
}

void regrip_system(GripTables tables, GripNames names, GripParents parents, GrippedModels<WeaponModel> held,
                   GrippedModels<OffhandModel> offhand, GrippedModels<WornPiece> worn, engine::Local<GripMemo> memo) {
  constexpr std::uint32_t kNone = engine::StorageBase::kNone;
  GripMemo& m = *memo;
  // Both watches see this run's layouts, whichever moved.
  const bool links_moved = m.parents.moved(parents).any();
  const bool names_moved = m.names.moved(names).any();
  const bool all = links_moved || names_moved || tables.any_changed();
  // The row caches are handed only the model query, so a shift in the link or name storage has to
  // be passed on to them by hand.
  if (links_moved || names_moved) {
    // The rows kept for a model's link and its parent's name may have other owners now.
    m.held.forget();
    m.offhand.forget();
    m.worn.forget();
  }
  const engine::Column<engine::Parent, false> links = parents.column<engine::Parent>();
  const engine::Column<engine::Name, false> bone_names = names.column<engine::Name>();
  const auto bone_name = [&](engine::Entity e) -> std::optional<std::string_view> {
    const engine::Parent* link = links.find(e);
    if (link == nullptr) {
      return std::nullopt;
    }
    const engine::Name* name = bone_names.find(link->get());
    return name != nullptr ? std::optional<std::string_view>(name->value) : std::nullopt;
  };
  // A model's placement, parent link and parent's name are found by the rows kept for it: while the storages keep
  // their layouts a row keeps its owner, and a model is re-parented only through a removal of its link.
  const auto regrip = [&]<class Model>(GripMemo::Rows<Model>& cache, GrippedModels<Model>& models) {
    const engine::Column<Model, false> records = models.template column<Model>();
    const engine::Column<engine::Transform, true> places = models.template column<engine::Transform>();
    const std::vector<GripMemo::ModelSlots>& rows =
        cache.get(models, [&](std::vector<GripMemo::ModelSlots>& out, auto) {
          // Entry i belongs to record row i, which is why the loop below can index both with the
          // same number.
          out.resize(records.size());
          for (std::uint32_t i = 0; i < records.size(); ++i) {
            const engine::Entity e = records.owner(i);
            GripMemo::ModelSlots& row = out[i];
            row.place = places.find_row(e);
            row.link = links.find_row(e);
            // The link row is tested first because it indexes the links column; kNone here covers
            // both a model without a parent and a parent without a name.
            row.name = row.link != kNone ? bone_names.find_row(links[row.link].get()) : kNone;
          }
        });
    for (std::uint32_t i = 0; i < records.size(); ++i) {
      const GripMemo::ModelSlots row = rows[i];
      if (row.place == kNone) {
        continue; // not placed: the query does not match it
      }
      // A changed placement counts as stale too, so a transform written elsewhere is put back to
      // the grip. The kNone tests guard the row lookups after them.
      const bool stale =
          all || records.changed(i) || places.changed(row.place) ||
          (row.link != kNone && (links.changed(row.link) || (row.name != kNone && bone_names.changed(row.name))));
      if (!stale) {
        continue;
      }
      // Without a grip, as for a worn piece outside the mount table, the placement stays as it
      // was.
      if (const auto grip = grip_of(tables, records[i], bone_name(records.owner(i)))) {
        places.set_if_neq(row.place, grip->transform());
      }
    }
  };
  regrip(m.held, held);
  regrip(m.offhand, offhand);
  regrip(m.worn, worn);
}

} // namespace velkrin::client
