/*
 * Writes noise pictures with write_png into a temporary folder and reads the bytes and file names
 * back. The fixture gives a test its own empty folder and removes it afterwards, so a listing
 * shows exactly what the writes left behind. The failing cases check the error text as well as the
 * result, and a write that breaks off halfway must leave the earlier picture as it was.
 */
#include "engine/render/renderer.hpp"
#include "engine/tests/file_size_limit.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace engine {
namespace {

namespace fs = std::filesystem;

// Noise, so that the PNG is about as large as its pixels and a small size limit cuts it.
Image noise(std::uint32_t size, unsigned seed) {
  Image image;
  image.width = size;
  image.height = size;
  image.format = ImageFormat::Rgba8Srgb;
  // The cast comes before the products so that they are computed in size_t; at four bytes a pixel,
  // a size of 64 gives 16384 bytes.
  image.pixels.resize(static_cast<std::size_t>(size) * size * 4);
  std::mt19937 rng(seed);
  for (std::uint8_t& b : image.pixels) {
    b = static_cast<std::uint8_t>(rng());
  }
  return image;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  return names;
}

class PngFile : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id and the test name keep runs that go on at the same time out of each other's
    // folder.
    dir_ = fs::temp_directory_path() / ("engine_png_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids come round again, and files left by an earlier run would show up in names_in.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // The error_code overload reports a failed removal without throwing, so cleaning up cannot
    // fail the test.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

TEST_F(PngFile, ReplacesAnEarlierFileOfItsName) {
  const fs::path shot = dir_ / "shot.png";
  ASSERT_TRUE(write_png(noise(64, 1), shot.string(), nullptr));
  const std::string first = slurp(shot);
  std::string error;
  // The second picture has 4096 bytes of pixels against 16384, so a tail left over from the first
  // would show in the size.
  ASSERT_TRUE(write_png(noise(32, 2), shot.string(), &error)) << error;
  EXPECT_NE(slurp(shot), first);
  EXPECT_LT(slurp(shot).size(), first.size());
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"shot.png"});
}

TEST_F(PngFile, AFullDiskFailsWithItsReasonAndKeepsTheEarlierFile) {
  const fs::path shot = dir_ / "shot.png";
  ASSERT_TRUE(write_png(noise(16, 3), shot.string(), nullptr));
  const std::string before = slurp(shot);
  std::string error;
  bool ok = true;
  {
    // 128 by 128 noise is 65536 bytes of pixels, far over the limit. The limit object lives for
    // this one write only.
    const test::FileSizeLimit limit(4096);
    ok = write_png(noise(128, 4), shot.string(), &error);
  }
  EXPECT_FALSE(ok) << "a cut-off picture is not a written one";
  EXPECT_NE(error.find("cannot write " + shot.string() + ": "), std::string::npos) << error;
  EXPECT_NE(error.find("too large"), std::string::npos) << error; // EFBIG's text: the reason is named
  EXPECT_EQ(slurp(shot), before);
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"shot.png"}) << "nothing is left beside it";
}

TEST_F(PngFile, AMissingFolderFails) {
  std::string error;
  EXPECT_FALSE(write_png(noise(8, 5), (dir_ / "none" / "shot.png").string(), &error));
  EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
}

} // namespace
} // namespace engine
