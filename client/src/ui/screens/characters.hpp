// The character list, the screen of Characters: the account's characters from the session, a selection by row
// with the turning preview beside it, and the ways on (enter the world, create, delete, change the password,
// manage accounts for administrators, back to the login). Every request goes to the server; the dispatcher
// answers into the session and the screen follows its revision.
#pragma once

#include "engine/app/app.hpp"
#include "engine/ui/components.hpp"
#include "net.hpp"
#include "state.hpp"
#include "ui/screens/screens.hpp"

#include <cstdint>
#include <string>

namespace velkrin::client {

struct HudFlags;

// The column that holds the roster rows.
struct CharacterListRoot {};
// A roster row button: its position in the session's characters.
struct CharacterRow {
  std::uint64_t index = 0;
};
// The slot line ("Characters: 3/5"); the creation screen shows one too.
struct CharacterSlotText {};
// The image node of the preview frame, which shows the preview stage's picture.
struct CharPreviewImage {};

// "Characters: {}/{}" with the count and the limit, or "Characters: {} (∞)" when there is no limit.
[[nodiscard]] std::string slot_line(const Session& session);

// Writes the slot line into every slot text that shows something else.
void write_slot_line(const Session& session,
                     engine::Query<engine::Mut<engine::ui::Text>, engine::With<CharacterSlotText>>& slot_texts);

using RowPresses =
    engine::Query<const engine::ui::Interaction&, const CharacterRow&, engine::Changed<engine::ui::Interaction>>;
using CharacterListRoots = engine::Query<engine::Entity, engine::With<CharacterListRoot>>;

void setup_characters(engine::Commands cmd, engine::ResMut<NetClient> net_client, engine::ResMut<Session> session);

// The rows, in place of the old ones: one per character (the selected one highlighted), or the "no characters"
// line. Does nothing unless exactly one list column exists.
void rebuild_character_list(engine::Commands& cmd, const Session& session, CharacterListRoots& list_roots);

void update_characters(MenuPresses menu_presses, RowPresses row_presses, CharacterListRoots list_roots,
                       engine::Query<engine::Mut<engine::ui::Text>, engine::With<CharacterSlotText>> slot_texts,
                       engine::ResMut<NetClient> net_client, engine::ResMut<Session> session,
                       engine::NextState<AppState>& next, engine::Commands cmd, engine::ResMut<HudFlags> hud_flags,
                       engine::Local<std::uint64_t> last_revision);

// Registers the screen's systems and, for its Password button, the HUD's password dialog (the preview stage
// registers its own).
void add_characters_screen(engine::App& app);

} // namespace velkrin::client
