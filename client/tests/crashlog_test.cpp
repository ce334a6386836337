/*
 * Checks how a log file is named, placed, shared and pruned. The stamp tests work on fixed
 * calendar values, while the folder tests give `init_in` their own base folders and then look at
 * the names and contents on disk. The open log file is state shared by the whole process:
 * `init_in` opens it, `banner` writes to it and `take_log_file` hands it out once. For that reason
 * the fixture takes the file back after each test before it removes the folder.
 */
#include "crashlog.hpp"
#include "temp_dir.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace velkrin::client::crashlog {
namespace {

namespace fs = std::filesystem;

// Converts ordinary calendar numbers to the offsets of std::tm, which counts years from 1900 and
// months from 0: 2025 and 3 become 125 and 2. Nothing is normalised, so a second of 60 or the year
// 10000 reaches the code under test unchanged.
std::tm calendar(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

// Reads in binary so that line ends are compared exactly as written. A file that cannot be opened
// reads as an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // A directory iterator gives its entries in no fixed order.
  std::sort(names.begin(), names.end());
  return names;
}

// Gives each test an empty folder of its own. The removal in SetUp clears what an aborted earlier
// run may have left, since TearDown did not run then.
class LogFolder : public ::testing::Test {
protected:
  void SetUp() override {
    root_ = testing::temp_dir("crashlog");
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override {
    take_log_file(); // release this test's file
    fs::remove_all(root_);
  }
  // The temporary stream closes at the end of the statement, so the file is on disk on return. The
  // parent folder must exist, otherwise no file appears and no error is raised.
  static void touch(const fs::path& path) { std::ofstream(path) << "old"; }

  fs::path root_;
};

// The first argument is local time and wins when present; the second is UTC, used only without a
// local time and marked with a Z. A year beyond four digits gives "unknown" even when the other
// time is valid, and the year 99 is padded to 0099.
TEST(Stamp, Forms) {
  const std::tm march = calendar(2025, 3, 7, 14, 5, 9);
  EXPECT_EQ(make_stamp(march, march), "2025-03-07_14-05-09");
  EXPECT_EQ(make_stamp(std::nullopt, calendar(2025, 3, 7, 13, 5, 9)), "2025-03-07_13-05-09Z");
  EXPECT_EQ(make_stamp(calendar(10000, 1, 1, 0, 0, 0), march), "unknown"); // local known but not formattable
  EXPECT_EQ(make_stamp(std::nullopt, calendar(10000, 1, 1, 0, 0, 0)), "unknown");
  EXPECT_EQ(make_stamp(std::nullopt, std::nullopt), "unknown");
  EXPECT_EQ(make_stamp(calendar(99, 12, 31, 23, 59, 60), std::nullopt), "0099-12-31_23-59-60");
  // The real clock allows only a check of the form; the Z is optional because local time may or
  // may not be available.
  EXPECT_TRUE(std::regex_match(stamp_now(), std::regex(R"(\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}Z?)")));
}

// The order is part of the contract, because `init_in` uses the first base in which it can make
// the logs folder.
TEST(Stamp, CandidatesEndWithWorkingDirectoryAndDot) {
  const auto bases = log_base_candidates();
  ASSERT_EQ(bases.size(), 3U);
  EXPECT_EQ(bases[0], fs::canonical("/proc/self/exe").parent_path());
  EXPECT_EQ(bases[1], fs::current_path());
  EXPECT_EQ(bases[2], fs::path("."));
}

TEST_F(LogFolder, FallsBackToNextBaseWhenLogsCannotBeMade) {
  fs::create_directories(root_ / "a");
  touch(root_ / "a" / "logs"); // a file where the folder should be
  // Folder "b" was not created beforehand, so `init_in` has to make the base as well as its logs
  // folder.
  const auto path = init_in({root_ / "a", root_ / "b"}, "2025-03-07_14-05-09");
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, root_ / "b" / "logs" / "velkringame_2025-03-07_14-05-09.log");
  EXPECT_TRUE(fs::is_regular_file(*path));
}

// A regular file cannot hold a folder, so both bases fail, the second one level deeper. The result
// is an empty optional, not an exception.
TEST_F(LogFolder, NoUsableBaseGivesNothing) {
  touch(root_ / "file");
  EXPECT_FALSE(init_in({root_ / "file", root_ / "file" / "deeper"}, "x"));
}

TEST_F(LogFolder, BannerAndSinkShareTheFileInWriteOrder) {
  const auto path = init_in({root_}, "order");
  ASSERT_TRUE(path);
  banner("VelkrinGame client build C155S62 starting");
  auto sink = take_log_file();
  ASSERT_NE(sink, nullptr);
  EXPECT_EQ(take_log_file(), nullptr); // handed out once
  sink->write("event one\n");
  banner("after");
  sink->write("event two\n");
  // The sink is still open here, so each write must reach the file without waiting for a close.
  // `banner` adds its own line end, whereas the sink writes its text as given.
  EXPECT_EQ(read_file(*path), "VelkrinGame client build C155S62 starting\nevent one\nafter\nevent two\n");
}

// The stamp resolves only to seconds, so equal stamps get a counter that begins at _02, and no
// earlier file is truncated.
TEST_F(LogFolder, SecondStartInTheSameSecondKeepsTheFirstFile) {
  const auto first = init_in({root_}, "2025-03-07_14-05-09");
  ASSERT_TRUE(first);
  banner("first run");
  const auto second = init_in({root_}, "2025-03-07_14-05-09");
  ASSERT_TRUE(second);
  banner("second run");
  const auto third = init_in({root_}, "2025-03-07_14-05-09");
  ASSERT_TRUE(third);
  EXPECT_EQ(second->filename(), "velkringame_2025-03-07_14-05-09_02.log");
  EXPECT_EQ(third->filename(), "velkringame_2025-03-07_14-05-09_03.log");
  EXPECT_EQ(read_file(*first), "first run\n");
  EXPECT_EQ(read_file(*second), "second run\n");
  // The suffixed names sort after the first and before the next second, so pruning keeps start order.
  EXPECT_LT(first->filename().string(), second->filename().string());
  // The order is that of the characters: '.' (0x2E) comes before '_' (0x5F), so "09.log" precedes
  // "09_02.log", and "09_03" precedes "10" at its first digit.
  EXPECT_LT(third->filename().string(), std::string("velkringame_2025-03-07_14-05-10.log"));
}

TEST_F(LogFolder, InitKeepsTheNewest25) {
  const fs::path logs = root_ / "logs";
  fs::create_directories(logs);
  for (int i = 0; i < 30; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "velkringame_2024-01-01_00-00-%02d.log", i);
    touch(logs / name);
  }
  // One has the prefix but another extension, the other has the extension but not the prefix;
  // neither may be counted or removed.
  touch(logs / "velkringame_x.txt");
  touch(logs / "other.log");
  const auto path = init_in({root_}, "2025-03-07_14-05-09");
  ASSERT_TRUE(path);
  const auto names = names_in(logs);
  EXPECT_EQ(names.size(), 27U); // 25 logs and the two unrelated files
  // The 30 old logs and the new one make 31, so the six oldest go, 00 to 05, and 06 is the first
  // to stay.
  EXPECT_EQ(std::count(names.begin(), names.end(), "velkringame_2024-01-01_00-00-05.log"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "velkringame_2024-01-01_00-00-06.log"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), path->filename().string()), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "velkringame_x.txt"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "other.log"), 1);
}

