/*
 * Turns keys, circle buttons and picked world objects into changes of HudFlags and related state,
 * plus a list of messages for the server. The decisions live in plain functions working on
 * references, and hud_input_system feeds them copies of the resources, writes back the differences
 * and sends the messages last. Smaller systems keep the hover flag, the keyboard capture and the
 * character view's T-pose button up to date. A small streaming hash condenses the shared chest's
 * content into one number for comparison.
 */
#include "ui/hud/keys.hpp"

#include "ui/hud/chat.hpp"
#include "ui/hud/house.hpp"

#include <bit>
#include <cmath>
#include <string>
#include <variant>

namespace velkrin::client {

namespace ui = engine::ui;
using engine::KeyCode;

namespace {

// Distance in the ground plane only; height plays no part. Offsets of 3 and 4 give 5.
float ground_distance(GroundPos a, GroundPos b) {
  const float dx = a[0] - b[0];
  const float dz = a[1] - b[1];
  return std::sqrt(dx * dx + dz * dz);
}

} // namespace

// The initialisers must stay in the order in which HotKeys declares its fields, as the language
// demands.
HotKeys hot_keys_from(const engine::ButtonInput<KeyCode>& keys) {
  return HotKeys{
      .q = keys.times_pressed(KeyCode::KeyQ),
      .i = keys.times_pressed(KeyCode::KeyI),
      .e = keys.times_pressed(KeyCode::KeyE),
      .one = keys.times_pressed(KeyCode::Digit1),
      .escape = keys.times_pressed(KeyCode::Escape),
  };
}

void circle_button_pressed(std::uint8_t value, HudFlags& flags) {
  if (value == 0) {
    flags.inventory = !flags.inventory;
  } else if (value == 1) {
    flags.player = !flags.player;
  }
}

// A vendor or the trade chest opens at once through the flags, while a corpse or a house chest
// only yields a message and leaves its flag alone. Reaches are inclusive, and a click that is too
// far away or on another kind of object returns nothing.
std::optional<ClientMessage> world_click(const EntityId& picked, GroundPos picked_at, std::optional<GroundPos> local,
                                         const Session& session, const WorldSnapshot& snapshot, HudFlags& flags,
                                         VendorUi& vendor_ui) {
  if (!local) {
    return std::nullopt;
  }
  const float distance = ground_distance(*local, picked_at);
  if (const auto* npc = std::get_if<EntityId::Npc>(&picked.value)) {
    // Clicking the vendor that is already open does nothing, so it neither resets the tab nor
    // sends a second OpenVendor.
    if (distance <= kVendorReach && flags.vendor != npc->key) {
      flags.vendor = npc->key;
      vendor_ui.tab = 0;
      return client_msg::OpenVendor{npc->key};
    }
  } else if (const auto* corpse = std::get_if<EntityId::Corpse>(&picked.value)) {
    if (distance <= kCorpseReach) {
      return client_msg::LootCorpse{corpse->id};
    }
  } else if (const auto* house = std::get_if<EntityId::House>(&picked.value)) {
    const HouseSnapshot* found = house_at(snapshot, {house->tx, house->ty});
    // The reach to a house chest is measured from the tile's coordinates, not from the clicked
    // point. For tile (10, 20) a player at (10, 28) is exactly 8 away and in reach; at (10, 28.5)
    // the click is ignored.
    const GroundPos tile_point{static_cast<float>(house->tx), static_cast<float>(house->ty)};
    // The null test must come first, since the later tests read the house. With no chest open the
    // optional is empty and differs from every tile, so that test passes.
    if (found != nullptr && same_account(found->owner, session.account) && found->kind == HouseKind::House &&
        flags.house_chest != Tile{house->tx, house->ty} && ground_distance(*local, tile_point) <= kHouseChestReach) {
      return client_msg::OpenHouseChest{house->tx, house->ty};
    }
  } else if (std::holds_alternative<EntityId::Chest>(picked.value)) {
    if (distance <= kTradeChestReach) {
      flags.trade_chest = true;
    }
  }
  return std::nullopt;
}

namespace {

// Closes the first open item of the Escape list; false when nothing was open.
bool close_first_open(HudFlags& flags, CharView& charview) {
  // The order of the branches is the priority, and one call closes one thing. With the password
  // dialog and the inventory both open, the first Escape closes the dialog and the second the
  // inventory.
  if (charview.active) {
    charview.active = false;
  } else if (flags.demolish_confirm) {
    flags.demolish_confirm = false;
  } else if (flags.pw_change) {
    flags.pw_change = false;
  } else if (flags.vendor) {
    flags.vendor.reset();
  } else if (flags.corpse) {
    flags.corpse.reset();
  } else if (flags.house_chest) {
    flags.house_chest.reset();
  } else if (flags.trade_chest) {
    flags.trade_chest = false;
  } else if (flags.inventory) {
    flags.inventory = false;
  } else if (flags.player) {
    flags.player = false;
  } else if (flags.admin) {
    flags.admin = false;
  } else if (flags.tune) {
    flags.tune = false;
  } else {
    return false;
  }
  return true;
}

} // namespace

std::vector<ClientMessage> hot_keys_pressed(const HotKeys& keys, bool placing, HudFlags& flags, CurrentTarget& target,
                                            CharView& charview) {
  std::vector<ClientMessage> out;
  for (std::size_t n = 0; n < keys.q; ++n) {
    if (charview.active) {
      charview.active = false;
    } else {
      charview.enter();
    }
  }
  // Each press toggles, so two presses in one frame cancel out and three act like one.
  for (std::size_t n = 0; n < keys.i; ++n) {
    flags.inventory = !flags.inventory;
  }
  for (std::size_t n = 0; n < keys.e; ++n) {
    flags.player = !flags.player;
  }
  for (std::size_t n = 0; n < keys.one; ++n) {
    out.emplace_back(client_msg::AutoAttack{});
  }
  // Each press looks at the state the previous one left. With only the inventory open and a target
  // set, three presses close the inventory, clear the target and then toggle pause.
  for (std::size_t n = 0; n < keys.escape && !placing; ++n) {
    if (close_first_open(flags, charview)) {
      continue;
    }
    if (target.target_type == TargetType::None) {
      flags.paused = !flags.paused;
    } else {
      // The target is cleared locally as well as by message, so a further Escape in the same frame
      // already sees no target.
      target = CurrentTarget{};
      out.emplace_back(client_msg::SetTarget{TargetType::None, {}, false});
    }
  }
  return out;
}

// ---- SipHash-1-3

namespace {

// Hashes a byte stream fed in pieces of any size: bytes gather in tail_ until eight are there,
// then go through compress as one word. How the input is split between writes does not affect the
// result.
class SipHash13 {
public:
  void write(std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t b : bytes) {
      // Bytes fill the word from the low end: with two bytes held, the next lands in bits 16 to
      // 23. The cast comes before the shift because shifts reach 56 bits, too far for an int.
      tail_ |= static_cast<std::uint64_t>(b) << (8U * tail_len_);
      ++length_;
      if (++tail_len_ == 8) {
        compress(tail_);
        tail_ = 0;
        tail_len_ = 0;
      }
    }
  }
  void write_u8(std::uint8_t v) { write(std::span(&v, 1)); }
  // Writes the low width bytes of v, lowest first, whatever the machine's byte order. The width
  // must not exceed 8, the size of the buffer.
  void write_le(std::uint64_t v, unsigned width) {
    std::uint8_t bytes[8];
    for (unsigned i = 0; i < width; ++i) {
      bytes[i] = static_cast<std::uint8_t>(v >> (8U * i));
    }
    write(std::span(bytes, width));
  }
  // Changes the state, so it is called once, after the last write.
  std::uint64_t finish() {
    // At most seven bytes are waiting here, so the top byte is free for the length modulo 256.
    // Inputs that differ only in trailing zero bytes thus still give different final words.
    compress(tail_ | (static_cast<std::uint64_t>(length_ & 0xFFU) << 56U));
    v2_ ^= 0xFFU;
    round();
    round();
    round();
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

private:
  // The order of the steps matters, as later ones use values just updated. Additions wrap modulo
  // 2^64, which is intended for unsigned words.
  void round() {
    v0_ += v1_;
    v1_ = std::rotl(v1_, 13);
    v1_ ^= v0_;
    v0_ = std::rotl(v0_, 32);
    v2_ += v3_;
    v3_ = std::rotl(v3_, 16);
    v3_ ^= v2_;
    v0_ += v3_;
    v3_ = std::rotl(v3_, 21);
    v3_ ^= v0_;
    v2_ += v1_;
    v1_ = std::rotl(v1_, 17);
    v1_ ^= v2_;
    v2_ = std::rotl(v2_, 32);
  }
  // One round per word is the 1 in SipHash-1-3; the three rounds in finish are the 3.
  void compress(std::uint64_t m) {
    v3_ ^= m;
    round();
    v0_ ^= m;
  }

  // The initial state with both keys zero.
  std::uint64_t v0_ = 0x736f6d6570736575ULL;
  std::uint64_t v1_ = 0x646f72616e646f6dULL;
  std::uint64_t v2_ = 0x6c7967656e657261ULL;
  std::uint64_t v3_ = 0x7465646279746573ULL;
  std::uint64_t tail_ = 0;
  unsigned tail_len_ = 0;
  std::uint64_t length_ = 0;
};

} // namespace

std::uint64_t siphash13(std::span<const std::uint8_t> bytes) {
  SipHash13 h;
  h.write(bytes);
  return h.finish();
}

// Slots are hashed in order, so moving a stack to another slot changes the input. No chest hashes
// no bytes at all, while an empty chest still adds a zero per slot and its coins.
std::uint64_t chest_signature(const std::optional<ChestSnapshot>& chest) {
  SipHash13 h;
  if (chest) {
    for (const std::optional<ItemStack>& slot : chest->items.slots) {
      if (!slot) {
        h.write_u8(0);
        continue;
      }
      h.write(std::span(reinterpret_cast<const std::uint8_t*>(slot->name.data()), slot->name.size()));
      // The byte 0xFF never occurs in valid UTF-8, so it marks where the name ends and the amount
      // begins.
      h.write_u8(0xFF);
      h.write_le(static_cast<std::uint32_t>(slot->amount), 4);
    }
    h.write_le(static_cast<std::uint64_t>(chest->coins), 8);
  }
  return h.finish();
}

// ---- systems

void ui_hover_system(engine::Query<const ui::Interaction&, engine::With<BlocksClicks>> blockers,
                     engine::ResMut<UiHovered> hovered) {
  bool over = false;
  for (const ui::Interaction interaction : blockers) {
    if (interaction != ui::Interaction::None) {
      over = true;
      break;
    }
  }
  hovered->value = over;
}

void game_field_capture(engine::Res<TextFocus> focus, engine::Query<engine::Entity, engine::With<TextField>> fields,
                        engine::Query<engine::Entity, engine::With<ChatBar>> chat_bars, engine::Res<HudFlags> flags,
                        engine::ResMut<KeyboardCaptured> captured) {
  bool value = flags->chat_open;
  // A focused entity that is no longer a text field is ignored, and the value falls back to
  // whether the chat is open.
  if (const std::optional<engine::Entity> focused = focus->entity; focused && fields.contains(*focused)) {
    value = chat_bars.contains(*focused) ? flags->chat_open : true;
  }
  captured->value = value;
}

void charview_tpose_click(
    engine::Query<const ui::Interaction&, engine::With<CharViewTpose>, engine::Changed<ui::Interaction>> buttons,
    engine::ResMut<CharView> charview) {
  // The Changed filter lets a button that is held down toggle only once, on the frame it becomes
  // pressed.
  for (const ui::Interaction interaction : buttons) {
    if (interaction == ui::Interaction::Pressed) {
      charview->tpose = !charview.get().tpose;
    }
  }
}

void charview_tpose_visibility(engine::ResMut<CharView> charview,
                               engine::Query<engine::Mut<ui::Style>, engine::With<CharViewTposeWrap>> wraps,
                               engine::Query<engine::Mut<ui::Text>, engine::With<CharViewTposeText>> texts) {
  // Leaving the character view drops the pose, so the next visit starts without it. The check
  // reads through get() so that merely looking does not mark CharView as changed.
  if (charview.get().tpose && !charview.get().active) {
    charview->tpose = false;
  }
  const ui::Display want = charview.get().active ? ui::Display::Flex : ui::Display::None;
  for (engine::Mut<ui::Style> style : wraps) {
    if (style.get().display != want) {
      style->display = want;
    }
  }
  // The label depends on CharView alone, so the texts are visited only after it changed.
  if (charview.is_changed()) {
    const char* label = charview.get().tpose ? "T-Pose: ON" : "T-Pose";
    for (engine::Mut<ui::Text> text : texts) {
      if (text.get().text != label) {
        text->text = label;
      }
    }
  }
}

void pw_change_escape(engine::Res<engine::ButtonInput<KeyCode>> keys, engine::ResMut<HudFlags> flags,
                      engine::ResMut<TextFocus> focus) {
  if (!flags.get().pw_change || !keys->just_pressed(KeyCode::Escape)) {
    return;
  }
  flags->pw_change = false;
  if (focus.get().entity) {
    focus->entity.reset();
  }
}

} // namespace velkrin::client

