/*
 * Checks the camera's geometry without a window or a graphics context: projecting points and
 * casting rays back, transforming boxes, frustum tests and the fitting of shadow maps. The tests
 * build a camera matrix that takes camera space to world space, with the view along negative z,
 * and compare the results with values worked out separately. The shadow tests rebuild points of
 * the view slice by hand and push them through the fitted matrix, where they must land between -1
 * and 1.
 */
#include "engine/render/camera.hpp"

#include <cmath>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace engine {
namespace {

// Its middle is (400, 300), the numbers the tests below compare with.
constexpr glm::vec2 kViewport{800.0F, 600.0F};

TEST(CameraMath, WorldToViewportAndBackAgree) {
  const glm::mat4 cam = look_at_transform({3, 4, 5}, {0, 0, 0});
  const PerspectiveProjection proj;
  // The looked-at point lands in the middle; the ray through the middle passes through it.
  const auto centre = world_to_viewport(cam, proj, kViewport, {0, 0, 0});
  ASSERT_TRUE(centre.has_value());
  EXPECT_NEAR(centre->x, 400.0F, 1e-3F);
  EXPECT_NEAR(centre->y, 300.0F, 1e-3F);

  for (const glm::vec3 p : {glm::vec3(1, 0.5F, -1), glm::vec3(-2, 1, 0.3F), glm::vec3(0.2F, -1, 1)}) {
    const auto v = world_to_viewport(cam, proj, kViewport, p);
    ASSERT_TRUE(v.has_value());
    const auto ray = viewport_to_world(cam, proj, kViewport, *v);
    ASSERT_TRUE(ray.has_value());
    EXPECT_NEAR(glm::length(ray->direction), 1.0F, 1e-5F);
    // The point lies on the ray: its offset from the origin is parallel to the direction.
    const glm::vec3 to_p = p - ray->origin;
    // Both vectors have length one, so this is the sine of the angle between them. It is also near
    // zero for opposite vectors, which the dot product below rules out.
    EXPECT_LT(glm::length(glm::cross(glm::normalize(to_p), ray->direction)), 1e-3F);
    EXPECT_GT(glm::dot(to_p, ray->direction), 0.0F);
  }
}

TEST(CameraMath, ViewportYRunsDownAndXRight) {
  const glm::mat4 cam = look_at_transform({0, 0, 10}, {0, 0, 0});
  const PerspectiveProjection proj;
  // One unit above the point looked at must come out above the middle, which is a smaller y.
  const auto up = world_to_viewport(cam, proj, kViewport, {0, 1, 0});
  const auto right = world_to_viewport(cam, proj, kViewport, {1, 0, 0});
  ASSERT_TRUE(up && right);
  EXPECT_LT(up->y, 300.0F);
  EXPECT_GT(right->x, 400.0F);
}

TEST(CameraMath, PointsBehindOrBeyondTheCameraDoNotProject) {
  const glm::mat4 cam = look_at_transform({0, 0, 0}, {0, 0, -1});
  PerspectiveProjection proj;
  proj.far = 100.0F;
  EXPECT_FALSE(world_to_viewport(cam, proj, kViewport, {0, 0, 5}).has_value());      // behind
  // Relies on the default near distance being larger than 0.01.
  EXPECT_FALSE(world_to_viewport(cam, proj, kViewport, {0, 0, -0.01F}).has_value()); // nearer than near
  EXPECT_FALSE(world_to_viewport(cam, proj, kViewport, {0, 0, -150}).has_value());   // beyond far
  EXPECT_TRUE(world_to_viewport(cam, proj, kViewport, {0, 0, -50}).has_value());
  EXPECT_FALSE(world_to_viewport(cam, proj, {0, 0}, {0, 0, -50}).has_value()); // no viewport
}

TEST(CameraMath, RayFromTheCornerLeansOutward) {
  const glm::mat4 cam = look_at_transform({0, 2, 0}, {0, 2, -1});
  const PerspectiveProjection proj;
  // (0, 0) is the top left corner, hence a ray to the left, up and forward.
  const auto ray = viewport_to_world(cam, proj, kViewport, {0, 0});
  ASSERT_TRUE(ray.has_value());
  EXPECT_LT(ray->direction.x, 0.0F);
  EXPECT_GT(ray->direction.y, 0.0F);
  EXPECT_LT(ray->direction.z, 0.0F);
  // The vertical angle of the top edge is half the field of view.
  const auto top = viewport_to_world(cam, proj, kViewport, {400, 0});
  ASSERT_TRUE(top.has_value());
  // x = 400 is the middle column, so the ray has no sideways part and this angle is purely
  // vertical.
  EXPECT_NEAR(std::atan2(top->direction.y, -top->direction.z), proj.fov_y / 2.0F, 1e-4F);
}

TEST(CameraMath, TransformedBoxHoldsEveryCorner) {
  const Aabb box{{-1, -2, -3}, {1, 2, 3}};
  // Turns the box about y first and moves it by 5 along x afterwards.
  const glm::mat4 m = glm::rotate(glm::translate(glm::mat4(1.0F), {5, 0, 0}), 0.7F, glm::vec3(0, 1, 0));
  const Aabb out = transform_aabb(box, m);
  for (int i = 0; i < 8; ++i) {
    // The bits of i choose the signs: i = 5 gives (1, -2, 3).
    const glm::vec3 c((i & 1) ? 1.0F : -1.0F, (i & 2) ? 2.0F : -2.0F, (i & 4) ? 3.0F : -3.0F);
    const glm::vec3 w = glm::vec3(m * glm::vec4(c, 1.0F));
    // The margin allows for rounding. A box that is too large would pass as well; the next test
    // pins the exact size.
    EXPECT_TRUE(glm::all(glm::lessThanEqual(out.min, w + 1e-4F)) &&
                glm::all(glm::greaterThanEqual(out.max, w - 1e-4F)));
  }
}

// The box comes out as the plain per-component sums give it: culling and shadow fits see the same numbers.
TEST(CameraMath, TransformedBoxEqualsThePlainSums) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  glm::mat4 skew(1.0F);
  // glm indexes the column first, so this makes the new x equal to x - 0.75 y.
  skew[1][0] = -0.75F;
  skew[2][1] = 3.5F;
  skew[0][3] = 0.25F; // not affine: the last row is ignored
  // Besides plain matrices these hold very large and very small offsets, a mirrored axis, an
  // infinity and a NaN, so that a faster way of summing cannot differ unnoticed.
  const std::vector<glm::mat4> matrices = {
      glm::mat4(1.0F),
      glm::rotate(glm::translate(glm::mat4(1.0F), {5, -1, 2}), 0.7F, glm::vec3(0.3F, 1, 0.2F)),
      glm::scale(glm::translate(glm::mat4(1.0F), {1e7F, 3e-7F, -4e5F}), {-2, 0.001F, 7}),
      skew,
      glm::translate(glm::mat4(1.0F), {inf, 0, 0}),
      glm::scale(glm::mat4(1.0F), {nan, 1, 1}),
  };
  const std::vector<Aabb> boxes = {
      {{-1, -2, -3}, {1, 2, 3}}, {{0.1F, 0.2F, 0.3F}, {0.1F, 0.2F, 0.3F}}, {{-1e6F, 5, -0.0F}, {3, 1e6F, 0.0F}}};
  // NaN equals nothing, itself included, so two NaNs are matched by hand. Zero and negative zero
  // count as equal.
  const auto same = [](float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); };
  for (std::size_t mi = 0; mi < matrices.size(); ++mi) {
    for (std::size_t bi = 0; bi < boxes.size(); ++bi) {
      const glm::mat4& m = matrices[mi];
      const Aabb& box = boxes[bi];
      const glm::vec3 c = glm::vec3(m * glm::vec4(box.center(), 1.0F));
      const glm::vec3 h = box.half_extents();
      glm::vec3 e(0.0F);
      for (int col = 0; col < 3; ++col) {
        // The reach along an axis is the sum of the absolute matrix entries times the half
        // extents. For skew and half extents (1, 2, 3), x gives 1 + 0.75 * 2 + 0 = 2.5, so that
        // box runs from -2.5 to 2.5.
        e += glm::abs(glm::vec3(m[col])) * h[col];
      }
      const Aabb out = transform_aabb(box, m);
      for (int k = 0; k < 3; ++k) {
        // Compared without a margin, so even a changed order of additions in transform_aabb can
        // fail here.
        EXPECT_TRUE(same(out.min[k], c[k] - e[k]) && same(out.max[k], c[k] + e[k]))
            << "matrix " << mi << ", box " << bi << ", axis " << k;
      }
    }
  }
}

