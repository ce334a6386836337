// Account management against the scripted server: the list from AdminAccounts, grant and revoke, creating an
// account, and the bounce for a session that is no administrator.
#include "theme.hpp"
#include "ui/screens/accounts.hpp"
#include "ui/screens/menu_flow.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <memory>

namespace velkrin::client {
namespace {

namespace cm = client_msg;
namespace sm = server_msg;
namespace ui = engine::ui;
using testing::click;
using testing::fill_field;
using testing::game_for_alice;
using testing::notice;
using testing::press_button;

// The game preset plus a server-side account list that the admin requests read and change.
test_server::Script admin_script(const std::shared_ptr<std::vector<AdminAccountInfo>>& accounts) {
  // The preset logs alice in as an administrator; without that flag the screen sends her back
  // before any list request matters.
  test_server::Script s = test_server::game_script(game_for_alice({}, /*admin=*/true));
  // Each handler captures the shared pointer by value, so the list lives as long as the script
  // does and a change made by one request shows in the answer to the next.
  s.on<cm::AdminListAccounts>([accounts](const cm::AdminListAccounts&, test_server::Session&) {
    return test_server::Actions{test_server::send(sm::AdminAccounts{*accounts})};
  });
  s.on<cm::AdminSetAdmin>([accounts](const cm::AdminSetAdmin& m, test_server::Session&) {
    // An unknown name changes nothing, yet the full list still goes back as the answer.
    for (AdminAccountInfo& a : *accounts) {
      if (a.name == m.account_name) {
        a.is_admin = m.is_admin;
      }
    }
    return test_server::Actions{test_server::send(sm::AdminAccounts{*accounts})};
  });
  s.on<cm::AdminCreateAccount>([accounts](const cm::AdminCreateAccount& m, test_server::Session&) {
    // A new account goes to the end, without the flag and with a count of 0. The create test
    // relies on this when it looks for "carol" behind "alice" at index 1.
    accounts->push_back(AdminAccountInfo{m.account_name, false, 0});
    return test_server::Actions{test_server::send(sm::AdminAccounts{*accounts})};
  });
  return s;
}

// Fixture that logs in, opens the screen and reads its rows back from the widget tree. The tests
// steer by the revision of the client's AdminAccounts: open() waits for 1, and a further answer
// raises it by one.
class Accounts : public testing::MenuFlow {
protected:
  void open(std::vector<AdminAccountInfo> accounts) {
    // The list must exist before admin_script() runs, because the handlers take their copy of the
    // pointer there.
    accounts_ = std::make_shared<std::vector<AdminAccountInfo>>(std::move(accounts));
    log_in(admin_script(accounts_));
    press_button(app_, MenuAction::OpenAccounts);
    ASSERT_EQ(app_.state(), AppState::Accounts);
    wait_for_list(1);
  }
  // The comparison is "at least", so an answer that arrives early does not make the wait miss its
  // number.
  void wait_for_list(std::uint64_t revision) {
    ASSERT_TRUE(app_.update_until([&] { return app_.res<AdminAccounts>().revision >= revision; }));
    // The revision may rise after the screen has already run in that frame. One more frame lets it
    // build the rows that belong to the new list.
    app_.update();
  }

  // A snapshot of one row: the texts and colour are copies, but the toggle is a live entity that
  // goes away when the next answer rebuilds the list. Read the rows again after each answer before
  // clicking.
  struct Row {
    std::string label;
    engine::Color colour;
    std::string button;
    engine::Entity toggle;
  };
  // The rows in list order.
  std::vector<Row> rows() {
    engine::World& w = app_.world();
    std::vector<Row> out;
    // The root is dereferenced unchecked, so call this with the accounts screen open.
    const auto root = testing::one_with<AccountListRoot>(w);
    const auto* column = w.get<engine::Children>(*root);
    if (column == nullptr) {
      return out;
    }
    // The rows hang one level down: the root's first child is a column, and the column's children
    // are the rows.
    for (const engine::Entity row : *w.get<engine::Children>((*column)[0])) {
      const auto* parts = w.get<engine::Children>(row);
      // An account row has two parts, the label and then the button. Column entries of another
      // shape are passed over, so the result counts accounts.
      if (parts == nullptr || parts->size() != 2) {
        continue;
      }
      const auto* label = w.get<ui::Text>((*parts)[0]);
      const engine::Entity toggle = (*parts)[1];
      out.push_back(
          Row{label->text, label->color, w.get<ui::Text>((*w.get<engine::Children>(toggle))[0])->text, toggle});
    }
    return out;
  }

