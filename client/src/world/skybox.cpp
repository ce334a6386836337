/*
 * Requests the sky's face images when the app is set up, polls them every frame and gives the
 * joined cube to the camera. SkyboxFaces::load fills the list; assemble_skybox runs in Update and
 * returns early while assemble_cube yields nothing. The done flag ends the polling, also for a sky
 * that is switched off and so has no faces.
 */
#include "world/skybox.hpp"

#include "world/camera.hpp"

#include <string>

namespace velkrin::client {

SkyboxFaces SkyboxFaces::load(const Env& env, const engine::AssetServer& server) {
  SkyboxFaces sky;
  if (env.get(kSkyVar) == "0") {
    sky.done = true;
    return sky;
  }
  for (const std::string_view name : kSkyFaceNames) {
    sky.faces.push_back(server.load<engine::Image>("skybox/" + std::string(name) + ".png"));
  }
  return sky;
}

float sky_brightness(const Env& env) {
  return env_f32(env, kSkyBrightVar).value_or(kDefaultSkyBrightness);
}

std::optional<engine::Image> assemble_cube(const std::vector<engine::Handle<engine::Image>>& faces,
                                           const engine::Assets<engine::Image>& images) {
  if (faces.empty()) {
    return std::nullopt;
  }
  engine::Image cube;
  for (const engine::Handle<engine::Image>& face : faces) {
    const engine::Image* image = images.get(face);
    if (image == nullptr || image->pixels.empty()) {
      return std::nullopt;
    }
    // Appending in list order makes the list order the layer order. One width, height and format
    // describe the whole cube, so the faces must agree in all three.
    cube.pixels.insert(cube.pixels.end(), image->pixels.begin(), image->pixels.end());
    cube.width = image->width;
    cube.height = image->height;
    cube.format = image->format;
  }
  cube.layers = static_cast<std::uint32_t>(faces.size());
  cube.keep_cpu_copy = false;
  return cube;
}

void assemble_skybox(engine::ResMut<SkyboxFaces> sky, engine::ResMut<engine::Assets<engine::Image>> images,
                     engine::Commands cmd, engine::Query<engine::Entity, const GameCamera&> cameras,
                     std::optional<engine::Res<DevEnv>> env) {
  if (sky.get().done) {
    return;
  }
  std::optional<engine::Image> cube = assemble_cube(sky.get().faces, images.get());
  if (!cube) {
    return;
  }
  const engine::Handle<engine::Image> image = images->add(std::move(*cube));
  const float brightness = sky_brightness(env ? (*env)->get() : process_env());
  std::optional<engine::Entity> camera;
  std::size_t count = 0;
  for (auto [entity, marker] : cameras) {
    camera = entity;
    ++count;
  }
  // The loop keeps the last entity it met, so the count is what proves that this is the only game
  // camera.
  if (count == 1) {
    cmd.entity(*camera).insert(engine::Skybox{.image = image, .brightness = brightness});
  }
  sky->done = true;
}

void add_skybox(engine::App& app) {
  engine::World& w = app.world();
  // Unless SkyboxFaces is already present, the AssetServer resource must be in the world before
  // this call.
  if (!w.has_resource<SkyboxFaces>()) {
    w.insert_resource(SkyboxFaces::load(process_env(), w.resource<engine::AssetServer>()));
  }
  app.add_systems(engine::Update, engine::sys<assemble_skybox>.in_set(NetSets::Readers));
}

} // namespace velkrin::client
