// The model browser: the folder scan (order, filter by extension, links), its texts and nudges, and the Models tab
// of the game-info screen over a scratch models folder: the list, the filter, nudges, copying to the clipboard,
// rescanning, and the mouse driving the view.
#include "client_fixture.hpp"
#include "log_capture.hpp"
#include "temp_dir.hpp"
#include "theme.hpp"
#include "ui/screens/info.hpp"
#include "ui/screens/models.hpp"
#include "ui/screens/screen_driver.hpp"

#include <algorithm>
#include <chrono>
#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>

namespace velkrin::client {
namespace {

namespace fs = std::filesystem;
namespace ui = engine::ui;
using testing::one_with;

// Fills the file with `bytes` copies of "x": the tests here look at names and sizes, so the
// content need not be a real model. Missing parent folders are made on the way, and a relative
// path lands under the current working directory, which the ModelsTab tests rely on.
void write_file(const fs::path& path, std::size_t bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
}

// Drops the sizes but keeps the order, so one comparison checks both which files were found and
// how they were sorted.
std::vector<std::string> paths(const std::vector<ModelEntry>& entries) {
  std::vector<std::string> out;
  out.reserve(entries.size());
  for (const ModelEntry& e : entries) {
    out.push_back(e.path);
  }
  return out;
}

// A scratch folder per test. It leaves the working directory alone; a test that needs another one
// has to switch and restore it itself.
class ModelFolder : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = testing::temp_dir("models");
    // Files left by a run that died before TearDown would otherwise turn up in the scan.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(ModelFolder, ListsGlbFilesInByteOrderWithTheirSizes) {
  const fs::path models = dir_ / "models";
  // Written out of order, so the expected list can't come from creation order. "A.GLB" must match
  // in spite of its case and keep its spelling; the .gltf, .glb.bak and .glbx names are near
  // misses that must stay out.
  write_file(models / "b.glb", 10);
  write_file(models / "A.GLB", 2048);
  write_file(models / "a" / "c.glb", 1);
  write_file(models / "x.gltf", 1);
  write_file(models / "y.glb.bak", 1);
  write_file(models / "z.glbx", 1);
  fs::create_directories(models / "dir.glb"); // a folder, walked, not listed
  write_file(models / "dir.glb" / "in.Glb", 3);
  fs::create_directory_symlink(models, models / "a" / "loop"); // a link back up must not walk for ever
  const auto entries = scan_models(models);
  // In byte order "A" (0x41) comes before "a" (0x61), and a folder's files sort by their full
  // relative path, so "a/c.glb" stands between "A.GLB" and "b.glb". Nothing below "a/loop"
  // appears: the link is not followed.
  EXPECT_EQ(paths(entries), (std::vector<std::string>{"A.GLB", "a/c.glb", "b.glb", "dir.glb/in.Glb"}));
  EXPECT_EQ(entries[0].size, 2048U);
}

TEST_F(ModelFolder, RescanTakesTheFirstExistingFolderOrReportsNone) {
  write_file(dir_ / "second" / "m.glb", 5);
  ModelBrowser browser;
  // The old entry shows that a rescan replaces the list instead of adding to it. It must vanish
  // both when a folder is found and, further down, when none is.
  browser.entries = {{"old.glb", 1}};
  rescan_models(browser, {dir_ / "first", dir_ / "second"});
  EXPECT_FALSE(browser.missing);
  EXPECT_EQ(paths(browser.entries), (std::vector<std::string>{"m.glb"}));
  rescan_models(browser, {dir_ / "none"});
  EXPECT_TRUE(browser.missing);
  EXPECT_TRUE(browser.entries.empty());
}

TEST(ModelTexts, CopyLinesReadoutAndNudges) {
  Grip grip;
  // Kind 0 writes the whole Grip with its rotation, kind 1 the shorter line without it. Both end
  // in the file's path behind "models/".
  EXPECT_EQ(
      model_copy_text(0, grip, "orc.glb"),
      "Grip { t: Vec3::new(0.000, 0.000, 0.000), r: Vec3::new(0.000, 0.000, 0.000), s: 1.000 } // models/orc.glb");
  EXPECT_EQ(model_copy_text(1, grip, "?"), "t: [0.000, 0.000, 0.000], s: 1.000, // models/?");
  nudge_model(grip, 0, -0.01F);
  nudge_model(grip, 4, 0.05F);
  // 30 steps of -0.05 would take the scale from 1.0 to -0.5. The comparison can be exact because
  // the clamp stores the limit itself.
  for (int i = 0; i < 30; ++i) {
    nudge_model(grip, 6, -0.05F);
  }
  EXPECT_EQ(grip.s, 0.05F) << "the scale stops at 0.05";
  // 500 steps of 0.01 add up to about 5; the looser bound of 4.9 leaves room for float rounding.
  for (int i = 0; i < 500; ++i) {
    nudge_model(grip, 1, 0.01F);
  }
  EXPECT_GT(grip.t.y, 4.9F) << "translations have no limit";
  EXPECT_EQ(model_value_text(grip.t.x), "-0.01");
  EXPECT_EQ(model_value_text(0.0F), "+0.00");
  // The on-screen readout has two decimals and signs its vectors even at zero, but not the scale.
  // The copied text below has three decimals and no plus sign, so 0.1234 becomes 0.123.
  EXPECT_EQ(model_readout(Grip{{0.5F, 0, 0}, {0, -1.25F, 0}, 2.0F}),
            "T=(+0.50,+0.00,+0.00)\nR=(+0.00,-1.25,+0.00)\nS=2.00");
  EXPECT_EQ(model_copy_text(1, Grip{{0.1234F, -2, 0}, {}, 0.9F}, "a/b.glb"),
            "t: [0.123, -2.000, 0.000], s: 0.900, // models/a/b.glb");
}

// The Models tab with a scratch folder "assets/models" in the working directory.
class ModelsTab : public ::testing::Test {
protected:
  // The app is a member and so already exists here, but the models folder is looked up later, when
  // the tab opens or rescans. That is why the tests can write their files after this and still
  // have them listed.
  void SetUp() override {
    dir_ = testing::temp_dir("models_tab");
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    old_cwd_ = fs::current_path();
    fs::current_path(dir_);
    // A fixed 100 ms of time per update, so what moves with time doesn't depend on how fast the
    // test runs.
    app_.res<engine::TimeUpdateStrategy>().manual_step = std::chrono::milliseconds(100);
    // A fresh clipboard with nothing pending; the copy test reads the waiting text from it and
    // plays the window's part.
    app_.world().insert_resource(engine::Clipboard{});
    app_.update();
  }
  void TearDown() override {
    // Leave the folder before deleting it: some platforms refuse to remove the working directory,
    // and on others the next test would start in one that no longer exists.
    fs::current_path(old_cwd_);
    fs::remove_all(dir_);
  }

