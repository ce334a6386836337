// The asset server with PNG files: background loads, settings, de-duplication, failures logged once.
#include "engine/asset/image_loader.hpp"
#include "engine/asset/server.hpp"
#include "engine/gfx/mesh.hpp"
#include "engine/log/log.hpp"

#include <array>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <stb_image_write.h>

namespace engine {
namespace {

namespace fs = std::filesystem;

// Writes a PNG of one opaque colour with the given red and no green or blue, four bytes to a
// pixel. It returns void because ASSERT_NE needs that, and a failed assertion leaves only this
// helper, not the calling test.
void write_png(const fs::path& path, int w, int h, std::uint8_t red) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w * h * 4), 0);
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = red;
    rgba[i + 3] = 255;
  }
  fs::create_directories(path.parent_path());
  ASSERT_NE(stbi_write_png(path.string().c_str(), w, h, 4, rgba.data(), w * 4), 0);
}

// Gives each test its own folder with one good and one broken PNG, a sink that collects log lines,
// and a server that reads from that folder. Images reach stores_ through apply(), which frame()
// calls.
class AssetServerTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The random number and the test's name keep test processes that run at the same time out of
    // each other's folders.
    root_ = fs::temp_directory_path() / ("asset_server_" + std::to_string(std::random_device{}()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    write_png(root_ / "textures/grass.png", 4, 2, 200);
    // The extension is one the server has a loader for, so this file is read and fails in
    // decoding, not in the choice of a loader.
    std::ofstream(root_ / "textures/broken.png") << "not an image";
    // The ring keeps the last 256 lines and drops older ones, so log_lines_with() counts only
    // within those.
    log_ = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256);
    // Added before the server is built, so that nothing the server logs is missed.
    log::add_sink(log_);
    server_ = std::make_unique<AssetServer>(AssetServerSettings{root_, 2});
  }
  void TearDown() override {
    // The server goes first, while the sink and the folder it uses still exist.
    server_.reset();
    log::remove_sink(log_.get());
    fs::remove_all(root_);
  }
  // Waits for the background loads before applying them, so that results do not depend on thread
  // timing. If the loads take over 10 seconds, the assertion fails and apply() is not reached.
  void frame() {
    ASSERT_TRUE(server_->wait_idle(std::chrono::seconds(10)));
    server_->apply(stores_);
  }
  int log_lines_with(const std::string& part) const {
    int n = 0;
    for (const auto& line : log_->last_formatted()) {
      n += line.find(part) != std::string::npos ? 1 : 0;
    }
    return n;
  }

  fs::path root_;
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> log_;
  std::unique_ptr<AssetServer> server_;
  AssetStores stores_;
};

TEST_F(AssetServerTest, LoadsInTheBackgroundAndArrivesOnApply) {
  auto image = server_->load<Image>("textures/grass.png");
  // The handle is valid at once, while the image itself arrives later.
  ASSERT_TRUE(image);
  EXPECT_EQ(stores_.get<Image>().get(image), nullptr) << "nothing arrives before apply";
  frame();
  EXPECT_EQ(server_->load_state(image), LoadState::Loaded);
  const Image* loaded = stores_.get<Image>().get(image);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->width, 4U);
  EXPECT_EQ(loaded->height, 2U);
  EXPECT_EQ(loaded->format, ImageFormat::Rgba8Srgb);
  // 4 by 2 pixels of 4 bytes make 32. This is an ASSERT because the next check reads the first
  // byte, the red value of 200 written in SetUp.
  ASSERT_EQ(loaded->pixels.size(), 4U * 2U * 4U);
  EXPECT_EQ(loaded->pixels[0], 200);
  EXPECT_TRUE(loaded->keep_cpu_copy);
  EXPECT_EQ(loaded->sampler, Sampler{});
}

