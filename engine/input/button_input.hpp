// Pressed / just pressed / just released state of a set of buttons (keys by physical position, mouse
// buttons). The "just" states last from the press or release until the input plugin clears them at the start
// of Last, so a test may press() before update() and every system of that frame sees it. A button that went down
// and up within one frame is just pressed (and just released) in it, and `times_pressed` counts every time it went
// down, so a slow frame loses no press.
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <vector>

namespace engine {

template <class T> class ButtonInput {
public:
  void press(T b) {
    if (!contains(pressed_, b)) {
      pressed_.push_back(b);
      add(just_pressed_, b);
      presses_.push_back(b);
    }
  }
  void release(T b) {
    if (erase(pressed_, b))
      add(just_released_, b);
  }
  void release_all() {
    for (T b : pressed_)
      add(just_released_, b);
    pressed_.clear();
  }
  [[nodiscard]] bool pressed(T b) const { return contains(pressed_, b); }
  [[nodiscard]] bool just_pressed(T b) const { return contains(just_pressed_, b); }
  [[nodiscard]] bool just_released(T b) const { return contains(just_released_, b); }
  [[nodiscard]] bool any_just_pressed(std::initializer_list<T> bs) const {
    return std::any_of(bs.begin(), bs.end(), [&](T b) { return just_pressed(b); });
  }
  // Held now, or pressed at some moment of this frame (a tap shorter than the frame).
  [[nodiscard]] bool pressed_this_frame(T b) const { return pressed(b) || just_pressed(b); }
  [[nodiscard]] bool any_pressed_this_frame(std::initializer_list<T> bs) const {
    return std::any_of(bs.begin(), bs.end(), [&](T b) { return pressed_this_frame(b); });
  }
  // How often the button went down this frame (auto-repeats of a held key are no new press).
  [[nodiscard]] std::size_t times_pressed(T b) const {
    return static_cast<std::size_t>(std::count(presses_.begin(), presses_.end(), b));
  }
  // Consumes a just-press so later systems of the frame do not act on it again; true if there was one.
  bool clear_just_pressed(T b) {
    presses_.erase(std::remove(presses_.begin(), presses_.end(), b), presses_.end());
    return erase(just_pressed_, b);
  }
  [[nodiscard]] std::span<const T> get_just_pressed() const { return just_pressed_; }
  [[nodiscard]] std::span<const T> get_pressed() const { return pressed_; }
  // End of frame: forget the just states, keep what is held.
  void clear() {
    just_pressed_.clear();
    just_released_.clear();
    presses_.clear();
  }
  void reset_all() {
    pressed_.clear();
    clear();
  }

private:
  static bool contains(const std::vector<T>& v, T b) { return std::find(v.begin(), v.end(), b) != v.end(); }
  static void add(std::vector<T>& v, T b) {
    if (!contains(v, b))
      v.push_back(b);
  }
  static bool erase(std::vector<T>& v, T b) {
    auto it = std::find(v.begin(), v.end(), b);
    if (it == v.end())
      return false;
    v.erase(it);
    return true;
  }
  // A handful of buttons are held at once; flat vectors beat any set here.
  std::vector<T> pressed_;
  std::vector<T> just_pressed_;
  std::vector<T> just_released_;
  std::vector<T> presses_; // every press of the frame, in order
};

} // namespace engine
