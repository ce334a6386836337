/*
 * Builds, updates and tears down a small scene that is rendered into an image for the player
 * window. The stage system must have built the scene before the others have anything to do: the
 * image system hands the render target to the window's picture, the equip system passes on gear
 * changes, and the drag system turns input into yaw, height and distance. All of them share
 * PaperdollStage, which holds the entities, the view and a cache of what the model was last
 * spawned with. The drag system does not move the camera itself; the stage system reads the view
 * values and places it.
 */
#include "ui/hud/doll.hpp"

#include "engine/gltf/instance.hpp"
#include "engine/render/components.hpp"
#include "theme.hpp"
#include "ui/hud/windows/windows.hpp"
#include "world/anim.hpp"
#include "world/assets.hpp"
#include "world/entities.hpp"
#include "world/world.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace velkrin::client {

namespace {

constexpr float kAimHeight = 0.95F;
// Camera height above the aim point per unit of distance, so zooming keeps the same downward
// angle: at 3 units the eye is 0.66 higher.
constexpr float kCameraRise = 0.22F;
constexpr float kYawPerPixel = 0.02F;
// Negative, so a growing pointer y lowers the view: 100 pixels take 0.5 off the height.
constexpr float kHeightPerPixel = -0.005F;
constexpr float kHeightMin = -0.6F;
constexpr float kHeightMax = 0.8F;
constexpr float kDistancePerWheel = -0.2F;
constexpr float kDistanceMin = 1.8F;
constexpr float kDistanceMax = 6.0F;
constexpr float kLightLumens = 400000.0F;
constexpr float kLightRange = 80.0F;

// Clears the handle along with the despawn, so a second call does nothing and the stage never
// keeps the id of a removed entity.
void forget(engine::Commands& cmd, std::optional<engine::Entity>& entity) {
  if (entity) {
    cmd.entity(*entity).despawn();
    entity.reset();
  }
}

// Compared bit for bit: a NaN tint that the server keeps sending is the same look, not a new model every frame.
bool tints_differ(const std::array<float, 3>& a, const std::array<float, 3>& b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i])) {
      return true;
    }
  }
  return false;
}

// The stage stores drag points as pairs; a missing pointer stays missing.
std::optional<std::pair<float, float>> as_pair(const std::optional<glm::vec2>& p) {
  return p ? std::optional(std::pair(p->x, p->y)) : std::nullopt;
}

} // namespace

engine::Image paperdoll_target() {
  engine::Image image;
  image.width = kDollImageWidth;
  image.height = kDollImageHeight;
  image.format = engine::ImageFormat::Rgba8Srgb;
  image.render_target = true;
  return image;
}

// Places the eye on a circle around the stage centre, with yaw 0 on the +z side. Yaw 0, distance 3
// and height 0 give the aim (-600, 0.95, -600) and the eye (-600, 1.61, -597). Height shifts both
// points alike, so it moves the view without tilting it.
DollView doll_view(float yaw, float distance, float height) {
  const float aim = height + kAimHeight;
  return DollView{
      glm::vec3(kStageCentre.x + distance * std::sin(yaw), aim + kCameraRise * distance,
                kStageCentre.z + distance * std::cos(yaw)),
      glm::vec3(kStageCentre.x, aim, kStageCentre.z),
  };
}

engine::Transform doll_camera_transform(float yaw, float distance, float height) {
  const DollView view = doll_view(yaw, distance, height);
  return engine::Transform::from_translation(view.eye).looking_at(view.aim, glm::vec3(0.0F, 1.0F, 0.0F));
}

// Equipment is left out on purpose of the comparison here: a change of gear goes to the living
// model through paperdoll_equip_system. A missing model always asks for a spawn, whatever the
// cache says.
bool doll_needs_respawn(const PaperdollStage& stage, std::string_view class_name, const CharLook& look) {
  const CharLook& cached = stage.cached_look;
  return !stage.model || stage.cached_class != class_name || cached.body != look.body || cached.hair != look.hair ||
         cached.brows != look.brows || cached.beard != look.beard || tints_differ(cached.skin, look.skin) ||
         tints_differ(cached.hair_color, look.hair_color);
}

