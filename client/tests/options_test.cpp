/*
 * Checks the settings both as JSON text and as a file on disk. The plain tests hand strings to the
 * parser and compare values, exact output or the reason for a refusal. The fixture tests load and
 * save under a path in a folder made afresh for each test. Two rules run through them: text that
 * is refused in any part yields the complete defaults, and a save either puts a whole new file in
 * place or leaves the old one as it was, with nothing extra beside it.
 */
#include "engine/tests/file_size_limit.hpp"
#include "options.hpp"
#include "temp_dir.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velkrin::client {
namespace {

namespace fs = std::filesystem;

// Key order, two-space indent and the missing line break at the end are all part of the format, as
// this is compared byte for byte with both the string and the saved file.
constexpr const char* kDefaultsText =
    "{\n  \"fullscreen\": false,\n  \"vsync\": false,\n  \"frame_limit\": 240,\n  \"remember_name\": false,\n"
    "  \"saved_name\": \"\"\n}";

// The order of the arguments is also the order of the JSON array form, which is read by position.
Options make(bool fullscreen, bool vsync, std::uint32_t limit, bool remember = false, std::string name = "") {
  return Options{fullscreen, vsync, limit, remember, std::move(name)};
}

struct ParseCase {
  const char* name;
  std::string text;
  std::optional<Options> expected; // nothing: rejected
};

// Each row is either accepted with exact values or refused as a whole. A number must be written as
// a plain unsigned integer: 60.0 and 6e1 are refused although both equal 60, and 4294967295 is the
// last that fits 32 bits. A known key given twice is refused even with the same value, while
// unknown keys may repeat and hold anything valid. An array needs three to five values, as the
// last two settings are optional.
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
      {"comment rejected", R"({"fullscreen":true,"vsync":true,"frame_limit":60 /* c */})", std::nullopt},
      {"empty text", "", std::nullopt},
      {"unicode name", R"({"fullscreen":false,"vsync":false,"frame_limit":60,"saved_name":"Zo\u00eb \"Z\""})",
       make(false, false, 60, false, "Zo\xC3\xAB \"Z\"")},
  };
  for (const auto& c : cases) {
    const base::Result<Options> got = Options::parse(c.text);
    // A refusal becomes an empty optional, so one comparison covers both kinds of row. The wording
    // of the error is left to a later test.
    EXPECT_EQ(got ? std::optional<Options>(*got) : std::nullopt, c.expected) << c.name;
  }
}

TEST(Options, DefaultsSerialiseExactly) {
  EXPECT_EQ(Options{}.to_json(), kDefaultsText);
}

TEST(Options, SerialiseEscapesAndRoundTrips) {
  // The length of 13 counts bytes: the accented letter takes two. Quote, backslash and the control
  // characters below 0x20 must come out escaped, with the short form for line break and tab, while
  // 0x7F, the UTF-8 bytes and the slash go out as they are.
  const Options o = make(true, false, 1000, true, std::string("a\"b\\c\n\t\x01\x1f\x7f\xC3\xA9/", 13));
  EXPECT_EQ(o.to_json(),
            "{\n  \"fullscreen\": true,\n  \"vsync\": false,\n  \"frame_limit\": 1000,\n  \"remember_name\": true,\n"
            "  \"saved_name\": \"a\\\"b\\\\c\\n\\t\\u0001\\u001f\x7f\xC3\xA9/\"\n}");
  const base::Result<Options> back = Options::parse(o.to_json());
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, o);
}

// Gives each test an empty folder and the path of a settings file in it that does not exist yet.
class OptionsFile : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = testing::temp_dir("options");
    // Clears what an interrupted earlier run may have left; tests that count the folder's entries
    // depend on it.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = dir_ / "options.json";
  }
  void TearDown() override {
    // Errors go into a code, so a failed clean-up throws nothing. The permissions come first,
    // because entries cannot be removed from a folder without write permission.
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, ec);
    fs::remove_all(dir_, ec);
  }
  // Replaces the whole content. The temporary stream closes at the end of the statement, so the
  // text is in the file before the next call reads it.
  void write(const std::string& text) const { std::ofstream(path_, std::ios::binary) << text; }
  // A file that cannot be opened reads as an empty string.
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
  // Both switches are on, but the required frame limit is missing. Keeping the readable half would
  // give fullscreen on, which the comparison with the defaults rules out.
  const std::string partial = R"({"fullscreen":true,"vsync":true})";
  write(partial);
  EXPECT_EQ(Options::load_from(path_), Options{}); // fullscreen stays off
  EXPECT_EQ(read(), partial);
  // An empty optional is success here; otherwise save_to returns the text of the problem.
  EXPECT_EQ(Options{}.save_to(path_), std::nullopt);
  EXPECT_EQ(read(), kDefaultsText);
}

