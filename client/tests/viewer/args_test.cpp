// The viewer's asset-folder helpers and the viewer program's command line: model paths, equipment words, the
// model listing over a scratch folder, and the arguments turned into a ViewerCfg.
#include "temp_dir.hpp"
#include "viewer/args.hpp"

#include <fstream>
#include <gtest/gtest.h>

namespace velkrin::client::viewer {
namespace {

namespace fs = std::filesystem;

// The rows fix three rules. A name gains "models/" unless it already starts with that, it gains
// ".glb" unless it already ends with that, and both tests are case-sensitive. So
// "Models/knight.GLB" passes neither test and turns into "models/Models/knight.GLB.glb", while
// "models/" gains just the ending and ".glb" just the folder.
TEST(ViewerModelPath, NamesBecomeModelPaths) {
  const struct {
    const char* name;
    const char* path;
  } cases[] = {
      {"models/knight.glb", "models/knight.glb"},
      {"knight.glb", "models/knight.glb"},
      {"knight", "models/knight.glb"},
      {"armor/leather_chest_m", "models/armor/leather_chest_m.glb"},
      {"Models/knight.GLB", "models/Models/knight.GLB.glb"},
      {"models/", "models/.glb"},
      {".glb", "models/.glb"},
      {"glb", "models/glb.glb"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(model_path(c.name), c.path) << c.name;
    // A second pass has to change nothing, so a caller may hand over a bare name or a finished
    // path without knowing which it holds.
    EXPECT_EQ(model_path(model_path(c.name)), c.path) << "a model path comes back unchanged: " << c.name;
  }
}

// A word is either slot=item or a bare item. Both sides of the '=' are trimmed before use, and
// slot names are case-sensitive. An unknown slot falls back to MainHand with a warning that quotes
// the slot before trimming, hence ' chest ' with its blanks. A bare item finds its own slot:
// Shield_04 goes to OffHand, and an unknown item goes to MainHand without a warning. When two
// words name the same slot, the later one replaces the earlier.
TEST(ViewerParseEquip, WordsBecomeSlotsAndItems) {
  const struct {
    std::vector<std::string> words;
    EquipmentMap map;
    const char* err;
  } cases[] = {
      {{"Chest = Plate"}, {{"Chest", "Plate"}}, ""},
      {{" Head=Cap"}, {{"Head", "Cap"}}, ""},
      {{"chest=Plate"}, {{"MainHand", "Plate"}}, "[viewer] unknown slot 'chest' \xE2\x80\x94 using MainHand\n"},
      {{" chest =Plate"}, {{"MainHand", "Plate"}}, "[viewer] unknown slot ' chest ' \xE2\x80\x94 using MainHand\n"},
      {{"=Plate"}, {{"MainHand", "Plate"}}, "[viewer] unknown slot '' \xE2\x80\x94 using MainHand\n"},
      {{"Pickaxe_01"}, {{"MainHand", "Pickaxe_01"}}, ""},
      {{"Shield_04"}, {{"OffHand", "Shield_04"}}, ""},
      {{"Bread"}, {{"MainHand", "Bread"}}, ""},
      {{"NoSuchThing"}, {{"MainHand", "NoSuchThing"}}, ""},
      {{"Head="}, {{"Head", ""}}, ""},
      {{"Head=A", "Head=B"}, {{"Head", "B"}}, ""},
      {{"Shield_04", "OffHand=Shield_01", "Sword_04"}, {{"OffHand", "Shield_01"}, {"MainHand", "Sword_04"}}, ""},
      {{}, {}, ""},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    // The capture encloses this one call, so a warning is matched to its own row and the quiet
    // rows prove that nothing was written. The bytes \xE2\x80\x94 in the expected texts are a
    // UTF-8 dash.
    const EquipmentMap got = parse_equip(c.words);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The last row has no words, and front() on an empty vector is undefined, so the label needs
    // its own text there.
    EXPECT_EQ(got, c.map) << (c.words.empty() ? "(none)" : c.words.front());
    EXPECT_EQ(err, c.err);
  }
}

// An ofstream does not create folders, so the parents come first. The temporary stream is closed
// at the end of its statement, which means the file is complete before a listing walks the tree.
void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "x";
}

TEST(ViewerListModels, WalksNestedFoldersSortedAndFiltered) {
  const fs::path root = testing::temp_dir("viewer_list");
  // Leftovers of an aborted run would still contain the link, and creating it a second time would
  // throw.
  fs::remove_all(root);
  touch(root / "models/knight.glb");
  touch(root / "models/Zed.glb");
  touch(root / "models/armor/leather_chest_m.glb");
  touch(root / "models/armor/deep/ARMORED_x.glb");
  touch(root / "models/x.GLB");
  touch(root / "models/notes.txt");
  touch(root / "models/sub/Armor.glb");
  touch(root / "other/ignored.glb");
  // A link back up the tree must not make the walk go round for ever.
  fs::create_directory_symlink(root / "models", root / "models/armor/loop");

  const std::vector<std::string> all = list_models(root);
  // Five files must be found, but the count is a lower bound because the test leaves open whether
  // names reached through the link are listed too. Stopping here also keeps front() off an empty
  // list.
  ASSERT_GE(all.size(), 5U);
  EXPECT_EQ(all.front(), "models/Zed.glb") << "upper case sorts first";
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
  for (const char* want : {"models/knight.glb", "models/armor/leather_chest_m.glb", "models/armor/deep/ARMORED_x.glb",
                           "models/sub/Armor.glb"}) {
    EXPECT_NE(std::find(all.begin(), all.end(), want), all.end()) << want;
  }
  for (const auto& name : all) {
    EXPECT_FALSE(name.ends_with(".GLB") || name.ends_with(".txt")) << name;
    EXPECT_TRUE(name.starts_with("models/")) << name;
  }

  // The filter ignores case and looks at the whole path, not just the file name:
  // leather_chest_m.glb matches only through its folder "armor".
  const std::vector<std::string> armor = list_models(root, std::string("ARMOR"));
  for (const auto& name : armor) {
    // Leaving out the first letter lets both "armor/" and "Armor.glb" pass. ARMORED_x.glb passes
    // through the folder above it.
    EXPECT_NE(name.find("rmor"), std::string::npos) << name;
  }
  for (const char* want :
       {"models/armor/leather_chest_m.glb", "models/armor/deep/ARMORED_x.glb", "models/sub/Armor.glb"}) {
    EXPECT_NE(std::find(armor.begin(), armor.end(), want), armor.end()) << want;
  }
  EXPECT_EQ(std::find(armor.begin(), armor.end(), "models/knight.glb"), armor.end());
  EXPECT_EQ(list_models(root, std::string()).size(), all.size()) << "an empty filter keeps everything";
  // A folder that does not exist gives an empty list instead of an exception.
  EXPECT_TRUE(list_models(root / "missing").empty());
  fs::remove_all(root);
}

// Two dots count only as a whole path part, so "a..b.glb" is accepted. The backslash row would end
// up back in the asset folder itself and is still refused, which makes the rule stricter than a
// check of where the path ends. Absolute and empty paths are refused as well.
TEST(ViewerInsideAssets, PathsThatLeaveTheFolderAreRefused) {
  EXPECT_TRUE(inside_asset_folder("models/knight.glb"));
  EXPECT_TRUE(inside_asset_folder("models/a..b.glb"));
  EXPECT_FALSE(inside_asset_folder("models/../../etc/passwd.glb"));
  EXPECT_FALSE(inside_asset_folder("/etc/x.glb"));
  EXPECT_FALSE(inside_asset_folder("models\\..\\x.glb"));
  EXPECT_FALSE(inside_asset_folder(""));
}

// The words are the arguments alone, without a program name in front, so the first one can already
// be a model.
base::Result<ViewerArgs> parse(std::initializer_list<const char*> words) {
  std::vector<std::string> args(words.begin(), words.end());
  return parse_viewer_args(args);
}

TEST(ViewerArgs, SubjectsTakeTheOptionsThatFollowThem) {
  ::testing::internal::CaptureStderr();
  const base::Result<ViewerArgs> parsed =
      parse({"knight", "--equip", "Shield_04", "--equip", "Head=Cap", "--wear", "armor/leather_chest_m", "--label",
             "Sir", "models/rogue.glb", "--pos", "1,0,2", "--scale", "0.5", "goblin", "--clip", "#2", "--labels"});
  // The capture ends before the first ASSERT, because an early return would otherwise leave stderr
  // redirected for the tests that follow.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(parsed) << parsed.error().message;
  const auto* cfg = std::get_if<ViewerCfg>(&*parsed);
  ASSERT_NE(cfg, nullptr);
  EXPECT_EQ(cfg->title, "VelkrinGame viewer");
  ASSERT_EQ(cfg->subjects.size(), 3U);
  const Subject& knight = cfg->subjects[0];
  EXPECT_EQ(knight.model, "models/knight.glb");
  EXPECT_EQ(knight.equip, (EquipmentMap{{"OffHand", "Shield_04"}, {"Head", "Cap"}}));
  // Worn pieces keep the word as typed, unlike the model, which is already turned into a path at
  // this point.
  EXPECT_EQ(knight.wear, std::vector<std::string>{"armor/leather_chest_m"});
  EXPECT_EQ(knight.label, "Sir");
  // Three subjects stand 1.5 apart around the origin: (0 - 1) * 1.5 = -1.5 for the knight and (2 -
  // 1) * 1.5 = 1.5 for the goblin. The rogue has its own position, yet its place in the row stays
  // reserved.
  EXPECT_EQ(knight.pos, glm::vec3(-1.5F, 0, 0)) << "unplaced subjects stand side by side";
  const Subject& rogue = cfg->subjects[1];
  EXPECT_EQ(rogue.model, "models/rogue.glb");
  EXPECT_EQ(rogue.pos, glm::vec3(1, 0, 2));
  EXPECT_FLOAT_EQ(rogue.scale, 0.5F);
  EXPECT_EQ(rogue.label, "models/rogue.glb") << "the label defaults to the model as given";
  EXPECT_EQ(cfg->subjects[2].pos, glm::vec3(1.5F, 0, 0));
  EXPECT_TRUE(cfg->subjects[2].equip.empty());
  EXPECT_EQ(cfg->clip, "#2");
  EXPECT_TRUE(cfg->labels);
  EXPECT_FALSE(cfg->list || cfg->paused || cfg->strip || cfg->dist || cfg->center);
}

// None of these options needs a model before it. The value after an option is taken even when it
// starts with a dash, as in "--pitch -10", and blanks around the commas of a vector are accepted.
TEST(ViewerArgs, ViewerOptions) {
  const base::Result<ViewerArgs> parsed =
      parse({"--title", "Look",      "--anims",  "anims",   "--yaw",    "30",        "--pitch",      "-10",
             "--dist",  "6",         "--center", "0, 1 ,0", "--paused", "--list",    "--quit-after", "2.5",
             "--strip", "out/strip", "--frames", "4",       "--yaws",   "0,90,-22.5"});
  ASSERT_TRUE(parsed) << parsed.error().message;
  const auto* cfg = std::get_if<ViewerCfg>(&*parsed);
  ASSERT_NE(cfg, nullptr);
  EXPECT_EQ(cfg->title, "Look");
  EXPECT_EQ(cfg->anims, "models/anims.glb");
  EXPECT_EQ(cfg->yaw, 30.0F);
  EXPECT_EQ(cfg->pitch, -10.0F);
  EXPECT_EQ(cfg->dist, 6.0F);
  EXPECT_EQ(cfg->center, glm::vec3(0, 1, 0));
  EXPECT_TRUE(cfg->paused && cfg->list);
  EXPECT_FLOAT_EQ(cfg->quit_after, 2.5F);
  ASSERT_TRUE(cfg->strip);
  EXPECT_EQ(cfg->strip->out_dir, fs::path("out/strip"));
  EXPECT_EQ(cfg->strip->frames, 4U);
  // Exact comparison works because 0, 90 and -22.5 all have exact float values.
  EXPECT_EQ(cfg->strip->yaws, (std::vector<float>{0.0F, 90.0F, -22.5F}));
  EXPECT_TRUE(cfg->subjects.empty());

  const ViewerArgs one = parse({"--strip", "s"}).value();
  ASSERT_TRUE(std::get_if<ViewerCfg>(&one));
  EXPECT_EQ(std::get<ViewerCfg>(one).strip, (StripCfg{{}, "s", 1})) << "one moment at the current yaw by default";
}

TEST(ViewerArgs, RequestsAndErrors) {
  // Help wins over a model that was already read.
  EXPECT_TRUE(std::holds_alternative<HelpRequest>(parse({"knight", "--help"}).value()));
  const ViewerArgs models = parse({"--models", "armor"}).value();
  ASSERT_TRUE(std::holds_alternative<ListModelsRequest>(models));
  EXPECT_EQ(std::get<ListModelsRequest>(models).filter, "armor");
  // Without a word after it, --models leaves the filter unset.
  EXPECT_FALSE(std::get<ListModelsRequest>(parse({"--models"}).value()).filter);

  // Messages are compared in full and quote the text as typed, not the path made from it. The
  // .gltf check ignores case and has to come before the ending is added, or "Fox.gltf" would turn
  // into "models/Fox.gltf.glb" and fail later as a missing file.
  const struct {
    std::vector<const char*> args;
    const char* message;
  } errors[] = {
      {{"--equip", "Sword_04"}, "--equip belongs after a model"},
      {{"knight", "--pos", "1,2"}, "--pos: cannot read '1,2'"},
      {{"knight", "--scale"}, "--scale needs a value"},
      {{"--dist", "far"}, "--dist: cannot read 'far'"},
      {{"--frames", "3"}, "--frames and --yaws belong to --strip"},
      {{"--strip", "s", "--frames", "-1"}, "--frames: cannot read '-1'"},
      {{"--strip", "s", "--yaws", "0,x"}, "--yaws: cannot read '0,x'"},
      {{"--fly"}, "unknown option --fly"},
      {{"../../secret"}, "model '../../secret' leaves the asset folder"},
      {{"--anims", "models/../../x"}, "--anims 'models/../../x' leaves the asset folder"},
      {{"knight", "--wear", "../x"}, "--wear '../x' leaves the asset folder"},
      {{"Fox.gltf"}, "model 'Fox.gltf': the viewer reads glTF binaries (.glb) only; convert the .gltf file to .glb"},
      {{"knight", "--anims", "models/clips.GLTF"},
       "--anims 'models/clips.GLTF': the viewer reads glTF binaries (.glb) only; convert the .gltf file to .glb"},
  };
  for (const auto& e : errors) {
    std::vector<std::string> args(e.args.begin(), e.args.end());
    const base::Result<ViewerArgs> parsed = parse_viewer_args(args);
    // A row that parses by mistake must stop here, since the next line reads the error.
    ASSERT_FALSE(parsed) << e.message;
    EXPECT_EQ(parsed.error().message, e.message);
  }
}

} // namespace
} // namespace velkrin::client::viewer