TEST_F(AssetServerTest, SamePathSameAssetOtherSettingsOtherAsset) {
  ImageSettings repeat;
  repeat.sampler = Sampler{AddressMode::Repeat, AddressMode::Repeat, FilterMode::Nearest, FilterMode::Nearest, true};
  // Requests are matched by normalised path and settings together. b loses its "./" and equals a;
  // r1 and g differ from a in the sampler or the CPU copy alone and become assets of their own.
  // The requests come before frame(), so matching does not wait for a load to be applied.
  auto a = server_->load<Image>("textures/grass.png");
  auto b = server_->load<Image>("./textures/grass.png");
  auto r1 = server_->load_with<Image>("textures/grass.png", repeat);
  auto r2 = server_->load_with<Image>("textures/grass.png", repeat);
  ImageSettings gpu_only;
  gpu_only.keep_cpu_copy = false;
  auto g = server_->load_with<Image>("textures/grass.png", gpu_only);
  EXPECT_EQ(a, b);
  EXPECT_EQ(r1, r2);
  EXPECT_NE(a, r1);
  EXPECT_NE(a, g);
  frame();
  EXPECT_EQ(stores_.get<Image>().get(r1)->sampler, *repeat.sampler);
  EXPECT_EQ(stores_.get<Image>().get(a)->sampler, Sampler{});
  EXPECT_FALSE(stores_.get<Image>().get(g)->keep_cpu_copy);
}

TEST_F(AssetServerTest, FailuresAreLoggedOnceAndNeverRetried) {
  struct Case {
    const char* path;
    const char* error;
  };
  // The rows fail for different reasons: no such file, contents that do not decode, a path that is
  // refused, and an extension without a loader.
  const Case cases[] = {
      {"textures/missing.png", "file not found"},
      {"textures/broken.png", "not a readable image"},
      {"../outside.png", "leaves the asset folder"},
      {"textures/grass.tga", "no loader"},
  };
  for (const Case& c : cases) {
    auto first = server_->load<Image>(c.path);
    for (int frame_no = 0; frame_no < 50; ++frame_no) {
      frame();
      EXPECT_EQ(server_->load<Image>(c.path), first) << "a repeated request gets the same failed asset";
      // Checked straight after the request, because the next frame() would wait for a second read
      // and hide it.
      EXPECT_EQ(server_->loads_in_flight(), 0U) << c.path << " is not read again";
    }
    EXPECT_EQ(server_->load_state(first), LoadState::Failed) << c.path;
    EXPECT_NE(server_->load_error(first.id()).find(c.error), std::string::npos) << server_->load_error(first.id());
    // The rows share one log, so lines are counted by the row's own error text.
    EXPECT_EQ(log_lines_with(c.error), 1) << c.path;
  }
}

// A file over the size limit fails before any of it is read, and the server goes on with the next one. The limit is
// lowered to a real file's size here; the default keeps out files no loader takes (a sparse file of many gigabytes
// made the worker's buffer allocation end the program).
TEST_F(AssetServerTest, FilesOverTheSizeLimitFailBeforeTheyAreRead) {
  const std::uintmax_t size = fs::file_size(root_ / "textures/grass.png");
  write_png(root_ / "textures/tiny.png", 1, 1, 10);
  // Being strictly smaller, tiny.png still fits a limit of size - 1 and has to load in both rows.
  ASSERT_LT(fs::file_size(root_ / "textures/tiny.png"), size);
  // The limit is inclusive: a file of exactly that many bytes loads, and a limit one byte lower
  // refuses it.
  const struct {
    std::uint64_t limit;
    LoadState state;
  } cases[] = {
      {size, LoadState::Loaded},
      {size - 1, LoadState::Failed},
  };
  for (const auto& c : cases) {
    // The limit belongs to a server's settings, so each row builds its own server. With one
    // worker, tiny.png is loaded by the same thread that was given grass.png.
    AssetServer server(AssetServerSettings{.root = root_, .worker_threads = 1, .max_file_bytes = c.limit});
    auto grass = server.load<Image>("textures/grass.png");
    auto tiny = server.load<Image>("textures/tiny.png");
    ASSERT_TRUE(server.wait_idle(std::chrono::seconds(10)));
    server.apply(stores_);
    EXPECT_EQ(server.load_state(grass), c.state) << c.limit;
    EXPECT_EQ(server.load_state(tiny), LoadState::Loaded) << c.limit;
    if (c.state == LoadState::Failed) {
      EXPECT_EQ(server.load_error(grass.id()),
                "file too large: " + std::to_string(size) + " bytes, at most " + std::to_string(c.limit) + " are read");
    }
  }
}