  // The server's side of the list, shared with the script's handlers. The tests change it through
  // requests and do not write to it after open().
  std::shared_ptr<std::vector<AdminAccountInfo>> accounts_;
};

TEST(AccountRowLabel, NameAdminMarkAndCharacterCount) {
  EXPECT_EQ(account_row_label({"alice", true, 2}), "alice [ADMIN] (2 ch)");
  EXPECT_EQ(account_row_label({"bob", false, 0}), "bob (0 ch)");
}

TEST_F(Accounts, ListsTheAccountsAndGrantSendsTheFlag) {
  open({{"alice", true, 2}, {"bob", false, 0}});
  auto r = rows();
  ASSERT_EQ(r.size(), 2U);
  EXPECT_EQ(r[0].label, "alice [ADMIN] (2 ch)");
  // An administrator's label takes the pressed-button colour, a player's the plain text colour.
  EXPECT_EQ(r[0].colour, theme::kButtonPressed);
  EXPECT_EQ(r[0].button, "Revoke");
  EXPECT_EQ(r[1].label, "bob (0 ch)");
  EXPECT_EQ(r[1].colour, theme::kText);
  EXPECT_EQ(r[1].button, "Grant");

  // The button asks for the opposite of the present flag: bob has false, so the message must carry
  // true.
  click(app_, r[1].toggle);
  ASSERT_TRUE(wait_sent<cm::AdminSetAdmin>(1));
  EXPECT_EQ(last_sent<cm::AdminSetAdmin>(), (cm::AdminSetAdmin{"bob", true}));
  // Revision 1 was the list from open(), 2 is the answer to the grant. The rows in r are from
  // before it and have to be read again.
  wait_for_list(2);
  r = rows();
  ASSERT_EQ(r.size(), 2U);
  EXPECT_EQ(r[1].label, "bob [ADMIN] (0 ch)");
  EXPECT_EQ(r[1].button, "Revoke");
}

TEST_F(Accounts, AnEmptyListSaysSo) {
  // An empty answer counts as a revision too, so the wait inside open() also ends here.
  open({});
  EXPECT_TRUE(shows("(no accounts)"));
}

TEST_F(Accounts, CreateNeedsNameAndPassword) {
  open({{"alice", true, 0}});
  fill_field<AcctNameField>(app_, "carol");
  press_button(app_, MenuAction::AdminCreate);
  EXPECT_EQ(notice(app_.world()), "Name and password required.");
  // A few frames give a message sent by mistake time to be counted before the zero is checked.
  app_.update(3);
  EXPECT_EQ(sent_count<cm::AdminCreateAccount>(), 0U);

  fill_field<AcctPassField>(app_, "secret");
  // "secret" has six characters, hence six asterisks and then the cursor.
  EXPECT_TRUE(shows("******_")) << "the password field masks and shows the cursor";
  press_button(app_, MenuAction::AdminCreate);
  ASSERT_TRUE(wait_sent<cm::AdminCreateAccount>(1));
  EXPECT_EQ(last_sent<cm::AdminCreateAccount>(), (cm::AdminCreateAccount{"carol", "secret"}));
  // The refused press sent nothing and so raised no revision: 1 is from open(), 2 from the
  // accepted create.
  wait_for_list(2);
  ASSERT_EQ(rows().size(), 2U);
  EXPECT_EQ(rows()[1].label, "carol (0 ch)");
  EXPECT_EQ(testing::field_text<AcctNameField>(app_.world()), "carol") << "the fields keep their text";
}

// 61 accounts are more rows than the screen holds: the list keeps to the room between "Create Account" and "Back"
// and the wheel brings every row into it, where its button takes a real click.
TEST_F(Accounts, ALongListScrollsInsideItsBoxWithTheWheel) {
  std::vector<AdminAccountInfo> many;
  many.reserve(61);
  for (int i = 0; i < 61; ++i) {
    // Two-digit padding gives account00 to account60, so a row's index and its account's number
    // agree.
    many.push_back({fmt::format("account{:02}", i), false, 0});
  }
  open(many);
  engine::World& w = app_.world();
  // This entity is kept for the whole test: an answer replaces the rows, while the list root and
  // its scroll position stay.
  const engine::Entity list = *testing::one_with<AccountListRoot>(w);
  const auto rect = [&](engine::Entity e) { return w.get<ui::Node>(e)->rect(); };
  // Goes from the button up to its row. The rows are read afresh on each call, so the entity is
  // current even after a rebuild.
  const auto row_of = [&](std::size_t i) { return w.get<engine::Parent>(rows().at(i).toggle)->get(); };
  const auto offset = [&] { return w.get<ui::ScrollPosition>(list)->y; };
  // Compares the vertical extent alone, with half a pixel of slack for rounding in the layout.
  const auto inside = [](const engine::ui::Rect& inner, const engine::ui::Rect& outer) {
    return inner.min.y >= outer.min.y - 0.5F && inner.max.y <= outer.max.y + 0.5F;
  };
  // Queues the event; it takes effect in the next update().
  const auto mouse = [&](engine::ButtonState state) {
    engine::write_input_event(w, engine::MouseButtonInput{engine::MouseButton::Left, 0, state});
  };

  // The second pass works on what the first left behind: account60 already has the flag, and the
  // list was wound back to the top.
  for (const glm::vec2 screen : {glm::vec2(1280.0F, 720.0F), glm::vec2(1920.0F, 1080.0F)}) {
    SCOPED_TRACE(fmt::format("{}x{}", screen.x, screen.y));
    app_.res<ui::UiViewport>().physical_size = screen;
    app_.update(2);
    ASSERT_EQ(rows().size(), 61U);
    const engine::ui::Rect box = rect(list);
    EXPECT_GE(box.size().y, 120.0F);
    EXPECT_LE(rect(*testing::button_for(w, MenuAction::AdminCreate)).max.y, box.min.y);
    EXPECT_LE(box.max.y, rect(*testing::button_for(w, MenuAction::Back)).min.y) << "Back lies below the list";
    EXPECT_LE(rect(*testing::button_for(w, MenuAction::Back)).max.y, screen.y);
    // The rows must overflow the box, or the wheel checks below would have nothing to scroll.
    EXPECT_GT(w.get<ui::Node>(list)->max_scroll_y(), 0.0F);

    // The wheel elsewhere leaves the list alone; over it, one step at a time down to its end, every row passes
    // through the box.
    const engine::ui::Rect back = rect(*testing::button_for(w, MenuAction::Back));
    engine::write_input_event(w, engine::CursorMoved{(back.min + back.max) / 2.0F});
    app_.update();
    engine::write_input_event(w, engine::MouseWheel{{0.0F, -3.0F}});
    app_.update();
    EXPECT_EQ(offset(), 0.0F);
    engine::write_input_event(w, engine::CursorMoved{(box.min + box.max) / 2.0F});
    app_.update();
    std::vector<bool> seen(61, false);
    // No real offset is negative, so the loop runs at least once and the rows visible at the top
    // are counted.
    float last = -1.0F;
    // Ends when a wheel step no longer moves the list. The rows are checked before each step, so
    // the last position is covered as well.
    while (offset() != last) {
      last = offset();
      for (std::size_t i = 0; i < 61; ++i) {
        seen[i] = seen[i] || inside(rect(row_of(i)), box);
      }
      engine::write_input_event(w, engine::MouseWheel{{0.0F, -1.0F}});
      app_.update();
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), false), 0) << "rows never shown whole";
    // Shows that the loop stopped at the true end and not at a point where scrolling got stuck.
    EXPECT_FLOAT_EQ(offset(), w.get<ui::Node>(list)->max_scroll_y());