  // Files a test wants listed must be on disk before this call; later ones need a press on Rescan.
  // The first update builds the screen, without which there would be no tab button to find.
  void open_models_tab() {
    app_.enter(AppState::Info);
    app_.update();
    press(tab(kModelsTab));
    app_.update();
  }
  engine::Entity tab(InfoTab t) {
    for (auto [e, b] : app_.world().query<engine::Entity, const InfoTabButton&>()) {
      if (b.tab == t) {
        return e;
      }
    }
    return {};
  }
  // Finds the entity carrying the marker, which may also be a label, the picture or the list. A
  // missing one fails the test and yields a default entity instead of stopping.
  template <class Marker> engine::Entity button() {
    const auto e = one_with<Marker>(app_.world());
    EXPECT_TRUE(e);
    return e.value_or(engine::Entity{});
  }
  // The kind is the same number that model_copy_text takes, so copy_button(1) copies the short
  // line.
  engine::Entity copy_button(std::uint8_t kind) {
    for (auto [e, c] : app_.world().query<engine::Entity, const ModelCopy&>()) {
      if (c.kind == kind) {
        return e;
      }
    }
    return {};
  }
  // Picks a button by field and by the sign of its step: nudge(6, false) is the one that shrinks
  // the scale.
  engine::Entity nudge(std::uint8_t field, bool up) {
    for (auto [e, n] : app_.world().query<engine::Entity, const ModelNudge&>()) {
      if (n.field == field && (n.amount > 0) == up) {
        return e;
      }
    }
    return {};
  }
  // Sets the interaction directly, without cursor or hit testing. The press is released again
  // before the second update, so that pressing the same button twice counts as two presses.
  void press(engine::Entity e) {
    testing::set_interaction(app_.world(), e, ui::Interaction::Pressed);
    app_.update();
    // A press can rebuild the part of the screen that holds the button, and the entity may then be
    // gone.
    if (app_.world().is_alive(e)) {
      testing::set_interaction(app_.world(), e, ui::Interaction::None);
    }
    app_.update();
  }
  // The list's texts with their colours, top to bottom.
  std::vector<std::pair<std::string, engine::Color>> listed() {
    std::vector<std::pair<std::string, engine::Color>> out;
    engine::World& w = app_.world();
    const auto list = one_with<ModelListScroll>(w);
    if (!list || w.get<engine::Children>(*list) == nullptr) {
      return out;
    }
    // A row is either a text itself or a parent whose first child is the text. Messages such as
    // "(no matches)" are rows too, so a list with nothing to offer still has size 1.
    for (const engine::Entity child : *w.get<engine::Children>(*list)) {
      const engine::Entity text =
          w.get<engine::Children>(child) != nullptr ? (*w.get<engine::Children>(child))[0] : child;
      const auto* t = w.get<ui::Text>(text);
      out.emplace_back(t->text, t->color);
    }
    return out;
  }
  bool shows(const std::string& text) {
    const auto all = testing::texts(app_.world());
    return std::find(all.begin(), all.end(), text) != all.end();
  }
  std::string text_of(engine::Entity e) { return app_.world().get<ui::Text>(e)->text; }
  const ModelBrowser& browser() { return app_.res<ModelBrowser>(); }

