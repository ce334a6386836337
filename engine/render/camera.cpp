// Camera maths: projections, rays, frustum planes and the shadow-map fit.
#include "engine/render/camera.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <glm/gtc/matrix_transform.hpp>
#include <limits>

namespace engine {

glm::mat4 perspective_matrix(const PerspectiveProjection& projection, float aspect) {
  const float a = aspect > 0.0F && std::isfinite(aspect) ? aspect : 1.0F;
  return glm::perspectiveRH_NO(projection.fov_y, a, projection.near, projection.far);
}

glm::mat4 look_at_transform(const glm::vec3& eye, const glm::vec3& target, const glm::vec3& up) {
  return glm::inverse(glm::lookAtRH(eye, target, up));
}

std::optional<glm::vec2> world_to_viewport(const glm::mat4& world_from_view, const PerspectiveProjection& projection,
                                           const glm::vec2& viewport_size, const glm::vec3& world_point) {
  if (viewport_size.x <= 0.0F || viewport_size.y <= 0.0F) {
    return std::nullopt;
  }
  return clip_to_viewport(clip_from_world(world_from_view, projection, viewport_size), viewport_size, world_point);
}

glm::mat4 clip_from_world(const glm::mat4& world_from_view, const PerspectiveProjection& projection,
                          const glm::vec2& viewport_size) {
  return perspective_matrix(projection, viewport_size.x / viewport_size.y) * glm::inverse(world_from_view);
}

std::optional<glm::vec2> clip_to_viewport(const glm::mat4& clip_from_world, const glm::vec2& viewport_size,
                                          const glm::vec3& world_point) {
  if (viewport_size.x <= 0.0F || viewport_size.y <= 0.0F) {
    return std::nullopt;
  }
  const glm::vec4 clip = clip_from_world * glm::vec4(world_point, 1.0F);
  if (!(clip.w > 0.0F)) {
    return std::nullopt;
  }
  const glm::vec3 ndc = glm::vec3(clip) / clip.w;
  if (!(ndc.z >= -1.0F && ndc.z <= 1.0F) || !std::isfinite(ndc.x) || !std::isfinite(ndc.y)) {
    return std::nullopt;
  }
  return glm::vec2((ndc.x + 1.0F) * 0.5F * viewport_size.x, (1.0F - ndc.y) * 0.5F * viewport_size.y);
}

std::optional<Ray> viewport_to_world(const glm::mat4& world_from_view, const PerspectiveProjection& projection,
                                     const glm::vec2& viewport_size, const glm::vec2& viewport_point) {
  if (viewport_size.x <= 0.0F || viewport_size.y <= 0.0F) {
    return std::nullopt;
  }
  const glm::vec2 ndc(viewport_point.x / viewport_size.x * 2.0F - 1.0F,
                      1.0F - viewport_point.y / viewport_size.y * 2.0F);
  const glm::mat4 world_from_clip =
      world_from_view * glm::inverse(perspective_matrix(projection, viewport_size.x / viewport_size.y));
  const glm::vec4 near_h = world_from_clip * glm::vec4(ndc, -1.0F, 1.0F);
  const glm::vec4 far_h = world_from_clip * glm::vec4(ndc, 1.0F, 1.0F);
  const glm::vec3 near_p = glm::vec3(near_h) / near_h.w;
  const glm::vec3 far_p = glm::vec3(far_h) / far_h.w;
  const glm::vec3 dir = far_p - near_p;
  const float len = glm::length(dir);
  if (!(len > 0.0F) || !std::isfinite(len)) {
    return std::nullopt;
  }
  return Ray{near_p, dir / len};
}

Aabb transform_aabb(const Aabb& box, const glm::mat4& m) {
  // Centre and half extents: the extents grow by the absolute values of the linear part (Arvo's method). Four
  // lanes at once (the fourth is ignored), the sums grouped as glm's matrix-vector product groups them, so the
  // result is the same to the bit.
  using F4 = float __attribute__((vector_size(16)));
  using I4 = int __attribute__((vector_size(16)));
  const auto lanes = [](const glm::vec4& v) {
    F4 out;
    std::memcpy(&out, &v, sizeof out);
    return out;
  };
  const auto splat = [](float v) { return F4{v, v, v, v}; };
  const auto abs = [](F4 v) {
    I4 bits;
    std::memcpy(&bits, &v, sizeof bits);
    bits &= I4{0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF};
    std::memcpy(&v, &bits, sizeof v);
    return v;
  };
  const glm::vec3 centre = box.center();
  const glm::vec3 h = box.half_extents();
  const F4 m0 = lanes(m[0]);
  const F4 m1 = lanes(m[1]);
  const F4 m2 = lanes(m[2]);
  const F4 c = (m0 * splat(centre.x) + m1 * splat(centre.y)) + (m2 * splat(centre.z) + lanes(m[3]));
  const F4 e = (abs(m0) * splat(h.x) + abs(m1) * splat(h.y)) + abs(m2) * splat(h.z);
  const F4 lo = c - e;
  const F4 hi = c + e;
  return {glm::vec3(lo[0], lo[1], lo[2]), glm::vec3(hi[0], hi[1], hi[2])};
}

Frustum Frustum::from_matrix(const glm::mat4& m) {
  Frustum f;
  const glm::vec4 row0(m[0][0], m[1][0], m[2][0], m[3][0]);
  const glm::vec4 row1(m[0][1], m[1][1], m[2][1], m[3][1]);
  const glm::vec4 row2(m[0][2], m[1][2], m[2][2], m[3][2]);
  const glm::vec4 row3(m[0][3], m[1][3], m[2][3], m[3][3]);
  f.planes_[0] = row3 + row0;
  f.planes_[1] = row3 - row0;
  f.planes_[2] = row3 + row1;
  f.planes_[3] = row3 - row1;
  f.planes_[4] = row3 + row2;
  f.planes_[5] = row3 - row2;
  for (auto& p : f.planes_) {
    const float len = glm::length(glm::vec3(p));
    if (len > 0.0F) {
      p /= len;
    }
  }
  f.fill_lanes();
  return f;
}

void Frustum::fill_lanes() {
  for (std::size_t k = 0; k < 8; ++k) {
    const glm::vec4& p = planes_[std::min<std::size_t>(k, 5)];
    Lanes& l = lanes_[k / 4];
    const std::size_t lane = k % 4;
    l.x[lane] = p.x;
    l.y[lane] = p.y;
    l.z[lane] = p.z;
    l.ax[lane] = std::abs(p.x);
    l.ay[lane] = std::abs(p.y);
    l.az[lane] = std::abs(p.z);
    l.w[lane] = p.w;
  }
}

bool Frustum::intersects_sphere(const glm::vec3& center, float radius) const {
  for (const auto& p : planes_) {
    if (glm::dot(glm::vec3(p), center) + p.w < -radius) {
      return false;
    }
  }
  return true;
}

ShadowFit fit_directional_shadow(const glm::mat4& camera_world_from_view, const PerspectiveProjection& projection,
                                 float aspect, const glm::vec3& light_direction, float min_distance, float max_distance,
                                 unsigned map_size, std::optional<glm::vec2> receiver_heights) {
  const float a = aspect > 0.0F && std::isfinite(aspect) ? aspect : 1.0F;
  const float n = std::max(min_distance, projection.near);
  const float f = std::max(std::min(max_distance, projection.far), n + 0.001F);
  // Bounding sphere of the frustum slice n..f: its centre lies on the view axis where the near and far corners
  // are equally far away (or at the far plane when the slice is wide).
  const float t = std::tan(projection.fov_y * 0.5F);
  const float k2 = t * t * (1.0F + a * a); // squared half-diagonal per unit of depth
  float z = (f + n) * (1.0F + k2) * 0.5F;
  z = std::min(z, f);
  const float radius = std::sqrt((f - z) * (f - z) + f * f * k2);
  const glm::vec3 center = glm::vec3(camera_world_from_view * glm::vec4(0.0F, 0.0F, -z, 1.0F));

  glm::vec3 dir = glm::length(light_direction) > 0.0F ? glm::normalize(light_direction) : glm::vec3(0, -1, 0);
  const glm::vec3 up = std::abs(dir.y) > 0.99F ? glm::vec3(0, 0, 1) : glm::vec3(0, 1, 0);
  // Orientation only; the snapped centre is placed afterwards.
  const glm::mat4 light_rot = glm::lookAtRH(glm::vec3(0.0F), dir, up);
  const unsigned full = std::max(map_size, 1U);
  const float texel = 2.0F * radius / static_cast<float>(full);
  // Casters up to this far beyond the covered part toward the light still land in the depth range; farther ones
  // are flattened onto the near plane by depth clamping and keep casting.
  constexpr float kReach = 100.0F;

  if (receiver_heights) {
    const float y0 = std::min(receiver_heights->x, receiver_heights->y);
    const float y1 = std::max(receiver_heights->x, receiver_heights->y);
    // The slice's corners, then the part of the slice between the two heights: the corners inside and the
    // points where the slice's edges cross either height.
    std::array<glm::vec3, 8> corner;
    for (int i = 0; i < 8; ++i) {
      const float d = (i & 4) != 0 ? f : n;
      const glm::vec3 v(((i & 1) != 0 ? 1.0F : -1.0F) * a * t * d, ((i & 2) != 0 ? 1.0F : -1.0F) * t * d, -d);
      corner[static_cast<std::size_t>(i)] = glm::vec3(camera_world_from_view * glm::vec4(v, 1.0F));
    }
    static constexpr std::array<std::array<int, 2>, 12> kEdges{
        {{0, 1}, {1, 3}, {3, 2}, {2, 0}, {4, 5}, {5, 7}, {7, 6}, {6, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}}};
    glm::vec3 lo(std::numeric_limits<float>::max());
    glm::vec3 hi(std::numeric_limits<float>::lowest());
    bool any = false;
    auto add = [&](const glm::vec3& p) {
      const glm::vec3 l = glm::vec3(light_rot * glm::vec4(p, 1.0F));
      lo = glm::min(lo, l);
      hi = glm::max(hi, l);
      any = true;
    };
    for (const glm::vec3& c : corner) {
      if (c.y >= y0 && c.y <= y1) {
        add(c);
      }
    }
    for (const auto& [i, j] : kEdges) {
      const glm::vec3 p = corner[static_cast<std::size_t>(i)];
      const glm::vec3 q = corner[static_cast<std::size_t>(j)];
      for (const float y : {y0, y1}) {
        if ((p.y - y) * (q.y - y) < 0.0F) {
          add(p + (q - p) * ((y - p.y) / (q.y - p.y)));
        }
      }
    }
    if (!any || !std::isfinite(lo.x + lo.y + lo.z + hi.x + hi.y + hi.z)) {
      return {glm::mat4(1.0F), texel, 0};
    }
    // Whole texels on a grid fixed in light space, and sizes in steps, so edges do not crawl as the camera moves.
    constexpr unsigned kStep = 32;
    const float x0 = std::floor(lo.x / texel) * texel;
    const float yb = std::floor(lo.y / texel) * texel;
    const float extent = std::max(hi.x - x0, hi.y - yb);
    const auto needed = static_cast<unsigned>(std::ceil(extent / texel)) + 1U;
    const unsigned size = std::min(full, (needed + kStep - 1) / kStep * kStep);
    const float side = static_cast<float>(size) * texel;
    const glm::mat4 proj = glm::orthoRH_NO(x0, x0 + side, yb, yb + side, -hi.z - kReach, -lo.z + 1.0F);
    return {proj * light_rot, texel, size};
  }

  glm::vec3 c_ls = glm::vec3(light_rot * glm::vec4(center, 1.0F));
  c_ls.x = std::floor(c_ls.x / texel) * texel;
  c_ls.y = std::floor(c_ls.y / texel) * texel;
  const float reach = radius + kReach;
  const glm::mat4 proj = glm::orthoRH_NO(c_ls.x - radius, c_ls.x + radius, c_ls.y - radius, c_ls.y + radius,
                                         -c_ls.z - reach, -c_ls.z + radius);
  return {proj * light_rot, texel, full};
}

} // namespace engine
