#include "options.hpp"
#include "temp_dir.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <string>

namespace velkrin::client {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDefaultsText =
    "{\n  \"fullscreen\": false,\n  \"vsync\": false,\n  \"frame_limit\": 240,\n  \"remember_name\": false,\n"
    "  \"saved_name\": \"\"\n}";

Options make(bool fullscreen, bool vsync, std::uint32_t limit, bool remember = false, std::string name = "") {
  return Options{fullscreen, vsync, limit, remember, std::move(name)};
}

struct ParseCase {
  const char* name;
  std::string text;
  std::optional<Options> expected; // nothing: rejected
};

TEST(Options, ParseTable) {
  const ParseCase cases[] = {
      {"full object", R"({"fullscreen":true,"vsync":true,"frame_limit":60,"remember_name":true,"saved_name":"bob"})",
       make(true, true, 60, true, "bob")},
      {"optional keys missing", R"({"fullscreen":false,"vsync":true,"frame_limit":144})", make(false, true, 144)},
      {"required key missing", R"({"fullscreen":true,"vsync":true})", std::nullopt},
      {"fraction rejected", R"({"fullscreen":false,"vsync":false,"frame_limit":60.0})", std::nullopt},
      {"exponent rejected", R"({"fullscreen":false,"vsync":false,"frame_limit":6e1})", std::nullopt},
      {"negative rejected", R"({"fullscreen":false,"vsync":false,"frame_limit":-1})", std::nullopt},
      {"negative zero rejected", R"({"fullscreen":false,"vsync":false,"frame_limit":-0})", std::nullopt},
      {"zero accepted", R"({"fullscreen":false,"vsync":false,"frame_limit":0})", make(false, false, 0)},
      {"large accepted unchanged", R"({"fullscreen":false,"vsync":false,"frame_limit":1000})",
       make(false, false, 1000)},
      {"u32 max", R"({"fullscreen":false,"vsync":false,"frame_limit":4294967295})", make(false, false, 4294967295U)},
      {"above u32", R"({"fullscreen":false,"vsync":false,"frame_limit":4294967296})", std::nullopt},
      {"above u64", R"({"fullscreen":false,"vsync":false,"frame_limit":18446744073709551616})", std::nullopt},
      {"bool as number", R"({"fullscreen":1,"vsync":false,"frame_limit":60})", std::nullopt},
      {"bool as string", R"({"fullscreen":"true","vsync":false,"frame_limit":60})", std::nullopt},
      {"saved_name null", R"({"fullscreen":false,"vsync":false,"frame_limit":60,"saved_name":null})", std::nullopt},
      {"saved_name number", R"({"fullscreen":false,"vsync":false,"frame_limit":60,"saved_name":5})", std::nullopt},
      {"remember_name null", R"({"fullscreen":false,"vsync":false,"frame_limit":60,"remember_name":null})",
       std::nullopt},
      {"known key as object", R"({"fullscreen":{},"vsync":false,"frame_limit":60})", std::nullopt},
      {"duplicate known key", R"({"fullscreen":false,"vsync":false,"frame_limit":60,"vsync":true})", std::nullopt},
      {"duplicate known key same value", R"({"fullscreen":false,"vsync":false,"vsync":false,"frame_limit":60})",
       std::nullopt},
      {"duplicate unknown key", R"({"x":1,"fullscreen":true,"vsync":false,"frame_limit":60,"x":2})",
       make(true, false, 60)},
      {"unknown keys skipped, any value",
       R"({"extra":{"fullscreen":1,"a":[1,{"b":null}]},"list":[true,"x"],"n":null,"fullscreen":true,"vsync":false,)"
       R"("frame_limit":30})",
       make(true, false, 30)},
      {"keys are case-sensitive", R"({"Fullscreen":true,"fullscreen":false,"vsync":false,"frame_limit":60})",
       make(false, false, 60)},
      {"escaped key matches", R"({"full\u0073creen":true,"vsync":false,"frame_limit":60})", make(true, false, 60)},
      {"array of three", "[false, true, 144]", make(false, true, 144)},
      {"array of five", R"([true, false, 1, true, "ann"])", make(true, false, 1, true, "ann")},
      {"array of two", "[false, true]", std::nullopt},
      {"array of six", R"([true, false, 1, true, "ann", 1])", std::nullopt},
      {"array wrong type", "[false, 1, 144]", std::nullopt},
      {"array nested", "[false, true, [144]]", std::nullopt},
      {"top-level number", "240", std::nullopt},
      {"top-level null", "null", std::nullopt},
      {"white space around", " \t\r\n{\"fullscreen\":true,\"vsync\":true,\"frame_limit\":60}\n\n ",
       make(true, true, 60)},
      {"trailing text", R"({"fullscreen":true,"vsync":true,"frame_limit":60} x)", std::nullopt},
      {"two values", R"({"fullscreen":true,"vsync":true,"frame_limit":60}{})", std::nullopt},
      {"byte-order mark", "\xEF\xBB\xBF{\"fullscreen\":true,\"vsync\":true,\"frame_limit\":60}", std::nullopt},
      {"invalid UTF-8 in a string", "{\"fullscreen\":true,\"vsync\":true,\"frame_limit\":60,\"saved_name\":\"\xC3\"}",
       std::nullopt},
      {"invalid UTF-8 in an unknown key", "{\"\xFF\":1,\"fullscreen\":true,\"vsync\":true,\"frame_limit\":60}",
       std::nullopt},
      {"comment rejected", "{\"fullscreen\":true,\"vsync\":true,\"frame_limit\":60 /* c */}", std::nullopt},
      {"empty text", "", std::nullopt},
      {"unicode name", R"({"fullscreen":false,"vsync":false,"frame_limit":60,"saved_name":"Zo\u00eb \"Z\""})",
       make(false, false, 60, false, "Zo\xC3\xAB \"Z\"")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Options::parse(c.text), c.expected) << c.name;
  }
}