// The loader of ".png" files reads PNG only, and only chunks that fit in the file. A damaged 16-bit PNM image
// (found by fuzzing) made the decoder read past its buffer.
TEST(DecodeImage, OnlyPngIsRead) {
  const fs::path dir = fs::temp_directory_path() / "engine_decode_image_test";
  fs::create_directories(dir);
  write_png(dir / "one.png", 1, 1, 10);
  std::ifstream in(dir / "one.png", std::ios::binary);
  const std::vector<std::uint8_t> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fs::remove_all(dir);
  // Converts through a string_view, so the literal's closing zero byte is not part of the data.
  const auto bytes = [](std::string_view text) { return std::vector<std::uint8_t>(text.begin(), text.end()); };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool ok;
  };
  // The ppm row is refused for its format, not for damage. The last row keeps 7 of the 8 bytes of
  // a PNG signature.
  const Case cases[] = {
      {"png", png, true},
      {"ppm", {'P', '6', ' ', '1', ' ', '1', ' ', '2', '5', '5', '\n', 0xff, 0x00, 0x00}, false},
      {"damaged 16-bit pnm",
       {0x50, 0x36, 0x35, 0x09, 0x09, 0x36, 0x35, 0x09, 0x09, 0x09,
        0x36, 0x35, 0x35, 0x09, 0x09, 0x09, 0x36, 0xf6, 0x42, 0x7e},
       false},
      {"text", bytes("not an image at all"), false},
      {"png signature cut short", std::vector<std::uint8_t>(png.begin(), png.begin() + 7), false},
  };
  // A data chunk that claims 1.5 GB in a file of a few dozen bytes (found by fuzzing: the decoder reserved 2 GiB
  // before it found the data missing) is refused before decoding.
  std::vector<std::uint8_t> overlong(png.begin(), png.begin() + 33); // the signature and the header chunk
  // A PNG chunk starts with its length in four bytes and then its type; just four bytes of data
  // follow here, far fewer than claimed.
  const std::array<std::uint8_t, 12> idat = {0x5c, 0x08, 0xe2, 0xda, 'I', 'D', 'A', 'T', 1, 2, 3, 4};
  overlong.insert(overlong.end(), idat.begin(), idat.end());
  const auto refused = decode_image(overlong);
  ASSERT_FALSE(refused.ok());
  // The exact text shows which check refused the bytes; the rows below have only its beginning in
  // common.
  EXPECT_EQ(refused.error().message, "not a readable image: a PNG chunk runs past the end of the file");
  for (const Case& c : cases) {
    const auto image = decode_image(c.bytes);
    EXPECT_EQ(image.ok(), c.ok) << c.name;
    if (!image.ok()) {
      EXPECT_NE(image.error().message.find("not a readable image"), std::string::npos)
          << c.name << ": " << image.error().message;
    }
  }
}

TEST(DecodeImage, SizeLimits) {
  // Two rules apply: a side has at most 16384 pixels, and the image at most 67108864, which is
  // 8192 x 8192. 8193 x 8192 is 8192 pixels over. 16384 x 16384 keeps to the side limit and fails
  // on the total. 100000 x 100000 breaks both and is reported for its side, so that rule is
  // checked first.
  const struct {
    // 64 bits wide, because 100000 x 100000 gives 10000000000, more than 32 bits can hold.
    std::uint64_t w, h;
    const char* problem; // part of the refusal; null when the size is allowed
  } cases[] = {
      {8192, 8192, nullptr},
      {16384, 1, nullptr},
      {1, 16384, nullptr},
      {8193, 8192, "67117056 pixels, an image may have at most 67108864"},
      {16384, 16384, "268435456 pixels"},
      {16385, 1, "a side may have at most 16384 pixels"},
      {100000, 100000, "a side may have at most 16384 pixels"},
      {0, 4, "is empty"},
  };
  for (const auto& c : cases) {
    const auto problem = image_size_problem(c.w, c.h);
    EXPECT_EQ(problem.has_value(), c.problem != nullptr) << c.w << "x" << c.h;
    // Both are tested so that a mismatch is reported by the check above and a null problem is
    // never searched for.
    if (problem && c.problem != nullptr) {
      EXPECT_NE(problem->find(c.problem), std::string::npos) << *problem;
    }
  }
}

