/*
 * Keeps the clock of each playing graph node and turns the playing clips into one target's local
 * transform. A frame runs in order: advance_player moves the clocks, resolve_player lists the
 * clips that have weight with their sample times, and apply_to_target blends that list once per
 * target. The resolved entries point at clips in the asset store, so they hold only while those
 * clips stay in place.
 */
#include "engine/anim/player.hpp"

#include <algorithm>
#include <cmath>

namespace engine {

bool ActiveAnimation::repeats_left() const {
  switch (repeat_.mode) {
  case RepeatAnimation::Mode::Forever:
    return true;
  case RepeatAnimation::Mode::Count:
    // The pass now ending is not yet in completions_, hence the + 1: with a count of 3, passes
    // ending at completions_ 0 and 1 repeat and the one at 2 does not. A count of 0 plays once,
    // like 1.
    return completions_ + 1 < repeat_.count;
  case RepeatAnimation::Mode::Never:
    break;
  }
  return false;
}

void ActiveAnimation::update(float dt, float duration) {
  if (paused_ || finished_) {
    return;
  }
  seek_time_ += dt * speed_;
  // Without this exit, a zero duration with Forever would keep the loop below running, since
  // adding zero never moves the time.
  if (duration <= 0.0F) {
    seek_time_ = 0.0F;
    if (!repeats_left()) {
      ++completions_;
      finished_ = true;
    }
    return;
  }
  // The sign of the speed picks the end that completes a pass: reaching the duration going
  // forward, dropping below zero going backward.
  const bool forward = speed_ >= 0.0F;
  while (forward ? seek_time_ >= duration : seek_time_ < 0.0F) {
    if (!repeats_left()) {
      ++completions_;
      seek_time_ = forward ? duration : 0.0F;
      finished_ = true;
      return;
    }
    ++completions_;
    seek_time_ += forward ? -duration : duration;
    // With duration 2, a time of 11 becomes 9, then 1. fmod keeps the sign, so in reverse -9
    // becomes -1 and the loop adds one more duration to reach 1.
    if (std::abs(seek_time_) > duration * 4.0F) {
      // A huge step (a stalled frame, or a seek far away): wrap in one go instead of looping.
      seek_time_ = std::fmod(seek_time_, duration);
    }
  }
}

float ActiveAnimation::sample_time(float duration) const {
  if (duration <= 0.0F) {
    return 0.0F;
  }
  // A time exactly at the duration is not wrapped, and a finished animation clamps, so both show
  // the last pose rather than the first.
  if (repeat_.mode != RepeatAnimation::Mode::Never && !finished_ && (seek_time_ > duration || seek_time_ < 0.0F)) {
    float t = std::fmod(seek_time_, duration);
    return t < 0.0F ? t + duration : t;
  }
  return std::clamp(seek_time_, 0.0F, duration);
}

ActiveAnimation& AnimationPlayer::start(AnimationNodeIndex node) {
  ActiveAnimation& a = active_[node];
  // Speed, weight, repeat mode and pause go back to their defaults too, so callers set them after
  // this call.
  a = ActiveAnimation{};
  return a;
}

ActiveAnimation& AnimationPlayer::play(AnimationNodeIndex node) {
  return active_[node];
}

void AnimationPlayer::pause_all() {
  for (auto& [node, a] : active_) {
    a.pause();
  }
}

void AnimationPlayer::resume_all() {
  for (auto& [node, a] : active_) {
    a.resume();
  }
}

bool AnimationPlayer::all_paused() const {
  // True for an empty player as well.
  return std::all_of(active_.begin(), active_.end(), [](const auto& kv) { return kv.second.is_paused(); });
}

bool AnimationPlayer::all_finished() const {
  return std::all_of(active_.begin(), active_.end(), [](const auto& kv) { return kv.second.is_finished(); });
}

ActiveAnimation* AnimationPlayer::animation(AnimationNodeIndex node) {
  auto it = active_.find(node);
  return it == active_.end() ? nullptr : &it->second;
}

const ActiveAnimation* AnimationPlayer::animation(AnimationNodeIndex node) const {
  auto it = active_.find(node);
  return it == active_.end() ? nullptr : &it->second;
}

namespace {

const AnimationClip* clip_of(const AnimationGraph& graph, const Assets<AnimationClip>& clips, AnimationNodeIndex node) {
  const AnimationGraphNode* n = graph.node(node);
  return n == nullptr || !n->clip ? nullptr : clips.get(n->clip);
}

} // namespace

void advance_player(AnimationPlayer& player, const AnimationGraph& graph, const Assets<AnimationClip>& clips,
                    float dt) {
  for (auto& [node, active] : player.animations()) {
    if (const AnimationClip* clip = clip_of(graph, clips, node)) {
      active.update(dt, clip->duration);
    }
  }
}

void resolve_player(const AnimationPlayer& player, const AnimationGraph& graph, const Assets<AnimationClip>& clips,
                    ResolvedPlayer& out) {
  out.entries.clear();
  // The map iterates by ascending node index, so the lowest contributing node becomes the leading
  // entry.
  for (const auto& [node, active] : player.animations()) {
    const AnimationClip* clip = clip_of(graph, clips, node);
    if (clip == nullptr) {
      continue;
    }
    const float weight = active.weight() * graph.path_weight(node);
    if (weight <= 0.0F) {
      continue;
    }
    out.entries.push_back({clip, active.sample_time(clip->duration), weight});
  }
}

bool apply_to_target(const ResolvedPlayer& resolved, AnimationTargetId target, Transform& local) {
  if (resolved.entries.empty()) {
    return false;
  }
  const auto& curves = resolved.entries.front().clip->curves;
  const auto it = curves.find(target);
  return apply_to_target(resolved, target, it == curves.end() ? nullptr : &it->second, local);
}

// The list in first must come from the leading entry's clip; the other entries look up their own.
bool apply_to_target(const ResolvedPlayer& resolved, AnimationTargetId target, const std::vector<Curve>* first,
                     Transform& local, CurveKeys* keys) {
  PoseBlend blend;
  for (const auto& e : resolved.entries) {
    const std::vector<Curve>* list = first;
    const bool leading = &e == resolved.entries.data();
    if (!leading) {
      auto it = e.clip->curves.find(target);
      list = it == e.clip->curves.end() ? nullptr : &it->second;
    }
    if (list == nullptr) {
      continue;
    }
    for (std::size_t i = 0; i < list->size(); ++i) {
      const Curve& c = (*list)[i];
      std::uint32_t scratch = 0;
      // Curves 0 to 3 of the leading clip use the caller's keys; others start from a scratch 0.
      std::uint32_t& key = leading && keys != nullptr && i < keys->key.size() ? keys->key[i] : scratch;
      switch (c.property) {
      case AnimatedProperty::Translation:
        blend.add_translation(c.sample_vec3(e.time, key), e.weight);
        break;
      case AnimatedProperty::Rotation:
        blend.add_rotation(c.sample_quat(e.time, key), e.weight);
        break;
      case AnimatedProperty::Scale:
        blend.add_scale(c.sample_vec3(e.time, key), e.weight);
        break;
      }
    }
  }
  return blend.apply(local);
}

} // namespace engine