TEST(Options, DefaultsSerialiseExactly) {
  EXPECT_EQ(Options{}.to_json(), kDefaultsText);
}

TEST(Options, SerialiseEscapesAndRoundTrips) {
  const Options o = make(true, false, 1000, true, std::string("a\"b\\c\n\t\x01\x1f\x7f\xC3\xA9/", 13));
  EXPECT_EQ(o.to_json(),
            "{\n  \"fullscreen\": true,\n  \"vsync\": false,\n  \"frame_limit\": 1000,\n  \"remember_name\": true,\n"
            "  \"saved_name\": \"a\\\"b\\\\c\\n\\t\\u0001\\u001f\x7f\xC3\xA9/\"\n}");
  EXPECT_EQ(Options::parse(o.to_json()), o);
}

class OptionsFile : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = testing::temp_dir("options");
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = dir_ / "options.json";
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, ec);
    fs::remove_all(dir_, ec);
  }
  void write(const std::string& text) const { std::ofstream(path_, std::ios::binary) << text; }
  [[nodiscard]] std::string read() const {
    std::ifstream in(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path dir_;
  fs::path path_;
};

TEST_F(OptionsFile, MissingFileGivesDefaultsAndIsNotCreated) {
  EXPECT_EQ(Options::load_from(path_), Options{});
  EXPECT_FALSE(fs::exists(path_));
}

TEST_F(OptionsFile, FolderInPlaceOfFileGivesDefaults) {
  fs::create_directory(path_);
  EXPECT_EQ(Options::load_from(path_), Options{});
}

TEST_F(OptionsFile, RejectedFileGivesAllDefaultsAndStaysUntilSaved) {
  const std::string partial = R"({"fullscreen":true,"vsync":true})";
  write(partial);
  EXPECT_EQ(Options::load_from(path_), Options{}); // fullscreen stays off
  EXPECT_EQ(read(), partial);
  Options{}.save_to(path_);
  EXPECT_EQ(read(), kDefaultsText);
}

TEST_F(OptionsFile, SaveReplacesWholeFileAndDropsUnknownKeys) {
  write(R"({"fullscreen":false,"vsync":false,"frame_limit":90,"zzz":[1,2,3],"saved_name":"a very long name here"})");
  Options o = Options::load_from(path_);
  EXPECT_EQ(o.frame_limit, 90U);
  o.saved_name.assign(1, 'x'); // not "= \"x\"": GCC 12 gives a false -Wrestrict warning there
  o.save_to(path_);
  EXPECT_EQ(read(), "{\n  \"fullscreen\": false,\n  \"vsync\": false,\n  \"frame_limit\": 90,\n"
                    "  \"remember_name\": false,\n  \"saved_name\": \"x\"\n}");
  EXPECT_EQ(Options::load_from(path_), o);
}

TEST_F(OptionsFile, FailedSaveIsIgnored) {
  fs::create_directory(path_); // a folder where the file should be: the write cannot happen
  const Options o = make(true, true, 30);
  o.save_to(path_);
  EXPECT_TRUE(fs::is_directory(path_));
  EXPECT_EQ(o, make(true, true, 30));
}

} // namespace
} // namespace velkrin::client
