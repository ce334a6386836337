// The animation player as plain data: which graph nodes play, at what time and speed, repeating or once.
// advance_player moves time on; resolve_player and apply_to_target turn the playing clips into local transforms.
#pragma once

#include "engine/anim/clip.hpp"
#include "engine/anim/graph.hpp"
#include "engine/asset/assets.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace engine {

struct RepeatAnimation {
  enum class Mode : std::uint8_t { Never, Count, Forever };
  Mode mode = Mode::Never;
  std::uint32_t count = 0; // with Count: how many times the clip plays in all

  static RepeatAnimation never() { return {}; }
  static RepeatAnimation forever() { return {Mode::Forever, 0}; }
  static RepeatAnimation times(std::uint32_t n) { return {Mode::Count, n}; }
  bool operator==(const RepeatAnimation&) const = default;
};

class ActiveAnimation {
public:
  ActiveAnimation& set_repeat(RepeatAnimation repeat) {
    repeat_ = repeat;
    return *this;
  }
  ActiveAnimation& repeat() { return set_repeat(RepeatAnimation::forever()); }
  ActiveAnimation& set_speed(float speed) {
    speed_ = speed;
    return *this;
  }
  ActiveAnimation& set_weight(float weight) {
    weight_ = weight;
    return *this;
  }
  // Jumps to a time; a finished animation plays again from there.
  ActiveAnimation& seek_to(float seconds) {
    seek_time_ = seconds;
    finished_ = false;
    return *this;
  }
  ActiveAnimation& pause() {
    paused_ = true;
    return *this;
  }
  ActiveAnimation& resume() {
    paused_ = false;
    return *this;
  }
  // Back to the start with the completion count cleared.
  ActiveAnimation& replay() {
    seek_time_ = 0.0F;
    completions_ = 0;
    finished_ = false;
    return *this;
  }

  [[nodiscard]] float seek_time() const { return seek_time_; }
  [[nodiscard]] float speed() const { return speed_; }
  [[nodiscard]] float weight() const { return weight_; }
  [[nodiscard]] bool is_paused() const { return paused_; }
  [[nodiscard]] bool is_finished() const { return finished_; }
  [[nodiscard]] std::uint32_t completions() const { return completions_; }
  [[nodiscard]] RepeatAnimation repeat_mode() const { return repeat_; }

  // Moves time by dt × speed over a clip of this duration; wraps while repeats remain, else stops at the end.
  void update(float dt, float duration);
  // The time at which the clip is sampled: seek times beyond the clip wrap for repeating animations and clamp
  // for the others.
  [[nodiscard]] float sample_time(float duration) const;

private:
  [[nodiscard]] bool repeats_left() const;

  float seek_time_ = 0.0F;
  float speed_ = 1.0F;
  float weight_ = 1.0F;
  RepeatAnimation repeat_;
  std::uint32_t completions_ = 0;
  bool paused_ = false;
  bool finished_ = false;
};

class AnimationPlayer {
public:
  // Starts the node from its beginning (restarting it if it plays).
  ActiveAnimation& start(AnimationNodeIndex node);
  // Starts the node unless it plays already; either way returns its state.
  ActiveAnimation& play(AnimationNodeIndex node);
  void stop(AnimationNodeIndex node) { active_.erase(node); }
  void stop_all() { active_.clear(); }
  void pause_all();
  void resume_all();
  [[nodiscard]] bool all_paused() const;
  [[nodiscard]] bool all_finished() const;

  [[nodiscard]] bool is_playing(AnimationNodeIndex node) const { return active_.contains(node); }
  [[nodiscard]] ActiveAnimation* animation(AnimationNodeIndex node);
  [[nodiscard]] const ActiveAnimation* animation(AnimationNodeIndex node) const;
  [[nodiscard]] std::map<AnimationNodeIndex, ActiveAnimation>& animations() { return active_; }
  [[nodiscard]] const std::map<AnimationNodeIndex, ActiveAnimation>& animations() const { return active_; }

private:
  std::map<AnimationNodeIndex, ActiveAnimation> active_;
};

// Advances every unpaused animation. One whose clip is not loaded yet waits at its current time.
void advance_player(AnimationPlayer& player, const AnimationGraph& graph, const Assets<AnimationClip>& clips, float dt);

// The clips a player shows this frame, with their sample times and effective weights.
struct ResolvedPlayer {
  struct Entry {
    const AnimationClip* clip = nullptr;
    float time = 0.0F;
    float weight = 1.0F;
  };
  std::vector<Entry> entries;
};

void resolve_player(const AnimationPlayer& player, const AnimationGraph& graph, const Assets<AnimationClip>& clips,
                    ResolvedPlayer& out);

// Blends what the resolved clips say about one target into its local transform (weights are relative to each
// other). Properties no clip animates keep their value; returns whether any clip animated the target.
bool apply_to_target(const ResolvedPlayer& resolved, AnimationTargetId target, Transform& local);
// The keys last found in the first clip's curves for one target (see Curve::sample_quat); kept by the caller
// from frame to frame. Curves past the first few search every time.
struct CurveKeys {
  std::array<std::uint32_t, 4> key{};
};
// The same with the first clip's curves for the target already found (null when that clip does not animate it).
bool apply_to_target(const ResolvedPlayer& resolved, AnimationTargetId target, const std::vector<Curve>* first,
                     Transform& local, CurveKeys* keys = nullptr);

} // namespace engine
