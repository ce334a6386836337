/*
 * Turns the viewer's command line into a configuration, a help request, a listing request or an
 * error, and holds the path rules that go with it. The words are read once from left to right: a
 * model opens a subject, and the subject options after it act on the subject opened last.
 * Equipment words and the placed marks wait in lists that run parallel to the subjects, and the
 * strip options wait in variables of their own. They are joined after the loop, when the number of
 * subjects is known and the order of the options no longer matters. Model names go through one
 * normal form before they are checked against the asset folder; only the listing walks the disk.
 */
#include "viewer/args.hpp"

#include "engine/ui/utf8.hpp"
#include "equipment/slots.hpp"
#include "startup.hpp"
#include "text.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fmt/format.h>
#include <set>
#include <system_error>

namespace velkrin::client::viewer {
namespace fs = std::filesystem;
namespace {

// Appends one code point as one to four UTF-8 bytes: the lead byte carries the length and the top
// bits, each byte after it six more. U+2014 gives E2 80 94. The value is not checked, so the
// caller must pass a real code point.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// A file name as text: bytes that are not UTF-8 become U+FFFD, backslashes forward slashes.
std::string path_text(const fs::path& p) {
  std::string out;
  for (const char32_t c : engine::ui::decode_utf8(p.generic_string())) {
    append_utf8(out, c == U'\\' ? U'/' : c);
  }
  return out;
}

std::string lower_text(std::string_view s) {
  return unicode_lower(s);
}

// Needs exactly three comma-separated numbers, each of which may have blanks around it: "1, 2,3"
// gives (1, 2, 3), while "1,2" and "1,2,x" give nothing.
std::optional<glm::vec3> read_vec3(std::string_view text) {
  std::vector<std::string_view> parts;
  split_each(text, ',', [&](std::string_view p) { parts.push_back(p); });
  if (parts.size() != 3) {
    return std::nullopt;
  }
  glm::vec3 v{0.0F};
  for (int i = 0; i < 3; ++i) {
    const auto f = read_f32(trim_unicode(parts[static_cast<std::size_t>(i)]));
    if (!f) {
      return std::nullopt;
    }
    v[i] = *f;
  }
  return v;
}

// The whole text must be one decimal number: "12x" stops before the end, and a sign, a blank or
// 4294967296 (one past the largest value) fails as well.
std::optional<std::uint32_t> read_u32(std::string_view text) {
  std::uint32_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) {
    return std::nullopt;
  }
  return v;
}

// A .gltf name would become "x.gltf.glb" and fail as a file that is not there, while the real file is there.
std::optional<base::Error> glb_only(std::string_view what, std::string_view name) {
  // Compared in lower case, so "knight.GLTF" is refused too.
  if (lower_text(name).ends_with(".gltf")) {
    return base::Error{
        fmt::format("{} '{}': the viewer reads glTF binaries (.glb) only; convert the .gltf file to .glb", what, name)};
  }
  return std::nullopt;
}

} // namespace

fs::path asset_dir() {
  return choose_asset_dir(executable_dir());
}

// Strips the folder and the ending if they are there and puts both back, so "knight", "knight.glb"
// and "models/knight.glb" all become "models/knight.glb". It checks nothing; callers pass the
// result to inside_asset_folder.
std::string model_path(std::string_view name) {
  if (name.starts_with("models/")) {
    name.remove_prefix(7);
  }
  if (name.size() >= 4 && name.ends_with(".glb")) {
    name.remove_suffix(4);
  }
  return fmt::format("models/{}.glb", name);
}