  // Real pointer input: the cursor (window pixels), buttons and the wheel.
  void cursor_to(glm::vec2 at) { engine::write_input_event(app_.world(), engine::CursorMoved{at}); }
  // Queues the event; it takes effect in the next update, so a test updates after it before
  // checking.
  void mouse(engine::MouseButton b, bool down) {
    engine::write_input_event(
        app_.world(),
        engine::MouseButtonInput{b, 0, down ? engine::ButtonState::Pressed : engine::ButtonState::Released});
  }
  void wheel(float lines) { engine::write_input_event(app_.world(), engine::MouseWheel{{0.0F, lines}}); }
  // `global` is the top left corner, so half the size leads to the middle. The node must have been
  // laid out by an earlier update.
  glm::vec2 centre_of(engine::Entity e) {
    const auto* n = app_.world().get<ui::Node>(e);
    return n->global + n->size / 2.0F;
  }

  fs::path dir_;
  fs::path old_cwd_;
  testing::ClientApp app_;
};

TEST_F(ModelsTab, ListsTheFilesStarsSuggestionsAndSelectsTheFirst) {
  // 3072 bytes are 3 × 1024, hence the "3.0 KB" expected below.
  write_file("assets/models/orc.glb", 3072);
  write_file("assets/models/suggested/Orc_Boss.glb", 10);
  write_file("assets/models/tree.glb", 10);
  open_models_tab();
  const auto list = listed();
  ASSERT_EQ(list.size(), 3U);
  EXPECT_EQ(list[0].first, "orc.glb");
  // The star is for display and takes no part in the sorting: the row stays between "orc.glb" and
  // "tree.glb" by its path.
  EXPECT_EQ(list[1].first, "\xE2\x98\x85 suggested/Orc_Boss.glb");
  EXPECT_EQ(list[1].second, engine::Color::srgb(0.95F, 0.8F, 0.25F));
  EXPECT_EQ(app_.res<InfoState>().pick, InfoPick::model(0));
  EXPECT_TRUE(shows("models/orc.glb \xE2\x80\x94 3.0 KB"));
  EXPECT_TRUE(shows("Display transform"));
  EXPECT_TRUE(shows("T=(+0.00,+0.00,+0.00)\nR=(+0.00,+0.00,+0.00)\nS=1.00"));
  ASSERT_TRUE(app_.res<InfoStage>().model) << "the file is put on the stage";
}

TEST_F(ModelsTab, TheFilterMatchesAnyCaseAndSaysWhenNothingMatches) {
  write_file("assets/models/orc.glb", 1);
  write_file("assets/models/suggested/Orc_Boss.glb", 1);
  write_file("assets/models/tree.glb", 1);
  open_models_tab();
  testing::fill_field<ModelFilter>(app_, "ORC");
  app_.update();
  auto list = listed();
  ASSERT_EQ(list.size(), 2U);
  EXPECT_EQ(list[0].first, "orc.glb");
  // Typed behind the text already in the field, so the filter is now "ORCx", which no path
  // contains.
  testing::type_text(app_, "x");
  app_.update();
  list = listed();
  ASSERT_EQ(list.size(), 1U);
  EXPECT_EQ(list[0].first, "(no matches)");
}

TEST_F(ModelsTab, NudgesAndResetsRewriteTheLabelsAndCopyPutsTheLineOnTheClipboard) {
  write_file("assets/models/a/sword.glb", 1);
  open_models_tab();
  // The button is looked up anew for each press. Two steps of 0.01 give 0.02, and one step of 0.05
  // down takes the scale from 1.0 to 0.95.
  press(nudge(0, true));
  press(nudge(0, true));
  press(nudge(6, false));
  EXPECT_NEAR(browser().grip.t.x, 0.02F, 1e-6F);
  EXPECT_NEAR(browser().grip.s, 0.95F, 1e-6F);
  EXPECT_TRUE(shows("+0.02"));
  EXPECT_TRUE(shows("T=(+0.02,+0.00,+0.00)\nR=(+0.00,+0.00,+0.00)\nS=0.95"));

  // The copy is reported once the window has written it, and a refusal with the platform's reason.
  testing::LogCapture log;
  const std::string copied = "model transform copied (models/a/sword.glb)";
  // The first pass has no refusal, so the write succeeds; the second is refused with "busy".
  for (const std::optional<std::string>& refusal : {std::optional<std::string>(), std::optional<std::string>("busy")}) {
    press(copy_button(1));
    auto& clipboard = app_.res<engine::Clipboard>();
    ASSERT_TRUE(clipboard.pending);
    EXPECT_EQ(*clipboard.pending, "t: [0.020, 0.000, 0.000], s: 0.950, // models/a/sword.glb");
    EXPECT_TRUE(log.starting("model transform copied").empty()) << "nothing is reported before the write";
    // Stands in for the window answering the request. The callbacks are moved out of the clipboard
    // before they run, so the second pass doesn't call those of the first again.
    for (const auto& done : std::exchange(clipboard.waiting, {})) {
      done(refusal);
    }
    // Cleared so that the pending text found in the second pass must come from the second press.
    // In the same way take() has to empty the log, or the check before the write would find the
    // first pass's line.
    clipboard.pending.reset();
    const std::vector<std::string> lines = log.take();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), copied), refusal ? 0 : 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "clipboard copy failed: busy"), refusal ? 1 : 0);
  }

  press(button<ModelReset>());
  EXPECT_EQ(browser().grip, Grip{});
  // The label's entity is kept across the press: its text must be rewritten in place, not on a new
  // entity.
  const engine::Entity spin_label = button<ModelSpinLabel>();
  EXPECT_EQ(text_of(spin_label), "Pause spin");
  press(button<ModelSpinToggle>());
  EXPECT_FALSE(browser().spin);
  EXPECT_EQ(text_of(spin_label), "Resume spin");
}