TEST_F(OptionsFile, SaveReplacesWholeFileAndDropsUnknownKeys) {
  // Longer than the text that replaces it and with a key the settings do not know, so both
  // leftover bytes and a carried-over key would show in the exact comparison.
  write(R"({"fullscreen":false,"vsync":false,"frame_limit":90,"zzz":[1,2,3],"saved_name":"a very long name here"})");
  Options o = Options::load_from(path_);
  EXPECT_EQ(o.frame_limit, 90U);
  o.saved_name.assign(1, 'x'); // not "= \"x\"": GCC 12 gives a false -Wrestrict warning there
  EXPECT_EQ(o.save_to(path_), std::nullopt);
  EXPECT_EQ(read(), "{\n  \"fullscreen\": false,\n  \"vsync\": false,\n  \"frame_limit\": 90,\n"
                    "  \"remember_name\": false,\n  \"saved_name\": \"x\"\n}");
  EXPECT_EQ(Options::load_from(path_), o);
}

TEST_F(OptionsFile, FailedSaveKeepsWhatWasThere) {
  fs::create_directory(path_); // a folder where the file should be: the write cannot happen
  const Options o = make(true, true, 30);
  const std::optional<std::string> problem = o.save_to(path_);
  ASSERT_TRUE(problem.has_value());
  EXPECT_NE(problem->find(path_.string()), std::string::npos) << *problem;
  EXPECT_TRUE(fs::is_directory(path_));
  EXPECT_EQ(o, make(true, true, 30));
  // The one entry is the folder standing in the file's place. A temporary file that was left
  // behind would make it two.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1) << "no file left beside it";
}

// For example, a depth of 2 gives "[[]]": arrays only, with no values inside.
std::string nested(int depth) {
  return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']');
}

