// The stand-in folder holds every path the client loads, each readable, with the names the client looks for.
#include "engine/asset/image_loader.hpp"
#include "engine/asset/label_sink.hpp"
#include "engine/gltf/reader.hpp"
#include "standin.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <random>
#include <set>

namespace {

namespace fs = std::filesystem;

// The iterators read raw characters, so whitespace bytes are kept. A path that cannot be opened
// gives an empty vector, which then fails in the decoder or the comparison that uses it.
std::vector<std::uint8_t> read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string lower(std::string s) {
  for (char& c : s) {
    // The cast to unsigned char matters because tolower is undefined for negative values other
    // than EOF, and plain char may be signed.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return s;
}

// The paths, written out from what the client loads rather than taken from the generator.
std::set<std::string> expected_paths() {
  std::set<std::string> out;
  for (const char* stem :
       {"player",      "body_warrior",  "body_rogue", "body_priest", "body_f_warrior", "body_f_rogue", "body_f_priest",
        "anims",       "skeleton",      "goblin",     "orc",         "ghoul",          "troll",        "golem",
        "banshee",     "shadowstalker", "minotaur",   "deathknight", "frostgiant",     "lich",         "campfire",
        "house_small", "chapel",        "tavern",     "tree",        "rock",           "rogue",        "priest",
        "ybot"}) {
    out.insert(std::string("models/") + stem + ".glb");
  }
  // Icon names keep their exact case, since they become file names unchanged; tiered names are
  // appended below in lower case.
  std::vector<std::string> icons = {"Bread",  "Cheese",    "GoldCoin",   "pickaxe_01", "axe_01", "Stone_01",
                                    "Log_01", "HouseDeed", "ChapelDeed", "TavernDeed", "Fist01", "Campfire"};
  out.insert("models/items/pickaxe_01.glb");
  out.insert("models/items/axe_01.glb");
  for (const char* tier : {"04", "08", "12", "16", "20"}) {
    for (const char* material : {"Cloth", "Leather", "Studded", "Chain", "Splint", "Plate"}) {
      for (const char* slot : {"Head", "Chest", "Legs", "Hands", "Feet", "Wrists"}) {
        // For example "Plate", "Head" and "04" give "plate_head_04".
        const std::string name = lower(std::string(material) + "_" + slot + "_" + tier);
        icons.push_back(name);
        // Leather pieces expect an icon but no model under models/items/; the leather models
        // expected are the skinned ones under models/armor/, added further down per slot and body.
        if (std::string(material) != "Leather") {
          out.insert("models/items/" + name + ".glb");
        }
      }
    }
    for (const char* kind : {"cloak", "shield", "sword", "dagger", "staff"}) {
      const std::string name = std::string(kind) + "_" + tier;
      icons.push_back(name);
      out.insert("models/items/" + name + ".glb");
    }
  }
  for (const auto& icon : icons) {
    out.insert("textures/items/" + icon + ".png");
  }
  for (const char* slot : {"head", "chest", "legs", "feet", "wrists", "hands"}) {
    for (const char* body : {"m", "f"}) {
      out.insert(std::string("models/armor/leather_") + slot + "_" + body + ".glb");
    }
  }
  for (const char* hair : {"hair_long", "hair_buns", "hair_buzzed", "hair_buzzed_f", "hair_simple_parted",
                           "brows_regular", "brows_female", "beard"}) {
    out.insert(std::string("models/hair/") + hair + ".glb");
  }
  for (const char* sex : {"male", "female"}) {
    for (const char* piece : {"peasant_body", "peasant_arms", "peasant_legs", "peasant_feet", "ranger_body",
                              "ranger_arms", "ranger_legs", "ranger_feet", "ranger_acc", "ranger_head"}) {
      out.insert(std::string("models/outfits/") + sex + "_" + piece + ".glb");
    }
  }
  for (const char* ground :
       {"water", "beach", "grass", "path", "desert", "wood", "deadgrass", "darkmoss", "crag", "ash", "snow", "crypt"}) {
    out.insert(std::string("textures/") + ground + ".png");
  }
  out.insert("textures/gui/BackPack.png");
  out.insert("textures/gui/Chest.png");
  for (const char* face : {"px", "nx", "py", "ny", "pz", "nz"}) {
    out.insert(std::string("skybox/") + face + ".png");
  }
  return out;
}

// Shares one generated folder between all tests of the suite, because building every asset for
// each test would repeat the same work. Tests only read from it; the one that needs a second run
// writes to a folder of its own.
class StandinFolder : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // The random suffix keeps runs on the same machine from sharing a folder. `root_` has to be
    // set before the next line, which dereferences it.
    root_ = new fs::path(fs::temp_directory_path() / ("standin_" + std::to_string(std::random_device{}())));
    result_ = new base::Result<std::vector<std::string>>(standin::write_standin_assets(*root_));
  }
  static void TearDownTestSuite() {
    fs::remove_all(*root_);
    delete root_;
    delete result_;
  }