TEST_F(ModelsTab, RescanPicksUpNewFilesAndSelectsTheFirstAgain) {
  write_file("assets/models/m.glb", 1);
  open_models_tab();
  // Sorts before "m.glb", so index 0 stands for a different file after the rescan.
  write_file("assets/models/b.glb", 1);
  press(button<ModelRescan>());
  app_.update();
  EXPECT_EQ(paths(browser().entries), (std::vector<std::string>{"b.glb", "m.glb"}));
  EXPECT_EQ(app_.res<InfoState>().pick, InfoPick::model(0));
  EXPECT_EQ(listed().size(), 2U);
}

TEST_F(ModelsTab, WithoutAFolderTheListSaysSoAndNothingIsPicked) {
  open_models_tab();
  EXPECT_TRUE(browser().missing);
  EXPECT_FALSE(app_.res<InfoState>().pick);
  ASSERT_EQ(listed().size(), 1U);
  EXPECT_TRUE(listed()[0].first.starts_with("models dir not found"));
  EXPECT_FALSE(shows("Pick a model on the left."));
  EXPECT_TRUE(shows("(none)"));
  EXPECT_FALSE(app_.res<InfoStage>().model);
  EXPECT_TRUE(testing::all_with<ModelCopy>(app_.world()).empty()) << "no copy buttons without a file";

  // A folder without model files: a different line, and the view invites a pick.
  fs::create_directories("assets/models/empty");
  // The subfolder brings "assets/models" itself into being, so the folder is no longer missing but
  // has no file to list.
  press(button<ModelRescan>());
  app_.update();
  EXPECT_FALSE(browser().missing);
  ASSERT_EQ(listed().size(), 1U);
  EXPECT_EQ(listed()[0].first, "(no .glb files)");
  EXPECT_TRUE(shows("Pick a model on the left."));
  EXPECT_FALSE(app_.res<InfoState>().pick);
}

