/*
 * Generates the whole asset folder in one pass: models first, then textures and sky faces, and a
 * stamp at the end. Each step builds its bytes in memory through the model and texture functions
 * and hands them to a Writer, which puts them under the root and records the relative path. The
 * Writer also holds the first error, so the long sequence of calls needs just one check at the
 * end, where either the error or the list of paths is returned.
 */
#include "standin.hpp"

#include "catalogue.hpp"
#include "models.hpp"
#include "textures.hpp"

#include <fstream>
#include <optional>
#include <system_error>

namespace standin {
namespace {

// Keeps `written` and `error` across calls. Paths enter `written` in call order and only after
// their write was accepted.
class Writer {
public:
  explicit Writer(std::filesystem::path root) : root_(std::move(root)) {}

  void file(const std::string& rel, const std::vector<std::uint8_t>& bytes) {
    // The first error sticks: later calls return here, so the message names the first path that
    // failed and nothing after it, the stamp included, is written.
    if (error) {
      return;
    }
    const std::filesystem::path path = root_ / rel;
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // An open that failed, for instance because the directory could not be created, also leaves
    // the stream in a failed state, which is why `ec` is not examined separately.
    if (!out) {
      error = base::Error{"cannot write " + path.string()};
      return;
    }
    written.push_back(rel);
  }

  std::vector<std::string> written;
  std::optional<base::Error> error;

private:
  std::filesystem::path root_;
};

// Each name must be a key of the style map in ground_texture, which throws on an unknown one.
const std::vector<std::string> kGround = {"water",     "beach",    "grass", "path", "desert", "wood",
                                          "deadgrass", "darkmoss", "crag",  "ash",  "snow",   "crypt"};
const std::vector<std::string> kHair = {"hair_long",          "hair_buns",     "hair_buzzed",  "hair_buzzed_f",
                                        "hair_simple_parted", "brows_regular", "brows_female", "beard"};

} // namespace

// The function-local static lives until the program ends, so the returned reference stays valid
// for callers.
const std::vector<std::string>& character_stems() {
  static const std::vector<std::string> stems = {
      "player",  "body_warrior",  "body_rogue", "body_priest", "body_f_warrior", "body_f_rogue", "body_f_priest",
      "anims",   "skeleton",      "goblin",     "orc",         "ghoul",          "troll",        "golem",
      "banshee", "shadowstalker", "minotaur",   "deathknight", "frostgiant",     "lich",         "rogue",
      "priest",  "ybot"};
  return stems;
}

base::Result<std::vector<std::string>> write_standin_assets(const std::filesystem::path& root) {
  Writer w(root);
  for (const auto& stem : character_stems()) {
    w.file("models/" + stem + ".glb", character_model(stem));
  }
  for (const char* stem : {"campfire", "house_small", "chapel", "tavern"}) {
    w.file(std::string("models/") + stem + ".glb", building_model(stem));
  }
  w.file("models/tree.glb", tree_model());
  w.file("models/rock.glb", rock_model());
  for (const ItemInfo& item : catalogue()) {
    // Items without a model are skipped here but still get an icon in the later catalogue loop.
    // Model paths use the lowercased name, icon paths use `image` with its case kept.
    if (has_item_model(item)) {
      w.file("models/items/" + lower(item.name) + ".glb", item_model(item));
    }
  }
  for (const char* slot : {"head", "chest", "legs", "feet", "wrists", "hands"}) {
    for (const char* body : {"m", "f"}) {
      const std::string stem = std::string("armor/leather_") + slot + "_" + body;
      w.file("models/" + stem + ".glb", skinned_part(stem));
    }
  }
  for (const auto& name : kHair) {
    w.file("models/hair/" + name + ".glb", skinned_part("hair/" + name));
  }
  for (const char* sex : {"male", "female"}) {
    for (const char* kind : {"peasant", "ranger"}) {
      for (const char* piece : {"body", "arms", "legs", "feet"}) {
        const std::string stem = std::string("outfits/") + sex + "_" + kind + "_" + piece;
        w.file("models/" + stem + ".glb", skinned_part(stem));
      }
    }
    for (const char* piece : {"acc", "head"}) {
      const std::string stem = std::string("outfits/") + sex + "_ranger_" + piece;
      w.file("models/" + stem + ".glb", skinned_part(stem));
    }
  }

  for (const auto& name : kGround) {
    w.file("textures/" + name + ".png", encode_png(ground_texture(name)));
  }
  for (const char* name : {"BackPack", "Chest"}) {
    w.file(std::string("textures/gui/") + name + ".png", encode_png(gui_icon(name)));
  }
  for (const ItemInfo& item : catalogue()) {
    w.file("textures/items/" + item.image + ".png", encode_png(item_icon(item.image, item.shape, item.level)));
  }
  w.file("textures/items/Fist01.png", encode_png(item_icon("Fist01", ItemShape::Material, 0)));
  w.file("textures/items/Campfire.png", encode_png(item_icon("Campfire", ItemShape::Coin, 0)));
  for (const char* coin : {"SilverCoin", "CopperCoin"}) { // the coin rows of the inventory and chests
    w.file(std::string("textures/items/") + coin + ".png", encode_png(item_icon(coin, ItemShape::Coin, 0)));
  }
  const char* faces[] = {"px", "nx", "py", "ny", "pz", "nz"};
  // The index is what sky_face goes by, so the order of `faces` matters: 2 must stay "py" (plain
  // sky) and 3 "ny" (plain ground).
  for (int i = 0; i < 6; ++i) {
    w.file(std::string("skybox/") + faces[i] + ".png", encode_png(sky_face(i)));
  }
  // The stamp goes last: the build regenerates the folder when it is missing.
  w.file(".stamp", {'o', 'k', '\n'});
  if (w.error) {
    return std::move(*w.error);
  }
  return std::move(w.written);
}

} // namespace standin
