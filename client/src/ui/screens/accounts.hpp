// The account management screen, the screen of Accounts, for administrators only: the server's accounts with their
// administrator flag and character count, grant or revoke per row, and new accounts by name and password. Every
// change is a request; the list follows the server's next AdminAccounts answer.
#pragma once

#include "engine/app/app.hpp"
#include "engine/ui/components.hpp"
#include "net.hpp"
#include "state.hpp"
#include "ui/screens/screens.hpp"
#include "ui/widgets.hpp"

#include <cstdint>
#include <string>

namespace velkrin::client {

struct AccountListRoot {};
struct AcctNameField {};
struct AcctPassField {};
// A row's button: the account it acts on and the administrator flag it asks for.
struct AcctGrantToggle {
  std::string name;
  bool grant = false; // true on "Grant", false on "Revoke"
};

// "{}{} ({} ch)": the name, " [ADMIN]" for an administrator, the character count.
[[nodiscard]] std::string account_row_label(const AdminAccountInfo& account);

void setup_accounts(engine::Commands cmd, engine::ResMut<NetClient> net_client);

using ToggleQuery =
    engine::Query<const engine::ui::Interaction&, const AcctGrantToggle&, engine::Changed<engine::ui::Interaction>>;

void update_accounts(MenuPresses presses, ToggleQuery toggle_presses,
                     engine::Query<const TextField&, engine::With<AcctNameField>> name_fields,
                     engine::Query<const TextField&, engine::With<AcctPassField>> password_fields,
                     engine::Query<engine::Entity, engine::With<AccountListRoot>> list_roots, engine::Commands cmd,
                     engine::ResMut<Session> session, engine::ResMut<NetClient> net_client,
                     engine::Res<AdminAccounts> admin_accounts, engine::NextState<AppState>& next,
                     engine::Local<std::uint64_t> last_revision);

void add_accounts_screen(engine::App& app);

} // namespace velkrin::client
