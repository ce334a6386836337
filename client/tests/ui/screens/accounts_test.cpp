// Account management against the scripted server: the list from AdminAccounts, grant and revoke, creating an
// account, and the bounce for a session that is no administrator.
#include "theme.hpp"
#include "ui/screens/accounts.hpp"
#include "ui/screens/menu_flow.hpp"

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
test_server::Script admin_script(std::shared_ptr<std::vector<AdminAccountInfo>> accounts) {
  test_server::Script s = test_server::game_script(game_for_alice({}, /*admin=*/true));
  s.on<cm::AdminListAccounts>([accounts](const cm::AdminListAccounts&, test_server::Session&) {
    return test_server::Actions{test_server::send(sm::AdminAccounts{*accounts})};
  });
  s.on<cm::AdminSetAdmin>([accounts](const cm::AdminSetAdmin& m, test_server::Session&) {
    for (AdminAccountInfo& a : *accounts) {
      if (a.name == m.account_name) {
        a.is_admin = m.is_admin;
      }
    }
    return test_server::Actions{test_server::send(sm::AdminAccounts{*accounts})};
  });
  s.on<cm::AdminCreateAccount>([accounts](const cm::AdminCreateAccount& m, test_server::Session&) {
    accounts->push_back(AdminAccountInfo{m.account_name, false, 0});
    return test_server::Actions{test_server::send(sm::AdminAccounts{*accounts})};
  });
  return s;
}

class Accounts : public testing::MenuFlow {
protected:
  void open(std::vector<AdminAccountInfo> accounts) {
    accounts_ = std::make_shared<std::vector<AdminAccountInfo>>(std::move(accounts));
    log_in(admin_script(accounts_));
    press_button(app_, MenuAction::OpenAccounts);
    ASSERT_EQ(app_.state(), AppState::Accounts);
    wait_for_list(1);
  }
  void wait_for_list(std::uint64_t revision) {
    ASSERT_TRUE(app_.update_until([&] { return app_.res<AdminAccounts>().revision >= revision; }));
    app_.update();
  }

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
    const auto root = testing::one_with<AccountListRoot>(w);
    const auto* column = w.get<engine::Children>(*root);
    if (column == nullptr) {
      return out;
    }
    for (const engine::Entity row : *w.get<engine::Children>((*column)[0])) {
      const auto* parts = w.get<engine::Children>(row);
      if (parts == nullptr || parts->size() != 2) {
        continue;
      }
      const ui::Text* label = w.get<ui::Text>((*parts)[0]);
      const engine::Entity toggle = (*parts)[1];
      out.push_back(
          Row{label->text, label->color, w.get<ui::Text>((*w.get<engine::Children>(toggle))[0])->text, toggle});
    }
    return out;
  }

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
  EXPECT_EQ(r[0].colour, theme::kButtonPressed);
  EXPECT_EQ(r[0].button, "Revoke");
  EXPECT_EQ(r[1].label, "bob (0 ch)");
  EXPECT_EQ(r[1].colour, theme::kText);
  EXPECT_EQ(r[1].button, "Grant");

  click(app_, r[1].toggle);
  ASSERT_TRUE(wait_sent<cm::AdminSetAdmin>(1));
  EXPECT_EQ(last_sent<cm::AdminSetAdmin>(), (cm::AdminSetAdmin{"bob", true}));
  wait_for_list(2);
  r = rows();
  ASSERT_EQ(r.size(), 2U);
  EXPECT_EQ(r[1].label, "bob [ADMIN] (0 ch)");
  EXPECT_EQ(r[1].button, "Revoke");
}

TEST_F(Accounts, AnEmptyListSaysSo) {
  open({});
  EXPECT_TRUE(shows("(no accounts)"));
}

TEST_F(Accounts, CreateNeedsNameAndPassword) {
  open({{"alice", true, 0}});
  fill_field<AcctNameField>(app_, "carol");
  press_button(app_, MenuAction::AdminCreate);
  EXPECT_EQ(notice(app_.world()), "Name and password required.");
  app_.update(3);
  EXPECT_EQ(sent_count<cm::AdminCreateAccount>(), 0U);

  fill_field<AcctPassField>(app_, "secret");
  EXPECT_TRUE(shows("******_")) << "the password field masks and shows the cursor";
  press_button(app_, MenuAction::AdminCreate);
  ASSERT_TRUE(wait_sent<cm::AdminCreateAccount>(1));
  EXPECT_EQ(last_sent<cm::AdminCreateAccount>(), (cm::AdminCreateAccount{"carol", "secret"}));
  wait_for_list(2);
  ASSERT_EQ(rows().size(), 2U);
  EXPECT_EQ(rows()[1].label, "carol (0 ch)");
  EXPECT_EQ(testing::field_text<AcctNameField>(app_.world()), "carol") << "the fields keep their text";
}

TEST_F(Accounts, TwoAnswersInOneFrameBuildTheListOnceFromTheLast) {
  open({{"alice", true, 0}});
  app_.res<NetClient>().incoming.push_back(sm::AdminAccounts{{{"x", false, 1}}});
  app_.res<NetClient>().incoming.push_back(sm::AdminAccounts{{{"y", false, 2}, {"z", true, 3}}});
  app_.update(2);
  const auto r = rows();
  ASSERT_EQ(r.size(), 2U);
  EXPECT_EQ(r[0].label, "y (2 ch)");
  EXPECT_EQ(testing::all_with<AcctGrantToggle>(app_.world()).size(), 2U) << "the old rows are gone";
}

TEST_F(Accounts, BackReturnsToTheListAndLosingTheFlagBounces) {
  open({{"alice", true, 0}});
  press_button(app_, MenuAction::Back);
  EXPECT_EQ(app_.state(), AppState::Characters);
  press_button(app_, MenuAction::OpenAccounts);
  ASSERT_EQ(app_.state(), AppState::Accounts);
  app_.res<NetClient>().incoming.push_back(sm::AdminStatus{false});
  app_.update(3); // the dispatcher and the screen run in no fixed order: one frame either way, then the move
  EXPECT_EQ(app_.state(), AppState::Characters);
}

TEST_F(Accounts, APlayerWhoReachesTheScreenIsSentBackAtOnce) {
  log_in(test_server::game_script(game_for_alice({})));
  app_.enter(AppState::Accounts);
  app_.update();
  EXPECT_EQ(app_.state(), AppState::Characters);
}

} // namespace
} // namespace velkrin::client
