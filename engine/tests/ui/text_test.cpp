// UTF-8 decoding, the default font's coverage, measuring and wrapping, glyph quads and the atlas.
#include "engine/ui/text.hpp"
#include "engine/ui/utf8.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace engine::ui;

// Follows text from raw bytes to drawn quads: UTF-8 decoding, glyph coverage, measuring and
// wrapping, layout into quads, and the atlas those quads point into. Tests on the fixture get a
// fresh engine whose default font is loaded in SetUp. They mostly compare one measurement with
// another instead of with fixed pixel counts, so the expected widths come from the loaded font
// itself. The same engine also sizes nodes of a UiTree through a measure function. The plain tests
// at the end need no default font and cover load failures and the atlas alone.
TEST(Utf8, DecodesValidAndReplacesMalformedInput) {
  struct Row {
    std::string bytes;
    std::u32string want;
  };
  // The number of U+FFFD is part of the contract. After ED a second byte of A0 is not allowed, so
  // ED, A0 and 80 each give their own replacement. F4 may be followed by 8F at most, so F4 90 80
  // 80 gives four. E2 82 is a good start that merely ends early, so its two bytes share one.
  const std::vector<Row> rows = {
      {"A", U"A"},
      {"\xC3\xA9", U"\u00E9"},                       // é
      {"\xE2\x80\x94\xE2\x80\xA6", U"\u2014\u2026"}, // — …
      {"\xF0\x9F\x98\x80", U"\U0001F600"},           // four bytes
      {"\xC0\xAF", U"\uFFFD\uFFFD"},                 // overlong: two invalid bytes
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},       // a surrogate is not a character
      {"\xE2\x82", U"\uFFFD"},                       // truncated: one maximal subpart
      {"\xE2\x82x", U"\uFFFDx"},                     // broken sequence, then a good byte
      {"\xFF\xFE", U"\uFFFD\uFFFD"},
      {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"}, // past U+10FFFF
  };
  for (const Row& r : rows) {
    EXPECT_EQ(decode_utf8(r.bytes), r.want) << "bytes of length " << r.bytes.size();
  }
}

class Text : public ::testing::Test {
protected:
  // A fatal failure here makes GoogleTest skip the test body, so the bodies can rely on a loaded
  // font.
  void SetUp() override {
    const auto font = engine.load_default_font(VELKRIN_BUILD_FONT);
    ASSERT_TRUE(font) << font.error().message;
  }
  TextEngine engine;
  // The empty font value selects the default font once that is loaded, so tests need no font
  // handle.
  TextStyle style{.font_size = 20.0F, .font = {}};
};

// A second engine is used because SetUp drops the returned path. The path tells which copy was
// opened: the one passed in wins when it can be loaded.
TEST_F(Text, TheBuildTreeCopyOfTheDefaultFontIsUsed) {
  TextEngine other;
  const auto font = other.load_default_font(VELKRIN_BUILD_FONT);
  ASSERT_TRUE(font) << font.error().message;
  EXPECT_EQ(*font, std::filesystem::path(VELKRIN_BUILD_FONT));
}

TEST_F(Text, DefaultFontCoversTheCharactersTheGameShows) {
  std::u32string needed = U"\u2014\u2026\u221E\u2605\u00B7"; // — … ∞ ★ ·
  // Printable ASCII runs from space to the tilde; 0x7F is a control character and is left out.
  for (char32_t c = 0x20; c < 0x7F; ++c) {
    needed.push_back(c);
  }
  for (char32_t c = 0xC0; c <= 0x17F; ++c) { // Latin-1 letters and Latin Extended-A
    // The multiplication and division signs sit in the middle of the Latin-1 letters but are not
    // letters.
    if (c != 0xD7 && c != 0xF7) {
      needed.push_back(c);
    }
  }
  for (char32_t c : needed) {
    // The cast makes the code point print as a number; since C++20 a narrow stream refuses a
    // char32_t.
    EXPECT_TRUE(engine.covers(c)) << "U+" << std::hex << static_cast<std::uint32_t>(c);
  }
}

TEST_F(Text, MissingGlyphsDrawTheReplacement) {
  // Guards the premise: if the font had a glyph here, the rest would no longer test a replacement.
  ASSERT_FALSE(engine.covers(U'\uE000'));
  // The literal is split because a hex escape takes in all hex digits that follow, and b is one:
  // "\xFFb" would be a single escape that is out of range.
  const std::string odd = "a\xEE\x80\x80\xFF"
                          "b"; // a private-use character and a stray byte
  const TextLayout l = engine.layout(odd, style, std::nullopt, 1.0F);
  // Four characters come out of six bytes: a, U+E000 from three bytes, U+FFFD for the stray FF,
  // and b. Neither odd one is dropped.
  EXPECT_EQ(l.glyphs.size(), 4U);
  EXPECT_GT(l.size.x, engine.measure("ab", style).x);
}