  // One loaded model with the lookups the tests need. `stores` must be declared before `sink`,
  // which is initialised from it. `scene` and the clips from clip() are pointers obtained from
  // `stores`, so keep the Doc alive while using them.
  struct Doc {
    engine::AssetStores stores;
    engine::DirectLabelSink sink{stores};
    engine::GltfDocument doc;
    const engine::Scene* scene = nullptr;
    std::set<std::string> names;
    std::set<std::string> materials;
    std::set<engine::AnimationTargetId> targets;
  };

  static std::unique_ptr<Doc> load(const std::string& rel) {
    auto d = std::make_unique<Doc>();
    auto result = engine::read_glb(read_bytes(*root_ / rel), d->sink);
    // A failed read is recorded without stopping the test, and the Doc comes back with `scene`
    // null and all three sets empty.
    EXPECT_TRUE(result.ok()) << rel << ": " << (result.ok() ? "" : result.error().message);
    if (!result.ok()) {
      return d;
    }
    d->doc = std::move(result.value());
    // Only the first scene is examined, and at(0) throws if the document has none.
    d->scene = d->stores.get<engine::Scene>().get(d->doc.scenes.at(0));
    for (const auto& n : d->scene->nodes) {
      d->names.insert(n.name);
      // Nodes with a negative `animation_root` add no target, so a clip that aims at one of them
      // fails the target checks.
      if (n.animation_root >= 0) {
        d->targets.insert(n.target);
      }
      for (const auto& p : n.primitives) {
        d->materials.insert(p.material_name);
      }
    }
    return d;
  }
  // An index past the last animation throws from at(). The result may be null, which is why some
  // callers assert on it before reading the clip.
  static const engine::AnimationClip* clip(Doc& d, std::size_t i) {
    return d.stores.get<engine::AnimationClip>().get(d.doc.animations.at(i));
  }

  // Empty when writing failed (the first test says why), so that the others fail on what is missing.
  static const std::vector<std::string>& written() {
    // Returned by reference, so the empty list has to outlive the call.
    static const std::vector<std::string> none;
    return result_->ok() ? result_->value() : none;
  }

  static fs::path* root_;
  static base::Result<std::vector<std::string>>* result_;
};

// Both pointers are null until SetUpTestSuite runs, so nothing may use them during static
// initialisation.
fs::path* StandinFolder::root_ = nullptr;
base::Result<std::vector<std::string>>* StandinFolder::result_ = nullptr;

// Fifteen names that a body must carry, compared exactly. The rig has nineteen bones, so a model
// may hold further nodes without failing.
const char* const kAnchors[] = {"hips",        "neck",   "spine_pivot", "arm_l",  "arm_r",
                                "fore_l",      "fore_r", "hand_l",      "hand_r", "leg_l_pivot",
                                "leg_r_pivot", "shin_l", "shin_r",      "foot_l", "foot_r"};

TEST_F(StandinFolder, WritesEveryPathTheClientLoads) {
  // Stops here with the writer's own message; otherwise the loop would report every path as
  // missing and bury the cause.
  ASSERT_TRUE(result_->ok()) << result_->error().message;
  const std::set<std::string> paths(written().begin(), written().end());
  // The check runs one way: paths written beyond the expected ones pass. Each expected path must
  // be both in the returned list and on disk, so a list that claims too much fails as well.
  for (const auto& path : expected_paths()) {
    EXPECT_TRUE(paths.contains(path)) << path;
    EXPECT_TRUE(fs::is_regular_file(*root_ / path)) << path;
  }
}

TEST_F(StandinFolder, EveryFileReadsCleanly) {
  for (const auto& rel : written()) {
    // The ".stamp" entry is in the list too and matches neither suffix, so it is passed over.
    if (rel.ends_with(".glb")) {
      auto d = load(rel);
      // The streamed part is evaluated only when the expectation fails, so front() is not called
      // on an empty list.
      EXPECT_TRUE(d->sink.warnings().empty()) << rel << ": " << d->sink.warnings().front();
      EXPECT_FALSE(d->doc.scenes.empty()) << rel;
    } else if (rel.ends_with(".png")) {
      EXPECT_TRUE(engine::decode_image(read_bytes(*root_ / rel)).ok()) << rel;
    }
  }
}

