/*
 * Puts the resources for worn and held equipment into the app and registers the systems that
 * update character rigs each frame. Both entry points take the app: one adds only the data, the
 * other adds the data and then the systems as a single group with shared conditions.
 */
#include "world/weapon/weapon.hpp"

#include "state.hpp"
#include "world/weapon/armor_tweak.hpp"
#include "world/weapon/fit.hpp"
#include "world/weapon/grips.hpp"
#include "world/weapon/held.hpp"
#include "world/weapon/look.hpp"
#include "world/weapon/prune.hpp"
#include "world/weapon/regrip.hpp"
#include "world/weapon/skinned.hpp"
#include "world/world.hpp"

namespace velkrin::client {

void init_equipment_resources(engine::App& app) {
  app.init_resource<WeaponGrip>();
  app.init_resource<ShieldGrip>();
  app.init_resource<DaggerGrip>();
  app.init_resource<HeldGrips>();
  app.init_resource<WornGrips>();
  app.init_resource<ArmorTweaks>();
  app.init_resource<ArmorOriginals>();
  app.init_resource<ArmorApplied>();
}

void add_equipment(engine::App& app) {
  // Resources go in before the systems are registered; a caller that needs only the data can make
  // this call alone.
  init_equipment_resources(app);
  // The run condition and the set sit on the whole group, so a system added to the list gets both.
  // `shows_rigs` is also false while no AppState resource exists, so the group then stays idle.
  app.add_systems(engine::Update, engine::systems(engine::sys<weapon_attach_system>, engine::sys<regrip_system>,
                                                  engine::sys<worn_prune_system>, engine::sys<wear_spawn_system>,
                                                  engine::sys<skinned_attach_system>, engine::sys<armor_tweak_system>,
                                                  engine::sys<look_cosmetics_system>, engine::sys<look_tint_system>,
                                                  engine::sys<look_part_tint_system>)
                                      .run_if(&shows_rigs)
                                      .in_set(NetSets::Readers));
}

} // namespace velkrin::client
