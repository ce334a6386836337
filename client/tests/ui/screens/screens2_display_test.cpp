// One drawn frame of each screen behind the login and of the game-info tabs, through the real window and renderer
// (under Xvfb) over the stand-in assets, checked by pixel probes: the palette where the layout put it, and a
// figure in each preview picture.
#include "drawn_client.hpp"
#include "engine/gltf/instance.hpp"
#include "engine/ui/plugin.hpp"
#include "theme.hpp"
#include "ui/screens/accounts.hpp"
#include "ui/screens/characters.hpp"
#include "ui/screens/create.hpp"
#include "ui/screens/info.hpp"
#include "ui/screens/models.hpp"
#include "ui/screens/preview.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>

namespace velkrin::client {
namespace {

namespace ui = engine::ui;
using engine::Entity;
using testing::expect_colour;
using testing::for_each_point;
using testing::pixel;

// Fills the session by hand in place of a server, then each test enters one screen, lets it
// settle, takes one picture and probes it at places read from the layout.
class DrawnScreens2 : public testing::DrawnClient {
protected:
  // A fatal failure in SetUp keeps the test body from running, so no test works on a window that
  // never opened.
  void SetUp() override {
    ASSERT_TRUE(open({1280, 900})) << "no window or renderer";
    app_.update();
    auto& s = w().resource_mut<Session>();
    s.characters = {CharacterSummary{"Bob", "Warrior", 3, {}, CharLook{.body = "m", .hair = "hair_long"}},
                    CharacterSummary{"Eve", "Priest", 7, {}, CharLook{.body = "f"}}};
    s.max_characters = 5;
    s.revision = 1;
    s.is_admin = true;
    s.unlocked_classes = {"Warrior"};
  }

  // The frame applies the requested state. Scenes load in the background after that, so a test
  // that needs them calls settle() next.
  void enter(AppState state) {
    w().resource_mut<engine::NextState<AppState>>().set(state);
    app_.update();
  }
  // Frames until every scene under a stage has been spawned (the loads run in the background).
  void settle() {
    // When the time runs out the loop simply ends, and a scene that never came then shows up as a
    // failed probe in the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (int frames = 0; std::chrono::steady_clock::now() < deadline; ++frames) {
      app_.update();
      // A scene root without the spawned marker is still loading.
      const bool pending = !w().query<const engine::SceneRoot&, engine::Without<engine::SceneSpawned>>().is_empty();
      // At least five frames are run, because before the screen has asked for its scenes nothing
      // is pending either, and the loop would stop too early.
      if (!pending && frames > 3) {
        break;
      }
      // Leaves the background loads some time instead of spinning through frames.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One more frame, so the last scene to arrive has been through a full update before the
    // picture is taken.
    app_.update();
  }
  engine::Image shot(const std::string& name) {
    return testing::capture_window(w(), "VELKRIN_SCREENS_TEST_SHOT", name);
  }

  // Gives nothing when there are two matches as well as when there is none, so a probe cannot land
  // on an arbitrary one of several.
  template <class T> std::optional<Entity> one_with() {
    std::optional<Entity> found;
    for (auto [e, c] : w().query<Entity, const T&>()) {
      if (found) {
        return std::nullopt;
      }
      found = e;
    }
    return found;
  }
  const ui::Node& node(std::optional<Entity> e) {
    // ASSERT cannot be used in a function that returns a value, so a missing node is reported here
    // and an empty one is returned. That one is static because the caller keeps a reference to it.
    EXPECT_TRUE(e.has_value());
    const ui::Node* n = e ? w().get<ui::Node>(*e) : nullptr;
    static const ui::Node kNone{};
    return n != nullptr ? *n : kNone;
  }