TEST_F(ModelsTab, TheMouseOrbitsPansAndZoomsTheViewAndScrollsTheList) {
  // Names m10 to m39, all with two digits. Thirty rows are enough to overflow the list, which the
  // scrolling checks at the end need.
  for (int i = 0; i < 30; ++i) {
    write_file(fs::path("assets/models") / fmt::format("m{}.glb", 10 + i), 1);
  }
  open_models_tab();
  press(button<ModelSpinToggle>()); // keep the view still
  const engine::Entity view = button<ModelViewImage>();
  const glm::vec2 at = centre_of(view);

  // Wheel over the picture zooms, within 0.6 .. 30.
  cursor_to(at);
  app_.update();
  wheel(1.0F);
  app_.update();
  // One step of the wheel takes 0.3 off the starting distance of 3.6. The big turns below run into
  // the limits, which are compared exactly.
  EXPECT_NEAR(browser().distance, 3.3F, 1e-5F);
  wheel(200.0F);
  app_.update();
  EXPECT_EQ(browser().distance, 0.6F);
  wheel(-500.0F);
  app_.update();
  EXPECT_EQ(browser().distance, 30.0F);

  // A left drag from the picture: the first frame records, then x turns and y raises.
  const float yaw = browser().yaw;
  mouse(engine::MouseButton::Left, true);
  app_.update();
  cursor_to(at + glm::vec2(10, -20));
  app_.update();
  // 10 pixels to the right turn by 10 × 0.02 = 0.2, and 20 pixels up raise by 20 × 0.005 = 0.1.
  EXPECT_NEAR(browser().yaw - yaw, 0.2F, 1e-5F);
  EXPECT_NEAR(browser().pan_y, 0.1F, 1e-5F);
  cursor_to(at + glm::vec2(300, 10)); // keeps orbiting outside the picture
  app_.update();
  // From x = 10 to x = 300 are 290 more pixels, and 290 × 0.02 = 5.8 on top of the first 0.2.
  EXPECT_NEAR(browser().yaw - yaw, 0.2F + 5.8F, 1e-4F);
  mouse(engine::MouseButton::Left, false);
  app_.update();
  EXPECT_FALSE(browser().orbiting);

  // A right drag from the picture pans, clamped to -8 .. 8 sideways.
  cursor_to(at);
  app_.update();
  mouse(engine::MouseButton::Right, true);
  app_.update();
  cursor_to(at + glm::vec2(-100, 0));
  app_.update();
  // 100 pixels to the left make +0.5, so the sign is opposite to the cursor's movement. At that
  // rate 5000 pixels would make 25, far past the limit of 8.
  EXPECT_NEAR(browser().pan_x, 0.5F, 1e-5F);
  cursor_to(at + glm::vec2(-5000, 0));
  app_.update();
  EXPECT_EQ(browser().pan_x, 8.0F);
  mouse(engine::MouseButton::Right, false);
  app_.update();

  // The camera follows the orbit.
  for (auto [c, t] :
       app_.world().query<const engine::Camera&, const engine::Transform&, engine::With<InfoStageEntity>>()) {
    EXPECT_EQ(t, model_orbit_pose(browser()));
  }

  // Wheel over the list scrolls it by 36 per step, within its content.
  const engine::Entity list = button<ModelListScroll>();
  cursor_to(centre_of(list));
  app_.update();
  wheel(-1.0F);
  app_.update();
  EXPECT_EQ(app_.world().get<ui::ScrollPosition>(list)->y, 36.0F);
  // 100 steps of 36 would be 3600 further, more than the content has, so the position stops at the
  // list's maximum.
  wheel(-100.0F);
  app_.update();
  const auto* node = app_.world().get<ui::Node>(list);
  EXPECT_EQ(app_.world().get<ui::ScrollPosition>(list)->y, node->max_scroll_y());
  EXPECT_GT(node->max_scroll_y(), 0.0F);
}