TEST(CameraMath, FrustumKeepsWhatIsInViewOnly) {
  const glm::mat4 cam = look_at_transform({0, 0, 0}, {0, 0, -1});
  const PerspectiveProjection proj{.fov_y = 1.0F, .near = 0.1F, .far = 50.0F};
  // The camera matrix takes camera space to world space, so its inverse is needed to bring world
  // points in front of the projection.
  const Frustum f = Frustum::from_matrix(perspective_matrix(proj, 1.0F) * glm::inverse(cam));
  struct Case {
    Aabb box;
    bool inside;
  };
  // At distance 10 the view reaches 10 * tan(0.5), about 5.5, to each side, so a box starting at x
  // = 40 is well out. The last box has no corner in view and must still count, which a test of
  // corners alone would miss.
  const Case cases[] = {
      {{{-1, -1, -11}, {1, 1, -9}}, true},       // straight ahead
      {{{-1, -1, 9}, {1, 1, 11}}, false},        // behind
      {{{40, -1, -11}, {42, 1, -9}}, false},     // far to the side
      {{{-1, -1, -60}, {1, 1, -55}}, false},     // beyond far
      {{{-1, -1, -55}, {1, 1, -45}}, true},      // straddles far
      {{{-100, -100, -5}, {100, 100, -4}}, true} // larger than the view
  };
  for (const Case& c : cases) {
    EXPECT_EQ(f.intersects(c.box), c.inside) << c.box.min.x << "," << c.box.min.z;
  }
  // At distance 5 the view ends at x = 2.73: the centre at 3 is outside, but the radius of 2
  // reaches in.
  EXPECT_TRUE(f.intersects_sphere({3, 0, -5}, 2.0F));
  EXPECT_FALSE(f.intersects_sphere({30, 0, -5}, 2.0F));
}

