// Transforms: Transform is an entity's placement relative to its parent (or the world for a root);
// GlobalTransform is the resulting world placement, computed by TransformPlugin in PostUpdate. Right-handed,
// Y up, -Z forward.
#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace engine {

struct Transform {
  glm::vec3 translation{0.0F};
  glm::quat rotation{1.0F, 0.0F, 0.0F, 0.0F};
  glm::vec3 scale{1.0F};

  static Transform from_xyz(float x, float y, float z) { return Transform{.translation = {x, y, z}}; }
  static Transform from_translation(glm::vec3 t) { return Transform{.translation = t}; }
  static Transform from_rotation(glm::quat r) { return Transform{.rotation = r}; }
  static Transform from_scale(glm::vec3 s) { return Transform{.scale = s}; }
  // Translation, rotation and scale of an affine matrix (no shear).
  static Transform from_matrix(const glm::mat4& m);

  [[nodiscard]] Transform with_translation(glm::vec3 t) const { return {t, rotation, scale}; }
  [[nodiscard]] Transform with_rotation(glm::quat r) const { return {translation, r, scale}; }
  [[nodiscard]] Transform with_scale(glm::vec3 s) const { return {translation, rotation, s}; }
  // Turns to face `target` with `up` as near to up as possible (no change when target is the position).
  [[nodiscard]] Transform looking_at(glm::vec3 target, glm::vec3 up = {0.0F, 1.0F, 0.0F}) const;
  void look_at(glm::vec3 target, glm::vec3 up = {0.0F, 1.0F, 0.0F}) { *this = looking_at(target, up); }

  // Inline: propagation calls it for every node of every frame.
  [[nodiscard]] glm::mat4 to_matrix() const {
    glm::mat4 m = glm::mat4_cast(rotation);
    m[0] *= scale.x;
    m[1] *= scale.y;
    m[2] *= scale.z;
    m[3] = glm::vec4(translation, 1.0F);
    return m;
  }
  [[nodiscard]] glm::vec3 forward() const { return rotation * glm::vec3(0.0F, 0.0F, -1.0F); }
  [[nodiscard]] glm::vec3 right() const { return rotation * glm::vec3(1.0F, 0.0F, 0.0F); }
  [[nodiscard]] glm::vec3 up() const { return rotation * glm::vec3(0.0F, 1.0F, 0.0F); }
  [[nodiscard]] glm::vec3 transform_point(glm::vec3 p) const { return translation + rotation * (scale * p); }
  // `child` placed in this transform's space.
  [[nodiscard]] Transform mul_transform(const Transform& child) const;

  bool operator==(const Transform&) const = default;
};

class GlobalTransform {
public:
  GlobalTransform() = default;
  explicit GlobalTransform(const glm::mat4& m) : matrix_(m) {}
  explicit GlobalTransform(const Transform& t) : matrix_(t.to_matrix()) {}

  [[nodiscard]] const glm::mat4& to_matrix() const { return matrix_; }
  [[nodiscard]] glm::vec3 translation() const { return {matrix_[3]}; }
  [[nodiscard]] glm::vec3 transform_point(glm::vec3 p) const { return {matrix_ * glm::vec4(p, 1.0F)}; }
  [[nodiscard]] glm::vec3 forward() const;
  [[nodiscard]] glm::vec3 right() const;
  [[nodiscard]] glm::vec3 up() const;
  // Translation, rotation and scale (no shear assumed).
  [[nodiscard]] Transform compute_transform() const { return Transform::from_matrix(matrix_); }
  [[nodiscard]] GlobalTransform mul_transform(const Transform& child) const {
    return GlobalTransform(matrix_ * child.to_matrix());
  }

  bool operator==(const GlobalTransform&) const = default;

private:
  glm::mat4 matrix_{1.0F};
};

// Whether an entity is drawn: Inherited follows the parent (a root counts as shown), Hidden and Visible
// override it for the entity and, through Inherited children, its subtree.
enum class Visibility { Inherited, Hidden, Visible };

// The resolved visibility, computed in PostUpdate.
struct InheritedVisibility {
  bool visible = true;
  [[nodiscard]] bool get() const { return visible; }
  bool operator==(const InheritedVisibility&) const = default;
};

} // namespace engine