    // The last account's button takes a real click, and the answer's rebuilt list stays where it was scrolled.
    const std::size_t grants = sent_count<cm::AdminSetAdmin>();
    const std::uint64_t built = app_.res<AdminAccounts>().revision;
    const float scrolled = offset();
    // The first pass finds "Grant" and expects true, the second finds "Revoke" and expects false.
    const bool grant = rows().at(60).button == "Grant";
    const engine::ui::Rect button = rect(rows().at(60).toggle);
    engine::write_input_event(w, engine::CursorMoved{(button.min + button.max) / 2.0F});
    mouse(engine::ButtonState::Pressed);
    app_.update();
    mouse(engine::ButtonState::Released);
    app_.update();
    ASSERT_TRUE(wait_sent<cm::AdminSetAdmin>(grants + 1));
    EXPECT_EQ(last_sent<cm::AdminSetAdmin>(), (cm::AdminSetAdmin{"account60", grant}));
    wait_for_list(built + 1);
    EXPECT_EQ(offset(), scrolled);

    engine::write_input_event(w, engine::CursorMoved{(box.min + box.max) / 2.0F});
    // Far more steps than the list is long: the offset must stop at 0, which also resets it for
    // the next screen size.
    engine::write_input_event(w, engine::MouseWheel{{0.0F, 1000.0F}});
    app_.update(2);
    EXPECT_EQ(offset(), 0.0F);
    EXPECT_TRUE(inside(rect(row_of(0)), box));
  }

