// The game's own load and save of "options.json" put what went wrong into the log.
#include "log_capture.hpp"
#include "options.hpp"
#include "temp_dir.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace velkrin::client {
namespace {

namespace fs = std::filesystem;

// Load and save take no path and use the name relative to the working folder, so each test moves
// into an empty one. The old folder is restored before the removal, which would otherwise delete
// the folder the process stands in.
class OptionsInTheWorkingFolder : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = testing::temp_dir("options_log");
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    old_cwd_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(old_cwd_);
    fs::remove_all(dir_);
  }
  fs::path dir_;
  fs::path old_cwd_;
};

TEST_F(OptionsInTheWorkingFolder, ProblemsAreLoggedAndAMissingFileIsNot) {
  testing::LogCapture log;
  EXPECT_EQ(Options::load(), Options{});
  EXPECT_TRUE(log.take().empty()) << "a first start has no file yet";

  // The closing brace is missing, so the text is refused although its one setting is readable.
  std::ofstream(kOptionsFile.data()) << "{\"fullscreen\": true";
  EXPECT_EQ(Options::load(), Options{});
  auto lines = log.take();
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_TRUE(lines[0].starts_with("options.json holds no valid settings (")) << lines[0];

  fs::remove(kOptionsFile);
  // A folder under the file's name makes the save fail for a superuser too.
  fs::create_directory(kOptionsFile);
  Options{}.save();
  lines = log.take();
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_TRUE(lines[0].starts_with("the settings could not be saved to options.json (")) << lines[0];
  EXPECT_TRUE(fs::is_directory(kOptionsFile));

  fs::remove(kOptionsFile);
  Options{}.save();
  EXPECT_TRUE(log.take().empty());
  EXPECT_EQ(Options::load(), Options{});
}

} // namespace
} // namespace velkrin::client