TEST_F(Text, MeasuresLinesAndBreaks) {
  const glm::vec2 one = engine.measure("Hello", style);
  EXPECT_GT(one.x, 20.0F);
  EXPECT_NEAR(one.y, 20.0F * 1.164F, 0.05F) << "one line of the font's line height";
  const glm::vec2 two = engine.measure("Hello\nHello", style);
  EXPECT_FLOAT_EQ(two.x, one.x);
  EXPECT_FLOAT_EQ(two.y, 2.0F * one.y);
  // CR LF counts as one break, and a break at the end opens a second, empty line, hence two line
  // heights.
  EXPECT_FLOAT_EQ(engine.measure("Hello\r\n", style).y, 2.0F * one.y);
  const glm::vec2 empty = engine.measure("", style);
  EXPECT_EQ(empty.x, 0.0F);
  EXPECT_FLOAT_EQ(empty.y, one.y) << "an empty text keeps one line";
  EXPECT_FLOAT_EQ(engine.measure("Hello", {.font_size = 40.0F, .font = {}}).x, 2.0F * one.x);
  // A size below zero gives no height either, unlike empty text at a valid size, which keeps its
  // line.
  EXPECT_EQ(engine.measure("Hello", {.font_size = -3.0F, .font = {}}), glm::vec2(0.0F));
}

TEST_F(Text, WrapsWordsInsideTheWidth) {
  const std::string text = "alpha beta gamma delta";
  // Takes the wider of the two expected lines, so that with one pixel added either line fits but a
  // third word does not.
  const float half = std::max(engine.measure("alpha beta", style).x, engine.measure("gamma delta", style).x);
  const glm::vec2 wrapped = engine.measure(text, style, half + 1.0F);
  EXPECT_FLOAT_EQ(wrapped.x, half) << "the space at the break is not part of the line";
  EXPECT_FLOAT_EQ(wrapped.y, 2.0F * engine.measure("a", style).y);
  // A width that fits the whole text wraps nothing, also when it is exactly the measured width.
  const float full = engine.measure(text, style).x;
  EXPECT_FLOAT_EQ(engine.measure(text, style, full).y, engine.measure("a", style).y);
  // The narrowest useful width is that of the widest single word, here gamma.
  EXPECT_FLOAT_EQ(engine.min_content_width(text, style), engine.measure("gamma", style).x);
}

// Two widths play different parts. The line width, 60, says where breaks are wanted; the window
// width, given last, says whether a word may be split at all. A window of word + 10 keeps the word
// whole, one of word - 10 lets it be split.
TEST_F(Text, BreaksAWordBetweenGlyphsOnlyWhenItIsWiderThanTheWindow) {
  const std::string text = "abcdefghijklmnopqrstuvwxyz";
  const float word = engine.measure(text, style).x;
  // Narrower than the window: the word stays whole and sticks out of its 60 px line.
  const TextLayout whole = engine.layout(text, style, 60.0F, 1.0F, word + 10.0F);
  EXPECT_EQ(whole.line_count, 1U);
  EXPECT_FLOAT_EQ(whole.size.x, word);
  EXPECT_EQ(engine.measure("ab " + text, style, 60.0F, word + 10.0F).y, 2.0F * engine.measure("a", style).y)
      << "a line breaks at the space before the long word, not inside it";
  EXPECT_EQ(engine.layout(text, style, 60.0F, 1.0F).line_count, 1U) << "without a window, words are never broken";
  // Wider than the window: broken between glyphs so that nothing sticks out of the line.
  const TextLayout l = engine.layout(text, style, 60.0F, 1.0F, word - 10.0F);
  EXPECT_GT(l.line_count, 3U);
  EXPECT_LE(l.size.x, 60.0F);
  for (const GlyphQuad& q : l.glyphs) {
    EXPECT_LE(q.pos.x, 60.0F);
  }
  // Splitting neither loses a letter nor adds a hyphen: 26 letters, 26 quads.
  EXPECT_EQ(l.glyphs.size(), text.size());
  // A line takes at least one glyph even if that does not fit, so breaking always moves forward:
  // 26 letters give 26 lines.
  EXPECT_EQ(engine.layout(text, style, 0.0F, 1.0F, 0.0F).line_count, text.size()) << "zero width: a glyph per line";
  EXPECT_EQ(engine.measure(text, style, 60.0F, word - 10.0F), l.size) << "measure and layout break alike";
}