  // Rows scrolled out of the box lie where Back is, cut off: a real click there is Back's.
  const engine::ui::Rect back = rect(*testing::button_for(w, MenuAction::Back));
  const std::vector<Row> listed = rows();
  // Makes sure that some row's button really overlaps Back in height; otherwise the click below
  // would prove nothing about cut-off rows.
  ASSERT_TRUE(std::any_of(listed.begin(), listed.end(), [&](const Row& r) {
    const engine::ui::Rect at = rect(r.toggle);
    return at.max.y > back.min.y && at.min.y < back.max.y;
  }));
  const std::size_t grants = sent_count<cm::AdminSetAdmin>();
  engine::write_input_event(w, engine::CursorMoved{(back.min + back.max) / 2.0F});
  mouse(engine::ButtonState::Pressed);
  app_.update();
  mouse(engine::ButtonState::Released);
  app_.update();
  EXPECT_EQ(app_.state(), AppState::Characters);
  // The state shows that Back took the click, the unchanged count that no hidden toggle took it
  // too.
  EXPECT_EQ(sent_count<cm::AdminSetAdmin>(), grants);
}

// The longest name the account screen creates is one the login screen can type in whole and log in with.
TEST_F(Accounts, TheLongestNameCreatedHereCanLogIn) {
  open({{"alice", true, 0}});
  const std::string typed(40, 'q');
  fill_field<AcctNameField>(app_, typed);
  fill_field<AcctPassField>(app_, "pw");
  press_button(app_, MenuAction::AdminCreate);
  ASSERT_TRUE(wait_sent<cm::AdminCreateAccount>(1));
  // The name is taken from the message, so the login is compared with what was really created: of
  // 40 typed characters, 32 remain.
  const std::string created = last_sent<cm::AdminCreateAccount>().account_name;
  EXPECT_EQ(created, std::string(32, 'q'));

  // The first Back leads to the character list, the second to the login.
  press_button(app_, MenuAction::Back);
  press_button(app_, MenuAction::Back);
  ASSERT_EQ(app_.state(), AppState::Login);
  fill_field<AccountField>(app_, typed);
  fill_field<PasswordField>(app_, "pw");
  press_button(app_, MenuAction::LoginSubmit);
  // The login made by open() was the first, so this one is the second.
  ASSERT_TRUE(wait_sent<cm::Login>(2));
  EXPECT_EQ(last_sent<cm::Login>(), (cm::Login{created, "pw"}));
}

TEST_F(Accounts, TwoAnswersInOneFrameBuildTheListOnceFromTheLast) {
  open({{"alice", true, 0}});
  // Both answers go straight into the client's queue, which makes sure they wait there together
  // for the same frame.
  app_.res<NetClient>().incoming.emplace_back(sm::AdminAccounts{{{"x", false, 1}}});
  app_.res<NetClient>().incoming.emplace_back(sm::AdminAccounts{{{"y", false, 2}, {"z", true, 3}}});
  app_.update(2);
  const auto r = rows();
  ASSERT_EQ(r.size(), 2U);
  EXPECT_EQ(r[0].label, "y (2 ch)");
  // Counts toggles in the whole world, not just under the list root, so rows of "alice" or "x"
  // left over elsewhere would show up. The two expected belong to "y" and "z".
  EXPECT_EQ(testing::all_with<AcctGrantToggle>(app_.world()).size(), 2U) << "the old rows are gone";
}

TEST_F(Accounts, BackReturnsToTheListAndLosingTheFlagBounces) {
  open({{"alice", true, 0}});
  press_button(app_, MenuAction::Back);
  EXPECT_EQ(app_.state(), AppState::Characters);
  press_button(app_, MenuAction::OpenAccounts);
  ASSERT_EQ(app_.state(), AppState::Accounts);
  // Placed in the queue by hand, since the scripted server still takes alice for an administrator.
  app_.res<NetClient>().incoming.emplace_back(sm::AdminStatus{false});
  app_.update(3); // the dispatcher and the screen run in no fixed order: one frame either way, then the move
  EXPECT_EQ(app_.state(), AppState::Characters);
}

TEST_F(Accounts, APlayerWhoReachesTheScreenIsSentBackAtOnce) {
  log_in(test_server::game_script(game_for_alice({})));
  // Enters the state directly, as the character list offers a player no Accounts button to press.
  app_.enter(AppState::Accounts);
  app_.update();
  EXPECT_EQ(app_.state(), AppState::Characters);
}

} // namespace
} // namespace velkrin::client