void step_doll_view(PaperdollStage& stage, const DollInput& input) {
  const std::optional<std::pair<float, float>> pointer = as_pair(input.pointer);
  // A drag that began on the picture goes on while the button stays down, also beyond the picture.
  if (input.left_held && (input.pressed || stage.left_drag)) {
    // The first frame of a drag has no earlier point and only records one, so the view does not
    // jump. After that each frame adds the movement since the last: from x 100 to 130 the yaw
    // grows by 0.6.
    if (pointer && stage.left_drag) {
      stage.yaw += (pointer->first - stage.left_drag->first) * kYawPerPixel;
      stage.height = std::clamp(stage.height + (pointer->second - stage.left_drag->second) * kHeightPerPixel,
                                kHeightMin, kHeightMax);
    }
    // A pointer outside the window clears the point. The drag then goes on only if the picture
    // still counts as pressed, and it starts from the new position.
    stage.left_drag = pointer;
  } else {
    stage.left_drag.reset();
  }
  // The right button only raises or lowers; a pressed picture needs the left button, so it acts with both down.
  if (input.right_held && (input.pressed || stage.right_drag)) {
    if (pointer && stage.right_drag) {
      stage.height = std::clamp(stage.height + (pointer->second - stage.right_drag->second) * kHeightPerPixel,
                                kHeightMin, kHeightMax);
    }
    stage.right_drag = pointer;
  } else {
    stage.right_drag.reset();
  }
  // Unlike a drag, zooming needs the pointer over the picture. Positive wheel amounts bring the
  // camera nearer, 0.2 per line, within 1.8 to 6.
  if (input.over) {
    for (const float y : input.wheel) {
      stage.distance = std::clamp(stage.distance + y * kDistancePerWheel, kDistanceMin, kDistanceMax);
    }
  }
}

void paperdoll_stage_system(engine::Commands cmd, engine::Res<HudFlags> flags,
                            std::optional<engine::Res<WorldAssets>> world_assets, engine::Res<Session> session,
                            engine::Res<PlayerData> player, engine::Res<WorldState> world,
                            engine::ResMut<PaperdollStage> stage,
                            engine::ResMut<engine::Assets<engine::Image>> images) {
  if (!flags->player) {
    // Yaw, height and distance are not reset, so the window opens again with the same view. The
    // cached class and look may stay as well, because the missing model alone forces a new spawn.
    if (stage_built(stage.get())) {
      forget(cmd, stage->camera);
      forget(cmd, stage->model);
      forget(cmd, stage->light);
      stage->image.reset();
      stage->cached_equipment.reset();
    }
    return;
  }
  if (!world_assets) {
    return;
  }
  // Light and camera are made once per opening of the window; the model is handled separately
  // below because it can be replaced while they stay.
  if (!stage_built(stage.get())) {
    engine::PointLight light;
    light.color = engine::Color::linear(1.0F, 1.0F, 1.0F);
    light.intensity = kLightLumens;
    light.range = kLightRange;
    light.radius = 0.0F;
    stage->light = cmd.spawn(PaperdollEntity{}, GameEntity{}, light, engine::Transform::from_translation(kStageLight),
                             engine::Visibility::Inherited)
                       .id();
    // The camera gets its own copy of the handle before the stage takes the original. Storing it
    // in the stage is what makes stage_built true, so it comes after both spawns.
    engine::Handle<engine::Image> target = images->add(paperdoll_target());
    engine::Camera camera;
    camera.target = target;
    camera.clear = engine::ClearMode::Custom;
    camera.clear_color = theme::kFrameBackground;
    stage->camera = cmd.spawn(PaperdollEntity{}, GameEntity{}, std::move(camera),
                              doll_camera_transform(stage.get().yaw, stage.get().distance, stage.get().height),
                              engine::Visibility::Inherited)
                        .id();
    stage->image = std::move(target);
  }

  std::string class_name = "Warrior";
  CharLook look;
  if (auto me = world->snapshot.characters.find(session->char_key()); me != world->snapshot.characters.end()) {
    class_name = me->second.class_name;
    look = me->second.look;
  }
  if (doll_needs_respawn(stage.get(), class_name, look)) {
    forget(cmd, stage->model);
    HeroModel hero = (*world_assets)->hero_for(class_name, look.body);
    engine::Transform placed = engine::Transform::from_translation(kStageCentre);
    placed.scale = glm::vec3(kDollScale);
    stage->model = cmd.spawn(PaperdollEntity{}, GameEntity{}, engine::SceneRoot{std::move(hero.scene)}, GearAttach{},
                             Look{look}, PreviewEquipment{player->equipment}, std::move(hero.clips), AnimCtl{},
                             Moving{0.0F, false, true}, placed, engine::Visibility::Inherited)
                       .id();
    // The cache records what the model was spawned with, or the next frame would spawn it again.
    // The look was already copied into the entity above, so it can be moved here.
    stage->cached_class = std::move(class_name);
    stage->cached_look = std::move(look);
    // The model already carries this equipment, so the equip system finds nothing to do.
    stage->cached_equipment = player->equipment;
  }

  // Placed again in each frame the stage is open; this is how changes from dragging and the wheel
  // reach the camera.
  if (stage.get().camera) {
    cmd.entity(*stage.get().camera)
        .insert(doll_camera_transform(stage.get().yaw, stage.get().distance, stage.get().height));
  }
}

