// The character creation screen, the screen of CreateCharacter: a name, one of the three classes (Rogue and Priest
// only where the server unlocked them), body, hair, brows, beard and two tints from fixed tables, and the turning
// preview. The class and look live in the session, so they are shown again on the next visit; Create only sends
// the request, the dispatcher answers.
#pragma once

#include "engine/app/app.hpp"
#include "engine/ui/components.hpp"
#include "net.hpp"
#include "state.hpp"
#include "ui/screens/characters.hpp"
#include "ui/screens/screens.hpp"
#include "ui/widgets.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velkrin::client {

struct CharNameField {};
struct ClassButton {
  std::string class_name;
};
struct ClassHintText {};
struct LookButton {
  std::uint8_t slot = 0; // 0 body, 1 hair, 2 brows, 3 beard
  std::size_t index = 0; // into the slot's option table
};
struct TintButton {
  std::array<float, 3> rgb{};
  std::uint8_t slot = 0; // 0 skin, 1 hair colour
};
struct CreatePreviewImage {};

// One choice of a look row: the button's label and the value stored in the look (empty: the part is absent).
struct LookOption {
  std::string_view label;
  std::string_view value;
};

inline constexpr std::array<std::string_view, 3> kClassOptions = {"Warrior", "Rogue", "Priest"};

inline constexpr std::array<LookOption, 2> kBodyOptions = {{{"Male", "m"}, {"Female", "f"}}};
inline constexpr std::array<LookOption, 6> kHairOptions = {{{"Bald", ""},
                                                            {"Long", "hair_long"},
                                                            {"Buns", "hair_buns"},
                                                            {"Buzzed", "hair_buzzed"},
                                                            {"Buzzed F", "hair_buzzed_f"},
                                                            {"Parted", "hair_simple_parted"}}};
inline constexpr std::array<LookOption, 3> kBrowsOptions = {
    {{"None", ""}, {"Regular", "brows_regular"}, {"Female", "brows_female"}}};
inline constexpr std::array<LookOption, 2> kBeardOptions = {{{"None", ""}, {"Beard", "beard"}}};

using Rgb = std::array<float, 3>;
inline constexpr std::array<Rgb, 5> kSkinTints = {
    {{1.0F, 1.0F, 1.0F}, {1.12F, 1.06F, 0.98F}, {0.85F, 0.70F, 0.55F}, {0.60F, 0.47F, 0.35F}, {0.42F, 0.33F, 0.26F}}};
inline constexpr std::array<Rgb, 7> kHairTints = {{{1.0F, 1.0F, 1.0F},
                                                   {0.22F, 0.20F, 0.18F},
                                                   {0.50F, 0.34F, 0.20F},
                                                   {1.05F, 0.85F, 0.45F},
                                                   {0.80F, 0.32F, 0.18F},
                                                   {1.15F, 1.15F, 1.20F},
                                                   {0.35F, 0.50F, 0.95F}}};

// The option table of a look slot (0 body, 1 hair, 2 brows, anything else beard).
[[nodiscard]] std::span<const LookOption> look_options(std::uint8_t slot);

// The building a class needs on the server: "Tavern" for "Rogue", "Chapel" for "Priest", none for any other.
[[nodiscard]] std::optional<std::string_view> class_building(std::string_view class_name);
// Rogue or Priest without an entry byte-for-byte equal to it in `unlocked`; any other class is never locked.
[[nodiscard]] bool class_locked(std::string_view class_name, const std::vector<std::string>& unlocked);

// Spawn one labelled row of look buttons or colour swatches under `parent`.
void look_row(engine::ChildBuilder& parent, std::string_view label, std::uint8_t slot,
              std::span<const LookOption> options);
void tint_row(engine::ChildBuilder& parent, std::string_view label, std::uint8_t slot, std::span<const Rgb> colours);

void setup_create_character(engine::Commands cmd);

using ClassButtons =
    engine::Query<const engine::ui::Interaction&, const ClassButton&, engine::Mut<engine::ui::BackgroundColor>>;
using LookButtons =
    engine::Query<const engine::ui::Interaction&, const LookButton&, engine::Mut<engine::ui::BackgroundColor>>;
using TintButtons =
    engine::Query<const engine::ui::Interaction&, const TintButton&, engine::Mut<engine::ui::BorderColor>>;

void update_create_character(MenuPresses menu_presses, ClassButtons class_buttons, LookButtons look_buttons,
                             TintButtons tint_buttons,
                             engine::Query<const TextField&, engine::With<CharNameField>> name_fields,
                             engine::Query<engine::Mut<engine::ui::Text>, engine::With<CharacterSlotText>> slot_texts,
                             engine::Query<engine::Mut<engine::ui::Text>, engine::With<ClassHintText>> hint_texts,
                             engine::ResMut<Session> session, engine::ResMut<NetClient> net_client,
                             engine::NextState<AppState>& next);

void add_create_screen(engine::App& app);

} // namespace velkrin::client