// Walks the folders with a stack instead of recursion. A folder that cannot be opened is skipped,
// so a missing models folder gives an empty list, not an error.
std::vector<std::string> list_models(const fs::path& asset_folder, const std::optional<std::string>& filter) {
  const std::optional<std::string> wanted = filter ? std::optional(lower_text(*filter)) : std::nullopt;
  std::vector<std::string> names;
  std::vector<fs::path> stack{asset_folder / "models"};
  std::set<fs::path> walked; // real folders already walked, so links that form a cycle end
  while (!stack.empty()) {
    const fs::path folder = stack.back();
    stack.pop_back();
    std::error_code ec;
    const fs::path real = fs::weakly_canonical(folder, ec);
    // A folder whose real path cannot be found is not recorded, but opening it is still tried
    // below.
    if (!ec && !walked.insert(real).second) {
      continue;
    }
    fs::directory_iterator it(folder, ec);
    if (ec) {
      continue;
    }
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) {
        break;
      }
      const fs::path& path = it->path();
      std::error_code kind_ec;
      // This follows links, so linked folders are walked too, which is why the real paths are
      // remembered. An entry whose kind cannot be read counts as no folder and is judged by its
      // extension.
      if (it->is_directory(kind_ec)) {
        stack.push_back(path);
        continue;
      }
      if (path.extension() != ".glb") {
        continue;
      }
      // Relative to the asset folder, so a name starts with "models/" and can be given back as a
      // MODEL. The filter sees this whole text, folders and ending included.
      std::string name = path_text(path.lexically_relative(asset_folder));
      if (wanted && lower_text(name).find(*wanted) == std::string::npos) {
        continue;
      }
      names.push_back(std::move(name));
    }
  }
  // Directory iteration has no fixed order; sorting makes the list the same on every run.
  std::sort(names.begin(), names.end());
  return names;
}

// Resolves one subject's equipment words in the order given; a later word for the same slot
// replaces the earlier one.
EquipmentMap parse_equip(std::span<const std::string> words) {
  EquipmentMap map;
  for (const std::string& word : words) {
    std::string slot;
    std::string item;
    // Only the first "=" splits the word, so an item may contain one itself.
    if (const auto eq = word.find('='); eq != std::string::npos) {
      const std::string_view written = std::string_view(word).substr(0, eq);
      const std::string_view key = trim_unicode(written);
      if (from_key(key)) {
        slot = std::string(key);
      } else {
        // An unknown slot is only a warning: the item is kept and moves to MainHand. The escaped
        // bytes are a dash in UTF-8.
        std::fprintf(stderr, "[viewer] unknown slot '%s' \xE2\x80\x94 using MainHand\n", std::string(written).c_str());
        slot = "MainHand";
      }
      item = std::string(trim_unicode(std::string_view(word).substr(eq + 1)));
    } else {
      item = std::string(trim_unicode(word));
      const auto slots = valid_equipment_slots(item);
      // A bare item takes the first of its valid slots; an item with none still goes to MainHand.
      slot = slots && !slots->empty() ? std::string(slot_key(slots->front())) : "MainHand";
    }
    map[std::move(slot)] = std::move(item);
  }
  return map;
}

// Judges the text alone, so the path need not exist. Any ".." part is refused, even in
// "models/a/../b.glb", which would stay inside. Backslashes are refused because Windows reads them
// as separators, and the split at "/" would miss a ".." between them. The test for a leading "/"
// is separate because Windows does not call such a path absolute without a drive.
bool inside_asset_folder(std::string_view path) {
  if (path.empty() || path.find('\\') != std::string_view::npos || fs::path(path).is_absolute() ||
      path.front() == '/') {
    return false;
  }
  bool inside = true;
  split_each(path, '/', [&](std::string_view part) { inside = inside && part != ".."; });
  return inside;
}