TEST(ShadowFit, CoversTheSliceAndSnapsToTexels) {
  const PerspectiveProjection proj;
  const glm::vec3 light = glm::normalize(glm::vec3(0.3F, -1.0F, 0.2F));
  const glm::mat4 cam = look_at_transform({10, 5, 10}, {0, 0, 0});
  const ShadowFit fit = fit_directional_shadow(cam, proj, 16.0F / 9.0F, light, 0.1F, 40.0F, 1024);
  // Every corner of the camera's 0.1..40 slice lands inside the shadow map.
  const glm::mat4 view_from_clip = glm::inverse(perspective_matrix(proj, 16.0F / 9.0F));
  for (int i = 0; i < 8; ++i) {
    const float depth = (i & 4) ? 40.0F : 0.1F;
    const glm::vec2 ndc((i & 1) ? 1.0F : -1.0F, (i & 2) ? 1.0F : -1.0F);
    // Unprojects a point on the far plane; after the division by w it is a view space point on the
    // line through this corner.
    glm::vec4 dir = view_from_clip * glm::vec4(ndc, 1.0F, 1.0F);
    glm::vec3 d = glm::vec3(dir) / dir.w;
    // The eye is the origin of view space, so scaling keeps the point on its line. The factor
    // makes -z equal to depth.
    d *= depth / -d.z;
    const glm::vec4 c = fit.clip_from_world * (cam * glm::vec4(d, 1.0F));
    EXPECT_LE(std::abs(c.x / c.w), 1.0F + 1e-4F);
    EXPECT_LE(std::abs(c.y / c.w), 1.0F + 1e-4F);
    EXPECT_GE(c.z / c.w, -1.0F - 1e-4F);
    EXPECT_LE(c.z / c.w, 1.0F + 1e-4F);
  }
  EXPECT_GT(fit.texel_world, 0.0F);
  // Moving the camera sideways moves the map by whole texels only, so edges do not crawl.
  const glm::mat4 moved = glm::translate(glm::mat4(1.0F), {0.0137F, 0.0F, 0.0F}) * cam;
  // The same fit, with nothing but the camera changed.
  const ShadowFit fit2 = fit_directional_shadow(moved, proj, 16.0F / 9.0F, light, 0.1F, 40.0F, 1024);
  const glm::vec4 a = fit.clip_from_world * glm::vec4(0, 0, 0, 1);
  const glm::vec4 b = fit2.clip_from_world * glm::vec4(0, 0, 0, 1);
  // Clip space is 2 wide across 1024 texels, so one unit is 512 texels: a difference of 0.00390625
  // is a shift of 2 texels.
  const float shift_texels = (b.x - a.x) * 0.5F * 1024.0F;
  EXPECT_NEAR(shift_texels, std::round(shift_texels), 1e-2F);
}