TEST(Options, NestingIsBounded) {
  const auto with_extra = [](const std::string& value) {
    return R"({"fullscreen":true,"vsync":false,"frame_limit":60,"x":)" + value + "}";
  };
  // The object itself is the first level.
  const base::Result<Options> deepest = Options::parse(with_extra(nested(kMaxOptionsDepth - 1)));
  ASSERT_TRUE(deepest) << deepest.error().message;
  EXPECT_EQ(*deepest, make(true, false, 60));
  const base::Result<Options> too_deep = Options::parse(with_extra(nested(kMaxOptionsDepth)));
  ASSERT_FALSE(too_deep);
  EXPECT_EQ(too_deep.error().message, "nested deeper than 256 levels");
  // As deep as a file of the largest size read can nest.
  const base::Result<Options> file_deep = Options::parse(with_extra(nested(500'000)));
  ASSERT_FALSE(file_deep);
  EXPECT_EQ(file_deep.error().message, "nested deeper than 256 levels");
}

// Only a part of each message is looked for. The three texts fail at different stages: before
// parsing, on the settings' shape, and in the JSON syntax.
TEST(Options, RejectionsSayWhy) {
  struct Case {
    std::string text;
    std::string why_part;
  };
  const Case cases[] = {
      {"\xEF\xBB\xBF{}", "byte-order mark"},
      {R"({"fullscreen":true})", "not the settings' keys and types"},
      {"{\"fullscreen\": tru", "syntax error"},
  };
  for (const Case& c : cases) {
    const base::Result<Options> got = Options::parse(c.text);
    ASSERT_FALSE(got) << c.text;
    EXPECT_NE(got.error().message.find(c.why_part), std::string::npos) << c.text << ": " << got.error().message;
  }
}

TEST_F(OptionsFile, OnlyARegularFileOfAtMostTheCapIsRead) {
  const std::string valid = R"({"fullscreen":true,"vsync":false,"frame_limit":60})";
  struct Case {
    std::string what;
    std::function<void(const fs::path&)> make;
    std::optional<Options> expected; // nothing: the defaults, with a problem
    std::string problem_part;
  };
  const Case cases[] = {
      {"a valid file", [&](const fs::path& p) { std::ofstream(p, std::ios::binary) << valid; }, make(true, false, 60),
       ""},
      {"exactly the cap",
       [&](const fs::path& p) {
         // White space after the value is allowed, so padding changes the size and nothing else.
         // The valid text has 50 bytes, which leaves 1,048,526 spaces to reach the cap.
         std::ofstream(p, std::ios::binary) << valid << std::string(kMaxOptionsFileBytes - valid.size(), ' ');
       },
       make(true, false, 60), ""},
      {"one byte over the cap",
       [&](const fs::path& p) {
         std::ofstream(p, std::ios::binary) << valid << std::string(kMaxOptionsFileBytes - valid.size() + 1, ' ');
       },
       std::nullopt, "is larger than 1048576 bytes"},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }, std::nullopt, "is not a regular file"},
      {"a link to an endless device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, std::nullopt,
       "is not a regular file"},
      // Opened for reading with no writer, a pipe would hold the start for ever.
      {"a named pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, std::nullopt,
       "is not a regular file"},
      {"a broken file", [](const fs::path& p) { std::ofstream(p, std::ios::binary) << "{"; }, std::nullopt,
       "holds no valid settings"},
      {"a link to a valid file",
       [&](const fs::path& p) {
         std::ofstream(p.string() + ".real", std::ios::binary) << valid;
         // The target is a bare name, which is looked up in the link's own folder. The check for a
         // regular file therefore has to look at what the link leads to, as this case is accepted
         // and the device above is not.
         fs::create_symlink(p.filename().string() + ".real", p);
       },
       make(true, false, 60), ""},
  };
  for (const Case& c : cases) {
    // The case before may have left a folder, a pipe or a link under the same name, so each starts
    // from an empty folder.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    c.make(path_);
    const OptionsLoad loaded = Options::read_from(path_);
    EXPECT_EQ(loaded.options, c.expected.value_or(Options{})) << c.what;
    if (c.expected) {
      EXPECT_EQ(loaded.problem, "") << c.what;
    } else {
      // The message must begin its complaint with the full path, so the user can find the file,
      // and then say what was used in its place.
      EXPECT_NE(loaded.problem.find(path_.string() + " " + c.problem_part), std::string::npos)
          << c.what << ": " << loaded.problem;
      EXPECT_NE(loaded.problem.find("using the default settings"), std::string::npos) << loaded.problem;
    }
  }
}

TEST_F(OptionsFile, AMissingFileIsNoProblem) {
  EXPECT_EQ(Options::read_from(path_).problem, "");
  // A missing parent folder counts as a missing file and not as an error.
  EXPECT_EQ(Options::read_from(dir_ / "no-folder" / "options.json").problem, "");
}

using engine::test::FileSizeLimit;

TEST_F(OptionsFile, AWriteThatFailsHalfWayLeavesTheOldFile) {
  const Options before = make(true, true, 90, true, "alice");
  ASSERT_EQ(before.save_to(path_), std::nullopt);
  const std::string old_text = read();
  Options after = before;
  // The name grows from 5 to 500 characters, so the new text is 495 bytes longer than the old one.
  after.saved_name = std::string(500, 'b'); // longer than the limit below, the old text not
  std::optional<std::string> problem;
  {
    // Only 10 bytes of growth are allowed, so the write starts and then fails part of the way. The
    // block ends the limit before the later save, which has to succeed.
    const FileSizeLimit limit(old_text.size() + 10);
    problem = after.save_to(path_);
  }
  ASSERT_TRUE(problem.has_value());
  EXPECT_NE(problem->find("could not be written"), std::string::npos) << *problem;
  EXPECT_EQ(read(), old_text);
  EXPECT_EQ(Options::load_from(path_), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1) << "no file left beside it";
  EXPECT_EQ(after.saved_name, std::string(500, 'b')); // the values in memory stay as set
  EXPECT_EQ(after.save_to(path_), std::nullopt);      // and the next save that can write them does
  EXPECT_EQ(Options::load_from(path_), after);
}

TEST_F(OptionsFile, SaveReplacesTheFileKeepsItsModeAndFollowsALink) {
  // This first write only creates the file, so that its mode can be set before the real content
  // goes in.
  write("junk");
  fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write);
  write(std::string(5000, 'x')); // longer than what replaces it: nothing of it may stay
  ASSERT_EQ(Options{}.save_to(path_), std::nullopt);
  EXPECT_EQ(read(), kDefaultsText);
  // A newly created file would get its mode from the process's defaults; the narrower one set
  // above has to be carried over to the replacement.
  EXPECT_EQ(fs::status(path_).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1) << "no file left beside it";

  const fs::path real = dir_ / "real.json";
  fs::rename(path_, real);
  fs::create_symlink("real.json", path_);
  // Saves through the link. Replacing the link itself would leave the real file with its old
  // content, so both the link and the target are checked.
  ASSERT_EQ(make(true, false, 60).save_to(path_), std::nullopt);
  EXPECT_TRUE(fs::is_symlink(path_));
  EXPECT_EQ(Options::load_from(real), make(true, false, 60));
}

