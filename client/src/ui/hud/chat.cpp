/*
 * Keeps the chat box in step with the chat log, the keyboard and the wheel. One system turns log
 * entries into line entities, one opens the bar, sends what was typed and closes it, and two
 * handle the scroll offset and the scrollbar. They meet in HudFlags::chat_open, which the input
 * system writes and the scroll systems read, and in ChatPinned, which carries over from frame to
 * frame whether the view follows the newest line. The arithmetic sits in plain functions that take
 * numbers and return results, which the systems then apply.
 */
#include "ui/hud/chat.hpp"

#include "theme.hpp"
#include "ui/widgets.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <optional>

namespace velkrin::client {

namespace ui = engine::ui;

namespace {

constexpr float kChatLineSize = 13.0F;
constexpr float kChatLineAlpha = 0.9F;
// UI pixels from the end that still count as being at the end, so rounding in the offset does not
// unpin the view.
constexpr float kPinSlack = 0.5F;
constexpr float kMinThumb = 16.0F;
// Content that exceeds the view by no more than this shows no scrollbar.
constexpr float kMinOverflow = 1.0F;

// The one entity of a query, or none when there are none or several.
template <class Q> std::optional<engine::Entity> only_entity(Q& query) {
  std::optional<engine::Entity> found;
  for (const engine::Entity e : query) {
    if (found) {
      return std::nullopt;
    }
    found = e;
  }
  return found;
}

// Follows the rule of only_entity: with no chat box, or with several, nothing counts as hovered.
// Any state other than None counts, so a pressed box is hovered too.
bool box_hovered(engine::Query<const ui::Interaction&, engine::With<ChatBox>>& boxes) {
  std::optional<ui::Interaction> state;
  for (const ui::Interaction interaction : boxes) {
    if (state) {
      return false;
    }
    state = interaction;
  }
  return state && *state != ui::Interaction::None;
}

// Reads first and writes only a different value, so calling it every frame does not touch a style
// that is already right.
void set_display(engine::Mut<ui::Style>& style, ui::Display display) {
  if (style.get().display != display) {
    style->display = display;
  }
}

} // namespace

std::string chat_line_text(const ChatEntry& entry) {
  return fmt::format("{}: {}", entry.sender, entry.text);
}

std::span<const ChatEntry> shown_chat(const std::vector<ChatEntry>& log) {
  // The comparison comes before the subtraction because the sizes are unsigned: a log shorter than
  // the limit would wrap to a huge index. With a limit of 100, 130 entries start at 30 and 40
  // entries start at 0. The span points into the log and must not outlive it or a change to it.
  const std::size_t first = log.size() > kChatLines ? log.size() - kChatLines : 0;
  return std::span(log).subspan(first);
}

std::string chat_input_text(const TextField& bar) {
  return bar.text.empty() ? bar.placeholder : bar.text + "_";
}

ChatScroll chat_wheel(float offset, float max_offset, std::span<const float> wheel_lines) {
  // Each step is clamped by itself, so what overshoots an end is lost. From offset 30 with a
  // maximum of 200, the steps +1 and -1 give 0 and then 48, not 30 again.
  for (const float lines : wheel_lines) {
    offset = std::clamp(offset - kChatWheelStep * lines, 0.0F, max_offset);
  }
  // A view without overflow has a maximum of 0 and therefore comes out pinned. A pinned result is
  // also snapped to the exact end.
  ChatScroll out{offset, offset >= max_offset - kPinSlack};
  if (out.pinned) {
    out.offset = max_offset;
  }
  return out;
}

// The thumb takes the share of the track that the view takes of the content, and its top spreads
// the remaining track over the scroll range. Track 100, view 200, content 1000 and offset 400 give
// a height of 20, a ratio of 400 / 800 = 0.5 and a top of 40. Empty content gives a thumb as high
// as the track.
ThumbGeometry chat_thumb(float track, float visible, float content, float offset) {
  const float overflow = content - visible;
  ThumbGeometry out;
  const float wanted = content > 0.0F ? track * visible / content : track;
  // A track shorter than the smallest thumb (before its first layout, say) is filled by the thumb.
  out.height = std::min(std::max(wanted, kMinThumb), track);
  const float ratio = overflow > 0.0F ? std::clamp(offset / overflow, 0.0F, 1.0F) : 0.0F;
  out.top = (track - out.height) * ratio;
  return out;
}

void update_chat_log(engine::Commands cmd, engine::Res<ChatLog> log, ChatLogViews views,
                     engine::Query<engine::Entity, engine::Added<ChatLogText>> new_views,
                     engine::Query<engine::Entity, engine::With<ChatLine>> lines) {
  if (!log.is_changed() && new_views.is_empty()) {
    return;
  }
  // Checked before the old lines are despawned, so without a single view nothing is removed.
  const std::optional<engine::Entity> view = only_entity(views);
  if (!view) {
    return;
  }
  for (const engine::Entity line : lines) {
    cmd.entity(line).despawn();
  }
  // The lines are all rebuilt rather than appended, since the window of shown entries moves once
  // the log is longer than the limit.
  cmd.entity(*view).with_children([&](engine::ChildBuilder& b) {
    for (const ChatEntry& entry : shown_chat(log->entries)) {
      b.spawn(ChatLine{}, ui::Style{},
              ui::Text{
                  .text = chat_line_text(entry), .font_size = kChatLineSize, .color = theme::hud_text(kChatLineAlpha)});
    }
  });
}

void chat_input_system(
    engine::MessageReader<engine::KeyboardInput> keyboard, engine::ResMut<HudFlags> flags,
    engine::ResMut<TextFocus> focus, engine::ResMut<KeyboardCaptured> captured,
    engine::Query<engine::Entity, engine::Mut<TextField>, engine::Mut<ui::Style>, engine::With<ChatBar>> bars,
    engine::Query<engine::Mut<ui::Text>, engine::With<ChatInputText>> input_texts, engine::ResMut<NetClient> net) {
  // Enter and Escape on the open bar are the field's own, taken in typing order (see `TextField::line_input`).
  for (const engine::KeyboardInput& key : keyboard.read()) {
    // Enter opens the bar only while it is closed; on an open bar the same key ends a line and
    // must not count as a request to open.
    if (key.state == engine::ButtonState::Pressed && key.logical_key.named == engine::NamedKey::Enter &&
        !flags.get().chat_open) {
      flags->chat_open = true;
    }
  }

  // The flag may have been set above even though there is no single bar yet; the open state is
  // applied as soon as there is one.
  if (bars.count() != 1) {
    return;
  }
  auto [bar, field, style] = *bars.single();
  if (field.get().line_input && (!field.get().ended.empty() || field.get().closed)) {
    // The lines are sent before the close is handled, so a line ended in the same frame as the
    // closing still goes out. The strings are moved from, so the list must be cleared or the next
    // frame would send them again.
    for (std::string& line : field->ended) {
      net->send(client_msg::Chat{std::move(line)}); // the chat stays open for the next line
    }
    field->ended.clear();
    if (field.get().closed) {
      field->closed = false;
      flags->chat_open = false;
    }
  }
  // From here the flag decides and the bar is brought in line with it, whichever code set the
  // flag.
  if (flags.get().chat_open) {
    set_display(style, ui::Display::Flex);
    if (focus.get().entity != bar) {
      focus->entity = bar;
    }
    // Set again in every frame the chat is open, so the capture holds even if something else
    // cleared it.
    captured->value = true;
  } else if (focus.get().entity == bar || style.get().display != ui::Display::None) {
    set_display(style, ui::Display::None);
    captured->value = false;
    // The hidden bar must not collect the movement keys that follow and broadcast them on the next Enter.
    if (focus.get().entity == bar) {
      focus->entity.reset();
    }
  }

  if (input_texts.count() == 1) {
    engine::Mut<ui::Text> text = *input_texts.single();
    const std::string shown = chat_input_text(field.get());
    if (text.get().text != shown) {
      text->text = shown;
    }
  }
}

void chat_scroll_system(
    engine::MessageReader<engine::MouseWheel> wheel, engine::Res<HudFlags> flags, engine::ResMut<ChatPinned> pinned,
    engine::Query<const ui::Interaction&, engine::With<ChatBox>> boxes,
    engine::Query<const ui::Node&, engine::Mut<ui::ScrollPosition>, engine::With<ChatLogText>> views) {
  // The wheel is read before the early return, so steps made while there is no view are used up
  // instead of scrolling a later one.
  std::vector<float> steps;
  for (const engine::MouseWheel& w : wheel.read()) {
    steps.push_back(w.lines.y);
  }
  if (views.count() != 1) {
    return;
  }
  auto [node, scroll] = *views.single();
  const float max_offset = node.max_scroll_y();
  float offset = scroll.get().y;
  // Only wheel steps decide the pinning: new lines arriving under a hovered, open chat must not unpin the view.
  if (box_hovered(boxes) && flags->chat_open && !steps.empty()) {
    const ChatScroll result = chat_wheel(offset, max_offset, steps);
    offset = result.offset;
    if (pinned.get().value != result.pinned) {
      pinned->value = result.pinned;
    }
  } else if (pinned.get().value) {
    offset = max_offset;
  }
  if (scroll.get().y != offset) {
    scroll->y = offset;
  }
  // Closing the chat pins the view again. The offset for this frame is already chosen, so the jump
  // to the newest line comes with the next run.
  if (!flags->chat_open && !pinned.get().value) {
    pinned->value = true;
  }
}

void chat_scrollbar_system(
    engine::Res<HudFlags> flags, engine::Query<const ui::Interaction&, engine::With<ChatBox>> boxes,
    engine::Query<const ui::Node&, const ui::ScrollPosition&, engine::With<ChatLogText>> views,
    engine::Query<const ui::Node&, engine::Mut<ui::Style>, engine::With<ChatScrollTrack>> tracks,
    engine::Query<engine::Mut<ui::Style>, engine::With<ChatScrollThumb>, engine::Without<ChatScrollTrack>> thumbs) {
  if (tracks.count() != 1 || thumbs.count() != 1 || views.count() != 1) {
    return;
  }
  auto [track_node, track_style] = *tracks.single();
  auto [view_node, scroll] = *views.single();
  const float visible = view_node.visible_size.y;
  const float content = view_node.content_size.y;
  const bool shown = box_hovered(boxes) && flags->chat_open && content - visible > kMinOverflow;
  set_display(track_style, shown ? ui::Display::Flex : ui::Display::None);
  // The track was hidden just above, so the thumb keeps its old geometry until the bar is shown
  // again.
  if (!shown) {
    return;
  }
  // The layout reports the track in UI pixels already, the unit of the thumb's offsets.
  const ThumbGeometry thumb = chat_thumb(track_node.size.y, visible, content, scroll.y);
  engine::Mut<ui::Style> thumb_style = *thumbs.single();
  // The new geometry is set on a copy and compared as a whole, so the thumb's style is written
  // only when it differs.
  ui::Style want = thumb_style.get();
  want.top = ui::Val::px(thumb.top);
  want.height = ui::Val::px(thumb.height);
  thumb_style.set_if_neq(want);
}

} // namespace velkrin::client
