/*
 * Builds each stage once, keeps a hero on it that matches the session, and takes everything down
 * when the screen is left. The templates do the work for both screens; the marker types and the
 * stage resource passed to them keep the two sets of entities apart. In each frame the ensure
 * system makes the light, camera and image if the resource holds no image, and the update system
 * hands that image to the UI, replaces the hero when its key differs from `shown`, and turns it.
 * Cleanup resets the resource, which is what makes the next visit build again.
 */
#include "ui/screens/preview.hpp"

#include "engine/gltf/instance.hpp"
#include "theme.hpp"
#include "world/anim.hpp"
#include "world/assets.hpp"
#include "world/entities.hpp"
#include "world/weapon/rig.hpp"

#include <glm/gtc/quaternion.hpp>

namespace velkrin::client {

namespace {

// A rotation about the vertical axis, with yaw in radians.
glm::quat turn(float yaw) {
  return glm::angleAxis(yaw, glm::vec3(0.0F, 1.0F, 0.0F));
}

// The stored image doubles as the "already built" flag, so this can run every frame and still
// spawn only one light and one camera per visit.
template <class EntityMarker, class Stage>
void ensure_stage(engine::Commands& cmd, engine::Assets<engine::Image>& images, engine::ResMut<Stage>& stage,
                  const StagePlace& place) {
  if (stage.get().image) {
    return;
  }
  cmd.spawn(EntityMarker{}, stage_light(), engine::Transform::from_translation(place.light));
  engine::Handle<engine::Image> image = render_target(images, place.image_size);
  cmd.spawn(EntityMarker{}, stage_camera(image),
            engine::Transform::from_translation(place.camera).looking_at(place.camera_target));
  // Moved only after the camera has been given the handle. Storing it also closes the guard at the
  // top for the following frames.
  stage->image = std::move(image);
}

// Shows the stage image in every image node that shows something else.
template <class Marker, class Stage>
void show_stage_image(const Stage& stage,
                      engine::Query<engine::Mut<engine::ui::UiImage>, engine::With<Marker>>& image_nodes) {
  // Until the stage is built there is nothing to show, and the nodes keep what they have; a later
  // frame fills them.
  if (!stage.image) {
    return;
  }
  for (engine::Mut<engine::ui::UiImage> node : image_nodes) {
    // Compared first, so a node already showing the stage is not written again every frame.
    if (node.get().image != *stage.image) {
      node->image = *stage.image;
    }
  }
}

// Forgets the entity together with despawning it, so neither turn_hero nor a second drop uses a
// dead id. Without a hero it does nothing.
template <class Stage> void drop_model(engine::Commands& cmd, engine::ResMut<Stage>& stage) {
  if (stage.get().model) {
    cmd.entity(*stage.get().model).despawn();
    stage->model.reset();
  }
}

// The hero: the body scene of the class and body letter with the shared clips, dressed by the equipment systems
// from its look (and, on the list stage, the character's equipment).
template <class EntityMarker, class ModelMarker>
engine::Entity spawn_hero(engine::Commands& cmd, const WorldAssets& assets, const std::string& class_name,
                          const CharLook& look, const EquipmentMap* equipment, const StagePlace& place, float yaw) {
  // A local copy of the scene and clips, whose parts are then moved into the components.
  HeroModel hero = assets.hero_for(class_name, look.body);
  // Starts at the stage's current yaw, so a hero that replaces another goes on from the same angle
  // instead of snapping back to the front.
  engine::Transform at{.translation = place.hero, .rotation = turn(yaw), .scale = glm::vec3(kHeroScale)};
  engine::EntityCommands e =
      cmd.spawn(EntityMarker{}, ModelMarker{}, engine::SceneRoot{std::move(hero.scene)}, Look{look},
                std::move(hero.clips), AnimCtl{}, Moving{.idle_time = 0.0F, .moving = false, .running = true},
                GearAttach{}, at, engine::Visibility::Inherited);
  // The creation stage passes null, and its hero then gets no PreviewEquipment at all rather than
  // an empty one.
  if (equipment != nullptr) {
    e.insert(PreviewEquipment{*equipment});
  }
  return e.id();
}

template <class Stage, class Marker>
void turn_hero(Stage& stage, float dt, engine::Query<engine::Mut<engine::Transform>, engine::With<Marker>>& heroes) {
  // Advances even with no hero, so the next one takes up the running angle. At 0.5 radians per
  // second a full turn takes about 12.6 seconds. The angle is not wrapped; cleanup sets it back to
  // zero.
  stage.yaw += kStageTurnSpeed * dt;
  if (!stage.model) {
    return;
  }
  // The lookup may find no transform for the stored entity; the frame is then skipped, and the
  // next successful one sets the full angle, so no turning is lost.
  if (auto hero = heroes.get(*stage.model)) {
    (*hero)->rotation = turn(stage.yaw);
  }
}

// Finds the entities by marker, not through the resource, because the light's and camera's ids are
// not stored. The reset must go with the despawning: a leftover `image` would stop ensure_stage
// from rebuilding, and a leftover `shown` would stop the hero from being made again.
template <class EntityMarker, class Stage>
void cleanup_stage(engine::Commands& cmd, engine::Query<engine::Entity, engine::With<EntityMarker>>& entities,
                   engine::ResMut<Stage>& stage) {
  for (const engine::Entity e : entities) {
    cmd.entity(e).despawn();
  }
  *stage = Stage{};
}

} // namespace

// Sets only the size, format and render-target flag; the pixels come from the camera that targets
// the image.
engine::Handle<engine::Image> render_target(engine::Assets<engine::Image>& images, std::uint32_t size) {
  engine::Image image;
  image.width = size;
  image.height = size;
  image.layers = 1;
  image.format = engine::ImageFormat::Rgba8Srgb;
  image.render_target = true;
  return images.add(std::move(image));
}

engine::PointLight stage_light() {
  return engine::PointLight{
      .color = engine::Color::linear(1.0F, 1.0F, 1.0F), .intensity = 400'000.0F, .range = 80.0F, .radius = 0.0F};
}

engine::Camera stage_camera(const engine::Handle<engine::Image>& image) {
  engine::Camera camera;
  camera.order = 0;
  camera.active = true;
  camera.clear = engine::ClearMode::Custom;
  camera.clear_color = theme::kFrameBackground;
  camera.target = image;
  return camera;
}

bool same_create_key(const std::pair<CharLook, std::string>& a, const std::pair<CharLook, std::string>& b) {
  // CharLook's equality compares the part names as bytes and the colours as numbers.
  return a.first == b.first && a.second == b.second;
}

// ---- character list stage

void ensure_char_stage(engine::Commands cmd, engine::ResMut<engine::Assets<engine::Image>> images,
                       engine::ResMut<CharPreviewStage> stage) {
  ensure_stage<CharPreviewEntity>(cmd, *images, stage, kCharListStage);
}

void update_char_preview(engine::Commands cmd, engine::Res<Session> session,
                         std::optional<engine::Res<WorldAssets>> world_assets, engine::ResMut<CharPreviewStage> stage,
                         engine::Res<engine::Time> time, CharHeroTransforms heroes,
                         engine::Query<engine::Mut<engine::ui::UiImage>, engine::With<CharPreviewImage>> image_nodes) {
  show_stage_image(stage.get(), image_nodes);

  // The revision is part of the key because a row number alone can come to mean another character:
  // row 1 at revision 4 and row 1 at revision 5 differ, so the hero is rebuilt.
  const std::pair<std::uint64_t, std::uint64_t> key{session->selected, session->revision};
  if (stage.get().shown != key) {
    // Also covers an empty roster. Clearing the stage needs no assets, so this case is settled
    // before they are asked for.
    if (session->selected >= session->characters.size()) {
      stage->shown = key;
      drop_model(cmd, stage);
    } else if (world_assets) {
      // The key is recorded only in the branches that act on it. While the assets are absent
      // `shown` stays different, so each frame tries again and the old hero remains.
      stage->shown = key;
      drop_model(cmd, stage);
      const CharacterSummary& c = session->characters[session->selected];
      stage->model = spawn_hero<CharPreviewEntity, CharPreviewModel>(cmd, **world_assets, c.class_name, c.look,
                                                                     &c.equipment, kCharListStage, stage.get().yaw);
    }
  }
  // Runs whether or not the hero changed, since this is also what moves the yaw on.
  turn_hero(*stage, time->delta_secs(), heroes);
}

void cleanup_char_preview(engine::Commands cmd, engine::Query<engine::Entity, engine::With<CharPreviewEntity>> entities,
                          engine::ResMut<CharPreviewStage> stage) {
  cleanup_stage(cmd, entities, stage);
}

// ---- creation stage

void ensure_create_stage(engine::Commands cmd, engine::ResMut<engine::Assets<engine::Image>> images,
                         engine::ResMut<CreateStage> stage) {
  ensure_stage<CreatePreviewEntity>(cmd, *images, stage, kCreateStage);
}

void update_create_preview(
    engine::Commands cmd, engine::Res<Session> session, std::optional<engine::Res<WorldAssets>> world_assets,
    engine::ResMut<CreateStage> stage, engine::Res<engine::Time> time, CreateHeroTransforms heroes,
    engine::Query<engine::Mut<engine::ui::UiImage>, engine::With<CreatePreviewImage>> image_nodes) {
  show_stage_image(stage.get(), image_nodes);

  // A copy of the look and class, so that later edits in the session can be told from what the
  // stage shows.
  std::pair<CharLook, std::string> key{session->new_look, session->new_class};
  // An empty `shown`, as on a fresh stage, counts as different and leads to the first hero.
  const bool same = stage.get().shown && same_create_key(*stage.get().shown, key);
  if (!same && world_assets) {
    drop_model(cmd, stage);
    stage->model = spawn_hero<CreatePreviewEntity, CreatePreviewModel>(cmd, **world_assets, key.second, key.first,
                                                                       nullptr, kCreateStage, stage.get().yaw);
    // Last on purpose: spawn_hero reads the look and class from `key`, which this move empties.
    stage->shown = std::move(key);
  }
  turn_hero(*stage, time->delta_secs(), heroes);
}

void cleanup_create_preview(engine::Commands cmd,
                            engine::Query<engine::Entity, engine::With<CreatePreviewEntity>> entities,
                            engine::ResMut<CreateStage> stage) {
  cleanup_stage(cmd, entities, stage);
}

// The update systems cope with a stage that has no image yet, so a frame in which one runs ahead
// of its ensure system only delays the picture. Each exit cleanup must name the same state as the
// systems that build that stage, or its entities would outlive the screen.
void add_preview_stages(engine::App& app) {
  app.init_resource<CharPreviewStage>();
  app.init_resource<CreateStage>();
  app.add_systems(engine::Update, engine::systems(engine::sys<ensure_char_stage>, engine::sys<update_char_preview>)
                                      .run_if(engine::in_state(AppState::Characters))
                                      .in_set(NetSets::Readers));
  app.add_systems(engine::OnExit{AppState::Characters}, engine::sys<cleanup_char_preview>);
  app.add_systems(engine::Update, engine::systems(engine::sys<ensure_create_stage>, engine::sys<update_create_preview>)
                                      .run_if(engine::in_state(AppState::CreateCharacter))
                                      .in_set(NetSets::Readers));
  app.add_systems(engine::OnExit{AppState::CreateCharacter}, engine::sys<cleanup_create_preview>);
}

} // namespace velkrin::client
