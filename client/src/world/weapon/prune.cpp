/*
 * Walks the node tree of each worn copy and despawns the nodes that belong on another mount. A
 * copy is left for a later run until its scene has children; then nodes are judged by name, with
 * side markers read through marked and keeps and part keywords through the mount table. A kept
 * node's children are examined next, and what they inherit from it decides which test they face.
 * Setting pruned at the end takes the copy out of later runs.
 */
#include "world/weapon/prune.hpp"

#include "engine/log/log.hpp"

#include <utility>
#include <vector>

namespace velkrin::client {
namespace {

bool ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool begins_with_any(std::string_view name, std::span<const std::string_view> keywords) {
  for (const std::string_view k : keywords) {
    if (name.starts_with(k)) {
      return true;
    }
  }
  return false;
}

// Whether the name begins with a keyword of any mount row of the slot.
bool slot_keyword(std::string_view name, EquipSlot slot) {
  for (const Mount& m : mount_table()) {
    if (m.slot == slot && begins_with_any(name, m.keywords)) {
      return true;
    }
  }
  return false;
}

char side_letter(MountSide side) {
  return side == MountSide::Left ? 'l' : 'r';
}

} // namespace

// Each underscore is tried in turn, so the marker may sit anywhere in the name. For 'l',
// "pad_l_01" matches because an underscore follows the letter, while "arm_lower" does not because
// 'o' follows it.
bool marked(std::string_view name, char letter) {
  std::size_t from = 0;
  while (from + 1 < name.size()) {
    const std::size_t at = name.find('_', from);
    if (at == std::string_view::npos || at + 1 >= name.size()) {
      return false;
    }
    if (name[at + 1] == letter && (at + 2 == name.size() || !ascii_letter(name[at + 2]))) {
      return true;
    }
    from = at + 1;
  }
  return false;
}

// A sided copy drops an unmarked node unless a direct child carries the copy's marker, so a plain
// group above "pad_l" survives on the left. The opposite marker outweighs child_marked.
bool keeps(MountSide side, std::string_view name, bool child_marked) {
  switch (side) {
  case MountSide::Whole:
    return true;
  case MountSide::Left:
    return !marked(name, 'r') && (child_marked || marked(name, 'l'));
  case MountSide::Right:
    return !marked(name, 'l') && (child_marked || marked(name, 'r'));
  case MountSide::Unmarked:
    return !marked(name, 'l') && !marked(name, 'r');
  }
  return true;
}

void worn_prune_system(engine::Commands commands, engine::Query<engine::Entity, engine::Mut<WornPiece>> pieces,
                       engine::Query<const engine::Children&> children, engine::Query<const engine::Name&> names) {
  const auto kids = [&children](engine::Entity e) -> std::span<const engine::Entity> {
    auto c = children.get(e);
    return c ? c->get() : std::span<const engine::Entity>{};
  };
  for (auto [copy, piece] : pieces) {
    if (piece.get().pruned || piece.get().mount >= kMountCount) {
      continue;
    }
    const auto first = kids(copy);
    if (first.empty()) {
      continue; // the scene is not instanced yet
    }
    const Mount& m = mount_table()[piece.get().mount];
    const bool sided = m.side == MountSide::Left || m.side == MountSide::Right;
    const char own = sided ? side_letter(m.side) : '\0';
    const char other = m.side == MountSide::Left ? 'r' : 'l';

    // The flag says that the node lies in a subtree whose top carried the copy's own side marker.
    std::vector<std::pair<engine::Entity, bool>> stack;
    for (const engine::Entity c : first) {
      stack.emplace_back(c, false);
    }
    // The model by an init-capture: clang cannot capture a structured binding.
    const auto drop = [&, &model = piece.get().model](engine::Entity node, std::string_view name) {
      engine::log::info("worn_prune: drop '{}' on {} mount ({})", name, mount_side_name(m.side), model);
      commands.entity(node).despawn();
    };
    while (!stack.empty()) {
      const auto [node, inherited] = stack.back();
      stack.pop_back();
      bool child_marked = false;
      if (sided) {
        for (const engine::Entity c : kids(node)) {
          if (auto n = names.get(c); n && marked(n->value, own)) {
            child_marked = true;
            break;
          }
        }
      }
      const auto name = names.get(node);
      bool keep = true;
      bool pass_down = inherited;
      if (!name) {
        keep = true;
      } else if (inherited) {
        // Inside such a subtree an unmarked name stays; only the opposite marker removes a node.
        keep = !marked(name->value, other);
      } else {
        const std::string_view text = name->value;
        if (slot_keyword(text, m.slot)) {
          // A name claimed by the slot's keywords must match this row's own ones, so a part
          // claimed only by a sibling row goes, and a row without keywords keeps no claimed part.
          keep = !m.keywords.empty() && keeps(m.side, text, child_marked) && begins_with_any(text, m.keywords);
        } else {
          keep = keeps(m.side, text, child_marked);
        }
        pass_down = sided && marked(text, own);
      }
      if (!keep) {
        // Nameless nodes are kept, so a name exists here. The dropped node's children are not
        // pushed.
        drop(node, name->value);
        continue;
      }
      for (const engine::Entity c : kids(node)) {
        stack.emplace_back(c, pass_down);
      }
    }
    piece->pruned = true;
  }
}

} // namespace velkrin::client
