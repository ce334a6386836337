/*
 * Builds the in-game overlay as one tree of UI nodes, then keeps its icons and button colours up
 * to date. setup_hud sets the UI scale, spawns a layer for world labels and the HUD root, and
 * hands the root's builder to one spawn function after another; the marker components on the nodes
 * let systems query for them. Several nodes start hidden or with empty text. apply_icon_paths and
 * hud_fx_system work on any node with the matching components, wherever it was built. teardown_hud
 * restores the scale and resets shared resources, while the chat has a clearing rule of its own.
 */
#include "ui/hud/setup.hpp"

#include "state.hpp"
#include "theme.hpp"
#include "ui/hud/actionbar.hpp"
#include "ui/hud/chat.hpp"
#include "ui/hud/keys.hpp"
#include "ui/hud/plates.hpp"
#include "world/world.hpp"

namespace velkrin::client {

namespace ui = engine::ui;
using engine::Color;
using ui::Val;

namespace {

constexpr float kHoverLift = 0.22F;
constexpr float kPressedShade = 0.7F;

const Color kHealthBack = Color::srgb(0.2F, 0.08F, 0.08F, 1.0F);
const Color kHealthFill = Color::srgb(0.75F, 0.2F, 0.2F, 1.0F);
const Color kXpBack = Color::srgb(0.2F, 0.1F, 0.3F, 1.0F);
const Color kXpFill = Color::srgb(0.6F, 0.2F, 0.9F, 1.0F);
const Color kBuffText = Color::srgb(0.2F, 0.9F, 0.2F, 1.0F);
const Color kChatLogBack = Color::srgb(0.05F, 0.05F, 0.08F, 0.55F);
const Color kScrollTrack = Color::srgb(1.0F, 1.0F, 1.0F, 0.08F);
const Color kScrollThumb = Color::srgb(1.0F, 1.0F, 1.0F, 0.35F);
const Color kChatBarBack = Color::srgb(0.15F, 0.15F, 0.18F, 1.0F);
const Color kTextShadow = Color::srgb(0.15F, 0.15F, 0.18F, 0.9F);
const Color kTooltipBack = Color::srgb(0.04F, 0.04F, 0.08F, 0.95F);
const Color kGatherFill = Color::srgb(0.55F, 0.42F, 0.2F, 1.0F);
const Color kClear = Color::srgb(0.0F, 0.0F, 0.0F, 0.0F);

// A direct child of the HUD root: placed by its offsets inside the full-screen root.
ui::Style placed(Val left, Val right, Val top, Val bottom) {
  // An offset passed as {} keeps Val's default. One offset on an axis pins that side and leaves
  // the size to width or height; both offsets on an axis, such as left and right at 0 in the
  // gather row, stretch the node between them.
  return ui::Style{.position = ui::PositionType::Absolute, .left = left, .right = right, .top = top, .bottom = bottom};
}

// The text comes back without a shadow; the FPS counter and the gather label set one on the result
// before they spawn it.
ui::Text hud_label(std::string text, float size, Color color) {
  return ui::Text{.text = std::move(text), .font_size = size, .color = color};
}

// An image node that shows the placeholder until apply_icon_paths loads `path`.
void spawn_icon(engine::ChildBuilder& b, ui::Style style, std::string path) {
  // The empty UiImage is required: apply_icon_paths matches only nodes that have both components,
  // and loads only where the image is not valid yet.
  b.spawn(style, ui::UiImage{}, IconPath{std::move(path)});
}

// A row of a plate: it keeps its height. The name line, the bars and the buff row together are taller than the
// player plate's content box, so they run into its bottom padding, which gives way instead of the bars.
ui::Style plate_row(Val width, float height) {
  return ui::Style{.width = width, .height = Val::px(height), .flex_shrink = 0};
}

void spawn_player_plate(engine::ChildBuilder& root) {
  ui::Style plate = placed(Val::px(12), {}, Val::px(12), {});
  // Sizes go through screen_px but the edge offset does not. At a scale of 1.3, screen_px(242) is
  // about 186 UI pixels, which the scale turns back into 242 on screen, while the plain offset of
  // 12 comes out as 15.6.
  plate.width = Val::px(screen_px(242));
  // In screen pixels, 77 less two paddings of 8.8 leaves 59.4. The two bars, the buff row and
  // three gaps take 11 + 6.6 + 17.6 + 13.2 = 48.4, so 11 remain for a name line set in a 16.5
  // font. Changing one of these sizes shifts that balance.
  plate.height = Val::px(screen_px(77));
  plate.flex_direction = ui::FlexDirection::Column;
  plate.padding = ui::UiRect::all(Val::px(screen_px(8.8F)));
  plate.row_gap = Val::px(screen_px(4.4F));
  root.spawn(plate, BlocksClicks{}, ui::Interaction::None, ui::BackgroundColor{theme::kHudPanel})
      .with_children([](engine::ChildBuilder& b) {
        b.spawn(PlayerPlateText{}, ui::Style{.flex_shrink = 0}, hud_label("", screen_px(16.5F), theme::hud_text(1.0F)));
        b.spawn(plate_row(Val::percent(100), screen_px(11)), ui::BackgroundColor{kHealthBack})
            .with_children([](engine::ChildBuilder& bar) {
              // Both fills are sized as a percentage of the bar behind them, so a value is shown
              // by changing the width alone. Health starts full and experience starts empty.
              bar.spawn(PlayerHpBar{}, ui::Style{.width = Val::percent(100), .height = Val::percent(100)},
                        ui::BackgroundColor{kHealthFill});
            });
        b.spawn(plate_row(Val::percent(100), screen_px(6.6F)), ui::BackgroundColor{kXpBack})
            .with_children([](engine::ChildBuilder& bar) {
              bar.spawn(PlayerXpBar{}, ui::Style{.width = Val::percent(0), .height = Val::percent(100)},
                        ui::BackgroundColor{kXpFill});
            });
        const float icon = screen_px(17.6F);
        ui::Style buffs = plate_row(Val::auto_(), icon);
        buffs.align_items = ui::AlignItems::Center;
        buffs.column_gap = Val::px(screen_px(4.4F));
        b.spawn(buffs).with_children([icon](engine::ChildBuilder& row) {
          // Both buff icons start out of the layout, but their IconPath is already set and
          // apply_icon_paths does not look at display, so the images can load before a buff first
          // shows them.
          const ui::Style icon_style{.display = ui::Display::None, .width = Val::px(icon), .height = Val::px(icon)};
          row.spawn(BuffIconBread{}, icon_style, ui::UiImage{}, IconPath{item_icon_path("Bread")});
          row.spawn(PlayerBuffText{}, ui::Style{}, hud_label("", screen_px(13.2F), kBuffText));
          row.spawn(BuffIconCampfire{}, icon_style, ui::UiImage{}, IconPath{item_icon_path("Campfire")});
        });
      });
}

void spawn_target_plate(engine::ChildBuilder& root) {
  // Clears the player plate: that one starts at 15.6 screen pixels and is 242 wide, so it ends at
  // 257.6, and 268 leaves a gap of about 10. A change to the player plate's offset or width has to
  // be carried over here.
  ui::Style plate = placed(Val::px(screen_px(268)), {}, Val::px(12), {});
  plate.display = ui::Display::None;
  plate.width = Val::px(screen_px(242));
  // Shorter than the player plate because there is no experience bar or buff row. The content box
  // is 59.4 - 17.6 = 41.8 screen pixels, and the bar with one gap takes 15.4, which leaves 26.4
  // for the name line.
  plate.height = Val::px(screen_px(59.4F));
  plate.flex_direction = ui::FlexDirection::Column;
  plate.padding = ui::UiRect::all(Val::px(screen_px(8.8F)));
  plate.row_gap = Val::px(screen_px(4.4F));
  root.spawn(TargetPlate{}, plate, BlocksClicks{}, ui::Interaction::None, ui::BackgroundColor{theme::kHudPanel})
      .with_children([](engine::ChildBuilder& b) {
        b.spawn(TargetPlateText{}, ui::Style{.flex_shrink = 0}, hud_label("", screen_px(16.5F), theme::hud_text(1.0F)));
        b.spawn(TargetHpBarBg{}, plate_row(Val::percent(100), screen_px(11)), ui::BackgroundColor{kHealthBack})
            .with_children([](engine::ChildBuilder& bar) {
              bar.spawn(TargetHpBar{}, ui::Style{.width = Val::percent(100), .height = Val::percent(100)},
                        ui::BackgroundColor{kHealthFill});
            });
      });
}

void spawn_chat_box(engine::ChildBuilder& root) {
  // The chat bar reaches from 12 to 48 above the bottom edge, so 54 keeps this box 6 pixels clear
  // of it. The two positions have to be changed together.
  ui::Style box = placed(Val::px(12), {}, {}, Val::px(54));
  box.width = Val::px(428);
  box.height = Val::px(220);
  // Interaction sits on the box, which has no background, and the background sits on the log,
  // which has no Interaction. hud_fx_system needs both on one node, so hovering the chat does not
  // recolour the log.
  root.spawn(ChatBox{}, box, BlocksClicks{}, ui::Interaction::None).with_children([](engine::ChildBuilder& b) {
    // Content is aligned to the end of the column, so a log shorter than the box rests on its
    // bottom edge.
    b.spawn(ChatLogText{}, ui::ScrollPosition{},
            ui::Style{.width = Val::px(420),
                      .height = Val::percent(100),
                      .flex_direction = ui::FlexDirection::Column,
                      .justify_content = ui::JustifyContent::End,
                      .padding = ui::UiRect::all(Val::px(6)),
                      .overflow_y = ui::Overflow::Scroll},
            ui::BorderRadius::all(theme::kHudCornerRadius), ui::BackgroundColor{kChatLogBack});
    // The box is 428 wide and the log 420. With 1 pixel to the right and a width of 5, the track
    // covers 422 to 427 and stays beside the log instead of over its text. Its top and bottom
    // offsets give it a height of 220 - 8 = 212.
    ui::Style track = placed({}, Val::px(1), Val::px(4), Val::px(4));
    track.display = ui::Display::None;
    track.width = Val::px(5);
    b.spawn(ChatScrollTrack{}, track, ui::BorderRadius::all(2.5F), ui::BackgroundColor{kScrollTrack})
        .with_children([](engine::ChildBuilder& t) {
          // Only the top is pinned, so the thumb can be moved through that offset and sized
          // through its height; 0 and 20 are just starting values.
          ui::Style thumb = placed({}, {}, Val::px(0), {});
          thumb.width = Val::percent(100);
          thumb.height = Val::px(20);
          t.spawn(ChatScrollThumb{}, thumb, ui::BorderRadius::all(2.5F), ui::BackgroundColor{kScrollThumb});
        });
  });
}

void spawn_held_item_icon(engine::ChildBuilder& root) {
  // Starts hidden, with no offsets and no IconPath, so apply_icon_paths passes it over and the
  // image has to be set by whatever shows the icon.
  ui::Style icon = placed({}, {}, {}, {});
  icon.display = ui::Display::None;
  icon.width = Val::px(32);
  icon.height = Val::px(32);
  icon.z_index = 50;
  root.spawn(HeldItemVisual{}, icon, ui::UiImage{});
}

void spawn_chat_bar(engine::ChildBuilder& root) {
  ui::Style bar = placed(Val::px(12), {}, {}, Val::px(12));
  bar.display = ui::Display::None;
  bar.width = Val::px(420);
  bar.height = Val::px(36);
  bar.align_items = ui::AlignItems::Center;
  bar.padding = ui::UiRect::px(8, 8, 0, 0);
  // Adjusts the local style, so it has to run before the spawn below takes that style.
  keep_value_inside(bar);
  root.spawn(ChatBar{}, bar, BlocksClicks{}, ui::Interaction::None,
             TextField{.text = {},
                       .placeholder = std::string(kChatPlaceholder),
                       .max_len = kChatBarMax,
                       .kind = TextFieldKind::Plain,
                       .line_input = true},
             ui::BorderRadius::all(theme::kHudCornerRadius), ui::BackgroundColor{kChatBarBack})
      .with_children([](engine::ChildBuilder& b) {
        // The same placeholder goes to the TextField above and to this text node; keep the two
        // equal. ChatInputText is added to the entity that spawn_field_text returns.
        spawn_field_text(b, kChatPlaceholder, 14, theme::hud_text(0.4F)).insert(ChatInputText{});
      });
}

void spawn_circle_buttons(engine::ChildBuilder& root) {
  ui::Style row = placed({}, Val::px(16), {}, Val::px(16));
  row.column_gap = Val::px(10);
  root.spawn(row).with_children([](engine::ChildBuilder& b) {
    const std::pair<std::uint8_t, const char*> buttons[] = {{0, "textures/gui/BackPack.png"},
                                                            {1, "textures/gui/Chest.png"}};
    for (const auto& button : buttons) {
      const char* icon = button.second;
      b.spawn(CircleButton{button.first}, BlocksClicks{}, ui::Interaction::None,
              ui::Style{.width = Val::px(48), .height = Val::px(48), .border = ui::UiRect::all(Val::px(2))},
              ui::BorderRadius::all(24), ui::BackgroundColor{theme::kHudButton},
              ui::BorderColor::all(theme::kHudBorder))
          .with_children([icon](engine::ChildBuilder& c) {
            // The icon fills the button exactly: 48 less two borders of 2 leaves 44, and 26 plus
            // two margins of 9 is 44. The corner radius of 24 is half of 48, which makes the
            // button round, so a new size means changing all of these.
            spawn_icon(c, ui::Style{.width = Val::px(26), .height = Val::px(26), .margin = ui::UiRect::all(Val::px(9))},
                       icon);
          });
    }
  });
}

void spawn_top_right(engine::ChildBuilder& root) {
  ui::Style row = placed({}, Val::px(16), Val::px(12), {});
  row.column_gap = Val::px(8);
  root.spawn(row).with_children([](engine::ChildBuilder& b) {
    // Returns the button's entity rather than its label, so that each call below can add its own
    // marker to the node that receives the clicks.
    const auto button = [&b](const char* label) {
      engine::EntityCommands e =
          b.spawn(BlocksClicks{}, ui::Interaction::None,
                  ui::Style{.padding = ui::UiRect::px(14, 14, 6, 6), .border = ui::UiRect::all(Val::px(2))},
                  ui::BorderRadius::all(theme::kModalCornerRadius), ui::BackgroundColor{theme::kHudButton},
                  ui::BorderColor::all(theme::kHudBorder));
      e.with_children(
          [label](engine::ChildBuilder& c) { c.spawn(ui::Style{}, hud_label(label, 13, theme::hud_text(1.0F))); });
      return e;
    };
    button("Tune").insert(TuningOpenButton{});
    button("Admin").insert(AdminOpenButton{});
  });
}

void spawn_gather_row(engine::ChildBuilder& root) {
  // The row spans the full width only to centre the bar. It has no Interaction or BlocksClicks,
  // and just the bar inside it is hidden at the start.
  ui::Style row = placed(Val::px(0), Val::px(0), {}, Val::px(46));
  row.justify_content = ui::JustifyContent::Center;
  row.align_items = ui::AlignItems::Center;
  root.spawn(row).with_children([](engine::ChildBuilder& b) {
    b.spawn(GatherBar{},
            ui::Style{.display = ui::Display::None,
                      .width = Val::px(280),
                      .height = Val::px(22),
                      .border = ui::UiRect::all(Val::px(2))},
            ui::BorderRadius::all(theme::kHudCornerRadius), ui::BackgroundColor{theme::kHudPanel},
            ui::BorderColor::all(theme::kHudBorder))
        .with_children([](engine::ChildBuilder& bar) {
          // Pinned on the left, top and bottom, so progress is shown by the width alone, from 0 to
          // 100 percent of the bar. Being absolute, the fill takes no space in the bar's layout
          // and cannot push the label aside.
          ui::Style fill = placed(Val::px(0), {}, Val::px(0), Val::px(0));
          fill.width = Val::percent(0);
          bar.spawn(GatherBarFill{}, fill, ui::BorderRadius::all(2), ui::BackgroundColor{kGatherFill});
          // Text draws from its node's left edge, so a centred row holds the label.
          ui::Style centred = placed(Val::px(0), Val::px(0), Val::px(2), {});
          centred.justify_content = ui::JustifyContent::Center;
          bar.spawn(centred).with_children([](engine::ChildBuilder& c) {
            ui::Text label = hud_label("", 13, theme::hud_text(1.0F));
            label.shadow = ui::TextShadow{.color = kTextShadow, .offset = {1.0F, 1.0F}};
            c.spawn(GatherBarLabel{}, ui::Style{}, std::move(label));
          });
        });
  });
}

void spawn_tpose_row(engine::ChildBuilder& root) {
  // Display is switched on the wrapper, which hides the button and its label along with it.
  ui::Style row = placed(Val::px(0), Val::px(0), Val::px(10), {});
  row.display = ui::Display::None;
  row.justify_content = ui::JustifyContent::Center;
  root.spawn(CharViewTposeWrap{}, row).with_children([](engine::ChildBuilder& b) {
    b.spawn(CharViewTpose{}, BlocksClicks{}, ui::Interaction::None, TooltipText{"T-Pose  (inspect armor fit)"},
            ui::Style{.justify_content = ui::JustifyContent::Center,
                      .align_items = ui::AlignItems::Center,
                      .padding = ui::UiRect::px(12, 12, 5, 5),
                      .border = ui::UiRect::all(Val::px(1))},
            ui::BorderRadius::all(theme::kHudCornerRadius), ui::BackgroundColor{theme::kHudPanel},
            ui::BorderColor::all(theme::kHudBorder))
        .with_children([](engine::ChildBuilder& c) {
          c.spawn(CharViewTposeText{}, ui::Style{}, hud_label("T-Pose", 13, theme::hud_text(1.0F)));
        });
  });
}

void spawn_tooltip(engine::ChildBuilder& root) {
  // Has no offsets or fixed size: the width follows the text up to 260, and the position must be
  // written when the panel is shown. It has no Interaction, so hud_fx_system leaves its colour
  // alone.
  ui::Style panel = placed({}, {}, {}, {});
  panel.display = ui::Display::None;
  panel.max_width = Val::px(260);
  panel.padding = ui::UiRect::all(Val::px(8));
  panel.border = ui::UiRect::all(Val::px(1));
  panel.z_index = 50;
  root.spawn(TooltipRoot{}, panel, engine::ui::IgnorePointer{}, ui::BorderRadius::all(theme::kHudCornerRadius),
             ui::BackgroundColor{kTooltipBack}, ui::BorderColor::all(theme::kHudBorder))
      .with_children([](engine::ChildBuilder& b) {
        b.spawn(TooltipBox{}, ui::Style{}, hud_label("", 13, theme::hud_text(1.0F)));
      });
}

} // namespace

// ---- modal overlays

ui::Style modal_root_style() {
  // Sets neither a background nor a z-index, nor does it block clicks; an overlay that needs these
  // adds them itself.
  return ui::Style{
      .position = ui::PositionType::Absolute,
      .width = Val::percent(100),
      .height = Val::percent(100),
      .flex_direction = ui::FlexDirection::Column,
      .justify_content = ui::JustifyContent::Center,
      .align_items = ui::AlignItems::Center,
      .row_gap = Val::px(10),
  };
}

engine::EntityCommands spawn_modal_button(engine::ChildBuilder& parent, std::string_view label, glm::vec2 size,
                                          float font_size) {
  // With both Interaction and a background, the button gets its hover and pressed colours from
  // hud_fx_system without further work, unless the caller adds NoFx.
  engine::EntityCommands button =
      parent.spawn(ui::Interaction::None,
                   ui::Style{.width = Val::px(size.x),
                             .height = Val::px(size.y),
                             .justify_content = ui::JustifyContent::Center,
                             .align_items = ui::AlignItems::Center},
                   ui::BorderRadius::all(theme::kModalCornerRadius), ui::BackgroundColor{theme::kHudButton});
  button.with_children([&](engine::ChildBuilder& b) {
    b.spawn(ui::Style{}, hud_label(std::string(label), font_size, theme::hud_text(1.0F)));
  });
  return button;
}

// ---- button feedback

Color hover_colour(const Color& base) {
  const Color s = base.to_srgb();
  // Moves a channel by 22% of its distance to 1, so the result cannot pass 1 for inputs from 0 to
  // 1: 0.2 becomes 0.2 + 0.8 * 0.22 = 0.376, and 1.0 stays 1.0.
  const auto lift = [](float c) { return c + (1.0F - c) * kHoverLift; };
  return Color::srgb(lift(s.r), lift(s.g), lift(s.b), s.a);
}

Color pressed_colour(const Color& base) {
  const Color s = base.to_srgb();
  return Color::srgb(s.r * kPressedShade, s.g * kPressedShade, s.b * kPressedShade, s.a);
}

// Tells this system's own colours from foreign ones by computing them again from the base. Take a
// base channel of 0.2: hovering shows 0.376 and pressing shows 0.14, with the base kept at 0.2. If
// another system writes 0.5 during the hover, that matches none of the three, so 0.5 becomes the
// base and 0.61 is shown. The exact comparison works only while both shades are computed from the
// stored base in the same way every time.
FxStep fx_step(ui::Interaction interaction, const Color& background, const Color& base) {
  if (interaction == ui::Interaction::None) {
    if (background == base) {
      return {background, base};
    }
    // The pointer has left and the node still shows one of this function's shades, so the base
    // colour is put back.
    if (background == hover_colour(base) || background == pressed_colour(base)) {
      return {base, base};
    }
    return {background, background}; // recoloured by its own system: the new base
  }
  Color new_base = base;
  // The same foreign-colour test while hovered or pressed. Without it, a shade would be taken for
  // a new base and lifted again each frame until the node turned white.
  if (background != base && background != hover_colour(base) && background != pressed_colour(base)) {
    new_base = background;
  }
  const Color shown = interaction == ui::Interaction::Hovered ? hover_colour(new_base) : pressed_colour(new_base);
  return {shown, new_base};
}

// ---- systems

void setup_hud(engine::Commands cmd, engine::ResMut<ui::UiScale> scale, engine::Res<engine::AssetServer> assets) {
  // Has to match the divisor in screen_px, or the sizes given in screen pixels come out wrong.
  scale->value = kHudScale;

  // A separate top-level node with a negative z-index, so the world labels lie behind the HUD. It
  // carries GameEntity itself because it is not a child of HudRoot.
  cmd.spawn(WorldLabelLayer{}, GameEntity{}, ui::IgnorePointer{},
            ui::Style{.position = ui::PositionType::Absolute,
                      .left = Val::px(0),
                      .top = Val::px(0),
                      .width = Val::percent(100),
                      .height = Val::percent(100),
                      .z_index = -10});

  cmd.spawn(HudRoot{}, GameEntity{}, ui::Style{.width = Val::percent(100), .height = Val::percent(100)},
            ui::BackgroundColor{kClear})
      .with_children([&](engine::ChildBuilder& root) {
        spawn_player_plate(root);
        spawn_target_plate(root);
        spawn_chat_box(root);
        spawn_held_item_icon(root);
        spawn_chat_bar(root);
        spawn_circle_buttons(root);
        ui::Text fps = hud_label("", 14, theme::hud_text(0.9F));
        fps.shadow = ui::TextShadow{.color = kTextShadow, .offset = {1.5F, 1.5F}};
        // The offset places the left edge of the text at the middle of the screen, not the centre
        // of the text.
        root.spawn(FpsText{}, placed(Val::percent(50), {}, Val::px(8), {}), std::move(fps));
        spawn_top_right(root);
        spawn_gather_row(root);
        spawn_actionbar(root, *assets);
        spawn_tpose_row(root);
        spawn_tooltip(root);
      });
}

void teardown_hud(engine::ResMut<ui::UiScale> scale, engine::ResMut<CharView> charview, engine::ResMut<HudFlags> flags,
                  engine::ResMut<AdminState> admin, engine::ResMut<HeldItem> held, engine::ResMut<WorldLabels> labels,
                  engine::ResMut<CurrentTarget> target, engine::ResMut<KeyboardCaptured> captured,
                  engine::ResMut<TextFocus> focus) {
  scale->value = 1.0F;
  // Only the active flag is cleared and the other fields of CharView keep their values, unlike the
  // resources below that are replaced whole.
  charview->active = false;
  *flags = HudFlags{};
  *admin = AdminState{};
  *held = HeldItem{};
  labels->by_id.clear();
  *target = CurrentTarget{};
  captured->value = false;
  // The chat bar is a text field inside the HUD tree, so a focus kept past this point could name
  // an entity that is gone.
  focus->entity.reset();
}

void clear_chat_unless_visiting_settings(engine::Res<engine::StateChange<AppState>> change,
                                         engine::ResMut<ChatLog> chat_log, engine::ResMut<ChatExtras> chat_extras) {
  // Only the destination counts. Going from the game to the settings and back keeps the lines,
  // while leaving the settings for any other state clears them too.
  if (change->to == AppState::Game || change->to == AppState::Settings) {
    return;
  }
  chat_log->entries.clear();
  chat_extras->entries.clear();
}

void apply_icon_paths(engine::Res<engine::AssetServer> assets,
                      engine::Query<const IconPath&, engine::Mut<ui::UiImage>> icons) {
  for (auto [path, image] : icons) {
    // The check reads through get(), so nodes that already have an image are not written to. It
    // also means that a later change of the path loads nothing while the old image is still set.
    if (!image.get().image.is_valid()) {
      image->image = assets->load<engine::Image>(path.path);
    }
  }
}

void hud_fx_system(engine::Commands cmd, engine::Query<engine::Entity, const ui::Interaction&,
                                                       engine::Mut<ui::BackgroundColor>, BtnFx*, engine::Without<NoFx>>
                                             nodes) {
  for (auto [entity, interaction, background, fx] : nodes) {
    // First sight of a node: its present background is recorded as the base. The insert goes
    // through the command queue, so feedback starts on a later run.
    if (fx == nullptr) {
      cmd.entity(entity).insert(BtnFx{background.get().color});
      continue;
    }
    const FxStep step = fx_step(interaction, background.get().color, fx->base);
    fx->base = step.base;
    // Writes only on a real difference, so idle nodes do not count as changed every frame.
    background.set_if_neq(ui::BackgroundColor{step.background});
  }
}

} // namespace velkrin::client
