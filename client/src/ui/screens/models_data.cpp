// The model browser's data: the scan of the models folder and the displayed values and their texts.
#include "startup.hpp"
#include "text.hpp"
#include "ui/screens/models.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <set>
#include <system_error>

namespace velkrin::client {

namespace fs = std::filesystem;

namespace {

// The floor nudge_model puts under the scale, so repeated steps down cannot bring it to zero or
// below.
constexpr float kMinScale = 0.05F;

// Folds A to Z by hand, so the result does not depend on the locale: "Axe.GLB" passes. A file
// named just ".glb" has no extension to std::filesystem and is refused.
bool is_glb(const fs::path& path) {
  const std::string ext = path.extension().string();
  if (ext.size() != 4 || ext[0] != '.') {
    return false;
  }
  std::string lower = ext.substr(1);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return lower == "glb";
}

// The path as text, "/" between folders; bytes that are not UTF-8 become U+FFFD.
std::string entry_text(const fs::path& relative) {
  const std::string raw = relative.generic_string();
  std::string out;
  for (std::size_t i = 0; i < raw.size();) {
    std::size_t n = 1;
    const auto lead = static_cast<unsigned char>(raw[i]);
    // The lead byte only proposes a length. ASCII and stray continuation bytes both keep n = 1,
    // and valid_utf8 has the last word.
    if (lead >= 0xF0) {
      n = 4;
    } else if (lead >= 0xE0) {
      n = 3;
    } else if (lead >= 0xC0) {
      n = 2;
    }
    const std::string_view piece = std::string_view(raw).substr(i, n);
    // substr shortens the piece at the end of the text, so the size test catches a cut-off
    // sequence. A failure skips one byte, not n, so good bytes after it survive: 0xE2 followed by
    // "A" gives U+FFFD and then "A".
    if (piece.size() == n && valid_utf8(piece)) {
      out += piece;
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      i += 1;
    }
  }
  // Replacing single bytes is sound here, since no byte of a multi-byte UTF-8 character equals a
  // backslash.
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

} // namespace

// ---- the folder scan

std::vector<fs::path> model_dir_candidates(const fs::path& exe_dir) {
  return {exe_dir / "assets" / "models", exe_dir / "../../client/assets/models", "client/assets/models",
          "assets/models"};
}

// Walks the tree with a stack instead of recursion. Folders and files that give an error are left
// out without a report, so a folder that cannot be opened gives an empty list.
std::vector<ModelEntry> scan_models(const fs::path& folder) {
  std::vector<ModelEntry> entries;
  std::vector<fs::path> stack{folder};
  // Linked directories are followed; a link back up the tree must not walk for ever.
  std::set<fs::path> seen;
  while (!stack.empty()) {
    const fs::path dir = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    // The resolved path is the key, so a folder reached by two routes is listed once, under the
    // route taken first.
    const fs::path canonical = fs::canonical(dir, ec);
    if (ec || !seen.insert(canonical).second) {
      continue;
    }
    fs::directory_iterator it(dir, ec);
    if (ec) {
      continue;
    }
    // An error part way ends this folder's walk but keeps the entries already collected.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) {
        break;
      }
      const fs::directory_entry& entry = *it;
      std::error_code kind_ec;
      if (entry.is_directory(kind_ec)) {
        stack.push_back(entry.path());
        continue;
      }
      if (kind_ec || !is_glb(entry.path())) {
        continue;
      }
      std::error_code size_ec;
      const std::uintmax_t size = entry.file_size(size_ec);
      if (size_ec) {
        continue;
      }
      // The relative path is worked out from the text alone, without following links:
      // "assets/models/weapons/axe.glb" under "assets/models" becomes "weapons/axe.glb".
      entries.push_back(ModelEntry{entry_text(entry.path().lexically_relative(folder)), size});
    }
  }
  // Directory order is unspecified; sorting by bytes gives a repeatable list, with capitals ahead
  // of small letters.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const ModelEntry& a, const ModelEntry& b) { return a.path < b.path; });
  return entries;
}

// The first candidate that is a directory wins, even if it holds no models; later ones are not
// merged in. `missing` therefore means that no folder was found, not that the list is empty.
void rescan_models(ModelBrowser& browser, const std::vector<fs::path>& candidates) {
  browser.entries.clear();
  for (const fs::path& dir : candidates) {
    std::error_code ec;
    if (fs::is_directory(dir, ec)) {
      browser.missing = false;
      browser.entries = scan_models(dir);
      return;
    }
  }
  browser.missing = true;
}

void rescan_models(ModelBrowser& browser) {
  rescan_models(browser, model_dir_candidates(executable_dir()));
}

// ---- values and texts

float model_value(const Grip& grip, std::uint8_t field) {
  // Fields 0 to 2 are the parts of t, 3 to 5 those of r, and any higher number is s; field 4 reads
  // r[1]. nudge_model must keep the same numbering.
  if (field < 3) {
    return grip.t[field];
  }
  if (field < 6) {
    return grip.r[field - 3];
  }
  return grip.s;
}

void nudge_model(Grip& grip, std::uint8_t field, float amount) {
  if (field < 3) {
    grip.t[field] += amount;
  } else if (field < 6) {
    grip.r[field - 3] += amount;
  } else {
    // Only the scale is bounded: 0.10 nudged by -0.25 would be -0.15 and becomes 0.05.
    grip.s = std::max(grip.s + amount, kMinScale);
  }
}

std::string model_value_text(float value) {
  return fmt::format("{:+.2f}", value);
}

std::string model_readout(const Grip& g) {
  return fmt::format("T=({:+.2f},{:+.2f},{:+.2f})\nR=({:+.2f},{:+.2f},{:+.2f})\nS={:.2f}", g.t.x, g.t.y, g.t.z, g.r.x,
                     g.r.y, g.r.z, g.s);
}

std::string spin_label(bool spin) {
  return spin ? "Pause spin" : "Resume spin";
}

// Kind 0 gives the whole grip; every other kind leaves the rotation out. Three decimals are
// written here against two in the readout, and doubled braces print as single ones.
std::string model_copy_text(std::uint8_t kind, const Grip& g, std::string_view path) {
  if (kind == 0) {
    return fmt::format("Grip {{ t: Vec3::new({:.3f}, {:.3f}, {:.3f}), r: Vec3::new({:.3f}, {:.3f}, {:.3f}), s: {:.3f} "
                       "}} // models/{}",
                       g.t.x, g.t.y, g.t.z, g.r.x, g.r.y, g.r.z, g.s, path);
  }
  return fmt::format("t: [{:.3f}, {:.3f}, {:.3f}], s: {:.3f}, // models/{}", g.t.x, g.t.y, g.t.z, g.s, path);
}

// The index is checked because a rescan can shorten the list after the pick. The pointer leads
// into browser.entries, so it must not be kept across a rescan.
const ModelEntry* picked_model(const ModelBrowser& browser, const std::optional<InfoPick>& pick) {
  const std::size_t* index = pick ? pick->model_index() : nullptr;
  return index != nullptr && *index < browser.entries.size() ? &browser.entries[*index] : nullptr;
}

} // namespace velkrin::client