namespace velkrin::client {

// Scans for the player entity with the session's key and drops the height. Until that entity
// exists the result is empty, which makes world_click ignore clicks.
std::optional<GroundPos> local_pos(const Session& session, WorldTargets& entities) {
  const std::string key = session.char_key();
  for (auto [id, target] : entities) {
    const auto* player = std::get_if<EntityId::Player>(&id.value);
    if (player != nullptr && player->key == key) {
      return GroundPos{target.value.x, target.value.z};
    }
  }
  return std::nullopt;
}

namespace {

// Decides whether hud_input_system writes the view back. A field added to CharView must be
// compared here too, or a change to it alone would be lost.
bool same_view(const CharView& a, const CharView& b) {
  return a.yaw == b.yaw && a.pitch == b.pitch && a.dist == b.dist && a.active == b.active && a.tpose == b.tpose;
}

} // namespace

void hud_input_system(
    engine::Res<engine::ButtonInput<KeyCode>> keys,
    engine::Query<const ui::Interaction&, const CircleButton&, engine::Changed<ui::Interaction>> circles,
    engine::Res<PickResult> pick, engine::Res<Session> session, engine::Res<WorldState> world, WorldTargets entities,
    engine::Res<KeyboardCaptured> captured, std::optional<engine::Res<PlacingDeed>> placing,
    engine::ResMut<HudFlags> flags, engine::ResMut<CurrentTarget> target, engine::ResMut<VendorUi> vendor_ui,
    engine::ResMut<CharView> charview, engine::ResMut<NetClient> net) {
  // Work on copies and write back what changed, so readers that watch these resources see real changes only.
  HudFlags f = flags.get();
  VendorUi v = vendor_ui.get();
  CurrentTarget t = target.get();
  CharView c = charview.get();
  std::vector<ClientMessage> out;

  // Buttons, click and keys work on the same copies in this order, so a vendor opened by a click
  // can be closed by Escape in the same frame.
  for (auto [interaction, button] : circles) {
    if (interaction == ui::Interaction::Pressed) {
      circle_button_pressed(button.value, f);
    }
  }
  // Clicks are handled even while the keyboard is captured; only the hot keys below wait for it.
  if (pick->target) {
    const std::optional<GroundPos> local = local_pos(*session, entities);
    if (auto message = world_click(*pick->target, pick->position, local, *session, world->snapshot, f, v)) {
      out.push_back(std::move(*message));
    }
  }
  if (!captured->value) {
    // The resource is optional, and its absence counts as not placing.
    const bool is_placing = placing && (*placing)->active;
    for (ClientMessage& m : hot_keys_pressed(hot_keys_from(*keys), is_placing, f, t, c)) {
      out.push_back(std::move(m));
    }
  }

  flags.set_if_neq(std::move(f));
  // The tab is the only part of VendorUi that world_click changes, so it alone is compared and
  // copied.
  if (v.tab != vendor_ui.get().tab) {
    vendor_ui->tab = v.tab;
  }
  if (t.target_type != target.get().target_type || t.target_id != target.get().target_id) {
    *target = std::move(t);
  }
  if (!same_view(c, charview.get())) {
    *charview = c;
  }
  // Messages go out in the order they arose, the click's before those of the keys.
  for (const ClientMessage& m : out) {
    net->send(m);
  }
}

} // namespace velkrin::client