TEST_F(StandinFolder, BodiesCarryAnchorsAliasNamesAndTintMaterials) {
  for (const char* body :
       {"body_warrior", "body_rogue", "body_priest", "body_f_warrior", "body_f_rogue", "body_f_priest"}) {
    auto d = load(std::string("models/") + body + ".glb");
    for (const char* anchor : kAnchors) {
      EXPECT_TRUE(d->names.contains(anchor)) << body << " lacks " << anchor;
    }
    bool skin = false;
    bool hair = false;
    for (const auto& m : d->materials) {
      // Prefixes are matched, so "MI_Superhero_Skin" and "MI_Hair_Brows" both count. The two flags
      // may come from different materials, but each body needs both.
      skin = skin || m.starts_with("MI_Superhero");
      hair = hair || m.starts_with("MI_Hair");
    }
    EXPECT_TRUE(skin && hair) << body;
  }
  for (const char* outside : {"player", "ybot"}) {
    auto d = load(std::string("models/") + outside + ".glb");
    // The same fifteen joints as kAnchors, in the same order, under the outside rigging names:
    // "arm_l" there is "mixamorig:LeftArm" here.
    for (const char* joint :
         {"mixamorig:Hips", "mixamorig:Neck", "mixamorig:Spine1", "mixamorig:LeftArm", "mixamorig:RightArm",
          "mixamorig:LeftForeArm", "mixamorig:RightForeArm", "mixamorig:LeftHand", "mixamorig:RightHand",
          "mixamorig:LeftUpLeg", "mixamorig:RightUpLeg", "mixamorig:LeftLeg", "mixamorig:RightLeg",
          "mixamorig:LeftFoot", "mixamorig:RightFoot"}) {
      EXPECT_TRUE(d->names.contains(joint)) << outside << " lacks " << joint;
    }
    EXPECT_FALSE(d->doc.animations.empty()) << outside << " plays its own first clip";
  }
  auto warrior = load("models/body_warrior.glb");
  EXPECT_TRUE(warrior->names.contains("shield") && warrior->names.contains("shield_rim"));
}

TEST_F(StandinFolder, HeroClipsSitAtTheirIndicesAndDriveEveryHeroBody) {
  auto anims = load("models/anims.glb");
  ASSERT_EQ(anims->doc.animations.size(), 10U);
  // The first two clips are left out of the name check, and the rest are compared by position:
  // "idle" must be at index 2, "run" at 3, and so on up to "walk" at 9. Reordering the clips fails
  // this even if all names remain.
  const std::vector<std::string> names(anims->doc.animation_names.begin() + 2, anims->doc.animation_names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{"idle", "run", "sit", "attack_2h", "idle_2h", "attack", "gather", "walk"}));
  for (const char* body : {"body_warrior", "body_f_rogue", "body_priest"}) {
    auto d = load(std::string("models/") + body + ".glb");
    for (std::size_t i = 0; i < anims->doc.animations.size(); ++i) {
      const auto* c = clip(*anims, i);
      ASSERT_NE(c, nullptr);
      EXPECT_GT(c->duration, 0.0F);
      // Clips and bodies are loaded from separate files into separate stores, so they can only
      // meet through equal target ids. A clip target the body lacks would leave that part of the
      // animation with nothing to drive.
      for (const auto& [target, curves] : c->curves) {
        EXPECT_TRUE(d->targets.contains(target))
            << body << " misses a target of " << c->name << ": " << c->target_names.at(target);
      }
    }
  }
}

TEST_F(StandinFolder, MobsHaveTheirThreeClips) {
  for (const char* mob : {"skeleton", "goblin", "orc", "ghoul", "troll", "golem", "banshee", "shadowstalker",
                          "minotaur", "deathknight", "frostgiant", "lich"}) {
    auto d = load(std::string("models/") + mob + ".glb");
    // More than three clips are allowed, but the loop below looks at the first three only. The
    // assertion keeps its indices in range.
    ASSERT_GE(d->doc.animations.size(), 3U) << mob;
    for (std::size_t i = 0; i < 3; ++i) {
      for (const auto& [target, curves] : clip(*d, i)->curves) {
        EXPECT_TRUE(d->targets.contains(target)) << mob;
      }
    }
  }
}

