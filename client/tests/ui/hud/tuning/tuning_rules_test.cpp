// The tuning and admin windows' rules without an app: which tabs the equipment gives, the selection fallback, the
// grips shown for worn pieces, the nudge floors and the clipboard texts byte for byte.
#include "items/catalogue.hpp"
#include "ui/hud/tuning/admin.hpp"
#include "ui/hud/tuning/tuning.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velkrin::client {
namespace {

// Checks the plain functions behind the tuning and admin windows with tables of inputs and
// expected results, needing no app or server. Equipment and a body letter become an ordered tab
// list, which a second function uses to keep or replace the selection. Grips come from stored
// entries with fallbacks, steps change one numbered field at a time, and the text functions format
// the result. Field numbers and item keys link these parts, so a change to either has to be made
// in the tables here as well.
std::string display(std::string_view item) {
  const ItemDef* def = item_by_name(item);
  EXPECT_NE(def, nullptr) << item;
  return def != nullptr ? def->display_name : std::string();
}

TEST(TuneTabs, FollowTheEquipmentInFixedOrder) {
  struct Case {
    std::string what;
    EquipmentMap equipment;
    std::string body;
    std::vector<TuneTab> want;
  };
  // The off hand has two tabs: a shield gives held(1), a dagger or an axe held(2). Among the worn
  // pieces listed here leather gets an armour-fit tab, while cloth, chain, plate and cloaks get a
  // worn-grip tab. The last case lists the equipment in exactly the reverse of the expected order,
  // so the tabs cannot simply follow the listing.
  const Case cases[] = {
      {"nothing worn", {}, "m", {}},
      {"sword in the main hand", {{"MainHand", "Sword_04"}}, "m", {TuneTab::held(0)}},
      {"shield in the off hand", {{"OffHand", "Shield_08"}}, "m", {TuneTab::held(1)}},
      {"dagger in the off hand", {{"OffHand", "Dagger_04"}}, "m", {TuneTab::held(2)}},
      {"axe in the off hand", {{"OffHand", "Axe_01"}}, "m", {TuneTab::held(2)}},
      {"leather is fitted", {{"Chest", "Leather_Chest_04"}}, "f", {TuneTab::armor(EquipSlot::Chest)}},
      {"cloth is gripped", {{"Head", "Cloth_Head_04"}}, "m", {TuneTab::worn(EquipSlot::Head)}},
      {"a cloak is gripped", {{"Back", "Cloak_12"}}, "m", {TuneTab::worn(EquipSlot::Back)}},
      {"unknown items and neck and finger slots get none",
       {{"MainHand", "Sword_99"}, {"Neck", "Cloth_Head_04"}, {"Finger1", "Cloth_Head_04"}, {"Finger2", "Axe_01"}},
       "m",
       {}},
      {"every slot, in tab order",
       {{"Back", "Cloak_04"},
        {"Feet", "Leather_Feet_04"},
        {"Wrists", "Plate_Wrists_04"},
        {"Hands", "Leather_Hands_04"},
        {"Legs", "Chain_Legs_04"},
        {"Chest", "Leather_Chest_04"},
        {"Head", "Cloth_Head_04"},
        {"OffHand", "Shield_04"},
        {"MainHand", "Axe_01"}},
       "m",
       {TuneTab::held(0), TuneTab::held(1), TuneTab::worn(EquipSlot::Head), TuneTab::armor(EquipSlot::Chest),
        TuneTab::worn(EquipSlot::Legs), TuneTab::armor(EquipSlot::Hands), TuneTab::worn(EquipSlot::Wrists),
        TuneTab::armor(EquipSlot::Feet), TuneTab::worn(EquipSlot::Back)}},
  };
  for (const Case& c : cases) {
    std::vector<TuneTab> got;
    // Only the tab itself is compared here; the slot label and the item name of an entry are
    // checked further down.
    for (const TuneTabEntry& e : tune_tabs(c.equipment, c.body)) {
      got.push_back(e.tab);
    }
    EXPECT_EQ(got, c.want) << c.what;
  }

  const std::vector<TuneTabEntry> tabs =
      tune_tabs({{"MainHand", "Sword_04"}, {"OffHand", "Shield_04"}, {"Feet", "Leather_Feet_08"}}, "m");
  ASSERT_EQ(tabs.size(), 3U);
  // The expected item name is looked up in the catalogue, so renaming an item there does not break
  // this test.
  EXPECT_EQ(tabs[0], (TuneTabEntry{TuneTab::held(0), "Main Hand", display("Sword_04")}));
  EXPECT_EQ(tabs[1], (TuneTabEntry{TuneTab::held(1), "Off Hand", display("Shield_04")}));
  EXPECT_EQ(tabs[2], (TuneTabEntry{TuneTab::armor(EquipSlot::Feet), "Feet", display("Leather_Feet_08")}));
}

TEST(TuneTabs, SelectionStaysWhileListedElseFallsToTheFirst) {
  const std::vector<TuneTabEntry> tabs = tune_tabs({{"MainHand", "Sword_04"}, {"Chest", "Leather_Chest_04"}}, "m");
  struct Case {
    std::string what;
    std::optional<TuneTab> selected;
    std::vector<TuneTabEntry> tabs;
    std::optional<TuneTab> want;
  };
  // A tab is matched by kind and slot together: worn(Chest) is not the listed armor(Chest), so the
  // selection falls to the first tab. With an empty list there is nothing to fall to and the
  // result is empty.
  const Case cases[] = {
      {"nothing selected", std::nullopt, tabs, TuneTab::held(0)},
      {"a listed tab stays", TuneTab::armor(EquipSlot::Chest), tabs, TuneTab::armor(EquipSlot::Chest)},
      {"a vanished tab", TuneTab::armor(EquipSlot::Head), tabs, TuneTab::held(0)},
      {"same slot, other kind", TuneTab::worn(EquipSlot::Chest), tabs, TuneTab::held(0)},
      {"no tabs", TuneTab::held(0), {}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tune_selection(c.selected, c.tabs), c.want) << c.what;
  }
}

TEST(TuneGrips, WornPiecesShowTheirEntryElseTheReferenceMount) {
  WornGrips worn;
  const Grip tuned{{0.1F, 0.2F, 0.3F}, {0.0F, 0.0F, 0.0F}, 2.0F};
  // Worn grips are stored by item name alone, without the hand suffix that held grips use.
  worn.by_key["Cloak_04"] = tuned;
  EXPECT_EQ(shown_grip(worn, "Cloak_04", EquipSlot::Back), tuned);
  // The Back reference is the second spine mount (row 4), not the chest's (row 1).
  EXPECT_EQ(shown_grip(worn, "Cloak_08", EquipSlot::Back), mount_table()[4].grip);
  EXPECT_EQ(shown_grip(worn, "Plate_Legs_04", EquipSlot::Legs), mount_table()[5].grip);
  EXPECT_EQ(shown_grip(worn, "Plate_Head_04", EquipSlot::Head), mount_table()[0].grip);
  // The neck has no reference mount and the item no entry, so a default Grip comes back.
  EXPECT_EQ(shown_grip(worn, "Ring", EquipSlot::Neck), Grip{});
}

TEST(TuneGrips, HeldKeysAndLookupsPerHand) {
  // The key joins item and hand bone. Hands 1 and 2 both name the left hand and differ only in the
  // default grip they fall back to.
  EXPECT_EQ(held_grip_key("Sword_04", 0), "Sword_04@hand_r");
  EXPECT_EQ(held_grip_key("Shield_04", 1), "Shield_04@hand_l");
  EXPECT_EQ(held_grip_key("Dagger_04", 2), "Dagger_04@hand_l");
  const HeldGrips built_in;
  // The three defaults differ in x, so a result shows which one was chosen.
  const Grip weapon{{1, 0, 0}, {}, 1};
  const Grip shield{{2, 0, 0}, {}, 1};
  const Grip dagger{{3, 0, 0}, {}, 1};
  const DefaultGrips defaults{weapon, shield, dagger};
  // The item's own key is used when present. Staff_04 gets the entry filed under plain Staff, and
  // an item with neither gets the default of its hand index, as Dagger_04 does with index 2.
  EXPECT_EQ(current_held_grip(built_in, "Sword_04", 0, defaults), built_in.by_key.at("Sword_04@hand_r"));
  EXPECT_EQ(current_held_grip(built_in, "Staff_04", 0, defaults), built_in.by_key.at("Staff@hand_r"));
  EXPECT_EQ(current_held_grip(built_in, "Dagger_04", 2, defaults), dagger);
  EXPECT_EQ(current_held_grip(built_in, "Unknown", 1, defaults), shield);
  EXPECT_EQ(current_held_grip(built_in, "Unknown", 0, defaults), weapon);
}

TEST(TuneNudges, StepsAddAndScalesStopAtTheirFloors) {
  struct GripCase {
    std::uint8_t field;
    float start;
    float delta;
    float want;
  };
  // Only the scale, field 6, has a floor: 0.06 - 0.05 would be 0.01 and becomes 0.05, and even a
  // step of -1000 ends there. The rotation in field 4 goes on from -3.0 to -3.05.
  const GripCase grips[] = {
      {0, 0.18F, 0.01F, 0.19F},  {2, 0.0F, -0.01F, -0.01F},   {4, -3.0F, -0.05F, -3.05F}, {6, 0.06F, -0.05F, 0.05F},
      {6, 0.05F, -0.05F, 0.05F}, {6, 0.07F, -1000.0F, 0.05F}, {6, 1.0F, 0.05F, 1.05F},
  };
  for (const GripCase& c : grips) {
    Grip g;
    g.t = {0, 0, 0};
    g.r = {0, 0, 0};
    g.s = 1.0F;
    // Writes the start value by the field numbering itself: 0 to 2 are the translation, 3 to 5 the
    // rotation, so field 4 is r[1], and 6 is the scale.
    if (c.field < 3) {
      g.t[c.field] = c.start;
    } else if (c.field < 6) {
      g.r[c.field - 3] = c.start;
    } else {
      g.s = c.start;
    }
    nudge_grip(g, c.field, c.delta);
    // Compared with a small tolerance, since a sum such as 0.18 + 0.01 need not give the very
    // float written as 0.19.
    EXPECT_FLOAT_EQ(grip_field(g, c.field), c.want) << "grip field " << int(c.field) << " from " << c.start;
  }

  struct ArmorCase {
    std::uint8_t field;
    float start;
    float delta;
    float want;
  };
  // The armour scale, field 1, stops at 0.2: 0.22 - 0.05 would be 0.17. Rotation does not wrap, so
  // 358 + 2 stays 360 and does not become 0.
  const ArmorCase armors[] = {
      {1, 0.22F, -0.05F, 0.2F},    {1, 0.2F, -0.05F, 0.2F},   {1, 1.0F, 0.05F, 1.05F},
      {0, 0.0F, -0.002F, -0.002F}, {3, 0.0F, 0.005F, 0.005F}, {7, 358.0F, 2.0F, 360.0F},
  };
  for (const ArmorCase& c : armors) {
    ArmorTweak t;
    switch (c.field) {
    case 0:
      t.inflate = c.start;
      break;
    case 1:
      t.scale = c.start;
      break;
    case 3:
      t.offset[1] = c.start;
      break;
    // Only field 7 gets here from the table. A row for another field needs its own case, or its
    // start value would land in rotate[2].
    default:
      t.rotate[2] = c.start;
      break;
    }
    nudge_armor(t, c.field, c.delta);
    EXPECT_FLOAT_EQ(armor_field(t, c.field), c.want) << "armour field " << int(c.field) << " from " << c.start;
  }
}

TEST(TuneTexts, ClipboardTextsByteForByte) {
  struct Case {
    std::string what;
    std::string got;
    std::string want;
  };
  // Values with more digits than the text keeps: 0.0123 is written as 0.012 and 10.55 as 10.6.
  const ArmorTweak feet{0.0123F, 1.1F, {0.0F, -0.005F, 0.25F}, {2.0F, -4.0F, 10.55F}};
  // The armour key is cut out of the file stem: armor/leather_feet_m gives feet. A stem without
  // the armor/ prefix, or with no underscore after it, is used whole. The mirror entry appears for
  // the feet and not for the chest, and the scale stands only in the trailing remark. In the value
  // labels a small negative keeps its sign, so -0.004 reads -0.00.
  const Case cases[] = {
      {"admin grip, untouched weapon", grip_copy_text(kDefaultWeaponGrip),
       "t: Vec3::new(0.180, -0.010, 0.477),\nr: Vec3::new(1.560, -0.018, -0.401),\ns: 1.250,"},
      {"admin speeds", speed_copy_text(6.0F, 3.0F), "run = 6.00 tiles/sec, walk = 3.00 tiles/sec"},
      {"held grip", held_copy_text("Sword_04", "Sword_04@hand_r", HeldGrips{}.by_key.at("Sword_04@hand_r")),
       "(\n    // Sword_04\n    \"Sword_04@hand_r\".to_string(),\n"
       "    Grip { t: Vec3::new(-0.030, 0.210, 0.417), r: Vec3::new(1.410, 1.682, -0.151), s: 1.000 },\n),"},
      {"worn grip", worn_copy_text("Cloak_04", mount_table()[4].grip),
       "// Cloak_04\nGrip { t: Vec3::new(0.000, -0.127, 0.148), r: Vec3::new(0.226, 0.000, 0.000), s: 0.900 },"},
      {"armour fit of feet", armor_copy_text("armor/leather_feet_m", feet),
       "# armor/leather_feet_m\n\"feet\": {\"inflate\": 0.012, \"mirror\": True, \"offset\": (0.000, -0.005, "
       "0.250), \"rotate\": (2.0, -4.0, 10.6),},  # scale 1.100 is runtime-only"},
      {"armour fit, neutral chest", armor_copy_text("armor/leather_chest_f", kNeutralArmorTweak),
       "# armor/leather_chest_f\n\"chest\": {\"inflate\": 0.000, \"offset\": (0.000, 0.000, 0.000), \"rotate\": "
       "(0.0, 0.0, 0.0),},  # scale 1.000 is runtime-only"},
      {"armour fit, stem without the prefix", armor_copy_text("hair_long_f", kNeutralArmorTweak),
       "# hair_long_f\n\"hair_long_f\": {\"inflate\": 0.000, \"offset\": (0.000, 0.000, 0.000), \"rotate\": "
       "(0.0, 0.0, 0.0),},  # scale 1.000 is runtime-only"},
      {"armour fit, no \"_\" after the prefix", armor_copy_text("armor/cape", kNeutralArmorTweak),
       "# armor/cape\n\"armor/cape\": {\"inflate\": 0.000, \"offset\": (0.000, 0.000, 0.000), \"rotate\": "
       "(0.0, 0.0, 0.0),},  # scale 1.000 is runtime-only"},
      {"grip readout, untouched weapon", readout_text(kDefaultWeaponGrip),
       "T=(+0.18,-0.01,+0.48)\nR=(+1.56,-0.02,-0.40)\nS=1.25"},
      {"value labels", signed_2(-0.004F) + " " + signed_2(0.0F) + " " + signed_3(0.0125F) + " " + signed_3(-2.0F),
       "-0.00 +0.00 +0.013 -2.000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.got, c.want) << c.what;
  }
}

TEST(AdminSpeeds, StepsRoundToHundredthsWithoutDrift) {
  float run = 6.0F;
  for (int i = 0; i < 4; ++i) {
    run = stepped_speed(run, 0.25F);
  }
  // Exact equality on purpose: even a tiny error left over from the four steps would fail here.
  EXPECT_EQ(run, 7.0F);
  EXPECT_EQ(stepped_speed(0.5F, -1.0F), -0.5F);
  float walk = 3.0F;
  // Forty steps of 0.25 take off 10, from 3 to -7. Zero is reached after twelve of them and does
  // not stop the rest.
  for (int i = 0; i < 40; ++i) {
    walk = stepped_speed(walk, -0.25F);
  }
  EXPECT_EQ(walk, -7.0F);
}

} // namespace
} // namespace velkrin::client
