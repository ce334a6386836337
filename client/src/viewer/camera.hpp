// The viewer's interactive controls: the orbit camera (left drag turns, right or middle drag pans, the wheel
// zooms, W A S D Q E move the centre) placed from Orbit every frame, and the clip keys (N / M and the arrows step
// every subject's clip) with the status line.
#pragma once

#include "engine/anim/plugin.hpp"
#include "engine/input/input.hpp"
#include "engine/time/time.hpp"
#include "engine/transform/transform.hpp"
#include "engine/ui/components.hpp"
#include "engine/window/window_plugin.hpp"
#include "viewer/viewer.hpp"

#include <glm/glm.hpp>
#include <optional>
#include <string>

namespace velkrin::client {
struct KeyboardCaptured;
}

namespace velkrin::client::viewer {

inline constexpr float kTurnPerPixel = 0.008F;
inline constexpr float kPanPerPixel = 0.0015F; // times the distance
inline constexpr float kZoomPerNotch = 0.88F;
inline constexpr float kMoveRate = 0.8F; // distances per second
inline constexpr float kPitchLimit = 1.55F;

// Where the orbit puts the camera.
glm::vec3 orbit_eye(const Orbit& orbit);

// A drag of (dx, dy) logical pixels: turning with the left button, else panning.
void orbit_turn(Orbit& orbit, float dx, float dy);
void orbit_pan(Orbit& orbit, float dx, float dy);
// One wheel event of `lines` notches.
void orbit_zoom(Orbit& orbit, float lines);

void orbit_input(engine::Res<engine::ButtonInput<engine::MouseButton>> buttons,
                 engine::Res<engine::ButtonInput<engine::KeyCode>> keys,
                 engine::MessageReader<engine::MouseWheel> wheel,
                 std::optional<engine::Res<engine::PrimaryWindow>> window,
                 std::optional<engine::Res<engine::CursorPosition>> cursor, engine::Res<engine::Time> time,
                 engine::ResMut<Orbit> orbit, engine::Local<std::optional<glm::vec2>> previous,
                 engine::Query<engine::Mut<engine::Transform>, engine::With<ViewerCam>> cams);

inline constexpr std::string_view kStatusHelp =
    "[drag] orbit  [r-drag] pan  [wheel] zoom  [wasd/qe] move  [n/m] clip  [F8-F10] rigdbg";

// The status line: the help, then the first subject's clip, or the loading note while subjects wait.
std::string status_text(const SubjectAnim* first, bool all_wired);

void clip_keys(engine::Res<engine::ButtonInput<engine::KeyCode>> keys, engine::Res<KeyboardCaptured> captured,
               engine::Res<ViewerRt> rt, engine::Query<SubjectAnim&> anims,
               engine::Query<engine::AnimationPlayer&> players,
               engine::Query<engine::Mut<engine::ui::Text>, engine::With<ViewerStatusText>> status);

} // namespace velkrin::client::viewer
