// Movement keys: held keys to camera-relative directions, the messages a frame sends, and the app's system with the
// keyboard captured or the character view on.
#include "input_fixture.hpp"

#include <gtest/gtest.h>
#include <initializer_list>
#include <vector>

namespace velkrin::client {
namespace {

using engine::KeyCode;
using testing::InputApp;

constexpr std::array<float, 3> kDefaultOffset{9.9F, 20.0F, 9.9F};
constexpr float kH = 0.70710678F;

engine::ButtonInput<KeyCode> held(std::initializer_list<KeyCode> keys) {
  engine::ButtonInput<KeyCode> in;
  for (KeyCode k : keys) {
    in.press(k);
  }
  return in;
}

TEST(MoveKeys, DirectionsUnderTheDefaultCamera) {
  struct Case {
    std::initializer_list<KeyCode> keys;
    std::array<float, 2> want;
  };
  const Case cases[] = {
      {{KeyCode::KeyW}, {-kH, -kH}},
      {{KeyCode::KeyS}, {kH, kH}},
      {{KeyCode::KeyD}, {kH, -kH}},
      {{KeyCode::KeyA}, {-kH, kH}},
      {{KeyCode::KeyW, KeyCode::KeyD}, {0.0F, -1.0F}},
      {{KeyCode::KeyS, KeyCode::KeyA}, {0.0F, 1.0F}},
      {{KeyCode::KeyW, KeyCode::KeyA}, {-1.0F, 0.0F}},
      {{KeyCode::KeyS, KeyCode::KeyD}, {1.0F, 0.0F}},
      {{KeyCode::ArrowUp}, {-kH, -kH}},
      {{KeyCode::KeyW, KeyCode::ArrowUp}, {-kH, -kH}}, // a letter and its arrow twin count once
      {{KeyCode::ArrowLeft, KeyCode::ArrowDown}, {0.0F, 1.0F}},
      {{KeyCode::KeyW, KeyCode::KeyS}, {0.0F, 0.0F}}, // opposite keys cancel
      {{KeyCode::KeyA, KeyCode::ArrowRight}, {0.0F, 0.0F}},
      {{KeyCode::KeyW, KeyCode::KeyS, KeyCode::KeyD}, {kH, -kH}},
      {{}, {0.0F, 0.0F}},
      {{KeyCode::KeyQ, KeyCode::Space}, {0.0F, 0.0F}},
  };
  for (const Case& c : cases) {
    const auto d = move_direction(key_axes(held(c.keys)), kDefaultOffset);
    EXPECT_NEAR(d[0], c.want[0], 1e-5F) << "key count " << c.keys.size();
    EXPECT_NEAR(d[1], c.want[1], 1e-5F) << "key count " << c.keys.size();
  }
}

TEST(MoveKeys, ForwardFollowsTheCameraOffset) {
  // A camera due south of the player (+z): W walks north (-z), D east (+x).
  const std::array<float, 3> south{0.0F, 12.0F, 8.0F};
  EXPECT_EQ(move_direction(key_axes(held({KeyCode::KeyW})), south), (std::array<float, 2>{0.0F, -1.0F}));
  EXPECT_EQ(move_direction(key_axes(held({KeyCode::KeyD})), south), (std::array<float, 2>{1.0F, 0.0F}));
  // A camera straight above has no ground forward: standing is all it can give.
  EXPECT_EQ(move_direction(key_axes(held({KeyCode::KeyW})), {0.0F, 20.0F, 0.0F}), (std::array<float, 2>{0.0F, 0.0F}));
}

TEST(MoveKeys, MessagesOnlyOnChangesAndRunToggleFirst) {
  MoveInput input;
  engine::ButtonInput<KeyCode> keys;

  keys.press(KeyCode::KeyW);
  auto out = movement_step(input, keys, false, kDefaultOffset);
  ASSERT_EQ(out.size(), 1U);
  const auto& walk = std::get<client_msg::Move>(out[0]);
  EXPECT_NEAR(walk.direction.x, -kH, 1e-6F);
  EXPECT_NEAR(walk.direction.y, -kH, 1e-6F);

  keys.clear(); // next frame, W still held
  EXPECT_TRUE(movement_step(input, keys, false, kDefaultOffset).empty());

  // Ctrl while walking: the toggle only, the first one to walking.
  keys.press(KeyCode::ControlLeft);
  keys.press(KeyCode::ControlRight); // both in one frame toggle once
  out = movement_step(input, keys, false, kDefaultOffset);
  ASSERT_EQ(out.size(), 1U);
  EXPECT_EQ(std::get<client_msg::SetRunning>(out[0]), client_msg::SetRunning{false});
  EXPECT_FALSE(input.running);

  // Toggle and a new direction in one frame: SetRunning goes first.
  keys.clear();
  keys.release(KeyCode::ControlLeft);
  keys.release(KeyCode::ControlRight);
  keys.clear();
  keys.press(KeyCode::ControlRight);
  keys.press(KeyCode::KeyD);
  out = movement_step(input, keys, false, kDefaultOffset);
  ASSERT_EQ(out.size(), 2U);
  EXPECT_EQ(std::get<client_msg::SetRunning>(out[0]), client_msg::SetRunning{true});
  EXPECT_EQ(std::get<client_msg::Move>(out[1]).direction, (Vec2{0.0F, -1.0F}));

  // Releasing everything stops once.
  keys.reset_all();
  out = movement_step(input, keys, false, kDefaultOffset);
  ASSERT_EQ(out.size(), 1U);
  EXPECT_EQ(std::get<client_msg::Move>(out[0]).direction, (Vec2{0.0F, 0.0F}));
  EXPECT_TRUE(movement_step(input, keys, false, kDefaultOffset).empty());
}

TEST(MoveKeys, BlockedStopsOnceAndReadsNoKeys) {
  MoveInput input;
  input.direction = {kH, kH};
  auto keys = held({KeyCode::KeyS});
  keys.press(KeyCode::ControlLeft);
  auto out = movement_step(input, keys, true, kDefaultOffset);
  ASSERT_EQ(out.size(), 1U);
  EXPECT_EQ(std::get<client_msg::Move>(out[0]).direction, (Vec2{0.0F, 0.0F}));
  EXPECT_TRUE(input.running); // Ctrl is not read while blocked
  EXPECT_TRUE(movement_step(input, keys, true, kDefaultOffset).empty());
}

TEST(MoveKeysApp, SendsToTheServerAndHonoursCaptureAndCharacterView) {
  InputApp app;
  app.press(KeyCode::KeyW);
  app.update();
  auto sent = app.sent();
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_NEAR(std::get<client_msg::Move>(sent[0]).direction.x, -kH, 1e-5F);

  app.update(3); // held: nothing more
  EXPECT_TRUE(app.sent().empty());

  // A text field takes the keyboard: one stop; Ctrl then does nothing.
  app.res<KeyboardCaptured>().value = true;
  app.update();
  app.press(KeyCode::ControlLeft);
  app.update();
  sent = app.sent();
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(std::get<client_msg::Move>(sent[0]).direction, (Vec2{0.0F, 0.0F}));
  EXPECT_TRUE(app.res<MoveInput>().running);
  app.release(KeyCode::ControlLeft);

  // Free again, still holding W: walking resumes.
  app.res<KeyboardCaptured>().value = false;
  app.update();
  sent = app.sent();
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_NE(std::get<client_msg::Move>(sent[0]).direction, (Vec2{0.0F, 0.0F}));

  // The character view stops the walk the same way.
  app.res<CharView>().active = true;
  app.update(2);
  sent = app.sent();
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(std::get<client_msg::Move>(sent[0]).direction, (Vec2{0.0F, 0.0F}));
  EXPECT_EQ(app.res<MoveInput>().direction, (std::array<float, 2>{0.0F, 0.0F}));
}

// At a low frame rate one frame may hold a whole tap, or several presses: the keys act as the player pressed them.
TEST(MoveKeysApp, EveryPressOfASlowFrameCounts) {
  using engine::ButtonState;
  const auto key = [](KeyCode k, ButtonState s) {
    return engine::KeyboardInput{k, {engine::NamedKey::Character, {}}, s, false, {}};
  };
  const client_msg::Move stop{Vec2{0.0F, 0.0F}};
  struct Case {
    const char* what;
    std::vector<engine::KeyboardInput> frame;
    std::vector<ClientMessage> then; // what the frame and the one after it send
  };
  const Case cases[] = {
      {"a tap of W walks, and the next frame stops",
       {key(KeyCode::KeyW, ButtonState::Pressed), key(KeyCode::KeyW, ButtonState::Released)},
       {client_msg::Move{Vec2{-kH, -kH}}, stop}},
      {"a tap of W beside a held D",
       {key(KeyCode::KeyD, ButtonState::Pressed), key(KeyCode::KeyW, ButtonState::Pressed),
        key(KeyCode::KeyW, ButtonState::Released)},
       {client_msg::Move{Vec2{0.0F, -1.0F}}, client_msg::Move{Vec2{kH, -kH}}}},
      {"two taps of Ctrl toggle twice",
       {key(KeyCode::ControlLeft, ButtonState::Pressed), key(KeyCode::ControlLeft, ButtonState::Released),
        key(KeyCode::ControlLeft, ButtonState::Pressed), key(KeyCode::ControlLeft, ButtonState::Released)},
       {client_msg::SetRunning{false}, client_msg::SetRunning{true}}},
      {"both Ctrl keys together toggle once",
       {key(KeyCode::ControlLeft, ButtonState::Pressed), key(KeyCode::ControlRight, ButtonState::Pressed),
        key(KeyCode::ControlLeft, ButtonState::Released), key(KeyCode::ControlRight, ButtonState::Released)},
       {client_msg::SetRunning{false}}},
  };
  for (const Case& c : cases) {
    InputApp app;
    for (const engine::KeyboardInput& k : c.frame) {
      engine::write_input_event(app.world(), k);
    }
    app.update(2);
    const std::vector<ClientMessage> sent = app.sent();
    ASSERT_EQ(sent.size(), c.then.size()) << c.what;
    for (std::size_t i = 0; i < sent.size(); ++i) {
      if (const auto* want = std::get_if<client_msg::Move>(&c.then[i])) {
        const auto* got = std::get_if<client_msg::Move>(&sent[i]);
        ASSERT_NE(got, nullptr) << c.what << ", message " << i;
        EXPECT_NEAR(got->direction.x, want->direction.x, 1e-5F) << c.what << ", message " << i;
        EXPECT_NEAR(got->direction.y, want->direction.y, 1e-5F) << c.what << ", message " << i;
      } else {
        EXPECT_EQ(sent[i], c.then[i]) << c.what << ", message " << i;
      }
    }
  }
}

TEST(MoveKeysApp, FirstCtrlAsksToWalk) {
  InputApp app;
  app.press(KeyCode::ControlRight);
  app.update();
  const auto sent = app.sent();
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(std::get<client_msg::SetRunning>(sent[0]), client_msg::SetRunning{false});
}

} // namespace
} // namespace velkrin::client
