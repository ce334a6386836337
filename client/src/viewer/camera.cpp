/*
 * Turns drags, the wheel and held keys into changes of the shared Orbit, then derives the camera
 * transform from it, so a lasting camera move has to go through Orbit. One orbit_input call
 * applies the drag, the wheel and the keys in that order and places the camera last, so input
 * shows in the same frame. clip_keys works apart from this: it restarts the players on the chosen
 * clip and shows the result through status_text.
 */
#include "viewer/camera.hpp"

#include "world/input.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

namespace velkrin::client::viewer {

// Yaw 0 and pitch 0 put the eye dist away on the +z side of the centre; growing yaw swings it
// towards +x.
glm::vec3 orbit_eye(const Orbit& o) {
  return o.center + o.dist * glm::vec3(std::cos(o.pitch) * std::sin(o.yaw), std::sin(o.pitch),
                                       std::cos(o.pitch) * std::cos(o.yaw));
}

// The limit of 1.55 is just under a quarter turn (about 1.571), so turning never puts the eye
// straight above or below the centre.
void orbit_turn(Orbit& o, float dx, float dy) {
  o.yaw += dx * kTurnPerPixel;
  // Window y grows downward: dragging down raises the pitch and lifts the camera.
  o.pitch = std::clamp(o.pitch + dy * kTurnPerPixel, -kPitchLimit, kPitchLimit);
}

// Moves the centre along the ground relative to the view. At dist 2 and yaw 0, 100 pixels to the
// right add 100 * 2 * 0.0015 = 0.3 to x.
void orbit_pan(Orbit& o, float dx_px, float dy_px) {
  const float dx = dx_px * o.dist * kPanPerPixel;
  const float dy = dy_px * o.dist * kPanPerPixel;
  o.center.x += dx * std::cos(o.yaw) - dy * std::sin(o.yaw) * std::cos(o.pitch);
  o.center.z += -dx * std::sin(o.yaw) - dy * std::cos(o.yaw) * std::cos(o.pitch);
  o.center.y += dy * std::abs(std::sin(o.pitch)) * 0.5F;
}

// Notches multiply, so one takes a distance of 10 to 8.8 and its reverse to about 11.4. The lower
// bound keeps the distance above zero; at zero no later zoom, pan or key could change anything.
void orbit_zoom(Orbit& o, float lines) {
  o.dist = std::clamp(o.dist * std::pow(kZoomPerNotch, lines), 0.02F, 1000.0F);
  o.manual = true;
}

void orbit_input(engine::Res<engine::ButtonInput<engine::MouseButton>> buttons,
                 engine::Res<engine::ButtonInput<engine::KeyCode>> keys,
                 engine::MessageReader<engine::MouseWheel> wheel,
                 std::optional<engine::Res<engine::PrimaryWindow>> window,
                 std::optional<engine::Res<engine::CursorPosition>> cursor, engine::Res<engine::Time> time,
                 engine::ResMut<Orbit> orbit, engine::Local<std::optional<glm::vec2>> previous,
                 engine::Query<engine::Mut<engine::Transform>, engine::With<ViewerCam>> cams) {
  using engine::KeyCode;
  using engine::MouseButton;
  if (!window) {
    return; // no window: the camera is not placed either
  }
  // Dividing by the scale gives the logical pixels the drag rates are meant for; a scale of zero
  // or less counts as 1.
  const float scale = (*window)->scale_factor > 0.0F ? (*window)->scale_factor : 1.0F;
  std::optional<glm::vec2> at;
  if (cursor && (*cursor)->position) {
    at = *(*cursor)->position / scale;
  }

  const bool turn = buttons->pressed(MouseButton::Left);
  const bool pan = buttons->pressed(MouseButton::Right) || buttons->pressed(MouseButton::Middle);
  if (turn || pan) {
    // The first frame of a drag only records the position, and so does the first one after the
    // cursor had none, so the view does not jump.
    if (at && *previous) {
      const glm::vec2 d = *at - **previous;
      if (turn) {
        orbit_turn(*orbit, d.x, d.y);
      } else {
        orbit_pan(*orbit, d.x, d.y);
      }
    }
    *previous = at;
  } else {
    previous->reset();
  }

  for (const engine::MouseWheel& w : wheel.read()) {
    orbit_zoom(*orbit, w.lines.y);
  }

  const Orbit& o = orbit.get();
  const float step = o.dist * kMoveRate * time->delta_secs();
  const float s = std::sin(o.yaw);
  const float c = std::cos(o.yaw);
  // These keys act even while a text field has the keyboard.
  if (keys->pressed(KeyCode::KeyW)) {
    orbit->center.x -= step * s;
    orbit->center.z -= step * c;
  }
  if (keys->pressed(KeyCode::KeyS)) {
    orbit->center.x += step * s;
    orbit->center.z += step * c;
  }
  if (keys->pressed(KeyCode::KeyA)) {
    orbit->center.x -= step * c;
    orbit->center.z += step * s;
  }
  if (keys->pressed(KeyCode::KeyD)) {
    orbit->center.x += step * c;
    orbit->center.z -= step * s;
  }
  if (keys->pressed(KeyCode::KeyQ)) {
    orbit->center.y += step;
  }
  if (keys->pressed(KeyCode::KeyE)) {
    orbit->center.y = std::max(orbit.get().center.y - step, -50.0F);
  }

  if (auto cam = cams.single()) {
    engine::Mut<engine::Transform>& t = *cam;
    const engine::Transform placed =
        engine::Transform::from_translation(orbit_eye(orbit.get())).looking_at(orbit.get().center);
    if (t.get() != placed) {
      *t = placed;
    }
  }
}

// A first subject with clips hides the loading note even while others wait. The shown number is
// one-based: cur 1 of 3 clips reads "clip 2/3".
std::string status_text(const SubjectAnim* first, bool all_wired) {
  std::string text(kStatusHelp);
  if (first != nullptr && !first->clips.empty()) {
    text += fmt::format("   \xE2\x80\x94 clip {}/{}: {}", first->cur + 1, first->clips.size(),
                        first->clips[std::min(first->cur, first->clips.size() - 1)].name);
  } else if (!all_wired) {
    text += "   \xE2\x80\x94 loading\xE2\x80\xA6";
  }
  return text;
}

void clip_keys(engine::Res<engine::ButtonInput<engine::KeyCode>> keys, engine::Res<KeyboardCaptured> captured,
               engine::Res<ViewerRt> rt, engine::Query<SubjectAnim&> anims,
               engine::Query<engine::AnimationPlayer&> players,
               engine::Query<engine::Mut<engine::ui::Text>, engine::With<ViewerStatusText>> status) {
  using engine::KeyCode;
  // While a text field takes the keys, typing n or m must not change clips; the status line rests
  // too.
  if (captured->value) {
    return;
  }
  int step = 0;
  if (keys->any_just_pressed({KeyCode::KeyN, KeyCode::ArrowRight})) {
    step = 1;
  }
  if (keys->any_just_pressed({KeyCode::KeyM, KeyCode::ArrowLeft})) {
    step = -1;
  }
  const SubjectAnim* first = nullptr;
  for (SubjectAnim& anim : anims) {
    if (step != 0 && !anim.clips.empty()) {
      const std::size_t n = anim.clips.size();
      // Wraps at both ends: with 3 clips, 2 steps on to 0 and 0 steps back to (0 + 3 - 1) % 3 = 2.
      // Adding n first keeps the unsigned index from going below zero.
      anim.cur = step > 0 ? (anim.cur + 1) % n : (anim.cur + n - 1) % n;
      if (auto player = players.get(anim.player)) {
        // Only the selected clip plays: one left running would be blended into it and show a mix of both.
        player->stop_all();
        player->start(anim.clips[anim.cur].node).repeat();
      }
    }
    if (first == nullptr) {
      first = &anim;
    }
  }
  const std::string text = status_text(first, rt->all_wired());
  for (auto t : status) {
    if (t.get().text != text) {
      t->text = text;
    }
  }
}

} // namespace velkrin::client::viewer
