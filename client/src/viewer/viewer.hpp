// The model viewer: a stand-alone mode of the client over the asset folder, started by its own program
// (viewer/main.cpp) with a ViewerCfg. It shows the configured models on a lit studio floor with an orbit camera,
// clip switching, labels, the rig diagnostics and optional toon shading, and can list clips, shoot a screenshot
// strip or quit after a time unattended.
#pragma once

#include "engine/anim/clip.hpp"
#include "engine/anim/graph.hpp"
#include "engine/app/app.hpp"
#include "engine/asset/handle.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/gltf/document.hpp"
#include "engine/time/time.hpp"
#include "env.hpp"
#include "proto/world.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <glm/glm.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velkrin::client::viewer {

// The screenshot strip: for each yaw (degrees; none given: one pass at the current yaw), `frames` moments of the
// subjects' clips, each saved as a PNG into `out_dir`.
struct StripCfg {
  std::vector<float> yaws;
  std::filesystem::path out_dir;
  std::uint32_t frames = 0;
  bool operator==(const StripCfg&) const = default;
};

// One model to show.
struct Subject {
  std::string model;             // asset path, "models/knight.glb"
  std::vector<std::string> wear; // skinned outfit part stems
  std::optional<std::string> label;
  EquipmentMap equip; // slot key -> item name
  glm::vec3 pos{0.0F};
  float scale = 1.0F;
  bool operator==(const Subject&) const = default;
};

struct ViewerCfg {
  std::string title;
  std::vector<Subject> subjects;
  std::optional<std::string> clip; // selects each subject's first clip: "#n" by index, else a name part
  std::optional<StripCfg> strip;
  std::optional<std::string> anims; // asset path of a file whose named clips every subject also offers
  std::optional<float> yaw;         // degrees
  std::optional<float> pitch;       // degrees
  std::optional<float> dist;
  std::optional<glm::vec3> center;
  float quit_after = 0.0F; // seconds; 0 or less: never
  bool paused = false;     // first clips start paused
  bool list = false;       // print every subject's clip names once wired, then exit
  bool labels = false;
  bool operator==(const ViewerCfg&) const = default;
};

struct ViewerRt {
  ViewerCfg cfg;
  std::uint64_t wired = 0; // subjects whose wiring ended, either way
  float elapsed = 0.0F;    // frame time counted towards quit_after
  bool framed = false;
  bool listed = false;        // the listing ran, or the strip began posing
  float framed_radius = 0.0F; // of the subjects' bounds, once framed (the fog keeps them in sight)

  [[nodiscard]] bool all_wired() const { return wired >= cfg.subjects.size(); }
};

inline constexpr glm::vec3 kDefaultCenter{0.0F, 0.8F, 0.0F};
inline constexpr float kDefaultYaw = 0.010472F;    // 0.6 degrees
inline constexpr float kDefaultPitch = 0.4363323F; // 25 degrees
inline constexpr float kDefaultDist = 4.0F;

// The orbit camera's placement around `center`.
struct Orbit {
  glm::vec3 center = kDefaultCenter;
  float yaw = kDefaultYaw; // radians
  float pitch = kDefaultPitch;
  float dist = kDefaultDist;
  bool manual = false; // the user or the configuration framed the view: autoframe leaves the camera alone

  static Orbit from_cfg(const ViewerCfg& cfg);
};

// One planned strip shot.
struct ShotSpec {
  std::filesystem::path path;
  std::optional<float> yaw; // degrees
  float t = 0.0F;           // animation seconds
  bool operator==(const ShotSpec&) const = default;
};

struct StripState {
  std::vector<ShotSpec> shots;
  std::set<std::filesystem::path> writing; // shots asked of the renderer whose outcome has not been reported
  std::set<std::filesystem::path> failed;  // shots whose write failed: a file of that name is an earlier run's
  std::string failure;                     // the first reason a shot will be missing; empty while none
  std::optional<StripCfg> cfg;             // none: the strip is off
  std::uint64_t next = 0;
  std::uint32_t warmup = 0;
  std::uint32_t settle = 0;
  std::uint32_t finish_wait = 0;
  bool planned = false;
  bool posed = false;
};

// How an unattended ending ends the process with an exit code (0: done as asked); tests replace it to watch
// endings instead of exiting.
struct ViewerExit {
  std::function<void(int)> now;
};

// Markers.
struct SubjectTag {};
struct ViewerCam {};
struct ViewerLabel {};
struct ViewerStatusText {};

// A subject until its wiring ends.
struct SubjectWire {
  engine::Handle<engine::GltfDocument> model_file;
  std::optional<engine::Handle<engine::GltfDocument>> anims;
  std::uint32_t tries = 240; // frames it may still spend without a scene or without an animation player
};

struct ClipEntry {
  std::string name;
  engine::Handle<engine::AnimationClip> clip;
  engine::AnimationNodeIndex node = 0;
};

// A subject wired with at least one clip.
struct SubjectAnim {
  std::vector<ClipEntry> clips; // never empty
  engine::Entity player;        // holds the animation player
  std::size_t cur = 0;
};

// Opens the viewer's window over the asset folder and runs it; returns 0 when the window is closed, 1 when the
// window or its renderer could not start (the unattended endings exit the process themselves).
int run(ViewerCfg cfg);

// Everything `run` adds after the engine's facilities: toon shading when `env` sets VELKRIN_TOON, the state (Game
// from the first frame), the resources and every viewer system. Headless tests build on it.
void add_viewer(engine::App& app, ViewerCfg cfg, const Env& env = process_env());

// Ends the process once the summed frame time reaches quit_after.
void viewer_quit(engine::ResMut<ViewerRt> rt, engine::Res<engine::Time> time, engine::Res<ViewerExit> exit);

// With `list`: once every subject is wired, one line of clip names per wired subject on standard output, then exit.
void list_and_quit(engine::ResMut<ViewerRt> rt, engine::Query<const SubjectAnim&> anims, engine::Res<ViewerExit> exit);

// The names of the clips, joined by ", ".
std::string clip_line(const SubjectAnim& anim);

} // namespace velkrin::client::viewer