  // Pixels of the node's middle third that are clearly not the preview clear colour: the figure.
  static int figure_pixels(const engine::Image& shot, const ui::Node& picture) {
    const glm::vec3 clear(0.15F, 0.15F, 0.18F);
    int n = 0;
    // The middle third across, the middle two thirds down, every other pixel.
    const glm::vec2 at = picture.global + picture.size * glm::vec2(1.0F / 3.0F, 1.0F / 6.0F);
    // For a picture 278 wide this covers about 93 by 185 pixels, or some 4,300 probes at every
    // second pixel.
    for_each_point(at, picture.size * glm::vec2(1.0F / 3.0F, 4.0F / 6.0F), 2.0F, [&](glm::vec2 p) {
      // The distance is taken over all three channels, so small shading differences do not count.
      // A grey of (0.25, 0.25, 0.28) is about 0.17 away from the clear colour and does.
      if (glm::length(pixel(shot, p) - clear) > 0.08F) {
        ++n;
      }
    });
    return n;
  }
  // A point at half height, the given distance in from the left edge, to hit a button's background
  // and not its label.
  static glm::vec2 left_inside(const ui::Node& n, float inset) {
    return {n.global.x + inset, n.global.y + n.size.y / 2};
  }
};

TEST_F(DrawnScreens2, CharacterListWithTheSelectedHero) {
  enter(AppState::Characters);
  // Row 1 is Eve; Bob's row stays unselected and serves for the comparison of colours.
  w().resource_mut<Session>().selected = 1;
  w().resource_mut<Session>().revision += 1; // as if the roster answer came after the selection
  settle();
  const engine::Image image = shot("Characters");
  expect_colour(image, {4, 4}, theme::kScreenBackground, "screen background");
  std::optional<Entity> selected;
  std::optional<Entity> other;
  // With two characters in the session, the loop fills both variables, one from each row.
  for (auto [e, row] : w().query<Entity, const CharacterRow&>()) {
    (row.index == 1 ? selected : other) = e;
  }
  const ui::Node& row = node(selected);
  EXPECT_EQ(row.size, glm::vec2(400, 44));
  expect_colour(image, left_inside(row, 4), theme::kButtonPressed, "selected row");
  expect_colour(image, left_inside(node(other), 4), theme::kButton, "other row");

  const ui::Node& picture = node(one_with<CharPreviewImage>());
  // The frame takes 5 pixels on each side, so 288 leaves 278.
  EXPECT_EQ(picture.size, glm::vec2(278, 278)) << "288 less padding and border";
  // Two pixels up and left of the picture is still within those 5, on the padding.
  expect_colour(image, picture.global - glm::vec2(2, 2), theme::kFrameBackground, "frame padding");
  // Three pixels into the corner, where the hero does not reach, the picture shows only what the
  // stage camera cleared to.
  expect_colour(image, picture.global + glm::vec2(3, 3), theme::kFrameBackground, "stage clear colour");
  EXPECT_GT(figure_pixels(image, picture), 40) << "the hero stands in the picture";
}

TEST_F(DrawnScreens2, CreationWithClassesLooksAndTheHero) {
  enter(AppState::CreateCharacter);
  settle();
  const engine::Image image = shot("CreateCharacter");
  expect_colour(image, {4, 4}, theme::kScreenBackground, "screen background");
  // The test picks no class, so the pressed look on Warrior checks the screen's own default.
  for (auto [e, b] : w().query<Entity, const ClassButton&>()) {
    if (b.class_name == "Warrior") {
      expect_colour(image, left_inside(node(e), 6), theme::kButtonPressed, "chosen Warrior");
    }
  }
  for (auto [e, t] : w().query<Entity, const TintButton&>()) {
    // The same tint could turn up in another slot, so the slot is checked along with the colour.
    if (t.slot == 0 && t.rgb == kSkinTints[2]) {
      const ui::Node& swatch = node(e);
      EXPECT_EQ(swatch.size, glm::vec2(26, 26));
      // The middle of a 26 by 26 swatch, clear of its border.
      expect_colour(image, swatch.global + glm::vec2(13, 13), engine::Color::srgb(0.85F, 0.70F, 0.55F), "swatch");
      // Half a pixel down lies inside the topmost row of pixels, which even a border one pixel
      // thick covers.
      expect_colour(image, swatch.global + glm::vec2(13, 0.5F), theme::kFrameBorder, "swatch border");
    }
  }
  const ui::Node& picture = node(one_with<CreatePreviewImage>());
  EXPECT_EQ(picture.size, glm::vec2(258, 258));
  EXPECT_GT(figure_pixels(image, picture), 40) << "the new hero stands in the picture";
}

TEST_F(DrawnScreens2, AccountManagementWithItsRows) {
  enter(AppState::Accounts);
  auto& accounts = w().resource_mut<AdminAccounts>();
  // The list is written straight into the resource, and the raised revision tells the screen to
  // build its rows from it.
  accounts.accounts = {{"alice", true, 2}, {"bob", false, 0}};
  accounts.revision += 1;
  settle();
  const engine::Image image = shot("Accounts");
  expect_colour(image, {4, 4}, theme::kScreenBackground, "screen background");
  const ui::Node& name = node(one_with<AcctNameField>());
  EXPECT_EQ(name.size, glm::vec2(300, 34));
  // Half of the 34 height, and at the right end of the field, away from where its text starts.
  expect_colour(image, {name.global.x + name.size.x - 6, name.global.y + 17}, theme::kFrameBackground, "name field");
  int toggles = 0;
  for (auto [e, t] : w().query<Entity, const AcctGrantToggle&>()) {
    expect_colour(image, left_inside(node(e), 2), theme::kButton, "grant button");
    ++toggles;
  }
  // One button per account; the count also keeps the loop above from passing with no buttons at
  // all.
  EXPECT_EQ(toggles, 2);
}

TEST_F(DrawnScreens2, GameInfoMobsTabWithTheSkeleton) {
  enter(AppState::Info);
  settle();
  const engine::Image image = shot("Info");
  expect_colour(image, {4, 4}, theme::kScreenBackground, "screen background");
  for (auto [e, t] : w().query<Entity, const InfoTabButton&>()) {
    // Tab 0 is the one open on entry, so it alone has the pressed colour.
    expect_colour(image, left_inside(node(e), 4), t.tab == 0 ? theme::kButtonPressed : theme::kButton, "tab");
  }
  std::optional<Entity> picture;
  for (auto [e, im] : w().query<Entity, const ui::UiImage&>()) {
    // The picture is recognised by the image it shows. The stage's image is optional, so it is
    // checked before it is read.
    if (w().resource<InfoStage>().image && im.image == *w().resource<InfoStage>().image) {
      picture = e;
    }
  }
  const ui::Node& p = node(picture);
  EXPECT_EQ(p.size, glm::vec2(240, 240));
  EXPECT_GT(figure_pixels(image, p), 40) << "the skeleton stands in the picture";
}

TEST_F(DrawnScreens2, GameInfoTabRowStaysInPlaceAndDetailsKeepLabelAndValueApart) {
  enter(AppState::Info);
  rescan_models(w().resource_mut<ModelBrowser>(), {std::filesystem::path(VELKRIN_STANDIN_ASSETS) / "models"});
  std::optional<glm::vec2> tab_row;
  // The first tab comes round again at the end, so going back to it is checked as well.
  for (const InfoTab tab : {InfoTab{0}, InfoTab{1}, InfoTab{2}, InfoTab{3}, InfoTab{0}}) {
    SCOPED_TRACE(static_cast<int>(tab));
    std::optional<Entity> button;
    for (auto [e, t] : w().query<Entity, const InfoTabButton&>()) {
      // Keeps what was found before when the tab does not match, so the loop ends with the one
      // matching button.
      button = t.tab == tab ? std::optional(e) : button;
    }
    ASSERT_TRUE(button.has_value());
    auto& state = w().resource_mut<InfoState>(); // as a press on the tab does
    state.tab = tab;
    // Each tab starts without a picked entry, so a pick from the tab before cannot change the
    // height of its content.
    state.pick.reset();
    settle();
    const glm::vec2 at = node(button).global;
    // The first tab sets the position that the later ones are held to.
    if (!tab_row) {
      tab_row = at;
    }
    EXPECT_NEAR(at.y, tab_row->y, 0.5F) << "the tab row does not move under the pointer";
    const ui::Node& content = node(one_with<InfoContent>());
    float tallest = 0.0F;
    for (const Entity child : w().children_of(*one_with<InfoContent>())) {
      // The highest child decides whether the content fits; the 0.01 in the check below only
      // absorbs rounding.
      tallest = std::max(tallest, node(child).size.y);
    }
    EXPECT_LE(tallest, content.size.y + 0.01F) << "the tab's content fits the row's height";
  }

  // The Chapel's benefit wraps beside its label; the two never touch.
  w().resource_mut<InfoState>().tab = 2;
  w().resource_mut<InfoState>().pick = InfoPick::building(HouseKind::Chapel);
  settle();
  std::optional<Entity> label;
  for (auto [e, t] : w().query<Entity, const ui::Text&>()) {
    label = t.text == "Benefit" ? std::optional(e) : label;
  }
  ASSERT_TRUE(label.has_value());
  // The label is found by its text, and its parent is the row that holds the label and the value
  // side by side.
  const Entity row = w().get<engine::Parent>(*label)->get();
  const auto values = w().children_of(row);
  // The label comes first and the value second, which the reads of values[1] below rely on.
  ASSERT_EQ(values.size(), 2U);
  const ui::Node& name = node(*label);
  const ui::Node& value = node(values[1]);
  EXPECT_EQ(node(row).size.x, 300.0F);
  EXPECT_EQ(w().get<ui::Text>(values[1])->text, "Unlocks the Priest class for the whole server");
  EXPECT_GE(value.global.x - (name.global.x + name.size.x), 12.0F) << "label and value keep apart";
  EXPECT_LE(value.global.x + value.size.x, node(row).global.x + 300.0F + 0.01F) << "the value stays in the row";
  // The height of a single line at the size given here, measured by the same text engine that lays
  // out the screen.
  const float line = w().resource<ui::UiContext>().text().measure("Benefit", {.font_size = 13.0F, .font = {}}).y;
  // One line can never reach one and a half times its own height, so passing means at least two.
  // With a line of 16 pixels the limit is 24, and two lines take about 32.
  EXPECT_GT(value.size.y, 1.5F * line) << "the long value wraps onto a second line";
}

TEST_F(DrawnScreens2, GameInfoModelsTabWithItsList) {
  // Set before entering, so the screen opens on this tab straight away.
  w().resource_mut<InfoState>().tab = kModelsTab;
  enter(AppState::Info);
  // The stand-in folder is the models folder beside the program only when found; list what this run found.
  rescan_models(w().resource_mut<ModelBrowser>(), {std::filesystem::path(VELKRIN_STANDIN_ASSETS) / "models"});
  // Cleared after the rescan and before settle(), so the frames that follow work from the new list
  // of files.
  w().resource_mut<InfoState>().built.filter.reset();
  settle();
  const engine::Image image = shot("InfoModels");
  const ui::Node& list = node(one_with<ModelListScroll>());
  EXPECT_EQ(list.size.x, 230.0F);
  EXPECT_EQ(list.size.y, 560.0F) << "many files: the list stops at its maximum height";
  expect_colour(image, list.global + glm::vec2(2, 100), theme::kFrameBackground, "list background");
  const ui::Node& filter = node(one_with<ModelFilter>());
  // The size and place of a node that is not displayed would say nothing, so this is checked
  // before the probe.
  EXPECT_TRUE(filter.displayed);
  expect_colour(image, {filter.global.x + filter.size.x - 6, filter.global.y + 15}, theme::kFrameBackground,
                "filter field");
  const ui::Node& view = node(one_with<ModelViewImage>());
  // The limit is lower than the 40 used for the other figures, so a model that fills less of the
  // view still passes.
  EXPECT_GT(figure_pixels(image, view), 10) << "the first file stands in the view";
}

} // namespace
} // namespace velkrin::client