// A real 2x1 PNG whose header is made to claim another size: refused from the header, before any decoding.
TEST(DecodeImage, OversizedHeadersAreRefusedWithTheirSize) {
  const fs::path dir = fs::temp_directory_path() / "engine_decode_image_size_test";
  write_png(dir / "small.png", 2, 1, 10);
  std::ifstream in(dir / "small.png", std::ios::binary);
  const std::vector<std::uint8_t> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fs::remove_all(dir);
  // Returns a copy of the file with another width at byte 16 and height at byte 20, after the
  // 8-byte signature and the length and type of the header chunk. Both are stored high byte first:
  // for 16384, i = 2 shifts by 8 and writes 64, and the other three bytes are 0. The pixel data
  // stays that of the 2x1 image.
  const auto claiming = [&](std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> b = png;
    for (std::size_t i = 0; i < 4; ++i) {
      b[16 + i] = static_cast<std::uint8_t>(w >> (24 - 8 * i));
      b[20 + i] = static_cast<std::uint8_t>(h >> (24 - 8 * i));
    }
    return b;
  };
  // The unchanged file is read first, to show that the true size is found before the copies claim
  // another.
  const auto header = read_image_header(png);
  ASSERT_TRUE(header.has_value());
  EXPECT_EQ(header->width, 2U);
  EXPECT_EQ(header->height, 1U);
  const struct {
    std::uint32_t w, h;
    const char* error;
  } cases[] = {
      {16384, 16384, "image size 16384x16384 refused: 268435456 pixels, an image may have at most 67108864"},
      {100000, 100000, "image size 100000x100000 refused: a side may have at most 16384 pixels"},
  };
  for (const auto& c : cases) {
    const auto image = decode_image(claiming(c.w, c.h));
    ASSERT_FALSE(image.ok());
    EXPECT_EQ(image.error().message, c.error);
  }
}

// JPEG sizes come from the frame header, past the segments before it.
TEST(DecodeImage, JpegHeaderSize) {
  const std::vector<std::uint8_t> jpeg = {0xFF, 0xD8,                                     // start of image
                                          0xFF, 0xE0, 0x00, 0x04, 0x00, 0x00,             // an APP0 segment
                                          0xFF, 0xFF,                                     // a fill byte
                                          0xFF, 0xC2, 0x00, 0x0B, 0x08, 0x01, 0x2C, 0x02, // progressive frame:
                                          0x58, 0x01, 0x01, 0x11, 0x00};                  // 300 high, 600 wide
  // The reader has to step over the APP0 segment by its length, which counts its own two bytes,
  // and then over the fill byte. In the frame the height comes before the width: 0x012C is 300 and
  // 0x0258 is 600.
  const auto header = read_image_header(jpeg);
  ASSERT_TRUE(header.has_value());
  EXPECT_EQ(header->width, 600U);
  EXPECT_EQ(header->height, 300U);
  // 0xDA starts the scan, and no frame header came before it, so there is no size to return.
  const std::vector<std::uint8_t> no_frame = {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02};
  EXPECT_FALSE(read_image_header(no_frame).has_value());
}

TEST_F(AssetServerTest, ReleasedAssetsAreReadAgainOnTheNextRequest) {
  AssetId first;
  {
    auto image = server_->load<Image>("textures/grass.png");
    first = image.id();
    frame();
  }
  // The only handle ended with the block, so this frees the image. The server reports NotLoaded
  // right away, without another apply().
  stores_.remove_unused();
  EXPECT_EQ(server_->load_state(first), LoadState::NotLoaded);
  auto again = server_->load<Image>("textures/grass.png");
  EXPECT_NE(again.id(), first);
  // No frame() has run since this request, so the state is Loading even if a worker has already
  // read the file.
  EXPECT_EQ(server_->load_state(again), LoadState::Loading);
  frame();
  EXPECT_NE(stores_.get<Image>().get(again), nullptr);
}

TEST_F(AssetServerTest, OnePathIsOneType) {
  auto image = server_->load<Image>("textures/grass.png");
  // The path already belongs to an Image, so asking for it as a Mesh gives an empty handle and
  // leaves the first handle as it was.
  EXPECT_FALSE(server_->load<Mesh>("textures/grass.png"));
  EXPECT_TRUE(image);
}

TEST_F(AssetServerTest, RelativeRootIsTheWorkingDirectoryAtStart) {
  const fs::path before = fs::current_path();
  fs::current_path(root_);
  AssetServer relative(AssetServerSettings{"textures", 1});
  // Set back before the load, so grass.png is found only if the server made "textures" absolute
  // while it was being built.
  fs::current_path(before);
  EXPECT_EQ(relative.root(), root_ / "textures");
  auto image = relative.load<Image>("grass.png");
  ASSERT_TRUE(relative.wait_idle(std::chrono::seconds(10)));
  relative.apply(stores_);
  EXPECT_EQ(relative.load_state(image), LoadState::Loaded);
}

} // namespace
} // namespace engine
