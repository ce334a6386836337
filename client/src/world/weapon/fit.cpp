/*
 * Reshapes worn armour meshes by the fit values of their stem. armor_tweak_system goes through the
 * descendants of each armour part, keeps a copy of a mesh's positions and normals, and writes what
 * fit_mesh makes of that copy into the mesh asset. Originals and applied values are keyed by mesh
 * id, so entities that share a mesh share its fit, and an unchanged fit is skipped.
 */
#include "world/weapon/fit.hpp"

#include <cmath>
#include <glm/gtc/quaternion.hpp>
#include <optional>

namespace velkrin::client {
namespace {

constexpr float kDegToRad = 0.017453292F;

// Centre of the box around the positions (only those picked, when `pick` is given); values that are not numbers
// are ignored, an axis without any value gives 0.
template <class Pick> glm::vec3 box_centre(const std::vector<glm::vec3>& positions, Pick&& pick) {
  glm::vec3 lo(0.0F);
  glm::vec3 hi(0.0F);
  bool seen[3] = {false, false, false};
  for (std::size_t i = 0; i < positions.size(); ++i) {
    if (!pick(i)) {
      continue;
    }
    for (int a = 0; a < 3; ++a) {
      const float v = positions[i][a];
      if (std::isnan(v)) {
        continue;
      }
      // The first number on an axis sets both bounds, so the initial zeros do not stretch the box:
      // 4 and 6 give the centre 5, not 3.
      if (!seen[a]) {
        lo[a] = hi[a] = v;
        seen[a] = true;
      } else {
        lo[a] = std::min(lo[a], v);
        hi[a] = std::max(hi[a], v);
      }
    }
  }
  return (lo + hi) * 0.5F;
}

// Ry(y) * Rx(x) * Rz(z), angles in degrees.
glm::quat fit_rotation(float x, float y, float z) {
  // The rightmost factor acts first: a vertex turns about z, then x, then y. Swapping factors
  // changes the result once two angles are nonzero.
  return glm::angleAxis(y * kDegToRad, glm::vec3(0.0F, 1.0F, 0.0F)) *
         glm::angleAxis(x * kDegToRad, glm::vec3(1.0F, 0.0F, 0.0F)) *
         glm::angleAxis(z * kDegToRad, glm::vec3(0.0F, 0.0F, 1.0F));
}

// How one set of vertices moves: scaled and turned about the pivot, then shifted by the offset.
struct Group {
  glm::vec3 pivot;
  glm::quat rotation;
  glm::vec3 offset;
};

} // namespace

ArmorSource fit_mesh(const ArmorSource& source, const ArmorTweak& tweak, bool split) {
  const auto& p = source.positions;
  const auto& n = source.normals;
  const glm::vec3 centre = box_centre(p, [](std::size_t) { return true; });
  const glm::vec3 offset(tweak.offset[0], tweak.offset[1], tweak.offset[2]);
  Group upper{centre, fit_rotation(tweak.rotate[0], tweak.rotate[1], tweak.rotate[2]), offset};
  Group lower = upper;
  // Divides the mesh at its centre along x. With x from -0.3 to 0.1 the centre is -0.1, so -0.2 is
  // lower while -0.1 itself is upper; an x that is not a number also counts as upper.
  const auto below = [&](std::size_t i) { return split && p[i].x < centre.x; };
  if (split) {
    bool any_upper = false;
    bool any_lower = false;
    for (std::size_t i = 0; i < p.size(); ++i) {
      (below(i) ? any_lower : any_upper) = true;
    }
    if (any_upper) {
      upper.pivot = box_centre(p, [&](std::size_t i) { return !below(i); });
    }
    // The lower half gets the mirror image across x of the upper half's movement: rotate (10, 20,
    // 5) becomes (10, -20, -5) and offset x 0.1 becomes -0.1. An empty half keeps the whole
    // centre, because box_centre would give the origin for it.
    lower = Group{any_lower ? box_centre(p, below) : centre,
                  fit_rotation(tweak.rotate[0], -tweak.rotate[1], -tweak.rotate[2]),
                  glm::vec3(-offset.x, offset.y, offset.z)};
  }

  ArmorSource out;
  out.positions.reserve(p.size());
  for (std::size_t i = 0; i < p.size(); ++i) {
    const Group& g = below(i) ? lower : upper;
    // A vertex without a normal gets zero, so inflating does not move it.
    const glm::vec3 normal = i < n.size() ? n[i] : glm::vec3(0.0F);
    // Inflation comes before scaling and is scaled with the rest; the offset is not. On one axis
    // without rotation, pivot 1, position 3, normal 1, inflate 0.5, scale 2 and offset 0.1 give 1
    // + 2 * 2.5 + 0.1 = 6.1.
    out.positions.push_back(g.pivot + g.rotation * (tweak.scale * (p[i] + tweak.inflate * normal - g.pivot)) +
                            g.offset);
  }
  out.normals.reserve(n.size());
  for (std::size_t i = 0; i < n.size(); ++i) {
    const Group& g = i < p.size() && below(i) ? lower : upper;
    out.normals.push_back(g.rotation * n[i]);
  }
  return out;
}

void armor_tweak_system(engine::ResMut<engine::Assets<engine::Mesh>> meshes, engine::Res<ArmorTweaks> tweaks,
                        engine::ResMut<ArmorOriginals> originals, engine::ResMut<ArmorApplied> applied,
                        engine::Query<engine::Entity, const WornOutfit&, engine::With<engine::Children>> parts,
                        engine::Query<const engine::Children&> children,
                        engine::Query<const engine::Mesh3d&> mesh_entities) {
  // Both must be empty: after the last entry is erased, meshes already fitted still have to go
  // through the loop to get their neutral shape back.
  if (tweaks->by_stem.empty() && applied.get().by_mesh.empty()) {
    return; // no fit was ever set: the meshes keep their own shape
  }
  const ChildrenOf kids = [&children](engine::Entity e) -> std::span<const engine::Entity> {
    auto c = children.get(e);
    return c ? c->get() : std::span<const engine::Entity>{};
  };
  for (auto [part, outfit] : parts) {
    if (!outfit.stem.starts_with("armor/")) {
      continue;
    }
    const auto entry = tweaks->by_stem.find(outfit.stem);
    const ArmorTweak& tweak = entry == tweaks->by_stem.end() ? kNeutralArmorTweak : entry->second;
    // These stems are fitted as two mirrored halves, each about its own centre.
    const bool split = outfit.stem.find("_feet_") != std::string::npos;
    for (const engine::Entity e : collect_descendants(part, kids)) {
      auto mesh = mesh_entities.get(e);
      if (!mesh) {
        continue;
      }
      const engine::AssetId id = mesh->mesh.id();
      if (const auto done = applied.get().by_mesh.find(id);
          done != applied.get().by_mesh.end() && done->second == tweak) {
        continue;
      }
      const ArmorSource* source = nullptr;
      if (const auto kept = originals.get().by_mesh.find(id); kept != originals.get().by_mesh.end()) {
        source = &kept->second;
      } else {
        const engine::Mesh* loaded = meshes.get().get(id);
        if (loaded == nullptr) {
          continue; // not loaded yet: tried again next frame
        }
        // Copied before the first write below. Later fits start from this copy, so scale 2
        // followed by scale 3 gives three times the original size, not six.
        source = &(originals->by_mesh[id] = ArmorSource{loaded->positions, loaded->normals});
      }
      ArmorSource fitted = fit_mesh(*source, tweak, split);
      engine::Mesh* target = meshes->get_mut(id);
      if (target == nullptr) {
        continue;
      }
      // Fitted normals are written only when there is one per position; otherwise the mesh keeps
      // the normals it has.
      const bool normals = source->normals.size() == source->positions.size();
      target->positions = std::move(fitted.positions);
      if (normals) {
        target->normals = std::move(fitted.normals);
      }
      // Recorded only after the write, so a mesh skipped above is tried again on the next run.
      applied->by_mesh[id] = tweak;
    }
  }
}

} // namespace velkrin::client