std::string_view usage() {
  return R"(velkrin_viewer: the VelkrinGame model viewer over the asset folder.

usage: velkrin_viewer [options] MODEL [subject options] [MODEL [subject options]] ...
       velkrin_viewer --models [FILTER]

MODEL is a glTF binary (.glb; a .gltf file must be converted first) of the asset folder's models folder:
"knight", "knight.glb" or "models/knight.glb" (sub-folders with "/"). Every MODEL shows one subject; the subject
options after it apply to it:
  --equip SLOT=ITEM | ITEM  equipment on the subject (repeatable; a bare item goes to its own slot)
  --wear STEM               a skinned outfit part, such as armor/leather_chest_m (repeatable)
  --label TEXT              the subject's label (default: the model as given), shown with --labels
  --pos X,Y,Z               position (default: subjects side by side, 1.5 apart)
  --scale S                 uniform scale (default 1)
Viewer options:
  --title TEXT              window title (default "VelkrinGame viewer")
  --clip SELECTOR           first clip of every subject: "#N" by index, else part of a clip name
  --anims MODEL             a file whose named clips every subject also offers
  --yaw DEG  --pitch DEG    start angles of the orbit camera
  --dist D   --center X,Y,Z start distance and centre (either one keeps the camera where it is put)
  --paused                  first clips start paused
  --labels                  show the subjects' labels
  --list                    print every subject's clip names, then exit
  --quit-after SECS         exit after that much time
  --strip DIR               shoot a screenshot strip into DIR ("shot_yaw{}_f{:03}.png"), then exit
  --frames N                moments per yaw of the strip (default 1)
  --yaws A,B,...            camera yaws of the strip in degrees (default: the current view); file names keep
                            whole degrees, so no two yaws may share theirs
  --models [FILTER]         print the models of the asset folder (names containing FILTER), then exit
  --help                    this text
Keys: drag to orbit, right-drag to pan, wheel to zoom, W A S D Q E to move, N / M or the arrow keys to change
clips, F8 to F10 and , . for the rig diagnostics. VELKRIN_TOON=1 adds toon shading.
)";
}

