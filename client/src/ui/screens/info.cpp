/*
 * Shows mobs, classes, buildings and model files on four tabs, with the picked one staged before a
 * camera that draws into an image. Entering builds the fixed frame; the stage's light, camera and
 * image follow once the world assets exist. Each update applies presses to InfoState and
 * ModelBrowser, moves the model or the camera, and rebuilds the content and the staged model only
 * when the build key has changed. Leaving removes the stage and clears the key, while the tab and
 * the pick stay for the next visit.
 */
#include "ui/screens/info.hpp"

#include "engine/gltf/instance.hpp"
#include "engine/gltf/scene.hpp"
#include "text.hpp"
#include "theme.hpp"
#include "ui/screens/info_content.hpp"
#include "ui/screens/models.hpp"
#include "ui/screens/preview.hpp"
#include "world/assets.hpp"

#include <array>
#include <cmath>
#include <glm/gtc/quaternion.hpp>

namespace velkrin::client {

namespace ui = engine::ui;
using engine::ui::Val;

namespace {

// Indexed by the numeric value of MobKind, so the order must follow the enum; the same holds for
// the buildings and HouseKind.
constexpr std::array<std::string_view, 12> kMobNames = {"Skeleton", "Goblin",       "Orc",         "Ghoul",
                                                        "Troll",    "Stone Golem",  "Banshee",     "Shadow Stalker",
                                                        "Minotaur", "Death Knight", "Frost Giant", "Lich"};
constexpr std::array<std::string_view, 3> kBuildingNames = {"House", "Chapel", "Tavern"};
// The position is the tab number, which default_pick's cases rely on: 0 starts on a mob, 1 on a
// class, 2 on a building. The array's size also sets how many tab buttons are spawned.
constexpr std::array<std::string_view, 4> kTabLabels = {"Mobs", "Classes", "Buildings", "Models"};
constexpr std::size_t kFilterMaxLen = 40;

engine::Transform looking(glm::vec3 from, glm::vec3 at) {
  return engine::Transform::from_translation(from).looking_at(at);
}

glm::quat about_y(float yaw) {
  return glm::angleAxis(yaw, glm::vec3(0.0F, 1.0F, 0.0F));
}

// The browser's grip around the stage centre.
engine::Transform model_pose(const Grip& grip) {
  engine::Transform t = grip.transform();
  // Only x and z come from the stage centre; the height is the grip's alone.
  t.translation += glm::vec3(kInfoStageCentre.x, 0.0F, kInfoStageCentre.z);
  return t;
}

void spawn_tab_button(engine::ChildBuilder& row, InfoTab tab) {
  ui::Style style{.padding = ui::UiRect::px(16, 16, 7, 7)};
  row.spawn(InfoTabButton{tab}, ui::Interaction::None, style, ui::BackgroundColor{theme::kButton},
            ui::BorderRadius::all(6))
      .with_children([&](engine::ChildBuilder& b) { spawn_text(b, kTabLabels[tab], 16, theme::kText); });
}

void spawn_filter_row(engine::ChildBuilder& parent) {
  // Starts hidden. update_info shows the row on the Models tab and lowers the content's minimum
  // height by kFilterRowSpace in exchange.
  ui::Style row{
      .display = ui::Display::None,
      .flex_direction = ui::FlexDirection::Row,
      .align_items = ui::AlignItems::Center,
      .column_gap = Val::px(8),
  };
  parent.spawn(ModelFilterRow{}, row).with_children([](engine::ChildBuilder& r) {
    ui::Style field{
        .width = Val::px(220),
        .height = Val::px(30),
        .align_items = ui::AlignItems::Center,
        .padding = ui::UiRect::px(8, 8, 0, 0),
        .border = ui::UiRect::all(Val::px(2)),
    };
    keep_value_inside(field);
    r.spawn(ModelFilter{}, ui::Interaction::None,
            TextField{
                .text = {}, .placeholder = "filter models...", .max_len = kFilterMaxLen, .kind = TextFieldKind::Plain},
            field, ui::BackgroundColor{theme::kFrameBackground}, ui::BorderColor::all(theme::kTransparent),
            ui::BorderRadius::all(4))
        .with_children([](engine::ChildBuilder& f) {
          spawn_field_text(f, "filter models...", 13, theme::kText.with_alpha(0.4F)).insert(TextFieldLabel{});
        });
    ui::Style button{.padding = ui::UiRect::px(10, 10, 4, 4)};
    r.spawn(ModelRescan{}, ui::Interaction::None, button, ui::BackgroundColor{theme::kButton}, ui::BorderRadius::all(4))
        .with_children([](engine::ChildBuilder& b) { spawn_text(b, "Rescan", 12, theme::kText); });
  });
}

// The pick a tab starts on; none on the Models tab without files.
std::optional<InfoPick> default_pick(InfoTab tab, const ModelBrowser& browser) {
  switch (tab) {
  case 0:
    return InfoPick::mob(MobKind::Skeleton);
  case 1:
    return InfoPick::class_("Warrior");
  case 2:
    return InfoPick::building(HouseKind::House);
  default:
    break;
  }
  if (browser.entries.empty()) {
    return std::nullopt;
  }
  // The first of all entries, whatever the filter text says, since model picks index the
  // unfiltered list.
  return InfoPick::model(0);
}

// Mob, class and building picks are always valid. A model pick is an index that a rescan can leave
// past the end: with three entries, index 2 passes and 3 fails.
bool pick_valid(const std::optional<InfoPick>& pick, const ModelBrowser& browser) {
  if (!pick) {
    return false;
  }
  const std::size_t* index = pick->model_index();
  return index == nullptr || *index < browser.entries.size();
}

} // namespace

// A kind beyond the table gives an empty view instead of a read past the end.
std::string_view mob_display_name(MobKind kind) {
  const auto i = static_cast<std::size_t>(kind);
  return i < kMobNames.size() ? kMobNames[i] : std::string_view{};
}

// The type held by the pick decides the category, a plain string being a class name. A model pick
// holds only an index and the browser is not at hand here, so it gets a fixed word.
std::string info_label(const InfoPick& pick) {
  if (const auto* kind = std::get_if<MobKind>(&pick.value)) {
    return std::string(mob_display_name(*kind));
  }
  if (const auto* name = std::get_if<std::string>(&pick.value)) {
    return *name;
  }
  if (const auto* kind = std::get_if<HouseKind>(&pick.value)) {
    const auto i = static_cast<std::size_t>(*kind);
    return i < kBuildingNames.size() ? std::string(kBuildingNames[i]) : std::string();
  }
  return "model";
}

// The step is an angle in radians that update_info adds to the yaw; its sign gives the direction.
// The returned commands let the caller attach more components. A corner radius of 15 on a 30 pixel
// square makes the button round.
engine::EntityCommands rotate_button(engine::ChildBuilder& parent, std::string_view label, float step) {
  ui::Style style{
      .width = Val::px(30),
      .height = Val::px(30),
      .justify_content = ui::JustifyContent::Center,
      .align_items = ui::AlignItems::Center,
  };
  engine::EntityCommands button = parent.spawn(InfoRotateButton{step}, ui::Interaction::None, style,
                                               ui::BackgroundColor{theme::kButton}, ui::BorderRadius::all(15));
  button.with_children([&](engine::ChildBuilder& b) { spawn_text(b, label, 16, theme::kText); });
  return button;
}

// Circles the target at a horizontal distance d, raised by a quarter of it. With no pan, yaw 0 and
// d = 4, the target is at height 0.9 and the eye at 1.9, 4 units along +z; a quarter turn puts it
// 4 units along +x instead. Pan moves eye and target together, so the viewing angle stays. A
// distance of zero would leave no direction to look in.
engine::Transform model_orbit_pose(const ModelBrowser& browser) {
  const float d = browser.distance;
  const glm::vec3 target{kInfoStageCentre.x + browser.pan_x, 0.9F + browser.pan_y, kInfoStageCentre.z};
  const glm::vec3 eye{target.x + d * std::sin(browser.yaw), target.y + 0.25F * d,
                      kInfoStageCentre.z + d * std::cos(browser.yaw)};
  return looking(eye, target);
}

// Buildings are framed from 12 units back and 6 up, mobs, classes and an empty pick from close by.
// A model has a fixed pose for the moment the camera is created and the browser's orbit after
// that.
engine::Transform info_camera_pose(const std::optional<InfoPick>& pick, const ModelBrowser& browser,
                                   bool stage_created) {
  const glm::vec3 c = kInfoStageCentre;
  if (pick && pick->model_index() != nullptr) {
    return stage_created ? looking({c.x, 2.0F, c.z + 4.0F}, {c.x, 0.8F, c.z}) : model_orbit_pose(browser);
  }
  if (pick && std::holds_alternative<HouseKind>(pick->value)) {
    return looking({c.x, 6.0F, c.z + 12.0F}, {c.x, 0.6F, c.z});
  }
  return looking({c.x, 1.8F, c.z + 3.4F}, {c.x, 0.85F, c.z});
}

void refresh_stage(engine::Commands& cmd, InfoStage& stage, const WorldAssets& world_assets,
                   const engine::AssetServer& asset_server, const ModelBrowser& browser,
                   const std::optional<InfoPick>& pick, std::optional<engine::Entity> camera) {
  // The old model goes first, even when no valid pick follows, so the stage can end up empty.
  // Resetting the id keeps update_info from looking up a despawned entity.
  if (stage.model) {
    cmd.entity(*stage.model).despawn();
    stage.model.reset();
  }
  if (!pick_valid(pick, browser)) {
    return;
  }
  engine::Handle<engine::Scene> scene;
  engine::Transform at = engine::Transform::from_translation(kInfoStageCentre);
  if (const std::size_t* index = pick->model_index()) {
    // The index is in range because pick_valid has just checked it against the same browser.
    scene = asset_server.load<engine::Scene>(engine::gltf_scene_path("models/" + browser.entries[*index].path, 0));
    at = model_pose(browser.grip);
  } else if (const auto* kind = std::get_if<MobKind>(&pick->value)) {
    scene = world_assets.mob_scene_for(*kind);
  } else if (const auto* name = std::get_if<std::string>(&pick->value)) {
    // Any class name other than these two shows the player scene, "Warrior" among them.
    scene = *name == "Priest"  ? world_assets.priest_scene
            : *name == "Rogue" ? world_assets.rogue_scene
                               : world_assets.player_scene;
  } else if (const auto* building = std::get_if<HouseKind>(&pick->value)) {
    scene = *building == HouseKind::Chapel   ? world_assets.chapel_scene
            : *building == HouseKind::Tavern ? world_assets.tavern_scene
                                             : world_assets.house_scene;
  }
  // The InfoStageEntity marker is what lets cleanup_info find the model again.
  stage.model =
      cmd.spawn(InfoStageEntity{}, engine::SceneRoot{std::move(scene)}, at, engine::Visibility::Inherited).id();
  // Outside the Models tab this is the one place that aims an existing camera, needed when the
  // pick goes from a mob to a building.
  if (camera) {
    cmd.entity(*camera).insert(info_camera_pose(pick, browser, false));
  }
}

// Leaves the content row empty for update_info to fill, and spawns no stage, as the world assets
// may not be there yet.
void setup_info(engine::Commands cmd, engine::ResMut<ModelBrowser> browser) {
  rescan_models(*browser); // through `*`: the scan counts as a change of the browser
  const engine::Entity root = spawn_screen_root(cmd);
  cmd.entity(root).with_children([](engine::ChildBuilder& b) {
    spawn_title(b, "Game Info", 48);
    ui::Style tabs{.flex_direction = ui::FlexDirection::Row, .column_gap = Val::px(8)};
    b.spawn(tabs).with_children([](engine::ChildBuilder& row) {
      for (InfoTab tab = 0; tab < InfoTab{kTabLabels.size()}; ++tab) {
        spawn_tab_button(row, tab);
      }
    });
    spawn_filter_row(b);
    ui::Style content{.min_height = Val::px(kInfoContentMinHeight),
                      .flex_direction = ui::FlexDirection::Row,
                      .align_items = ui::AlignItems::Start};
    b.spawn(InfoContent{}, content);
    spawn_menu_button(b, "Back").insert(MenuButton{}, MenuAction::Back);
  });
}

void ensure_info_stage(engine::Commands cmd, engine::ResMut<engine::Assets<engine::Image>> images,
                       engine::ResMut<InfoStage> stage, engine::Res<InfoState> state,
                       std::optional<engine::Res<WorldAssets>> world_assets,
                       engine::Res<engine::AssetServer> asset_server, engine::Res<ModelBrowser> browser) {
  // Runs on every update but acts once per visit: the stored image marks the stage as created.
  // Until the world assets arrive it simply tries again.
  if (stage.get().image || !world_assets) {
    return;
  }
  cmd.spawn(InfoStageEntity{}, stage_light(),
            engine::Transform::from_translation(kInfoStageCentre + glm::vec3(4.0F, 8.0F, 6.0F)));
  engine::Handle<engine::Image> image = render_target(*images, kInfoImageSize);
  cmd.spawn(InfoStageEntity{}, stage_camera(image), info_camera_pose(state->pick, *browser, true));
  // Moved only after the camera has been given the handle. The presence of the image is part of
  // the build key, so setting it makes update_info rebuild the content.
  stage->image = std::move(image);
  // The camera spawned above is not there yet for anyone to re-aim; this places the model only.
  refresh_stage(cmd, *stage, **world_assets, *asset_server, *browser, state->pick, std::nullopt);
}

void update_info(
    MenuPresses presses, PressesOf<InfoTabButton> tab_presses, PressesOf<InfoEntryButton> entry_presses,
    PressesOf<InfoRotateButton> rotate_presses,
    engine::Query<const InfoTabButton&, engine::Mut<ui::BackgroundColor>> tab_buttons,
    engine::Query<engine::Mut<ui::Style>, engine::With<ModelFilterRow>> filter_rows,
    engine::Query<const TextField&, engine::With<ModelFilter>> filter_fields, StageEntities stage_entities,
    engine::Query<engine::Entity, engine::Mut<ui::Style>, engine::With<InfoContent>, engine::Without<ModelFilterRow>>
        contents,
    engine::Commands cmd, engine::ResMut<InfoState> state, engine::ResMut<InfoStage> stage,
    engine::ResMut<ModelBrowser> browser, std::optional<engine::Res<WorldAssets>> world_assets,
    engine::Res<engine::AssetServer> asset_server, engine::Res<engine::Time> time, engine::NextState<AppState>& next) {
  // Back returns at once, so nothing is rebuilt for a screen that is being left.
  for (const MenuAction action : actions(presses)) {
    if (action == MenuAction::Back) {
      next.set(back_target(AppState::Info, {}).value());
      return;
    }
  }

  InfoState& s = *state;
  for (auto [interaction, button] : tab_presses) {
    // A new tab drops the pick so that default_pick can choose one below; pressing the current tab
    // keeps it.
    if (interaction == ui::Interaction::Pressed && button.tab != s.tab) {
      s.tab = button.tab;
      s.pick.reset();
    }
  }
  for (auto [interaction, button] : entry_presses) {
    if (interaction == ui::Interaction::Pressed) {
      s.pick = button.pick;
    }
  }
  for (auto [interaction, button] : rotate_presses) {
    if (interaction == ui::Interaction::Pressed) {
      // On the Models tab the yaw belongs to the orbiting camera, on the others to the model
      // itself.
      if (s.tab == kModelsTab) {
        browser->yaw += button.step;
      } else {
        s.yaw += button.step;
      }
    }
  }

  for (auto [button, background] : tab_buttons) {
    background.set_if_neq(ui::BackgroundColor{button.tab == s.tab ? theme::kButtonPressed : theme::kButton});
  }
  const ui::Display filter_display = s.tab == kModelsTab ? ui::Display::Flex : ui::Display::None;
  for (engine::Mut<ui::Style> row : filter_rows) {
    if (row.get().display != filter_display) {
      row->display = filter_display;
    }
  }
  // The column is centred on the screen: the content row (with the filter row on the Models tab) keeps one height on
  // every tab, so the tab row stays under the pointer.
  const Val content_min =
      Val::px(filter_display == ui::Display::Flex ? kInfoContentMinHeight - kFilterRowSpace : kInfoContentMinHeight);
  for (auto [content, style] : contents) {
    if (style.get().min_height != content_min) {
      style->min_height = content_min;
    }
  }
  // Lower-cased before it enters the build key, so a change of case alone rebuilds nothing.
  std::string filter;
  for (const TextField& field : filter_fields) {
    filter = unicode_lower(field.text);
    break;
  }

  // Has to come after the presses and before the key: it replaces a pick cleared by a tab change
  // or outdated by a rescan. On the Models tab without files the pick stays empty.
  if (!pick_valid(s.pick, browser.get())) {
    s.pick = default_pick(s.tab, browser.get());
  }

  // Scaling by the elapsed seconds keeps the turning speed independent of the frame rate.
  const float dt = time->delta_secs();
  if (s.tab != kModelsTab) {
    s.yaw += kInfoSpinSpeed * dt;
  } else if (browser.get().spin) {
    browser->yaw += kInfoSpinSpeed * dt;
  }

  const ModelBrowser& b = browser.get();
  if (stage.get().model) {
    // The spawn is a queued command, so the stored id may not resolve yet; the model is then
    // turned on a later run.
    if (auto model = stage_entities.get(*stage.get().model)) {
      engine::Mut<engine::Transform>& t = std::get<1>(*model);
      if (s.tab != kModelsTab) {
        t.set_if_neq(t.get().with_rotation(about_y(s.yaw)));
      } else {
        t.set_if_neq(model_pose(b.grip));
      }
    }
  }
  std::optional<engine::Entity> camera;
  // Among the stage entities only the camera has a non-null third element. On the Models tab it
  // follows the orbit on each run; elsewhere it keeps the pose set by refresh_stage.
  for (auto [e, t, cam] : stage_entities) {
    if (cam != nullptr) {
      camera = e;
      if (s.tab == kModelsTab) {
        t.set_if_neq(model_orbit_pose(b));
      }
      break;
    }
  }

  // A change in any of the four parts, even one typed letter, rebuilds the content and stages the
  // model anew. An absent built filter means that nothing has been built yet, which an empty
  // filter text could not express.
  InfoBuildKey key{s.pick, s.tab, stage.get().image.has_value(), filter};
  if (s.built.filter && s.built == key) {
    return;
  }
  s.built = std::move(key);
  for (auto [content, style] : contents) {
    // The old children must be queued for removal before the new ones are added, or the new ones
    // would go with them.
    cmd.entity(content).despawn_descendants();
    build_info_content(cmd, content, s, stage.get(), b, filter);
  }
  // Without the assets the key is still recorded; the model follows later, when ensure_info_stage
  // sets the image and the key changes.
  if (world_assets) {
    refresh_stage(cmd, *stage, **world_assets, *asset_server, b, s.pick, camera);
  }
}

void cleanup_info(engine::Commands cmd, engine::Query<engine::Entity, engine::With<InfoStageEntity>> stage_entities,
                  engine::ResMut<InfoStage> stage, engine::ResMut<InfoState> state,
                  engine::ResMut<ModelBrowser> browser) {
  for (const engine::Entity e : stage_entities) {
    cmd.entity(e).despawn();
  }
  *stage = InfoStage{};
  // The next visit has a new, empty content row. With the old key kept, the same tab, pick and
  // filter could match it and leave that row unfilled.
  state->built.filter.reset();
  browser->reset_view();
}

// The resources belong to the app, not to the screen, which is how the tab and the pick outlast a
// visit. The update systems run only in the Info state.
void add_info_screen(engine::App& app) {
  app.init_resource<InfoState>();
  app.init_resource<InfoStage>();
  app.init_resource<ModelBrowser>();
  app.add_systems(engine::OnEnter{AppState::Info}, engine::sys<setup_info>);
  app.add_systems(engine::OnExit{AppState::Info}, engine::sys<cleanup_info>);
  app.add_systems(engine::Update, engine::systems(engine::sys<ensure_info_stage>, engine::sys<update_info>,
                                                  engine::sys<info_model_buttons>, engine::sys<info_model_labels>,
                                                  engine::sys<info_model_view>)
                                      .run_if(engine::in_state(AppState::Info))
                                      .in_set(NetSets::Readers));
}

} // namespace velkrin::client
