/*
 * Checks how the text of environment variables becomes typed settings for the client's developer
 * switches, from automatic login to camera placement. The tests hand a raw string or a MapEnv to a
 * parser and compare the result with an expected value, often row by row from a table. Much of
 * what they pin down is the treatment of bad input: unreadable text falls back to a default or to
 * no value. Blanks, letter case and repeated entries are handled differently from one grammar to
 * the next, so a rule seen in one test must not be assumed in another. One test also searches the
 * process memory for passwords that should be gone.
 */
#include "dev/auto_login.hpp"
#include "dev/switches.hpp"
#include "memory_scan.hpp"
#include "world/camera_env.hpp"

#include <cmath>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

namespace velkrin::client {
namespace {

// Returns an optional so that the result compares directly with what parse_autologin gives and
// with AutoLogin::credentials.
std::optional<Credentials> creds(std::string account, std::string password, std::string character) {
  return Credentials{std::move(account), Secret(std::move(password)), std::move(character)};
}

// The first colon ends the account and the second ends the password; whatever follows belongs to
// the character, further colons included, so "alice:pw:Bob:x:y" names "Bob:x:y". One colon and a
// non-empty account are required, while the password may be empty.
TEST(AutoLogin, CredentialsGrammar) {
  struct Case {
    const char* value;
    std::optional<Credentials> expected;
  };
  const Case cases[] = {
      {"alice:pw", creds("alice", "pw", "")},
      {"alice:pw:Bob", creds("alice", "pw", "Bob")},
      {"alice:", creds("alice", "", "")},
      {"alice::", creds("alice", "", "")},
      {"alice:pw:Bob:x:y", creds("alice", "pw", "Bob:x:y")},
      {" alice : pw ", creds(" alice ", " pw ", "")}, // nothing trimmed
      {"alice", std::nullopt},
      {":pw", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_autologin(c.value), c.expected) << c.value;
  }
}

// Covers the ways a password could reach a log: streams, fmt and the GoogleTest printer. The last
// matters here because a failed EXPECT_EQ on credentials prints both operands.
TEST(AutoLogin, PasswordNeverPrints) {
  const Credentials c = *parse_autologin("alice:hunter2:Bob");
  std::ostringstream stream;
  stream << c << ' ' << c.password;
  const std::string printed[] = {
      stream.str(),
      fmt::format("{} {}", c, c.password),
      ::testing::PrintToString(c),
      ::testing::PrintToString(c.password),
      ::testing::PrintToString(std::optional<Credentials>(c)),
  };
  for (const auto& text : printed) {
    EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
  }
  EXPECT_EQ(fmt::format("{}", c), "alice:<hidden>:Bob");
  // The text is hidden in printing only; reveal() still returns it whole for the login itself.
  EXPECT_EQ(c.password.reveal(), "hunter2");
}

TEST(AutoLogin, APasswordGoneLeavesNoCopy) {
  // Long enough to live in its own allocation (looked for past the allocator's links), and short enough to live
  // inside the text itself.
  for (const std::size_t length : {std::size_t{64}, std::size_t{9}}) {
    // The test keeps its own copy in masked form, because the searches below run while that copy
    // is alive and must not find it. The second argument tells the two secrets apart.
    const std::vector<std::uint8_t> secret = testing::masked_secret(length, 1);
    // For 64 bytes the search after release skips the first 24, which the allocator may have
    // overwritten in a freed block; a match there could no longer be expected even if the rest had
    // been left behind. The 9-byte text is searched for whole.
    const std::size_t from = length > 32 ? 24 : 0;
    {
      auto held = std::make_unique<Secret>(testing::unmasked(secret));
      // Without this positive check, a search that finds nothing at all would pass the rest of the
      // test.
      ASSERT_TRUE(testing::memory_holds(secret)) << "the search must see the password while it is held";
      // The steps walk the secret through a move, the destruction of its source, a copy, and then
      // assignment over both remaining holders. Each of these could leave the old bytes behind in
      // a buffer that is released or reused.
      Secret moved = std::move(*held);
      held.reset();
      Secret copy = moved;
      copy = Secret(testing::unmasked(testing::masked_secret(length, 2)));
      moved = std::move(copy);
      EXPECT_FALSE(testing::memory_holds(secret, from)) << length << " bytes: the first secret was replaced";
    }
    // Now both holders are destroyed as well, so neither the first secret nor its replacement may
    // be found.
    EXPECT_FALSE(testing::memory_holds(secret, from)) << length << " bytes";
    EXPECT_FALSE(testing::memory_holds(testing::masked_secret(length, 2), from)) << length << " bytes";
  }
}

// The address is taken as written, blanks included. Only an unset variable or bytes that are not
// valid UTF-8 give the default.
TEST(AutoLogin, Address) {
  EXPECT_EQ(autologin_address(MapEnv{}), "127.0.0.1:25000");
  EXPECT_EQ(autologin_address(MapEnv{{"VELKRIN_ADDR", " example.org:1 "}}), " example.org:1 ");
  EXPECT_EQ(autologin_address(MapEnv{{"VELKRIN_ADDR", "\xFF"}}), "127.0.0.1:25000");
}

// Entries are split at ";" and set one field each, with blanks around keys and values removed, the
// Unicode em space included. Keys are case-sensitive, unknown ones are skipped and a later entry
// wins. In a colour, unreadable pieces are dropped before counting and exactly three must remain:
// "1,x,0.5,0.2" is a colour, "1,0.5" and "1,2,3,4" leave the default.
TEST(AutoLogin, LookGrammar) {
  const CharLook defaults;
  struct Case {
    const char* value;
    CharLook expected;
  };
  CharLook hair = defaults;
  hair.hair = "short";
  CharLook skin = defaults;
  skin.skin = {1.0F, 0.5F, 0.2F};
  CharLook full = defaults;
  full.body = "f";
  full.hair = "long";
  full.brows = "thin";
  full.beard = "";
  full.hair_color = {0.1F, 0.2F, 0.3F};
  CharLook later = defaults;
  later.body = "m";
  const Case cases[] = {
      {"hair = short", hair},
      {"skin=1,x,0.5,0.2", skin},
      {"skin=1,0.5", defaults},
      {"skin=1,2,3,4", defaults},
      {"skin=1,nan,0.5,0.2", skin}, // a non-finite piece is dropped like any unreadable one
      {"Body=f", defaults},
      {"body=f;hair=long;brows=thin;beard=;hair_color=0.1, 0.2 ,0.3", full},
      {"body=f;body=m", later},
      {"nonsense;;=x;body", defaults},
      {"\xE2\x80\x83hair=short\xE2\x80\x83", hair},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_autolook(c.value), c.expected) << c.value;
  }
}

TEST(AutoLogin, FromEnv) {
  // A value without a colon yields no credentials, but the address and the look are still filled
  // with their defaults.
  const AutoLogin off = auto_login_from_env(MapEnv{{"VELKRIN_AUTOLOGIN", "nocolon"}});
  EXPECT_FALSE(off.credentials);
  EXPECT_EQ(off.address, "127.0.0.1:25000");
  EXPECT_EQ(off.look, CharLook{});

  const AutoLogin on = auto_login_from_env(
      MapEnv{{"VELKRIN_AUTOLOGIN", "a:b:c"}, {"VELKRIN_ADDR", "h:1"}, {"VELKRIN_AUTOLOOK", "body=f"}});
  EXPECT_EQ(on.credentials, creds("a", "b", "c"));
  EXPECT_EQ(on.address, "h:1");
  EXPECT_EQ(on.look.body, "f");
  // The flags that record which requests have gone out must start false, or the matching step
  // would count as already done.
  EXPECT_FALSE(on.create_account_sent || on.login_sent || on.create_character_sent || on.select_sent);

  // One invalid byte makes the whole variable unusable, although the part before it would parse as
  // an account.
  EXPECT_FALSE(auto_login_from_env(MapEnv{{"VELKRIN_AUTOLOGIN", "a:\xFF"}}).credentials);
}

// The same text goes through three readers. The two timers keep any finite number, negative ones
// included, and use 0 for unset or unreadable, so "0" looks the same as unset. The zoom is clamped
// to 0.2 to 1.8 and has a separate "no value": "5" gives 1.8 and "0.05" gives 0.2, but "inf" is
// refused and not clamped.
TEST(Switches, TimedAndZoom) {
  struct Case {
    const char* value; // nullptr: unset
    float quit;
    std::optional<float> zoom;
  };
  const Case cases[] = {
      {nullptr, 0.0F, std::nullopt}, {"5", 5.0F, 1.8F},           {"0", 0.0F, 0.2F},
      {"-3", -3.0F, 0.2F},           {"0.05", 0.05F, 0.2F},       {"3", 3.0F, 1.8F},
      {"1.25", 1.25F, 1.25F},        {" 1", 0.0F, std::nullopt},  {"word", 0.0F, std::nullopt},
      {"NaN", 0.0F, std::nullopt},   {"inf", 0.0F, std::nullopt}, {"-inf", 0.0F, std::nullopt},
      {"\xFF", 0.0F, std::nullopt},
  };
  for (const auto& c : cases) {
    MapEnv env;
    if (c.value != nullptr) {
      env.set("VELKRIN_QUIT_AFTER", c.value);
      env.set("VELKRIN_SCREENSHOT", c.value);
      env.set("VELKRIN_ZOOM", c.value);
    }
    const char* shown = c.value == nullptr ? "(unset)" : c.value;
    EXPECT_EQ(quit_after_from_env(env), c.quit) << shown;
    EXPECT_EQ(shot_after_from_env(env), c.quit) << shown;
    EXPECT_EQ(zoom_from_env(env), c.zoom) << shown;
  }
}

// Window names are split at commas, trimmed and matched case-sensitively; empty, unknown and
// repeated names change nothing.
TEST(Switches, OpenAndTune) {
  EXPECT_EQ(parse_open("inventory, player"), (OpenWindows{false, true, true}));
  EXPECT_EQ(parse_open("Admin"), OpenWindows{});
  EXPECT_EQ(parse_open("admin,,bogus, admin "), (OpenWindows{true, false, false}));
  EXPECT_EQ(parse_open(""), OpenWindows{});

  EXPECT_EQ(tune_slot_key("chest"), "Chest");
  EXPECT_EQ(tune_slot_key("mainhand"), "Mainhand"); // only the first letter is raised
  EXPECT_EQ(tune_slot_key("MainHand"), "MainHand");
  EXPECT_EQ(tune_slot_key(""), "");
  // The text begins with a two-byte UTF-8 letter, which is passed through unchanged: only an ASCII
  // first letter is raised.
  EXPECT_EQ(tune_slot_key("\xC3\xA4x"), "\xC3\xA4x");

  // A slot is found when its name matches after the first letter is raised. "mainhand" becomes
  // "Mainhand", which is no slot, and a leading blank is not trimmed, so both give nothing.
  EXPECT_EQ(parse_tune("chest"), EquipSlot::Chest);
  EXPECT_EQ(parse_tune("finger1"), EquipSlot::Finger1);
  EXPECT_EQ(parse_tune("MainHand"), EquipSlot::MainHand);
  EXPECT_EQ(parse_tune("mainhand"), std::nullopt);
  EXPECT_EQ(parse_tune(" chest"), std::nullopt);
}

TEST(Switches, InGameSwitches) {
  const InGameSwitches none = in_game_switches_from_env(MapEnv{});
  EXPECT_FALSE(none.tune || none.tune_slot || none.open || none.charview || none.tpose || none.ends_switches());

  // These two are switched on by being set, so "0" and an empty text count as on.
  const InGameSwitches view = in_game_switches_from_env(MapEnv{{"VELKRIN_CHARVIEW", "0"}, {"VELKRIN_TPOSE", ""}});
  EXPECT_TRUE(view.charview);
  EXPECT_TRUE(view.tpose);
  EXPECT_FALSE(view.ends_switches()); // applied every frame for the whole run

  const InGameSwitches tune = in_game_switches_from_env(MapEnv{{"VELKRIN_TUNE", "chest"}});
  EXPECT_TRUE(tune.tune);
  EXPECT_EQ(tune.tune_slot, EquipSlot::Chest);
  EXPECT_TRUE(tune.ends_switches());

  const InGameSwitches no_slot = in_game_switches_from_env(MapEnv{{"VELKRIN_TUNE", "mainhand"}});
  EXPECT_TRUE(no_slot.tune); // still opens the window
  EXPECT_FALSE(no_slot.tune_slot);
  EXPECT_TRUE(no_slot.ends_switches());

  const InGameSwitches open = in_game_switches_from_env(MapEnv{{"VELKRIN_OPEN", "nothing known"}});
  EXPECT_EQ(open.open, OpenWindows{});
  EXPECT_TRUE(open.ends_switches()); // set is enough, whatever it names
}

// An entry is a stem, a colon and up to eight numbers: inflate, scale and two triples. Numbers not
// given keep their defaults, which are 0 except for the scale of 1.
TEST(Switches, ArmorTweakGrammar) {
  const auto one = parse_armor_tweaks("armor/leather_chest_m:0.02");
  ASSERT_EQ(one.size(), 1U);
  EXPECT_EQ(one[0].first, "armor/leather_chest_m");
  EXPECT_EQ(one[0].second, (ArmorTweak{0.02F, 1.0F, {0, 0, 0}, {0, 0, 0}}));

  // Of the five pieces between semicolons, the empty one and the one without a colon are dropped.
  // "c:" stays, as a stem with default values.
  const auto full = parse_armor_tweaks(" a:1, 2 ,3,4,5,6,7,8,9 ; b :x,y,z ;; nocolon ; c:");
  ASSERT_EQ(full.size(), 3U);
  EXPECT_EQ(full[0].first, "a");
  EXPECT_EQ(full[0].second, (ArmorTweak{1, 2, {3, 4, 5}, {6, 7, 8}})); // ninth ignored
  EXPECT_EQ(full[1].first, "b ");                                      // blanks before ":" belong to the stem
  EXPECT_EQ(full[1].second, ArmorTweak{});                             // unreadable: 0, scale 1
  EXPECT_EQ(full[2].first, "c");
  EXPECT_EQ(full[2].second, ArmorTweak{});

  const auto twice = parse_armor_tweaks("s:1;s:2");
  ASSERT_EQ(twice.size(), 2U);
  EXPECT_EQ(twice[1].second.inflate, 2.0F); // applied in order, the later one stays in force

  // Non-finite numbers count as unreadable, so the scale stays 1 and does not become infinite.
  const auto nan = parse_armor_tweaks("s:nan,inf");
  ASSERT_EQ(nan.size(), 1U);
  EXPECT_EQ(nan[0].second, ArmorTweak{});

  EXPECT_TRUE(armor_tweaks_from_env(MapEnv{}).empty());
  EXPECT_EQ(armor_tweaks_from_env(MapEnv{{"VELKRIN_ARMOR_TWEAK", "s:1"}}).size(), 1U);
}

// System timing depends on profiling, so it is off whenever profiling is. An unreadable value
// turns the presence switches off but leaves timing on, since there only the exact text "0" says
// no.
TEST(Switches, PresenceSwitches) {
  struct Case {
    MapEnv env;
    bool profile;
    bool timing;
    bool ybot;
    bool crash;
  };
  const Case cases[] = {
      {MapEnv{}, false, false, false, false},
      {MapEnv{{"VELKRIN_PROFILE", ""}, {"VELKRIN_YBOT", ""}, {"VELKRIN_CRASH_TEST", ""}}, true, true, true, true},
      {MapEnv{{"VELKRIN_PROFILE", "1"}, {"VELKRIN_SYS_TIMING", "0"}}, true, false, false, false},
      {MapEnv{{"VELKRIN_PROFILE", "1"}, {"VELKRIN_SYS_TIMING", "00"}}, true, true, false, false},
      {MapEnv{{"VELKRIN_PROFILE", "1"}, {"VELKRIN_SYS_TIMING", " 0"}}, true, true, false, false},
      {MapEnv{{"VELKRIN_PROFILE", "1"}, {"VELKRIN_SYS_TIMING", "\xFF"}}, true, true, false, false},
      {MapEnv{{"VELKRIN_SYS_TIMING", "1"}}, false, false, false, false},
      {MapEnv{{"VELKRIN_PROFILE", "\xFF"}, {"VELKRIN_YBOT", "\xFF"}, {"VELKRIN_CRASH_TEST", "\xC3"}}, false, false,
       false, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    EXPECT_EQ(profile_enabled(c.env), c.profile) << i;
    EXPECT_EQ(sys_timing_enabled(c.env), c.timing) << i;
    EXPECT_EQ(ybot_enabled(c.env), c.ybot) << i;
    EXPECT_EQ(crash_test_requested(c.env), c.crash) << i;
  }
}

// Empty and unreadable pieces are dropped first, then exactly three numbers must be left.
// "5,,abc,10,5" therefore works, while "5,nan,10" leaves two and falls back to the default.
TEST(CameraEnv, Offset) {
  using V = std::array<float, 3>;
  EXPECT_EQ(cam_offset_from_env(MapEnv{}), kDefaultCamOffset);
  EXPECT_EQ(cam_offset_from_env(MapEnv{{"VELKRIN_CAM_OFF", "5,10,5"}}), (V{5, 10, 5}));
  EXPECT_EQ(cam_offset_from_env(MapEnv{{"VELKRIN_CAM_OFF", " 5 , 10 , 5 "}}), (V{5, 10, 5}));
  EXPECT_EQ(cam_offset_from_env(MapEnv{{"VELKRIN_CAM_OFF", "5,,abc,10,5"}}), (V{5, 10, 5}));
  EXPECT_EQ(cam_offset_from_env(MapEnv{{"VELKRIN_CAM_OFF", "5,10"}}), kDefaultCamOffset);
  EXPECT_EQ(cam_offset_from_env(MapEnv{{"VELKRIN_CAM_OFF", "5,10,5,1"}}), kDefaultCamOffset);
  EXPECT_EQ(cam_offset_from_env(MapEnv{{"VELKRIN_CAM_OFF", "5,nan,10"}}), kDefaultCamOffset);
}

// Without overrides the orbit is computed from the camera offset; a yaw of atan(1), 45 degrees,
// means the default offset is equally long on both ground axes.
TEST(CameraEnv, CharViewStart) {
  const CharViewOrbit start = charview_start(kDefaultCamOffset, MapEnv{});
  EXPECT_NEAR(start.yaw, std::atan(1.0F), 1e-6F);
  EXPECT_NEAR(start.dist, 24.41F, 0.005F);
  EXPECT_NEAR(start.pitch, 0.960F, 0.0005F);

  const CharViewOrbit set =
      charview_start(kDefaultCamOffset, MapEnv{{"VELKRIN_CHARVIEW_PITCH", "0.5"}, {"VELKRIN_CHARVIEW_DIST", "8"}});
  EXPECT_EQ(set.pitch, 0.5F);
  EXPECT_EQ(set.dist, 8.0F);

  // Neither "nan" nor a number with a leading blank is accepted, so both values come out of the
  // same computation as in start and can be compared exactly.
  const CharViewOrbit ignored =
      charview_start(kDefaultCamOffset, MapEnv{{"VELKRIN_CHARVIEW_PITCH", "nan"}, {"VELKRIN_CHARVIEW_DIST", " 8"}});
  EXPECT_EQ(ignored.pitch, start.pitch);
  EXPECT_EQ(ignored.dist, start.dist);
}

} // namespace
} // namespace velkrin::client
