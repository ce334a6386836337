/*
 * Builds the lines of an item's text one by one, skipping those the item has nothing to show for,
 * then joins them. Small helpers choose the slot and class wording and the attack interval, while
 * prices and coin text come from other modules. Nothing is kept between calls, and the order of
 * the pushes is the order on screen.
 */
#include "items/tooltip.hpp"

#include "equipment/slots.hpp"
#include "inventory/coins.hpp"
#include "items/prices.hpp"

#include <cinttypes>
#include <cstdio>
#include <string_view>
#include <vector>

namespace velkrin {

namespace {

// printf's fixed notation rounds the exact binary value, ties to even, which is how these lines are printed.
template <class... Args> std::string format(const char* fmt, Args... args) {
  // The first call only measures: it returns the length without the terminator, hence the + 1 in
  // the second call. An encoding error or empty result gives an empty string.
  const int n = std::snprintf(nullptr, 0, fmt, args...);
  if (n <= 0) {
    return {};
  }
  std::string out(static_cast<std::size_t>(n), '\0');
  std::snprintf(out.data(), out.size() + 1, fmt, args...);
  return out;
}

// Needs slot_key to be set, which the caller checks. Two-handed wins over the slot's own label,
// and a key that from_key does not know is shown as it stands.
std::string slot_text(const ItemDef& item) {
  if (item.two_handed) {
    return "Two-Handed";
  }
  if (const auto slot = from_key(*item.slot_key)) {
    return std::string(slot_label(*slot));
  }
  return *item.slot_key;
}

std::string_view class_line(const ItemDef& item) {
  // The hand kind decides first; armor counts only for items without one. Cloth and items with
  // neither give an empty view, which drops the line.
  if (item.hand) {
    switch (*item.hand) {
    case HandKind::Dagger:
      return "Warrior & Rogue : also Off Hand";
    case HandKind::Staff:
      return "Warrior & Priest";
    case HandKind::Sword:
    case HandKind::Shield:
      return "Warrior only";
    }
  }
  if (item.armor_kind) {
    switch (*item.armor_kind) {
    case ArmorKind::Leather:
    case ArmorKind::Studded:
      return "Warrior & Rogue";
    case ArmorKind::Chain:
    case ArmorKind::Splint:
    case ArmorKind::Plate:
      return "Warrior only";
    case ArmorKind::Cloth:
      break;
    }
  }
  return {};
}

float own_interval(const ItemDef& item) {
  if (item.hand == HandKind::Staff) {
    return 4.0F;
  }
  if (item.hand == HandKind::Dagger) {
    return 1.5F;
  }
  return 2.5F;
}

} // namespace

std::string full_tooltip(const ItemDef& item, bool detailed) {
  std::vector<std::string> lines;
  lines.push_back(item.display_name);
  lines.push_back("Type : " + std::string(item_type_name(item.item_type)));
  if (item.slot_key) {
    lines.push_back("Slot : " + slot_text(item));
  }
  if (item.armor > 0) {
    lines.push_back(format("Armor : %d", item.armor));
  }
  const bool shows_damage = item.base_damage >= 1 || item.dice_count >= 1;
  if (shows_damage) {
    // 64-bit: the sums must not overflow whatever a definition holds.
    const std::int64_t low = std::int64_t{item.base_damage} + item.dice_count;
    // With base 3 and 2d6 the range is 3 + 2 = 5 to 3 + 12 = 15.
    const std::int64_t high = std::int64_t{item.base_damage} + std::int64_t{item.dice_count} * item.dice_sides;
    lines.push_back(format("Damage : %" PRId64 " - %" PRId64, low, high));
  }
  if (const std::string_view cls = class_line(item); !cls.empty()) {
    lines.emplace_back(cls);
  }
  if (detailed) {
    if (item.level > 0) {
      lines.push_back(format("Item Level : %d", item.level));
    }
    if (item.dice_count > 0) {
      lines.push_back(format("Dice : %dd%d + %d", item.dice_count, item.dice_sides, item.base_damage));
    }
    if (shows_damage) {
      // A die averages (sides + 1) / 2, so 2d6 + 3 averages 10, and a sword's interval of 2.5
      // makes that 4.0.
      const float dps = ((static_cast<float>(item.dice_sides) + 1.0F) * static_cast<float>(item.dice_count) * 0.5F +
                         static_cast<float>(item.base_damage)) /
                        own_interval(item);
      lines.push_back(format("DPS : %.1f", static_cast<double>(dps)));
    }
    if (const std::int64_t price = vendor_price(item); price > 0) {
      lines.push_back("Price : " + format_coins(price));
    }
  }
  for (const std::string& d : item.description) {
    lines.push_back(d);
  }
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) {
      out += '\n';
    }
    out += lines[i];
  }
  return out;
}

} // namespace velkrin
