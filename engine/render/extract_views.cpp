// Extraction of cameras and lights: each camera's view with its label, fog and sky; the shown lights.
#include "engine/render/extract_internal.hpp"

#include <charconv>

namespace engine::detail {
namespace {

// A light without the component counts as shown; only a false inherited visibility hides it.
bool shown(const InheritedVisibility* v) {
  return v == nullptr || v->get();
}

} // namespace

// Appends to the frame's lists without clearing them. Inactive cameras still get a view, with
// `active` false, while hidden lights are left out.
void extract_views(Frame& f, std::vector<std::string>& labels, ExtractCameras& cameras,
                   ExtractDirectionalLights& directional, ExtractPointLights& points) {
  for (auto [e, cam, global, fog, sky, name] : cameras) {
    CameraView& v = f.cameras.emplace_back();
    // Takes over a spare string's storage, since clearing the frame destroys its views and their
    // labels. Its old text doesn't matter: both branches below assign the label anew.
    if (!labels.empty()) {
      v.label = std::move(labels.back());
      labels.pop_back();
    }
    if (name != nullptr) {
      v.label.assign(name->value);
    } else {
      v.label.assign("camera");
      char digits[12];
      // to_chars writes no terminating zero, so the returned end bounds the append: index 7 gives
      // "camera7".
      const auto end = std::to_chars(digits, digits + sizeof digits, e.index).ptr;
      v.label.append(digits, end);
    }
    v.world_from_view = global.to_matrix();
    v.projection = cam.projection;
    v.order = cam.order;
    v.active = cam.active;
    v.clear = cam.clear;
    v.clear_color = cam.clear_color;
    v.target = cam.target.id();
    v.exposure_ev100 = cam.exposure_ev100;
    if (fog != nullptr) {
      v.fog = *fog;
    }
    if (sky != nullptr && sky->image) {
      v.sky = Sky{sky->image.id(), sky->brightness, sky->rotation};
    }
  }
  for (auto [light, global, vis] : directional) {
    if (shown(vis)) {
      f.directional_lights.push_back({light, global.forward()});
    }
  }
  for (auto [light, global, vis] : points) {
    if (shown(vis)) {
      f.point_lights.push_back({light, global.translation()});
    }
  }
}

} // namespace engine::detail