void paperdoll_equip_system(engine::Res<PlayerData> player, engine::ResMut<PaperdollStage> stage,
                            engine::Query<engine::Mut<PreviewEquipment>, engine::With<PaperdollEntity>> models) {
  if (!stage.get().model) {
    return;
  }
  if (stage.get().cached_equipment == player->equipment) {
    return;
  }
  // The cache is updated only when the model was found. If the query does not have it yet, the
  // difference remains and the next run tries again.
  if (auto model = models.get(*stage.get().model)) {
    engine::Mut<PreviewEquipment>& preview = *model;
    preview->equipment = player->equipment;
    stage->cached_equipment = player->equipment;
  }
}

void paperdoll_image_system(engine::Res<PaperdollStage> stage,
                            engine::Query<engine::Mut<engine::ui::UiImage>, engine::With<PaperdollImage>> images) {
  if (!stage_built(*stage)) {
    return;
  }
  const engine::Handle<engine::Image>& target = *stage->image;
  for (engine::Mut<engine::ui::UiImage> image : images) {
    if (image.get().image != target) {
      image->image = target;
    }
  }
}

void paperdoll_drag_system(engine::ResMut<PaperdollStage> stage,
                           engine::Query<const engine::ui::Interaction&, engine::With<PaperdollImage>> pictures,
                           std::optional<engine::Res<engine::PrimaryWindow>> window,
                           std::optional<engine::Res<engine::CursorPosition>> cursor,
                           std::optional<engine::Res<engine::ButtonInput<engine::MouseButton>>> buttons,
                           engine::MessageReader<engine::MouseWheel> wheel) {
  if (!stage_built(stage.get()) || !window) {
    return;
  }
  DollInput input;
  if (cursor) {
    input.pointer = logical_pointer(**window, **cursor);
  }
  // Several picture nodes count as one: hovering or pressing any of them is enough.
  for (const engine::ui::Interaction interaction : pictures) {
    input.over = input.over || interaction != engine::ui::Interaction::None;
    input.pressed = input.pressed || interaction == engine::ui::Interaction::Pressed;
  }
  input.left_held = buttons && (*buttons)->pressed(engine::MouseButton::Left);
  input.right_held = buttons && (*buttons)->pressed(engine::MouseButton::Right);
  for (const engine::MouseWheel& step : wheel.read()) {
    input.wheel.push_back(step.lines.y);
  }
  // The step works on a copy, and the resource is written only if one of the five fields that
  // step_doll_view can change is different.
  PaperdollStage next = stage.get();
  step_doll_view(next, input);
  if (next.yaw != stage.get().yaw || next.height != stage.get().height || next.distance != stage.get().distance ||
      next.left_drag != stage.get().left_drag || next.right_drag != stage.get().right_drag) {
    *stage = std::move(next);
  }
}

} // namespace velkrin::client