// The filter row is hidden on the other tabs; back on the Models tab its field and "Rescan" are laid out as at first
// and take real clicks.
TEST_F(ModelsTab, TheFilterRowComesBackWholeAfterAnotherTab) {
  write_file("assets/models/orc.glb", 1);
  open_models_tab();
  const engine::Entity field = button<ModelFilter>();
  const engine::Entity rescan = button<ModelRescan>();
  // Copies, not references: later layouts rewrite the nodes, and a reference would be compared
  // with itself.
  const ui::Node first_field = *app_.world().get<ui::Node>(field);
  const ui::Node first_rescan = *app_.world().get<ui::Node>(rescan);
  // Without a real size at the start, the comparisons below could pass on two empty layouts.
  ASSERT_GT(first_field.size.x, 0.0F);
  ASSERT_GT(first_rescan.size.x, 0.0F);

  for (const InfoTab away : {InfoTab{0}, InfoTab{2}}) {
    press(tab(away));
    app_.update();
    // The row is hidden but its entities live on, so the same ones can be checked again after the
    // return.
    EXPECT_FALSE(app_.world().get<ui::Node>(field)->displayed);
    press(tab(kModelsTab));
    app_.update();
    EXPECT_EQ(*app_.world().get<ui::Node>(field), first_field) << "after tab " << int{away};
    EXPECT_EQ(*app_.world().get<ui::Node>(rescan), first_rescan) << "after tab " << int{away};
  }
  // The button could get its own size back while its text stayed collapsed, so the children are
  // checked separately.
  for (const engine::Entity child : *app_.world().get<engine::Children>(rescan)) {
    EXPECT_GT(app_.world().get<ui::Node>(child)->size.x, 0.0F) << "the button's text";
  }

  // Unlike press(), this goes through the cursor and hit testing, so it depends on the field and
  // button really lying where their nodes say. Move, press and release each get a frame.
  const auto real_click = [&](engine::Entity e) {
    cursor_to(centre_of(e));
    app_.update();
    mouse(engine::MouseButton::Left, true);
    app_.update();
    mouse(engine::MouseButton::Left, false);
    app_.update();
  };
  real_click(field);
  EXPECT_EQ(app_.res<TextFocus>().entity, field);
  write_file("assets/models/tree.glb", 1);
  real_click(rescan);
  app_.update();
  EXPECT_EQ(browser().entries.size(), 2U) << "Rescan pressed";
}