// Two clients of one folder saving at once: each save that says it is done has put a whole file in place, and a
// client starting meanwhile finds a whole file, never one the other is still writing.
TEST_F(OptionsFile, TwoClientsSavingAtOnceEachPutAWholeFileInPlace) {
  ASSERT_EQ(Options{}.save_to(path_), std::nullopt);
  constexpr int kSaves = 300;
  std::array<pid_t, 2> clients{};
  // The children do the saving, and the parent goes on to read while they run.
  for (std::size_t k = 0; k < clients.size(); ++k) {
    clients[k] = ::fork();
    ASSERT_GE(clients[k], 0);
    if (clients[k] == 0) {
      // The names have 200 and 500 characters, in different letters. With unlike lengths, a file
      // mixed from both clients' writes is likely to be broken JSON and so to be noticed.
      Options o = make(true, true, 30, true, std::string(200 + k * 300, static_cast<char>('a' + k)));
      int failed = 0;
      for (int i = 0; i < kSaves; ++i) {
        o.frame_limit = static_cast<std::uint32_t>(i);
        failed += o.save_to(path_) ? 1 : 0;
      }
      // Leaves at once, without the fixture's clean-up, which would delete the folder under the
      // other processes. An exit status holds only 8 bits, so 256 failures would read as 0 without
      // the limit of 255.
      std::_Exit(std::min(failed, 255));
    }
  }
  int broken = 0;
  std::string example;
  // Each round makes one read and then one check for an ended child that does not block, so
  // reading goes on for as long as either client is saving.
  for (std::size_t running = clients.size(); running > 0;) {
    const OptionsLoad load = Options::read_from(path_);
    if (!load.problem.empty()) {
      ++broken;
      example = load.problem;
    }
    int status = 0;
    const pid_t ended = ::waitpid(-1, &status, WNOHANG);
    // With WNOHANG the result is 0 while no further child has ended; only a real process number
    // lowers the count.
    if (ended > 0) {
      --running;
      EXPECT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0) << "saves that failed in client " << ended;
    }
  }
  EXPECT_EQ(broken, 0) << "reads that found a broken file, e.g. " << example;
  EXPECT_EQ(Options::read_from(path_).problem, "");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1) << "no file left beside it";
}

TEST_F(OptionsFile, AReadOnlyFileIsNotReplaced) {
  if (::geteuid() == 0) {
    GTEST_SKIP() << "permissions do not bind the superuser";
  }
  write(kDefaultsText);
  fs::permissions(path_, fs::perms::owner_read);
  // Renaming a new file over an old one needs write permission on the folder, not on the file. The
  // refusal therefore has to come from looking at the file's own permission.
  const std::optional<std::string> problem = make(true, true, 30).save_to(path_);
  ASSERT_TRUE(problem.has_value());
  EXPECT_NE(problem->find("may not be written"), std::string::npos) << *problem;
  EXPECT_EQ(read(), kDefaultsText);
}

} // namespace
} // namespace velkrin::client