TEST(ShadowFit, BetweenReceiverHeightsTheMapCoversThatBandAtTheSameTexelSize) {
  const PerspectiveProjection proj;
  const glm::vec3 light = glm::normalize(glm::vec3(0.3F, -1.0F, 0.2F));
  // Looking down at the ground from high up, as a follow camera does.
  const glm::mat4 cam = look_at_transform({10, 20, 10}, {0, 0, 0});
  const float aspect = 16.0F / 9.0F;
  const ShadowFit whole = fit_directional_shadow(cam, proj, aspect, light, 0.1F, 90.0F, 2048);
  // The last argument is a range of world heights, here -1 to 3, that receive shadows.
  const ShadowFit band = fit_directional_shadow(cam, proj, aspect, light, 0.1F, 90.0F, 2048, glm::vec2(-1.0F, 3.0F));
  EXPECT_EQ(whole.size, 2048U);
  // The smaller map must come from covering less ground, not from coarser texels.
  EXPECT_FLOAT_EQ(band.texel_world, whole.texel_world);
  EXPECT_GT(band.size, 0U);
  EXPECT_LT(band.size, 1024U) << "the band is a small part of the slice";
  // Every point of the slice within the band lands inside the used part of the map.
  const glm::mat4 view_from_clip = glm::inverse(perspective_matrix(proj, aspect));
  int inside = 0;
  for (int ix = 0; ix <= 8; ++ix) {
    for (int iy = 0; iy <= 8; ++iy) {
      for (int iz = 0; iz <= 16; ++iz) {
        // Nine steps of 0.25 run from -1 to 1 in both directions.
        const glm::vec2 ndc(-1.0F + 0.25F * static_cast<float>(ix), -1.0F + 0.25F * static_cast<float>(iy));
        glm::vec4 dir = view_from_clip * glm::vec4(ndc, 1.0F, 1.0F);
        glm::vec3 d = glm::vec3(dir) / dir.w;
        // Depths run evenly from 0.1 to 90; iz = 8 gives 45.05.
        d *= (0.1F + 89.9F * static_cast<float>(iz) / 16.0F) / -d.z;
        const glm::vec3 world = glm::vec3(cam * glm::vec4(d, 1.0F));
        // Points outside the band may fall off the map, so they are not checked.
        if (world.y < -1.0F || world.y > 3.0F) {
          continue;
        }
        ++inside;
        const glm::vec4 c = band.clip_from_world * glm::vec4(world, 1.0F);
        EXPECT_LE(std::abs(c.x / c.w), 1.0F + 1e-4F);
        EXPECT_LE(std::abs(c.y / c.w), 1.0F + 1e-4F);
        EXPECT_LE(c.z / c.w, 1.0F + 1e-4F);
      }
    }
  }
  // Without this count the loop could skip every point and the test would still pass.
  EXPECT_GT(inside, 20);
  // A band the slice never reaches needs no map at all.
  EXPECT_EQ(fit_directional_shadow(cam, proj, aspect, light, 0.1F, 90.0F, 2048, glm::vec2(500.0F, 600.0F)).size, 0U);
}

} // namespace
} // namespace engine