// A clock set back (or logs copied from a machine ahead): this run's file sorts first and must still stay.
TEST_F(LogFolder, InitNeverPrunesItsOwnFile) {
  const fs::path logs = root_ / "logs";
  fs::create_directories(logs);
  for (int i = 0; i < 25; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "velkringame_2030-01-01_00-00-%02d.log", i);
    touch(logs / name);
  }
  const auto path = init_in({root_}, "2025-03-07_14-05-09");
  ASSERT_TRUE(path);
  banner("this run");
  EXPECT_EQ(read_file(*path), "this run\n");
  const auto names = names_in(logs);
  // 25 logs and this run's file make 26, so one must go. By name that would be the 2025 file,
  // which is passed over in favour of the oldest 2030 one.
  EXPECT_EQ(names.size(), 25U);
  EXPECT_EQ(std::count(names.begin(), names.end(), "velkringame_2030-01-01_00-00-00.log"), 0) << "the oldest other";
  EXPECT_EQ(std::count(names.begin(), names.end(), "velkringame_2030-01-01_00-00-01.log"), 1);
}

TEST_F(LogFolder, PruneCountsBarePrefixAndKeepsUnknownAsNewest) {
  for (int i = 0; i < 24; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "velkringame_2024-01-01_00-00-%02d.log", i);
    touch(root_ / name);
  }
  touch(root_ / "velkringame_.log");
  touch(root_ / "velkringame_unknown.log");
  touch(root_ / "velkringame_2024-01-01_00-00-00Z.log");
  // 24 dated names and the three below them make 27 matching files, two more than are kept.
  prune_logs(root_);
  const auto names = names_in(root_);
  ASSERT_EQ(names.size(), 25U);
  // "velkringame_.log" sorts first and goes; the next oldest dated name goes too; "unknown" sorts last and stays.
  EXPECT_EQ(std::count(names.begin(), names.end(), "velkringame_.log"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "velkringame_2024-01-01_00-00-00.log"), 0);
  // The name without Z sorts first, as '.' comes before 'Z', so of these two near-equal names only
  // the plain one is removed.
  EXPECT_EQ(std::count(names.begin(), names.end(), "velkringame_2024-01-01_00-00-00Z.log"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "velkringame_unknown.log"), 1);
}

// There is no expectation: the test passes when the call returns without throwing.
TEST_F(LogFolder, PruneOfMissingFolderDoesNothing) {
  prune_logs(root_ / "missing");
}

} // namespace
} // namespace velkrin::client::crashlog
