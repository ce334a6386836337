// A scratch folder per test and process, so parallel runs (also of other build folders) never share one.
#pragma once

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <unistd.h>

namespace velkrin::client::testing {

inline std::filesystem::path temp_dir(std::string_view tag) {
  std::string name = "velkrin_";
  name += tag;
  name += '_';
  name += std::to_string(::getpid());
  name += '_';
  name += ::testing::UnitTest::GetInstance()->current_test_info()->name();
  return std::filesystem::temp_directory_path() / name;
}

} // namespace velkrin::client::testing
