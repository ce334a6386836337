// The game windows' test client (in the game, talking to a scripted server) with what the tuning and admin window
// tests add: a clipboard, the log lines, the equipment of the player and the texts of a window's content.
#pragma once

#include "engine/window/window_plugin.hpp"
#include "log_capture.hpp"
#include "ui/hud/setup.hpp"
#include "ui/hud/tuning/admin.hpp"
#include "ui/hud/tuning/tuning.hpp"
#include "ui/hud/windows/windows_fixture.hpp"
#include "world/weapon/rig.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velkrin::client::testing {

class TuningApp : public WindowsApp {
public:
  TuningApp() { world().insert_resource(engine::Clipboard{}); }

  // The player's equipment as the server would send it.
  void equip(EquipmentMap equipment) {
    auto& player = res<PlayerData>();
    player.equipment = std::move(equipment);
    player.dirty = true;
    update(2);
  }
  // The body letter of the own character's look.
  void set_body(const std::string& body) {
    std::vector<engine::Entity> own;
    for (engine::Entity e : world().query<engine::Entity, engine::With<LocalPlayer>>()) {
      own.push_back(e);
    }
    ASSERT_EQ(own.size(), 1U) << "the own character is not in the scene";
    auto* look = world().get_mut<Look>(own.front());
    ASSERT_NE(look, nullptr) << "the own character has no look";
    look->look.body = body;
  }

  // Takes the clipboard's pending text as the platform would after the frame: the writers hear that it went
  // through, or `refusal` as the platform's reason for refusing it.
  std::optional<std::string> clipboard(const std::optional<std::string>& refusal = std::nullopt) {
    auto& clipboard = res<engine::Clipboard>();
    for (const engine::Clipboard::Done& done : std::exchange(clipboard.waiting, {})) {
      done(refusal);
    }
    return std::exchange(clipboard.pending, std::nullopt);
  }

  std::optional<engine::Entity> content_of(WindowKind kind) {
    const auto frame = frame_of(kind);
    if (!frame) {
      return std::nullopt;
    }
    return world().get<GameWindow>(*frame)->content;
  }
  // The texts below a node, depth first in child order.
  std::vector<std::string> texts_under(std::optional<engine::Entity> node) {
    std::vector<std::string> out;
    if (!node) {
      return out;
    }
    std::function<void(engine::Entity)> walk = [&](engine::Entity e) {
      if (const auto* text = world().get<engine::ui::Text>(e)) {
        out.push_back(text->text);
      }
      if (const auto* kids = world().get<engine::Children>(e)) {
        for (const engine::Entity kid : *kids) {
          walk(kid);
        }
      }
    };
    walk(*node);
    return out;
  }
  // The text of a node or of its first text child.
  std::string text_of(std::optional<engine::Entity> node) {
    const std::vector<std::string> texts = texts_under(node);
    return texts.empty() ? std::string() : texts.front();
  }
  // Every entity of the content below a window (for noticing a rebuild).
  std::vector<engine::Entity> children_of(std::optional<engine::Entity> node) {
    std::vector<engine::Entity> out;
    if (const auto* kids = node ? world().get<engine::Children>(*node) : nullptr) {
      out.assign(kids->begin(), kids->end());
    }
    return out;
  }
};

} // namespace velkrin::client::testing
