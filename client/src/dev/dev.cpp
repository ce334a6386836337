/*
 * Drives the client from environment switches, without a person at the keyboard.
 * `DevPlugin::build` reads the start-up switches into resources and registers the systems that act
 * on them. The auto-login is a chain of steps spread over frames: `auto_connect` opens the
 * connection, then `auto_login_system` looks at the current state each frame and sends what is
 * due, with flags in `AutoLogin` marking what has gone out. The screenshot and the timed exit
 * count frame time separately, and the exit waits for a pending screenshot.
 */
#include "dev/dev.hpp"

#include "dev/profile.hpp"
#include "dev/switches.hpp"
#include "dev/ybot.hpp"
#include "engine/diag/diagnostics.hpp"
#include "engine/log/log.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/time/time.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>

namespace velkrin::client {
namespace {

constexpr std::size_t kFrameHistory = 120;

// Writes go through only when they change something, so readers that react to changes wake only then.
void apply_in_game_switches(const Env& env, engine::ResMut<HudFlags>& hud, engine::ResMut<TuneState>& tune,
                            engine::ResMut<CharView>& charview, bool& switches_done) {
  const InGameSwitches sw = in_game_switches_from_env(env);
  // Reads go through this const view, because access through `hud->` counts as a change.
  const HudFlags& flags = *std::as_const(hud);
  if (sw.tune) {
    if (!flags.tune) {
      hud->tune = true;
    }
    if (sw.tune_slot) {
      tune->selected = TuneTab::armor(*sw.tune_slot);
    }
  }
  if (sw.open) {
    if (sw.open->admin && !flags.admin) {
      hud->admin = true;
    }
    if (sw.open->inventory && !flags.inventory) {
      hud->inventory = true;
    }
    if (sw.open->player && !flags.player) {
      hud->player = true;
    }
  }
  // View and pose are set again on later frames if something turned them off, until the switches
  // are marked as done.
  if (sw.charview && !std::as_const(charview)->active) {
    charview->enter_from(cam_offset(), env);
  }
  if (sw.tpose && !std::as_const(charview)->tpose) {
    charview->tpose = true;
  }
  // Once this is set, `auto_login_system` stops calling here, so a panel the player closes stays
  // closed.
  if (sw.ends_switches()) {
    switches_done = true;
  }
}

// The name the auto-login plays: the configured one, else the account's first character, else "Prof".
std::string chosen_character(const Credentials& credentials, const Session& session) {
  // The result need not exist yet: `auto_login_system` creates a character of this name when the
  // list has none.
  if (!credentials.character.empty()) {
    return credentials.character;
  }
  if (!session.characters.empty()) {
    return session.characters.front().name;
  }
  return "Prof";
}

} // namespace

void DevPlugin::build(engine::App& app) const {
  const Env& e = *env;
  app.insert_resource(DevEnv{env});
  app.insert_resource(auto_login_from_env(e));

  if (!app.is_plugin_added<engine::FrameTimeDiagnosticsPlugin>()) {
    // The second value follows from the history length as the usual weight of an n-sample
    // exponential average: 2 / (120 + 1) is about 0.0165.
    app.add_plugins(
        engine::FrameTimeDiagnosticsPlugin{kFrameHistory, 2.0 / (static_cast<double>(kFrameHistory) + 1.0)});
  }
  // The per-pass render timings the profile report lists.
  if (!app.is_plugin_added<engine::RenderDiagnosticsPlugin>()) {
    app.add_plugins(engine::RenderDiagnosticsPlugin{});
  }

  app.insert_resource(QuitAfter{quit_after_from_env(e)});
  app.insert_resource(ShotAfter{shot_after_from_env(e)});
  // Inserted only when the switch is set, so otherwise a zoom that is already there is left alone.
  if (const auto zoom = zoom_from_env(e)) {
    app.insert_resource(CameraZoom{*zoom});
  }

  app.add_systems(engine::Startup, engine::sys<auto_connect>);
  // As a reader it runs after the network poll and the dispatcher, and so sees the session as this
  // frame's messages left it.
  app.add_systems(engine::Update, engine::sys<auto_login_system>.in_set(NetSets::Readers));
  app.add_systems(
      engine::Update,
      engine::sys<profile_dump>.run_if([](engine::Res<DevEnv> d) { return profile_enabled(d->get()); }).in_set(NetSets::Readers));
  // The timed exit sees a screenshot asked for, and a report written, in its own frame.
  app.add_systems(engine::Update, engine::sys<screenshot_system>.in_set(NetSets::Readers));
  app.add_systems(
      engine::Update,
      engine::sys<quit_after_system>.after(engine::sys<screenshot_system>).after(engine::sys<profile_dump>).in_set(NetSets::Readers));
  app.init_resource<YBotState>();
  app.add_systems(engine::Update, engine::sys<ybot_test_spawn>.in_set(NetSets::Readers));
  app.add_systems(engine::Update, engine::sys<ybot_test_wire>.in_set(NetSets::Readers));
  app.add_systems(engine::Update, engine::sys<armor_tweak_env>.in_set(NetSets::Readers));
}

void auto_connect(engine::ResMut<NetClient> net, engine::Res<AutoLogin> auto_login) {
  { const engine::log::Span probe(engine::log::Level::Info, "system", {{"name", "probe_span"}}); }
  // Without credentials no connection is opened, and one that is open or under way is left as it
  // is.
  if (!auto_login->credentials || std::as_const(net)->connected() || std::as_const(net)->connecting()) {
    return;
  }
  engine::log::info("[dev] auto-connecting to {}", auto_login->address);
  net->connect(auto_login->address);
}

void auto_login_system(engine::ResMut<AutoLogin> auto_login, engine::ResMut<NetClient> net,
                       engine::ResMut<Session> session, engine::State<AppState> state,
                       engine::NextState<AppState>& next, engine::ResMut<HudFlags> hud, engine::ResMut<TuneState> tune,
                       engine::ResMut<CharView> charview, engine::Local<bool> switches_done, engine::Res<DevEnv> env) {
  const AppState current = state.get();
  // Comes before the credentials check, so the in-game switches also work when the player logs in
  // by hand.
  if (current == AppState::Game && !*switches_done) {
    apply_in_game_switches(env->get(), hud, tune, charview, *switches_done);
  }

  // A const view of the same resource: flags set below through `auto_login->` show up in
  // `settings` at once, without marking the resource as changed on idle frames.
  const AutoLogin& settings = *std::as_const(auto_login);
  if (!settings.credentials) {
    return;
  }
  const Credentials& creds = *settings.credentials;
  const bool connected = std::as_const(net)->connected();
  switch (current) {
  case AppState::Intro:
    next.set(AppState::JoinServer);
    break;
  case AppState::JoinServer:
    if (connected) {
      next.set(AppState::Login);
    }
    break;
  case AppState::Login:
    if (!settings.create_account_sent && connected) {
      // The flag takes the result of the send, so a message that could not be sent is tried again
      // next frame. The later steps work the same way.
      auto_login->create_account_sent = net->send(client_msg::CreateAccount{creds.account, creds.password.reveal()});
    }
    break;
  default:
    break;
  }
  // Stands outside the switch so that the login can follow in the same frame as CreateAccount. It
  // does not wait for an answer, so an account that already exists does not hold it up.
  if (!settings.login_sent && settings.create_account_sent && std::as_const(net)->connected()) {
    session->account = creds.account;
    auto_login->login_sent = net->send(client_msg::Login{creds.account, creds.password.reveal()});
  }
  if (current != AppState::Characters || !settings.login_sent) {
    return;
  }
  // Worked out anew each frame, since the character list may arrive or grow after the login was
  // sent.
  const std::string name = chosen_character(creds, *std::as_const(session));
  const auto& characters = std::as_const(session)->characters;
  const auto found =
      std::find_if(characters.begin(), characters.end(), [&](const CharacterSummary& c) { return c.name == name; });
  // A new character takes two rounds: the first sends CreateCharacter, and a later frame selects
  // it once the session lists it.
  if (found != characters.end()) {
    if (!settings.select_sent) {
      session->character = name;
      // The position in the character list: the third entry gives 2.
      session->selected = static_cast<std::uint64_t>(found - characters.begin());
      auto_login->select_sent = net->send(client_msg::SelectCharacter{name});
    }
  } else if (!settings.create_character_sent && characters.size() < std::as_const(session)->max_characters) {
    auto_login->create_character_sent = net->send(client_msg::CreateCharacter{name, "Warrior", settings.look});
  }
}

void quit_process() {
  quit_process(0);
}

void quit_process(int code) {
  // `_Exit` runs no destructors or exit handlers and may drop buffered output, so the C streams
  // are flushed first.
  std::fflush(nullptr);
  std::_Exit(code);
}

void quit_after_system(engine::Res<QuitAfter> quit_after, engine::Res<engine::Time> time,
                       engine::Res<engine::ScreenshotRequests> shots, engine::Local<QuitCounter> counter) {
  if (quit_after->seconds <= 0.0F) {
    return;
  }
  QuitCounter& c = *counter;
  if (!c.held_since) {
    // Counts frame time: with 2 seconds set and frames of 0.5, the fourth frame reaches 2.0 and is
    // due.
    c.counted += time->delta_secs();
    if (quit_after->seconds > c.counted) {
      return;
    }
    if (!shots->pending()) {
      quit_process();
    }
    // A screenshot asked for is captured and written in the frames to come.
    c.held_since = std::chrono::steady_clock::now();
    engine::log::info("[dev] timed exit waits for the screenshot file");
    return;
  }
  if (!shots->pending()) {
    quit_process();
  }
  // The wait is measured in real time, not in frame time, so it ends after `shot_wait` whatever
  // the frames report.
  if (std::chrono::steady_clock::now() - *c.held_since >= quit_after->shot_wait) {
    engine::log::warn("[dev] timed exit: the screenshot was not written within {} ms; exiting without it",
                      quit_after->shot_wait.count());
    quit_process();
  }
}

// With 1 second set and frames of 0.4, the count goes 0.4, 0.8, 1.2 and the third call returns
// true. `taken` then makes every later call with this counter return false.
bool screenshot_due(const ShotAfter& shot_after, float dt, ShotCounter& counter) {
  if (shot_after.seconds <= 0.0F || counter.taken) {
    return false;
  }
  counter.counted += dt;
  if (shot_after.seconds > counter.counted) {
    return false;
  }
  counter.taken = true;
  return true;
}

void screenshot_system(engine::Res<ShotAfter> shot_after, engine::Res<engine::Time> time,
                       engine::ResMut<engine::ScreenshotRequests> shots, engine::Local<ShotCounter> counter) {
  if (!screenshot_due(*shot_after, time->delta_secs(), *counter)) {
    return;
  }
  shots->save_primary_window_to(std::string(kScreenshotFile));
  engine::log::info("[dev] screenshot -> {}", kScreenshotFile);
}

void armor_tweak_env(engine::ResMut<ArmorTweaks> tweaks, engine::Res<DevEnv> env) {
  // A stem named twice counts once, with its later values, so the resource is not flipped back and forth.
  std::map<std::string, ArmorTweak> wanted;
  for (auto& [stem, tweak] : armor_tweaks_from_env(env->get())) {
    wanted[std::move(stem)] = tweak;
  }
  for (auto& [stem, tweak] : wanted) {
    const auto& held = std::as_const(tweaks)->by_stem;
    const auto it = held.find(stem);
    // An equal entry is skipped before any mutable access, so a steady setting does not mark the
    // resource as changed each frame.
    if (it != held.end() && it->second == tweak) {
      continue;
    }
    // Adds or replaces this stem only; entries the variable does not name stay as they are.
    tweaks->by_stem[stem] = tweak;
  }
}

} // namespace velkrin::client