TEST_F(Text, UnwrappedTextKeepsItsLines) {
  TextStyle one_line = style;
  one_line.wrap = false;
  const std::string text = "Hero's Chapel";
  const glm::vec2 full = engine.measure(text, style);
  // The window of 30 is narrower than the text, which would allow splitting words; turning wrap
  // off overrules both widths.
  EXPECT_EQ(engine.measure(text, one_line, 20.0F, 30.0F), full) << "no width breaks it, however narrow";
  EXPECT_EQ(engine.layout(text, one_line, 20.0F, 1.0F, 30.0F).line_count, 1U);
  EXPECT_FLOAT_EQ(engine.min_content_width(text, one_line), full.x) << "its narrowest is its whole line";
  EXPECT_EQ(engine.layout("20L+\n20S", one_line, 5.0F, 1.0F).line_count, 2U) << "line breaks still count";
  // A tree node of such text is as wide as its line, also when its box offers less.
  UiTree tree;
  const NodeId root = tree.create(Style{.width = Val::px(30)});
  const NodeId label = tree.create();
  tree.add_child(root, label);
  tree.set_measure(label, engine.measure_fn(text, one_line));
  tree.update_layout({800, 600});
  // The root is 30 px wide, yet the label keeps its full line and overflows, since its minimum
  // content width is that whole line.
  EXPECT_FLOAT_EQ(tree.layout(label).size.x, full.x);
  EXPECT_FLOAT_EQ(tree.layout(label).size.y, full.y);
}

TEST_F(Text, QuadsSitOnTheirLinesWithAtlasRects) {
  // Quads come in reading order and the line break has none: 0 and 2 are the two A, 1 and 3 the
  // two g.
  const TextLayout l = engine.layout("Ag\nAg", style, std::nullopt, 1.0F);
  ASSERT_EQ(l.glyphs.size(), 4U);
  const float line = engine.measure("A", style).y;
  EXPECT_LT(l.glyphs[0].pos.y + l.glyphs[0].size.y, line + 0.5F);
  EXPECT_NEAR(l.glyphs[2].pos.y - l.glyphs[0].pos.y, line, 0.01F);
  EXPECT_GT(l.glyphs[1].pos.x, l.glyphs[0].pos.x);
  const GlyphAtlas& atlas = engine.atlas();
  for (const GlyphQuad& q : l.glyphs) {
    EXPECT_GT(q.size.x, 0.0F);
    EXPECT_LE(q.atlas.x + q.atlas.w, atlas.width());
    EXPECT_LE(q.atlas.y + q.atlas.h, atlas.height());
    const glm::vec4 uv = atlas.uv(q.atlas);
    EXPECT_GE(uv.x, 0.0F);
    EXPECT_LE(uv.w, 1.0F);
  }
  // The same glyph at the same size is rasterised once.
  EXPECT_EQ(l.glyphs[0].atlas, l.glyphs[2].atlas);
  // Looks for real coverage in the atlas, not just a reserved rectangle. The image has one byte
  // per pixel and rows of the atlas width, so pixel (x, y) is at y * width + x.
  bool inked = false;
  const auto& r = l.glyphs[0].atlas;
  for (std::uint32_t y = r.y; y < r.y + r.h; ++y) {
    for (std::uint32_t x = r.x; x < r.x + r.w; ++x) {
      inked = inked || atlas.image().pixels[y * atlas.width() + x] > 128;
    }
  }
  EXPECT_TRUE(inked);
}

// Scale changes the resolution of the rasterised glyph and so its atlas rectangle, while positions
// and sizes stay in layout units. At scale 2 the atlas box is wider but the measured text is not.
TEST_F(Text, ScaleSharpensGlyphsButKeepsTheLayout) {
  const TextLayout a = engine.layout("Scale", style, std::nullopt, 1.0F);
  const TextLayout b = engine.layout("Scale", style, std::nullopt, 2.0F);
  EXPECT_EQ(a.size, b.size);
  ASSERT_EQ(a.glyphs.size(), b.glyphs.size());
  EXPECT_GT(b.glyphs[0].atlas.w, a.glyphs[0].atlas.w);
  // Hinting snaps each rasterisation to its own pixel grid: boxes agree within a couple of pixels.
  for (std::size_t i = 0; i < a.glyphs.size(); ++i) {
    EXPECT_NEAR(a.glyphs[i].pos.x, b.glyphs[i].pos.x, 1.0F);
    EXPECT_NEAR(a.glyphs[i].size.y, b.glyphs[i].size.y, 2.5F);
  }
}