TEST_F(ModelsTab, LeavingResetsTheViewButKeepsTheFiles) {
  write_file("assets/models/m.glb", 1);
  open_models_tab();
  // The turn and the paused spin give the reset something to undo; on untouched values the checks
  // below would prove nothing.
  press(nudge(3, true));
  press(button<ModelSpinToggle>());
  testing::press_button(app_, MenuAction::Back);
  ASSERT_EQ(app_.state(), AppState::Intro);
  EXPECT_EQ(browser().grip, Grip{});
  EXPECT_TRUE(browser().spin);
  EXPECT_EQ(browser().distance, 3.6F);
  EXPECT_EQ(browser().entries.size(), 1U);
}

// A .glb of 40 KB whose JSON nests 20,000 arrays (the JSON reader would overflow the stack on it), listed first and
// so put on the stage: refused with its reason, and the game goes on.
TEST_F(ModelFolder, AFileNestedTooDeeplyIsRefusedWithItsReasonNotACrash) {
  std::string json =
      R"({"asset":{"version":"2.0"},"extras":)" + std::string(20000, '[') + std::string(20000, ']') + "}";
  // A chunk in a .glb file must have a length divisible by four, and a JSON chunk is padded with
  // spaces.
  while (json.size() % 4 != 0) {
    json += ' ';
  }
  // Copies the number's bytes as they lie in memory, which matches the format's little-endian
  // fields on a little-endian machine.
  const auto u32 = [](std::size_t v) {
    const auto w = static_cast<std::uint32_t>(v);
    return std::string(reinterpret_cast<const char*>(&w), 4);
  };
  fs::create_directories(dir_ / "assets/models");
  // The total length counts the 12-byte file header and the 8-byte chunk header, hence 20 + the
  // JSON. Correct lengths matter: the file has to be refused for its nesting, not for a broken
  // header.
  std::ofstream(dir_ / "assets/models/a_deep.glb", std::ios::binary)
      << "glTF" << u32(2) << u32(20 + json.size()) << u32(json.size()) << "JSON" << json;
  write_file(dir_ / "assets/models/tree.glb", 10);
  const fs::path old_cwd = fs::current_path();
  fs::current_path(dir_);
  {
    // Declared before the app and so destroyed after it, which keeps the capture in place for as
    // long as the app can log.
    testing::LogCapture log;
    testing::ClientApp app({}, dir_ / "assets");
    app.enter(AppState::Info);
    app.update();
    for (auto [e, b] : app.world().query<engine::Entity, const InfoTabButton&>()) {
      if (b.tab == kModelsTab) {
        testing::set_interaction(app.world(), e, ui::Interaction::Pressed);
      }
    }
    app.update();
    EXPECT_EQ(app.res<InfoState>().pick, InfoPick::model(0)) << "the deep file is the one on the stage";
    // Path and reason must stand in the same line, so a complaint about the other file, which is
    // no real model either, doesn't count.
    const auto refused = [&] {
      for (const std::string& line : log.lines()) {
        if (line.find("models/a_deep.glb") != std::string::npos &&
            line.find("nests arrays and objects deeper than 512 levels") != std::string::npos) {
          return true;
        }
      }
      return false;
    };
    // The refusal may come some frames after the pick, so the app keeps updating until it is
    // logged; on failure the captured log is printed.
    EXPECT_TRUE(app.update_until(refused)) << ::testing::PrintToString(log.lines());
  }
  // The app is gone by now, and TearDown is about to delete the folder that has been the working
  // directory until here.
  fs::current_path(old_cwd);
}

} // namespace
} // namespace velkrin::client
