// Lays out the browser-computed flexbox cases kept beside the project and compares every node's box.
#include "engine/ui/tree.hpp"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

namespace {

using engine::ui::NodeId;
using engine::ui::Style;
using engine::ui::UiTree;
using engine::ui::Val;
using nlohmann::json;

// The environment variable wins when it is set and not empty, and its path is returned without
// checking that it exists. Otherwise up to three folders above the source tree are tried, nearest
// first. The last return may also name a missing file, so callers must check; the tests print that
// path when they skip.
std::filesystem::path cases_path() {
  if (const char* env = std::getenv("VELKRIN_FLEXBOX_CASES"); env != nullptr && *env != '\0') {
    return env;
  }
  // Kept beside the project: in the folder above the source tree, or above that for a checkout one level deeper.
  const std::filesystem::path relative = std::filesystem::path("shared") / "conformance" / "flexbox" / "cases.json";
  // Normalising folds ".." parts away, so each parent_path() below really climbs a level:
  // "/a/b/../c" becomes "/a/c", whose parent is "/a".
  std::filesystem::path dir = std::filesystem::path(VELKRIN_SOURCE_DIR).lexically_normal();
  // The root folder is its own parent, so the last condition ends the climb there.
  for (int up = 0; up < 3 && dir.has_parent_path() && dir.parent_path() != dir; ++up) {
    dir = dir.parent_path();
    if (std::filesystem::exists(dir / relative)) {
      return dir / relative;
    }
  }
  return std::filesystem::path(VELKRIN_SOURCE_DIR) / ".." / relative;
}

// Returns an empty string, or what the case uses that the runner does not know.
std::string parse_val(const json& v, Val& out) {
  if (v.is_number()) {
    out = Val::px(v.get<float>());
    return {};
  }
  if (v.is_string()) {
    const auto s = v.get<std::string>();
    if (s == "auto") {
      out = Val::auto_();
      return {};
    }
    // The number before the sign is passed on as written: "50%" becomes percent(50), not 0.5.
    if (!s.empty() && s.back() == '%') {
      out = Val::percent(std::stof(s.substr(0, s.size() - 1)));
      return {};
    }
  }
  return "length " + v.dump();
}

// Writes only the fields whose keys are present, so the rest keep the defaults of Style. A bad
// value does not stop the loop: every problem is gathered into one list, and a non-empty result
// means the style may be only partly filled.
std::string parse_style(const json& js, Style& s) {
  using namespace engine::ui;
  std::string unknown;
  for (const auto& [key, v] : js.items()) {
    // Stays empty for a value that is not a string, so a number given for a keyword property
    // matches no keyword and ends in the error branch.
    const std::string text = v.is_string() ? v.get<std::string>() : std::string{};
    std::string err;
    if (key == "positionType") {
      if (text == "absolute") {
        s.position = PositionType::Absolute;
      } else if (text == "relative") {
        s.position = PositionType::Relative;
      } else {
        err = key + "=" + v.dump();
      }
    } else if (key == "display") {
      if (text == "none") {
        s.display = Display::None;
      } else if (text == "flex") {
        s.display = Display::Flex;
      } else {
        err = key + "=" + v.dump();
      }
    } else if (key == "flexDirection") {
      if (text == "row") {
        s.flex_direction = FlexDirection::Row;
      } else if (text == "column") {
        s.flex_direction = FlexDirection::Column;
      } else {
        err = key + "=" + v.dump();
      }
    } else if (key == "flexWrap") {
      if (text == "wrap") {
        s.flex_wrap = FlexWrap::Wrap;
      } else if (text == "nowrap") {
        s.flex_wrap = FlexWrap::NoWrap;
      } else {
        err = key + "=" + v.dump();
      }
    } else if (key == "flexGrow" || key == "flexShrink") {
      // Only a JSON number is accepted; the string "1" is reported rather than converted.
      if (v.is_number()) {
        (key == "flexGrow" ? s.flex_grow : s.flex_shrink) = v.get<float>();
      } else {
        err = key + "=" + v.dump();
      }
    } else if (key == "flexBasis") {
      // Every item's basis is its width or height, as "auto" says; any other basis is not supported.
      if (text != "auto") {
        err = key + "=" + v.dump();
      }
    } else if (key == "alignContent" || key == "boxSizing") {
      // Lines always pack at the start, and sizes always include padding and border.
      if (text != (key == "alignContent" ? "flex-start" : "border-box")) {
        err = key + "=" + v.dump();
      }
    } else if (key == "justifyContent") {
      if (text == "flex-start") {
        s.justify_content = JustifyContent::Start;
      } else if (text == "center") {
        s.justify_content = JustifyContent::Center;
      } else if (text == "flex-end") {
        s.justify_content = JustifyContent::End;
      } else if (text == "space-between") {
        s.justify_content = JustifyContent::SpaceBetween;
      } else {
        err = key + "=" + v.dump();
      }
    } else if (key == "alignItems" || key == "alignSelf") {
      // Starting from Stretch means "stretch" needs no branch of its own. An unknown word also
      // leaves Stretch in the style, but err then marks the whole case as unsupported.
      AlignItems a = AlignItems::Stretch;
      if (text == "flex-start") {
        a = AlignItems::Start;
      } else if (text == "center") {
        a = AlignItems::Center;
      } else if (text == "flex-end") {
        a = AlignItems::End;
      } else if (text != "stretch") {
        err = key + "=" + v.dump();
      }
      if (key == "alignItems") {
        s.align_items = a;
      } else {
        // Relies on AlignSelf holding the values of AlignItems in the same order, one place later.
        // Reordering or extending either enum would still compile here but could pick the wrong
        // alignment.
        s.align_self = static_cast<AlignSelf>(static_cast<int>(a) + 1);
      }
    } else {
      // Any key not handled above must name a length. The tables below look for the field it
      // belongs to, and target stays null when none matches.
      Val* target = nullptr;
      static const std::pair<const char*, Val Style::*> kLengths[] = {
          {"width", &Style::width},
          {"height", &Style::height},
          {"minWidth", &Style::min_width},
          {"minHeight", &Style::min_height},
          {"maxWidth", &Style::max_width},
          {"maxHeight", &Style::max_height},
          {"left", &Style::left},
          {"right", &Style::right},
          {"top", &Style::top},
          {"bottom", &Style::bottom},
          {"rowGap", &Style::row_gap},
          {"columnGap", &Style::column_gap},
      };
      for (const auto& [name, member] : kLengths) {
        if (key == name) {
          target = &(s.*member);
        }
      }
      static const std::pair<const char*, UiRect Style::*> kEdges[] = {
          {"margin", &Style::margin}, {"padding", &Style::padding}, {"border", &Style::border}};
      static const std::pair<const char*, Val UiRect::*> kSides[] = {
          {"Left", &UiRect::left}, {"Right", &UiRect::right}, {"Top", &UiRect::top}, {"Bottom", &UiRect::bottom}};
      for (const auto& [prefix, member] : kEdges) {
        for (const auto& [side, field] : kSides) {
          std::string name = prefix;
          name += side;
          // Border keys carry a suffix that the other two lack: "margin" and "Left" give
          // "marginLeft", while "border" and "Left" give "borderLeftWidth".
          if (std::string_view(prefix) == "border") {
            name += "Width";
          }
          if (key == name) {
            target = &(s.*member.*field);
          }
        }
      }
      if (target == nullptr) {
        err = "property " + key;
      } else {
        err = parse_val(v, *target);
      }
    }
    if (!err.empty()) {
      // Joins problems with commas, so two bad keys might read: flexWrap="wrap-reverse", property
      // aspectRatio.
      unknown += (unknown.empty() ? "" : ", ") + err;
    }
  }
  return unknown;
}

// Ties a tree node to the JSON it came from, so its box can later be compared with "expected". The
// pointer does not own the JSON, which must outlive the list.
struct Built {
  NodeId id;
  const json* node;
};

// Adds the node and then its children, depth first, and returns the problems of the whole subtree.
// It carries on after a problem, so one run names everything unsupported in a case.
std::string build(UiTree& tree, const json& js, std::vector<Built>& out, NodeId parent) {
  Style style;
  std::string err = parse_style(js.at("style"), style);
  const NodeId id = tree.create(style);
  // The root is built with a default NodeId as its parent, which is not valid, so it is attached
  // to nothing.
  if (parent.valid()) {
    tree.add_child(parent, id);
  }
  // Recording a node before its children puts the root at index 0 and each parent ahead of its
  // descendants. The toggled index of run_case counts in this order.
  out.push_back({id, &js});
  for (const auto& child : js.at("children")) {
    const std::string e = build(tree, child, out, id);
    if (!e.empty()) {
      err += (err.empty() ? "" : ", ") + e;
    }
  }
  return err;
}

// Lays out one case; returns an empty string when every box matches within a pixel. With `toggled`, that node (in
// building order) is hidden for one pass and shown again before the boxes are compared.
std::string run_case(const json& c, std::optional<std::size_t> toggled = std::nullopt) {
  UiTree tree;
  std::vector<Built> nodes;
  const std::string unsupported = build(tree, c.at("root"), nodes, NodeId{});
  // Stops before any layout, since boxes from a partly read style would prove nothing. The text is
  // not empty, so callers treat the case as not matching.
  if (!unsupported.empty()) {
    return "unsupported: " + unsupported;
  }
  tree.update_layout({1000.0F, 1000.0F});
  // An index past the last node is ignored, and the case is then compared after a single pass.
  if (toggled && *toggled < nodes.size()) {
    const NodeId id = nodes[*toggled].id;
    // A full copy, so the later set_style puts back exactly what the node had. A node whose own
    // display is "none" therefore stays hidden throughout.
    const Style shown = tree.style(id);
    Style hidden = shown;
    hidden.display = engine::ui::Display::None;
    tree.set_style(id, hidden);
    // This pass must run between the two style changes; without it the tree would never be laid
    // out with the node hidden, and the check would test nothing.
    tree.update_layout({1000.0F, 1000.0F});
    tree.set_style(id, shown);
    tree.update_layout({1000.0F, 1000.0F});
  }
  std::ostringstream diff;
  for (const Built& b : nodes) {
    const auto& l = tree.layout(b.id);
    const json& e = b.node->at("expected");
    const float got[4] = {l.position.x, l.position.y, l.size.x, l.size.y};
    const float want[4] = {e.at("left").get<float>(), e.at("top").get<float>(), e.at("width").get<float>(),
                           e.at("height").get<float>()};
    bool same = true;
    for (int i = 0; i < 4; ++i) {
      // The limit is inclusive and applies to each number alone: 33.3 against 33 passes, 34.5
      // against 33 fails. A NaN fails too, because its comparison is false.
      same = same && std::abs(got[i] - want[i]) <= 1.0F;
    }
    if (!same) {
      diff << " " << b.node->at("id").get<std::string>() << ": got (" << got[0] << ", " << got[1] << ", " << got[2]
           << ", " << got[3] << ") want (" << want[0] << ", " << want[1] << ", " << want[2] << ", " << want[3] << ");";
    }
  }
  return diff.str();
}

// Needs no cases file, as it calls parse_style directly. It guards against an unsupported value
// being silently accepted, which would make a layout difference look like an engine fault.
// "border-box" under alignContent checks that the two keys sharing a branch do not share their
// accepted word.
TEST(FlexboxConformance, RunnerReportsWhatItDoesNotSupport) {
  struct Row {
    const char* style;
    bool supported;
  };
  const Row rows[] = {
      {R"({"flexBasis": "auto"})", true},
      {R"({"flexBasis": 40})", false},
      {R"({"flexBasis": "50%"})", false},
      {R"({"flexWrap": "nowrap", "positionType": "relative", "display": "flex"})", true},
      {R"({"flexWrap": "wrap-reverse"})", false},
      {R"({"positionType": "static"})", false},
      {R"({"display": "contents"})", false},
      {R"({"flexShrink": "1"})", false},
      {R"({"alignContent": "border-box"})", false},
      {R"({"aspectRatio": 1})", false},
  };
  for (const Row& row : rows) {
    Style style;
    const std::string unknown = parse_style(json::parse(row.style), style);
    EXPECT_EQ(unknown.empty(), row.supported) << row.style << " -> " << unknown;
  }
}

// The cases file, or why there is none to use (empty: none there, so the test skips).
std::optional<json> load_cases(std::string& why) {
  const auto path = cases_path();
  if (!std::filesystem::exists(path)) {
    return std::nullopt;
  }
  std::ifstream in(path);
  // With exceptions turned off, malformed or empty input gives a discarded value, which the next
  // check turns into a message in why.
  json cases = json::parse(in, nullptr, false);
  if (cases.is_discarded() || !cases.is_array()) {
    why = "cases file is not a JSON list: " + path.string();
    return std::nullopt;
  }
  return cases;
}

// Must visit the same nodes as build, so that the indices below the count are exactly those
// run_case can toggle. A root with two children, one of which has a child, gives 1 + 1 + 2 = 4, so
// indices 0 to 3.
std::size_t count_nodes(const json& node) {
  std::size_t n = 1;
  for (const json& child : node.at("children")) {
    n += count_nodes(child);
  }
  return n;
}

TEST(FlexboxConformance, BrowserCasesMatch) {
  std::string why;
  const std::optional<json> loaded = load_cases(why);
  // Comes before the skip because load_cases returns nothing both for a missing file and for a
  // broken one. Only why tells them apart, and a broken file must fail rather than skip.
  ASSERT_TRUE(why.empty()) << why;
  if (!loaded) {
    GTEST_SKIP() << "no conformance cases at " << cases_path() << " (set VELKRIN_FLEXBOX_CASES to point at cases.json)";
  }
  const json& cases = *loaded;

  // Counts quirk cases that match as well, so quirks_matched is a part of this number and not an
  // addition to it.
  int matched = 0;
  int quirks_matched = 0;
  int quirks = 0;
  std::string quirk_report;
  for (const json& c : cases) {
    const std::string name = c.at("name").get<std::string>();
    // A case without the key counts as an ordinary one, whose difference fails the test; a quirk's
    // difference is only printed.
    const bool quirk = c.value("browser_quirk", false);
    const std::string diff = run_case(c);
    quirks += quirk ? 1 : 0;
    if (diff.empty()) {
      ++matched;
      quirks_matched += quirk ? 1 : 0;
    } else if (quirk) {
      quirk_report.append("\n  ").append(name).append(":").append(diff);
    } else {
      // Does not end the test, so the remaining cases still run and the summary is still printed.
      ADD_FAILURE() << name << ":" << diff;
    }
  }
  std::cout << "flexbox conformance: " << matched << " of " << cases.size() << " cases match; browser quirks "
            << quirks_matched << " of " << quirks << " match" << (quirk_report.empty() ? "" : ", differing:")
            << quirk_report << "\n";
  // An empty list would pass the loop without comparing anything; this makes it fail.
  EXPECT_GT(cases.size(), 0U);
}

// Every node of every case that matches, hidden for one pass and shown again: the browser's boxes still hold.
TEST(FlexboxConformance, BrowserCasesMatchAfterAnyNodeIsHiddenAndShownAgain) {
  std::string why;
  const std::optional<json> loaded = load_cases(why);
  ASSERT_TRUE(why.empty()) << why;
  if (!loaded) {
    GTEST_SKIP() << "no conformance cases at " << cases_path() << " (set VELKRIN_FLEXBOX_CASES to point at cases.json)";
  }
  int toggles = 0;
  for (const json& c : *loaded) {
    // Gives the baseline without a toggle, so a later difference can be put down to hiding the
    // node. Ordinary cases that differ are skipped here too, as the test above already fails on
    // them.
    if (!run_case(c).empty()) {
      continue; // a known difference (a browser quirk) says nothing about hiding
    }
    const std::string name = c.at("name").get<std::string>();
    const std::size_t nodes = count_nodes(c.at("root"));
    for (std::size_t i = 0; i < nodes; ++i) {
      ++toggles;
      // Each call builds a new tree, so one toggle cannot affect the next. A case with 4 nodes is
      // run 5 times, counting the baseline.
      const std::string diff = run_case(c, i);
      EXPECT_TRUE(diff.empty()) << name << ", node " << i << " hidden and shown:" << diff;
    }
  }
  // Fails when no case matched its baseline, since the loop would then have checked no node at
  // all.
  EXPECT_GT(toggles, 0);
}

} // namespace
