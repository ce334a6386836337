// The world's asset catalogue: every model, clip, texture and material that the world scene and the menu previews
// share, requested once at start-up and never changed. Paths are relative to the asset folder.
#pragma once

#include "engine/anim/clip.hpp"
#include "engine/app/app.hpp"
#include "engine/asset/assets.hpp"
#include "engine/asset/handle.hpp"
#include "engine/asset/server.hpp"
#include "engine/gfx/image.hpp"
#include "engine/gfx/material.hpp"
#include "engine/gltf/document.hpp"
#include "engine/gltf/scene.hpp"
#include "engine/render/custom_material.hpp"
#include "proto/common.hpp"
#include "world/anim.hpp"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace velkrin::client {

inline constexpr std::size_t kGroundKinds = 12;
inline constexpr std::size_t kMobKinds = 12;

// "models/{stem}.glb".
std::string model_path(std::string_view stem);
// Scene 0 of "models/{stem}.glb".
std::string model_scene_path(std::string_view stem);

// The model stem of each mob kind, in MobKind order.
inline constexpr std::array<std::string_view, kMobKinds> kMobStems = {
    "skeleton", "goblin",        "orc",      "ghoul",       "troll",      "golem",
    "banshee",  "shadowstalker", "minotaur", "deathknight", "frostgiant", "lich"};

// The texture name of each ground kind ("textures/{}.png"); kind 0, the water bed, shows the beach image tinted.
inline constexpr std::array<std::string_view, kGroundKinds> kGroundTextures = {
    "beach", "grass", "path", "desert", "beach", "wood", "deadgrass", "darkmoss", "crag", "ash", "snow", "crypt"};

// Animation index in the "anims" model of each hero clip, by AnimClips slot (walk, attack, idle, sit, attack_2h,
// idle_2h, gather, run).
inline constexpr std::array<std::size_t, kAnimSlots> kHeroClipIndex = {9, 7, 2, 4, 5, 6, 8, 3};
// Animation indices of a mob file's three clips, in the order walk, attack, idle.
inline constexpr std::array<std::size_t, 3> kMobClipIndex = {2, 0, 1};

// Repeats in u and v, nearest filtering.
engine::Sampler repeating_sampler();

// A hero body with the shared hero clips.
struct HeroModel {
  engine::Handle<engine::Scene> scene;
  AnimClips clips;
};

struct WorldAssets {
  engine::Handle<engine::Scene> player_scene;
  engine::Handle<engine::Scene> body_warrior;
  engine::Handle<engine::Scene> body_rogue;
  engine::Handle<engine::Scene> body_priest;
  engine::Handle<engine::Scene> body_f_warrior;
  engine::Handle<engine::Scene> body_f_rogue;
  engine::Handle<engine::Scene> body_f_priest;
  AnimClips hero_clips; // the "anims" model's clips, one per slot
  std::array<engine::Handle<engine::Scene>, kMobKinds> mob_scenes;
  engine::Handle<engine::Scene> campfire_scene;
  engine::Handle<engine::Scene> house_scene;
  engine::Handle<engine::Scene> chapel_scene;
  engine::Handle<engine::Scene> tavern_scene;
  engine::Handle<engine::StandardMaterial> ghost_valid;   // house placement: spot allowed
  engine::Handle<engine::StandardMaterial> ghost_invalid; // house placement: spot refused
  engine::Handle<engine::GltfDocument> tree_gltf;
  engine::Handle<engine::GltfDocument> rock_gltf;
  engine::Handle<engine::Scene> rogue_scene;
  engine::Handle<engine::Scene> priest_scene;
  std::array<std::array<engine::Handle<engine::AnimationClip>, 3>, kMobKinds> mob_clips; // walk, attack, idle
  std::array<engine::Handle<engine::StandardMaterial>, kGroundKinds> ground_materials;   // by ground kind
  engine::Handle<engine::CustomMaterial> water_material;
  engine::Handle<engine::StandardMaterial> sea_floor_material;

  // The body of a class and body letter: "f" exactly gives the female bodies; "Rogue" and "Priest" exactly give
  // theirs, any other class the warrior's. The clips are always the shared hero clips.
  [[nodiscard]] HeroModel hero_for(std::string_view class_name, std::string_view body) const;
  [[nodiscard]] engine::Handle<engine::Scene> mob_scene_for(MobKind kind) const;
  // A mob's clips in AnimClips slots: walk and run the walk clip, attack the attack clip, idle and sit the idle
  // clip; no optional clip.
  [[nodiscard]] AnimClips mob_clips_for(MobKind kind) const;
};

// Loads "textures/{name}.png" (repeating when `repeat`, else with the loader's sampler) and adds a white, fully
// rough, opaque material showing it.
engine::Handle<engine::StandardMaterial> tex(const engine::AssetServer& assets,
                                             engine::Assets<engine::StandardMaterial>& materials, std::string_view name,
                                             bool repeat);

// Requests every asset of the catalogue and builds its own materials, in the catalogue's fixed order.
WorldAssets build_world_assets(const engine::AssetServer& assets, engine::Assets<engine::StandardMaterial>& materials,
                               engine::Assets<engine::CustomMaterial>& custom);

// Start-up: queues the insertion of the finished WorldAssets.
void init_world_assets(engine::Commands cmd, engine::Res<engine::AssetServer> assets,
                       engine::ResMut<engine::Assets<engine::StandardMaterial>> materials,
                       engine::ResMut<engine::Assets<engine::CustomMaterial>> custom);

} // namespace velkrin::client
