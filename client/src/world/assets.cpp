/*
 * Requests the world's models, clips and textures in one go and keeps the handles in a WorldAssets
 * resource for the spawners to pick from. init_world_assets runs build_world_assets, which fills
 * that resource through the small load and material helpers at the top. The lookups hero_for,
 * mob_scene_for and mob_clips_for then choose among the stored handles without loading anything,
 * and fall back to a default for an unknown input. The tables of stems and clip indexes must keep
 * the order of the enumerations that index them.
 */
#include "world/assets.hpp"

#include "engine/asset/image_loader.hpp"
#include "engine/gfx/color.hpp"
#include "world/water_material.hpp"

#include <fmt/format.h>

namespace velkrin::client {
namespace {

using engine::AnimationClip;
using engine::Handle;
using engine::Image;
using engine::Scene;
using engine::StandardMaterial;

constexpr std::string_view kAnimsStem = "anims";

std::string texture_path(std::string_view name) {
  return fmt::format("textures/{}.png", name);
}

Handle<Image> load_texture(const engine::AssetServer& assets, std::string_view path, bool repeat) {
  // Without repeat the image is loaded with the loader's default settings; the other path passes a
  // sampler of its own.
  if (!repeat) {
    return assets.load<Image>(path);
  }
  engine::ImageSettings settings;
  settings.sampler = repeating_sampler();
  return assets.load_with<Image>(path, settings);
}

Handle<Scene> scene(const engine::AssetServer& assets, std::string_view stem) {
  return assets.load<Scene>(model_scene_path(stem));
}

// The index counts the animations inside the model's own file, so it is meaningful only together
// with that stem.
Handle<AnimationClip> clip(const engine::AssetServer& assets, std::string_view stem, std::size_t index) {
  return assets.load<AnimationClip>(engine::gltf_animation_path(model_path(stem), index));
}

StandardMaterial plain(engine::Color color) {
  StandardMaterial m;
  m.base_color = color;
  // Full roughness spreads reflections out, which gives the surface a matt look.
  m.perceptual_roughness = 1.0F;
  return m;
}

StandardMaterial ghost(engine::Color color) {
  StandardMaterial m = plain(color);
  // Without blending, the alpha of the colour would have no visible effect.
  m.alpha_mode = engine::AlphaMode::Blend;
  return m;
}

} // namespace

std::string model_path(std::string_view stem) {
  return fmt::format("models/{}.glb", stem);
}

std::string model_scene_path(std::string_view stem) {
  return engine::gltf_scene_path(model_path(stem), 0);
}

// Repeat lets a texture tile when its coordinates go beyond 1, and nearest filtering keeps its
// pixels hard-edged.
engine::Sampler repeating_sampler() {
  engine::Sampler s;
  s.address_u = engine::AddressMode::Repeat;
  s.address_v = engine::AddressMode::Repeat;
  s.mag = engine::FilterMode::Nearest;
  s.min = engine::FilterMode::Nearest;
  s.mipmaps = true;
  return s;
}

// Class and body are compared exactly, including case. Any class other than "Rogue" or "Priest"
// gets the warrior scene, and any body other than "f" gets the first set. The clips are the same
// for all heroes.
HeroModel WorldAssets::hero_for(std::string_view class_name, std::string_view body) const {
  const bool female = body == "f";
  HeroModel hero;
  if (class_name == "Rogue") {
    hero.scene = female ? body_f_rogue : body_rogue;
  } else if (class_name == "Priest") {
    hero.scene = female ? body_f_priest : body_priest;
  } else {
    hero.scene = female ? body_f_warrior : body_warrior;
  }
  hero.clips = hero_clips;
  return hero;
}

engine::Handle<engine::Scene> WorldAssets::mob_scene_for(MobKind kind) const {
  const auto k = static_cast<std::size_t>(kind);
  // A kind beyond the table gets the first entry, which keeps the access in range; mob_clips_for
  // does the same.
  return k < mob_scenes.size() ? mob_scenes[k] : mob_scenes[0];
}

AnimClips WorldAssets::mob_clips_for(MobKind kind) const {
  const auto k = static_cast<std::size_t>(kind);
  // The three entries are walk, attack and idle, in the order kMobClipIndex gives them. Walk also
  // serves as run and idle as sit. The two-handed and gather clips stay empty, and graph_clips
  // replaces them later.
  const auto& three = k < mob_clips.size() ? mob_clips[k] : mob_clips[0];
  AnimClips clips;
  clips.walk = three[0];
  clips.run = three[0];
  clips.attack = three[1];
  clips.idle = three[2];
  clips.sit = three[2];
  return clips;
}

engine::Handle<engine::StandardMaterial> tex(const engine::AssetServer& assets,
                                             engine::Assets<engine::StandardMaterial>& materials, std::string_view name,
                                             bool repeat) {
  // The base colour is multiplied with the texture, so white shows the image unchanged.
  StandardMaterial m = plain(engine::Color::srgb(1.0F, 1.0F, 1.0F));
  m.base_color_texture = load_texture(assets, texture_path(name), repeat);
  return materials.add(std::move(m));
}

WorldAssets build_world_assets(const engine::AssetServer& assets, engine::Assets<engine::StandardMaterial>& materials,
                               engine::Assets<engine::CustomMaterial>& custom) {
  WorldAssets w;

  const Handle<Image> water_image = load_texture(assets, texture_path("water"), true);
  const Handle<Image> beach_image = load_texture(assets, texture_path("beach"), false);

  StandardMaterial water_bed = plain(engine::Color::srgb(0.55F, 0.62F, 0.55F));
  water_bed.base_color_texture = beach_image;
  // Ground material 0 is made by hand because it tints the beach image, here with 0.55, 0.62,
  // 0.55. The loop over the other ground kinds therefore starts at 1.
  w.ground_materials[0] = materials.add(std::move(water_bed));
  WaterMaterial water;
  water.texture = water_image;
  w.water_material = custom.add(water.to_custom());
  w.sea_floor_material = materials.add(plain(engine::Color::srgb(0.16F, 0.32F, 0.42F)));

  w.player_scene = scene(assets, "player");
  w.body_warrior = scene(assets, "body_warrior");
  w.body_rogue = scene(assets, "body_rogue");
  w.body_priest = scene(assets, "body_priest");
  w.body_f_warrior = scene(assets, "body_f_warrior");
  w.body_f_rogue = scene(assets, "body_f_rogue");
  w.body_f_priest = scene(assets, "body_f_priest");

  // Requested in the order walk, run, attack, idle, sit, attack_2h, idle_2h, gather.
  auto hero_clip = [&](AnimSlot s) { return clip(assets, kAnimsStem, kHeroClipIndex[static_cast<std::size_t>(s)]); };
  // The index table is read by slot number, so its entries must stand in AnimSlot order, although
  // the calls here follow a different one.
  w.hero_clips.walk = hero_clip(AnimSlot::Walk);
  w.hero_clips.run = hero_clip(AnimSlot::Run);
  w.hero_clips.attack = hero_clip(AnimSlot::Attack);
  w.hero_clips.idle = hero_clip(AnimSlot::Idle);
  w.hero_clips.sit = hero_clip(AnimSlot::Sit);
  w.hero_clips.attack_2h = hero_clip(AnimSlot::Attack2h);
  w.hero_clips.idle_2h = hero_clip(AnimSlot::Idle2h);
  w.hero_clips.gather = hero_clip(AnimSlot::Gather);

  // Position k stands for the mob kind with that number, which is how mob_scene_for and
  // mob_clips_for find their entries.
  for (std::size_t k = 0; k < kMobKinds; ++k) {
    w.mob_scenes[k] = scene(assets, kMobStems[k]);
  }
  w.campfire_scene = scene(assets, "campfire");
  w.house_scene = scene(assets, "house_small");
  w.chapel_scene = scene(assets, "chapel");
  w.tavern_scene = scene(assets, "tavern");

  // The fourth number is the alpha: at 0.35 the scene behind still shows through the green or red
  // tint.
  w.ghost_valid = materials.add(ghost(engine::Color::srgb(0.2F, 0.9F, 0.3F, 0.35F)));
  w.ghost_invalid = materials.add(ghost(engine::Color::srgb(0.95F, 0.2F, 0.15F, 0.35F)));

  // Tree and rock are loaded as whole documents, not as a scene, so their users get access to the
  // parts of the file.
  w.tree_gltf = assets.load<engine::GltfDocument>(model_path("tree"));
  w.rock_gltf = assets.load<engine::GltfDocument>(model_path("rock"));
  w.rogue_scene = scene(assets, "rogue");
  w.priest_scene = scene(assets, "priest");

  for (std::size_t k = 0; k < kMobKinds; ++k) {
    // The clips come from the mob's own model file, unlike those of the heroes, which share one
    // file.
    for (std::size_t i = 0; i < kMobClipIndex.size(); ++i) {
      w.mob_clips[k][i] = clip(assets, kMobStems[k], kMobClipIndex[i]);
    }
  }

  // Starts at 1 so that the tinted material stored above is not overwritten. Among these textures
  // only "wood" gets the repeating sampler.
  for (std::size_t k = 1; k < kGroundKinds; ++k) {
    w.ground_materials[k] = tex(assets, materials, kGroundTextures[k], kGroundTextures[k] == "wood");
  }
  return w;
}

void init_world_assets(engine::Commands cmd, engine::Res<engine::AssetServer> assets,
                       engine::ResMut<engine::Assets<engine::StandardMaterial>> materials,
                       engine::ResMut<engine::Assets<engine::CustomMaterial>> custom) {
  // The resource holds handles as soon as this returns, but the files behind them may still be
  // loading.
  cmd.insert_resource(build_world_assets(*assets, *materials, *custom));
}

} // namespace velkrin::client