base::Result<ViewerArgs> parse_viewer_args(std::span<const std::string> args) {
  ViewerCfg cfg;
  cfg.title = std::string(kDefaultTitle);
  // This list and `placed` get one entry with every subject, so back() in either belongs to the
  // subject opened last.
  std::vector<std::vector<std::string>> equip_words;
  std::vector<bool> placed;
  std::optional<StripCfg> strip;
  std::optional<std::uint32_t> frames;
  std::optional<std::vector<float>> yaws;

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next word whatever it looks like, so "--yaw -30" works, and moves `i` on so that
    // the loop does not read it again. Call it once per option. `a` still refers to the option's
    // own word, which the error messages name.
    const auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) {
        return std::nullopt;
      }
      return args[++i];
    };
    const auto missing = [&] { return base::Error{fmt::format("{} needs a value", a)}; };
    const auto bad = [&](std::string_view v) { return base::Error{fmt::format("{}: cannot read '{}'", a, v)}; };
    // Returns the error, or nothing on success; `into` is left as it was on failure.
    const auto number = [&](std::optional<float>& into) -> std::optional<base::Error> {
      const auto v = value();
      if (!v) {
        return missing();
      }
      const auto f = read_f32(*v);
      if (!f) {
        return bad(*v);
      }
      into = *f;
      return std::nullopt;
    };
    const auto subject_option = [&]() -> Subject* { return cfg.subjects.empty() ? nullptr : &cfg.subjects.back(); };

    if (a == "--help" || a == "-h") {
      // Ends the parse at once: words after it are never read, but an error before it is reported
      // first.
      return HelpRequest{};
    }
    if (a == "--models") {
      ListModelsRequest req;
      // The next word is the filter unless it starts with "--"; whatever follows is ignored.
      if (i + 1 < args.size() && !args[i + 1].starts_with("--")) {
        req.filter = args[++i];
      }
      return req;
    }
    if (a == "--equip" || a == "--wear" || a == "--label" || a == "--pos" || a == "--scale") {
      Subject* s = subject_option();
      if (s == nullptr) {
        return base::Error{fmt::format("{} belongs after a model", a)};
      }
      const auto v = value();
      if (!v) {
        return missing();
      }
      if (a == "--equip") {
        equip_words.back().push_back(*v);
      } else if (a == "--wear") {
        // The check runs on the full model path, while the stem is stored as it was written.
        if (!inside_asset_folder(model_path(*v))) {
          return base::Error{fmt::format("--wear '{}' leaves the asset folder", *v)};
        }
        s->wear.push_back(*v);
      } else if (a == "--label") {
        s->label = *v;
      } else if (a == "--pos") {
        const auto p = read_vec3(*v);
        if (!p) {
          return bad(*v);
        }
        s->pos = *p;
        placed.back() = true;
      } else {
        const auto f = read_f32(*v);
        if (!f) {
          return bad(*v);
        }
        s->scale = *f;
      }
      continue;
    }
    if (a == "--title" || a == "--clip" || a == "--anims" || a == "--center" || a == "--strip" || a == "--frames" ||
        a == "--yaws") {
      const auto v = value();
      if (!v) {
        return missing();
      }
      if (a == "--title") {
        cfg.title = *v;
      } else if (a == "--clip") {
        cfg.clip = *v;
      } else if (a == "--anims") {
        // Must come before model_path, which would hide the wrong ending behind ".glb".
        if (auto refused = glb_only("--anims", *v)) {
          return *refused;
        }
        const std::string path = model_path(*v);
        if (!inside_asset_folder(path)) {
          return base::Error{fmt::format("--anims '{}' leaves the asset folder", *v)};
        }
        cfg.anims = path;
      } else if (a == "--center") {
        const auto c = read_vec3(*v);
        if (!c) {
          return bad(*v);
        }
        cfg.center = *c;
      } else if (a == "--strip") {
        // The empty yaws and the 1 only fill the places; both are set after the loop.
        strip = StripCfg{{}, fs::path(*v), 1};
      } else if (a == "--frames") {
        frames = read_u32(*v);
        if (!frames) {
          return bad(*v);
        }
      } else {
        yaws = std::vector<float>{};
        bool ok = true;
        split_each(*v, ',', [&](std::string_view p) {
          const auto f = read_f32(trim_unicode(p));
          // The callback cannot leave the parser, so a bad part is noted here and reported after
          // the split.
          ok = ok && f.has_value();
          if (f) {
            yaws->push_back(*f);
          }
        });
        if (!ok) {
          return bad(*v);
        }
      }
      continue;
    }
    std::optional<base::Error> failed;
    if (a == "--yaw") {
      failed = number(cfg.yaw);
    } else if (a == "--pitch") {
      failed = number(cfg.pitch);
    } else if (a == "--dist") {
      failed = number(cfg.dist);
    } else if (a == "--quit-after") {
      std::optional<float> q;
      failed = number(q);
      // The 0 stored after a failed read is never seen, since the error is returned below.
      cfg.quit_after = q.value_or(0.0F);
    } else if (a == "--paused") {
      cfg.paused = true;
    } else if (a == "--labels") {
      cfg.labels = true;
    } else if (a == "--list") {
      // Comes after every known option, so a model name cannot start with "-".
      cfg.list = true;
    } else if (a.starts_with("-")) {
      return base::Error{fmt::format("unknown option {}", a)};
    } else {
      if (auto refused = glb_only("model", a)) {
        return *refused;
      }
      const std::string path = model_path(a);
      if (!inside_asset_folder(path)) {
        return base::Error{fmt::format("model '{}' leaves the asset folder", a)};
      }
      Subject s;
      s.model = path;
      s.label = a;
      cfg.subjects.push_back(std::move(s));
      equip_words.emplace_back();
      placed.push_back(false);
    }
    if (failed) {
      return *failed;
    }
  }

  // Checked only now, so "--frames 3 --strip out" is as good as the other order.
  if ((frames || yaws) && !strip) {
    return base::Error{"--frames and --yaws belong to --strip"};
  }
  if (strip) {
    strip->frames = frames.value_or(1);
    strip->yaws = yaws.value_or(std::vector<float>{});
    cfg.strip = std::move(strip);
  }
  const std::size_t n = cfg.subjects.size();
  for (std::size_t i = 0; i < n; ++i) {
    cfg.subjects[i].equip = parse_equip(equip_words[i]);
    if (!placed[i]) {
      // Centres the row on x = 0: with a spacing of 1.5, two subjects stand at -0.75 and 0.75,
      // three at -1.5, 0 and 1.5. Subjects with their own --pos still count, so the others keep
      // their places. Without subjects the loop does not run, so n - 1 never wraps.
      cfg.subjects[i].pos = {(static_cast<float>(i) - static_cast<float>(n - 1) * 0.5F) * kSubjectSpacing, 0.0F, 0.0F};
    }
  }
  return cfg;
}

} // namespace velkrin::client::viewer