TEST_F(Text, MeasureFunctionSizesATreeNode) {
  UiTree tree;
  Style column;
  column.flex_direction = FlexDirection::Column;
  column.width = Val::px(120);
  const NodeId root = tree.create(column);
  const NodeId text = tree.create();
  tree.add_child(root, text);
  const std::string words = "the quick brown fox jumps over";
  tree.set_measure(text, engine.measure_fn(words, style));
  tree.update_layout({800, 600});
  // A column stretches its child across its own width, so the node is 120 wide even where the
  // wrapped lines are shorter.
  EXPECT_FLOAT_EQ(tree.layout(text).size.x, 120.0F);
  EXPECT_FLOAT_EQ(tree.layout(text).size.y, engine.measure(words, style, 120.0F).y);
  EXPECT_GT(tree.layout(root).size.y, engine.measure("a", style).y);
}

TEST(TextFonts, BrokenOrMissingFilesAreReportedNotFatal) {
  const auto dir = std::filesystem::temp_directory_path() / "velkrin_ui_font_test";
  std::filesystem::create_directories(dir);
  const auto junk = dir / "junk.ttf";
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // font loader opens it.
  std::ofstream(junk) << "not a font";

  TextEngine engine;
  EXPECT_EQ(engine.measure("abc", {}), glm::vec2(0.0F)) << "no font: empty, not a crash";
  EXPECT_TRUE(engine.layout("abc", {}, std::nullopt, 1.0F).glyphs.empty());

  const auto junk_font = engine.load_font(junk);
  ASSERT_FALSE(junk_font);
  EXPECT_NE(junk_font.error().message.find("junk.ttf"), std::string::npos) << junk_font.error().message;
  const auto missing_font = engine.load_font(dir / "missing.ttf");
  ASSERT_FALSE(missing_font);
  EXPECT_NE(missing_font.error().message.find("missing.ttf"), std::string::npos) << missing_font.error().message;

  const auto fallback = engine.load_default_font(dir / "missing.ttf");
  // Whether the system font is installed depends on the machine, so both outcomes are checked: the
  // fallback's path, or an error that names the file asked for.
  if (std::filesystem::exists(kSystemDefaultFont)) {
    ASSERT_TRUE(fallback) << fallback.error().message;
    EXPECT_EQ(*fallback, std::filesystem::path(kSystemDefaultFont)) << "falls back to the system copy";
  } else {
    ASSERT_FALSE(fallback);
    EXPECT_NE(fallback.error().message.find("missing.ttf"), std::string::npos) << fallback.error().message;
  }
  std::filesystem::remove_all(dir);
}

TEST(TextAtlas, GrowsKeepingGlyphsAndRefusesWhatCannotFit) {
  // Starts at 32 x 32 and may grow to 128 on a side.
  GlyphAtlas atlas(32, 128);
  std::vector<std::uint8_t> ink(std::size_t{10} * 10, 200);
  const auto first = atlas.insert(10, 10, ink.data(), 10);
  ASSERT_TRUE(first);
  const auto version = atlas.image().version;
  // With the first one this makes 41 glyphs of 100 pixels, 4100 in all. The starting 1024 pixels
  // cannot hold them, so growth is certain, while the limit of 16384 leaves ample room.
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(atlas.insert(10, 10, ink.data(), 10)) << "glyph " << i;
  }
  EXPECT_GT(atlas.width() * atlas.height(), 32U * 32U);
  EXPECT_GT(atlas.image().version, version);
  // Growing keeps the rectangle's x and y but changes the row length, so the offset must be worked
  // out with the current width, not the one at insertion.
  EXPECT_EQ(atlas.image().pixels[first->y * atlas.width() + first->x], 200) << "growing keeps earlier glyphs";
  EXPECT_EQ(atlas.image().format, engine::ImageFormat::R8);

  EXPECT_FALSE(atlas.insert(200, 10, ink.data(), 10)) << "wider than the largest atlas";
  const auto epoch = atlas.epoch();
  atlas.clear();
  // Clearing raises the epoch by one, which lets a holder of old rectangles notice that they no
  // longer apply, and returns the atlas to its starting width.
  EXPECT_EQ(atlas.epoch(), epoch + 1);
  EXPECT_EQ(atlas.width(), 32U);
}

} // namespace