// A clip that leaves a bone out lets the clip before it keep that bone: a walker that stops would stay mid-stride.
TEST_F(StandinFolder, EveryClipSetsTheWholePose) {
  for (const char* model : {"anims", "player", "ybot", "rogue", "skeleton", "troll"}) {
    auto d = load(std::string("models/") + model + ".glb");
    ASSERT_FALSE(d->doc.animations.empty()) << model;
    // The skin's joint list defines what the whole pose is, so a bone added to the rig is demanded
    // of every clip without a change here.
    const auto& joints = d->scene->skins.at(0).joint_names;
    for (std::size_t i = 0; i < d->doc.animations.size(); ++i) {
      const auto* c = clip(*d, i);
      ASSERT_NE(c, nullptr);
      std::set<std::string> rotated;
      std::set<std::string> moved;
      for (const auto& [target, curves] : c->curves) {
        for (const auto& curve : curves) {
          const std::string& bone = c->target_names.at(target);
          (curve.property == engine::AnimatedProperty::Rotation ? rotated : moved).insert(bone);
        }
      }
      // Comparing whole sets catches both a joint the clip leaves out and a rotated node that is
      // not a joint.
      EXPECT_EQ(rotated, std::set<std::string>(joints.begin(), joints.end())) << model << " " << c->name;
      EXPECT_EQ(moved.size(), 1U) << model << " " << c->name << ": the hips' height";
    }
  }
}

TEST_F(StandinFolder, SkinnedPartsUseTheBodyJointNames) {
  auto body = load("models/body_warrior.glb");
  std::set<std::string> bones;
  // The warrior body stands for all bodies here. Parts may use fewer joints than it has, but none
  // it lacks.
  for (const auto& name : body->scene->skins.at(0).joint_names) {
    bones.insert(name);
  }
  int parts = 0;
  for (const auto& rel : written()) {
    if (!rel.starts_with("models/armor/") && !rel.starts_with("models/hair/") && !rel.starts_with("models/outfits/")) {
      continue;
    }
    ++parts;
    auto d = load(rel);
    ASSERT_EQ(d->scene->skins.size(), 1U) << rel;
    for (const auto& joint : d->scene->skins[0].joint_names) {
      EXPECT_TRUE(bones.contains(joint)) << rel << ": " << joint;
    }
  }
  // Guards against a loop that matched nothing and so passed: 6 slots for 2 bodies make 12, there
  // are 8 hair pieces, and 2 sexes with 10 outfit pieces each make 20.
  EXPECT_EQ(parts, 12 + 8 + 20);
}

TEST_F(StandinFolder, RigidArmourIsCutBySideMarkers) {
  // One chest and one leg piece are sampled. Node names must match exactly, with the side given by
  // the "_l" or "_r" ending; the centre pieces "torso" and "belt" have none.
  auto chest = load("models/items/plate_chest_12.glb");
  for (const char* n : {"torso", "pauldron_l", "pauldron_r", "sleeve_l", "sleeve_r"}) {
    EXPECT_TRUE(chest->names.contains(n)) << n;
  }
  auto legs = load("models/items/chain_legs_04.glb");
  for (const char* n : {"belt", "cuisse_l", "cuisse_r", "greave_l", "greave_r"}) {
    EXPECT_TRUE(legs->names.contains(n)) << n;
  }
}

TEST_F(StandinFolder, SkyFacesMatch) {
  std::uint32_t width = 0;
  for (const char* face : {"px", "nx", "py", "ny", "pz", "nz"}) {
    auto image = engine::decode_image(read_bytes(*root_ / (std::string("skybox/") + face + ".png")));
    ASSERT_TRUE(image.ok());
    EXPECT_EQ(image.value().width, image.value().height);
    // Zero means no face has been seen yet, so the first face sets the width and the other five
    // are held to it.
    width = width == 0 ? image.value().width : width;
    EXPECT_EQ(image.value().width, width) << face;
  }
}

TEST_F(StandinFolder, SameBytesOnEveryRun) {
  // A second folder is needed because writing into the first would overwrite the very bytes to
  // compare with.
  const fs::path again = fs::temp_directory_path() / ("standin_again_" + std::to_string(std::random_device{}()));
  const auto second = standin::write_standin_assets(again);
  ASSERT_TRUE(second.ok()) << second.error().message;
  // The lists must agree in order as well as content. Only then does the loop compare bytes, and
  // it covers the stamp too.
  ASSERT_EQ(*second, written());
  for (const auto& rel : *second) {
    EXPECT_EQ(read_bytes(again / rel), read_bytes(*root_ / rel)) << rel;
  }
  fs::remove_all(again);
}

} // namespace
