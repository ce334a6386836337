// Camera maths as plain functions: projection, world-to-viewport, viewport-to-world rays, frustum culling and
// the fit of a directional shadow map. The UI, picking and the renderer share them; none needs a GPU.
#pragma once

#include "engine/gfx/mesh.hpp"
#include "engine/render/frame.hpp"

#include <glm/glm.hpp>
#include <optional>

namespace engine {

// Right-handed, clip depth -1..1 (OpenGL).
glm::mat4 perspective_matrix(const PerspectiveProjection& projection, float aspect);

// world_from_view of a camera at `eye` looking at `target`.
glm::mat4 look_at_transform(const glm::vec3& eye, const glm::vec3& target, const glm::vec3& up = {0.0F, 1.0F, 0.0F});

struct Ray {
  glm::vec3 origin{0.0F};
  glm::vec3 direction{0.0F, 0.0F, -1.0F}; // unit length
};

// Viewport coordinates run from the top-left corner in whatever unit `viewport_size` is given (logical pixels
// for the UI). None when the point is behind the camera or outside its near..far range.
std::optional<glm::vec2> world_to_viewport(const glm::mat4& world_from_view, const PerspectiveProjection& projection,
                                           const glm::vec2& viewport_size, const glm::vec3& world_point);
// The same in two steps, for projecting many points through one camera: its clip-from-world matrix once, then
// each point.
glm::mat4 clip_from_world(const glm::mat4& world_from_view, const PerspectiveProjection& projection,
                          const glm::vec2& viewport_size);
std::optional<glm::vec2> clip_to_viewport(const glm::mat4& clip_from_world, const glm::vec2& viewport_size,
                                          const glm::vec3& world_point);

// The ray from the near plane through a viewport point. None for an empty viewport.
std::optional<Ray> viewport_to_world(const glm::mat4& world_from_view, const PerspectiveProjection& projection,
                                     const glm::vec2& viewport_size, const glm::vec2& viewport_point);

// Smallest box holding `box` after `transform`.
Aabb transform_aabb(const Aabb& box, const glm::mat4& transform);

class Frustum {
public:
  // Planes of a clip-from-world matrix (OpenGL depth range).
  static Frustum from_matrix(const glm::mat4& clip_from_world);
  [[nodiscard]] bool intersects(const Aabb& box) const;
  [[nodiscard]] bool intersects_sphere(const glm::vec3& center, float radius) const;
  // Whether `box` moved any distance along `direction` (its shadow, for a light travelling that way) can enter.
  [[nodiscard]] bool intersects_swept(const Aabb& box, const glm::vec3& direction) const;

  // The planes a sweep along one direction moves away from (or along): worked out once for many boxes.
  class Sweep {
    friend class Frustum;
    using I4 = int __attribute__((vector_size(16)));
    I4 away_[2]{};
  };
  [[nodiscard]] Sweep sweep(const glm::vec3& direction) const;
  // intersects_swept with the direction's sweep worked out beforehand; the same answer.
  [[nodiscard]] bool intersects_swept(const Aabb& box, const Sweep& sweep) const;

private:
  // Four floats in one register (GCC vector extension); comparisons give lane masks.
  using F4 = float __attribute__((vector_size(16)));
  using I4 = int __attribute__((vector_size(16)));
  // The planes lane by lane, in two registers of four (the last two lanes repeat the last plane): components of
  // the normals, their absolute values and the distances. A box is tested against all planes at once, each lane
  // summing in the order a dot product of three sums.
  struct Lanes {
    F4 x, y, z, ax, ay, az, w;
  };
  static F4 splat(float v) { return F4{v, v, v, v}; }
  // Per plane: the box's centre lies farther outside than the box reaches.
  static I4 outside(const Lanes& l, const glm::vec3& c, const glm::vec3& h) {
    const F4 r = (l.ax * splat(h.x) + l.ay * splat(h.y)) + l.az * splat(h.z);
    const F4 d = ((l.x * splat(c.x) + l.y * splat(c.y)) + l.z * splat(c.z)) + l.w;
    return d < -r;
  }
  static bool none(I4 m) { return (m[0] | m[1] | m[2] | m[3]) == 0; }
  void fill_lanes();

  glm::vec4 planes_[6]{}; // normals point inside
  Lanes lanes_[2]{};
};

// Inline: the renderer tests every draw against a few frustums each frame.
inline bool Frustum::intersects(const Aabb& box) const {
  const glm::vec3 c = box.center();
  const glm::vec3 h = box.half_extents();
  return none(outside(lanes_[0], c, h) | outside(lanes_[1], c, h));
}

inline Frustum::Sweep Frustum::sweep(const glm::vec3& direction) const {
  Sweep s;
  for (int k = 0; k < 2; ++k) {
    const Lanes& l = lanes_[k];
    s.away_[k] = (l.x * splat(direction.x) + l.y * splat(direction.y)) + l.z * splat(direction.z) <= splat(0.0F);
  }
  return s;
}

inline bool Frustum::intersects_swept(const Aabb& box, const Sweep& sweep) const {
  const glm::vec3 c = box.center();
  const glm::vec3 h = box.half_extents();
  // Outside a plane and moving away from it (or along it): the sweep never crosses that plane.
  return none((outside(lanes_[0], c, h) & sweep.away_[0]) | (outside(lanes_[1], c, h) & sweep.away_[1]));
}

inline bool Frustum::intersects_swept(const Aabb& box, const glm::vec3& direction) const {
  return intersects_swept(box, sweep(direction));
}

// Orthographic clip-from-world of a directional shadow map covering the camera distances min..max, fitted to the
// slice's bounding sphere and snapped to whole texels so the shadow does not shimmer when the camera moves.
struct ShadowFit {
  glm::mat4 clip_from_world{1.0F};
  float texel_world = 0.0F; // world size of one shadow-map texel
  unsigned size = 0;        // texels per side in use, from the map's first row and column; 0: nothing to cover
};
// With `receiver_heights` (lowest and highest world y of what may receive the shadow) the map covers only the part
// of the slice between those heights, at the texel size of the whole slice, and uses just the texels that needs.
ShadowFit fit_directional_shadow(const glm::mat4& camera_world_from_view, const PerspectiveProjection& projection,
                                 float aspect, const glm::vec3& light_direction, float min_distance, float max_distance,
                                 unsigned map_size, std::optional<glm::vec2> receiver_heights = std::nullopt);

} // namespace engine
