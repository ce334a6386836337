/*
 * Tests the path from raw environment text to usable values: a variable is looked up, rejected as
 * unset when its bytes are not valid UTF-8, and then read as one finite float or as a
 * comma-separated list of them. Text that does not read gives an empty optional, while a list just
 * loses the bad entry. The cases for `clip_text` cover shortening text to a byte limit, and use
 * `valid_utf8` to show that no character is cut in half.
 */
#include "env.hpp"
#include "text.hpp"

#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace velkrin::client {
namespace {

TEST(Env, ReadF32Table) {
  struct Case {
    const char* text;
    std::optional<float> expected;
  };
  const Case cases[] = {
      {"5", 5.0F},
      {"-2.5", -2.5F},
      {"+3", 3.0F},
      {"1.", 1.0F},
      {".5", 0.5F},
      {"1e3", 1000.0F},
      {"2.5E-1", 0.25F},
      {"-0", -0.0F},
      {"1e-50", 0.0F},      // underflow rounds to zero, as a float parse does
      {" 5", std::nullopt}, // no trimming
      {"5 ", std::nullopt},
      {"", std::nullopt},
      {".", std::nullopt},
      {"e5", std::nullopt},
      {"1e", std::nullopt},
      {"1e+", std::nullopt},
      {"0x10", std::nullopt},
      {"1,5", std::nullopt},
      {"five", std::nullopt},
      {"--1", std::nullopt},
      // Not finite: counts as unset.
      {"nan", std::nullopt},
      {"NaN", std::nullopt},
      {"inf", std::nullopt},
      {"-Infinity", std::nullopt},
      {"1e39", std::nullopt},
      {"-1e39", std::nullopt},
  };
  // Presence is compared before the value, so a row that wrongly reads or fails to read is
  // reported without dereferencing an empty optional.
  for (const auto& c : cases) {
    const auto got = read_f32(c.text);
    EXPECT_EQ(got.has_value(), c.expected.has_value()) << '"' << c.text << '"';
    if (got && c.expected) {
      EXPECT_EQ(*got, *c.expected) << '"' << c.text << '"';
    }
  }
  // The table cannot catch a lost sign, because -0.0 == 0.0 holds for floats; only the sign bit
  // tells them apart.
  EXPECT_TRUE(std::signbit(*read_f32("-0")));
  EXPECT_EQ(read_f32("3.4028235e38"), 3.4028235e38F); // the largest float still reads
}

TEST(Env, ParseFloatListDropsWhatDoesNotRead) {
  EXPECT_EQ(parse_float_list("5,10,5"), (std::vector<float>{5, 10, 5}));
  EXPECT_EQ(parse_float_list(" 5 ,\t10 , 5\n"), (std::vector<float>{5, 10, 5}));
  // The empty entry and "abc" each vanish without leaving a zero, so later values move up: five
  // entries give three floats.
  EXPECT_EQ(parse_float_list("5,,abc,10,5"), (std::vector<float>{5, 10, 5}));
  EXPECT_EQ(parse_float_list("1,nan,2,inf"), (std::vector<float>{1, 2}));
  // The literal is split because a hex escape takes every hex digit that follows, so "\x807" would
  // be one escape and not a byte and a "7".
  EXPECT_EQ(parse_float_list("\xE3\x80\x80"
                             "7\xC2\xA0"),
            (std::vector<float>{7})); // Unicode blanks trimmed
  EXPECT_TRUE(parse_float_list("").empty());
}

TEST(Env, TrimUnicode) {
  EXPECT_EQ(trim_unicode("  a b \t"), "a b");
  EXPECT_EQ(trim_unicode("\xE2\x80\x83x\xE2\x80\xA8"), "x"); // em space, line separator
  EXPECT_EQ(trim_unicode(" \n "), "");
  EXPECT_EQ(trim_unicode("\xE2\x80\x8B"
                         "x"),
            "\xE2\x80\x8B"
            "x"); // zero-width space is not white space
}

TEST(Text, ClipKeepsWholeCharactersAndMarksTheCut) {
  struct Case {
    std::string text;
    std::size_t max;
    std::string expected;
  };
  // The mark takes three bytes of the limit, so at most max - 3 bytes of text stay. With max 16,
  // "one byte too long" (17 bytes) keeps 13. If that point falls inside a character, the cut moves
  // back to its start: max 8 leaves 5 bytes, the emoji covers bytes 2 to 5, so only "ab" stays.
  const std::string e = "\xE2\x80\xA6"; // the ellipsis
  const Case cases[] = {
      {"short", 10, "short"},
      {"exactly ten", 11, "exactly ten"},
      {"one byte too long", 16, "one byte too " + e},
      {"ab\xC3\xA4"
       "cdef",
       7, "ab\xC3\xA4" + e}, // the cut after a whole two-byte character
      {"abc\xC3\xA4"
       "def",
       7, "abc" + e}, // the cut would split it
      {"a\xE2\x82\xAC\xE2\x82\xAC"
       "b",
       6, "a" + e}, // a three-byte character, cut in its middle
      {"ab\xF0\x9F\x98\x80"
       "cdefgh",
       8, "ab" + e}, // a four-byte one
      {"ab\xF0\x9F\x98\x80"
       "cdefgh",
       9, "ab\xF0\x9F\x98\x80" + e},
      {"", 4, ""},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    clip_text(text, c.max);
    EXPECT_EQ(text, c.expected) << c.text;
    EXPECT_LE(text.size(), c.max);
    EXPECT_TRUE(valid_utf8(text)) << c.text;
  }
  std::string huge(1 << 20, 'x');
  clip_text(huge, kMaxShownText);
  // The limit is filled exactly here, since one-byte characters never force the cut to move back.
  EXPECT_EQ(huge.size(), kMaxShownText);
  EXPECT_LT(huge.capacity(), std::size_t{1024}) << "the memory of the rest is given back";
}

TEST(Env, ValidUtf8) {
  EXPECT_TRUE(valid_utf8(""));
  EXPECT_TRUE(valid_utf8("A\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80"));
  EXPECT_FALSE(valid_utf8("\xC3"));
  EXPECT_FALSE(valid_utf8("\xC0\x80"));         // overlong
  EXPECT_FALSE(valid_utf8("\xED\xA0\x80"));     // surrogate
  EXPECT_FALSE(valid_utf8("\xF4\x90\x80\x80")); // above U+10FFFF
  EXPECT_FALSE(valid_utf8("\xFF"));
}

TEST(Env, MapEnvTreatsInvalidUnicodeAsUnset) {
  const MapEnv env{{"A", ""}, {"B", "\xFF"}, {"C", "x"}};
  // A variable set to the empty string is still set; only a missing name or invalid bytes give no
  // value.
  EXPECT_EQ(env.get("A"), "");
  EXPECT_FALSE(env.get("B"));
  EXPECT_EQ(env.get("C"), "x");
  EXPECT_FALSE(env.get("D"));
}

TEST(Env, ProcessEnvReadsBytesAndRejectsInvalidUnicode) {
  ::setenv("VELKRIN_TEST_ENV_OK", "1.5", 1);
  ::setenv("VELKRIN_TEST_ENV_EMPTY", "", 1);
  ::setenv("VELKRIN_TEST_ENV_BAD", "\xC3(", 1);
  const Env& env = process_env();
  EXPECT_EQ(env_f32(env, "VELKRIN_TEST_ENV_OK"), 1.5F);
  EXPECT_EQ(env.get("VELKRIN_TEST_ENV_EMPTY"), "");
  // 0xC3 announces a two-byte character, but "(" is no continuation byte.
  EXPECT_FALSE(env.get("VELKRIN_TEST_ENV_BAD"));
  EXPECT_FALSE(env.get("VELKRIN_TEST_ENV_NEVER_SET"));
  ::unsetenv("VELKRIN_TEST_ENV_OK");
  ::unsetenv("VELKRIN_TEST_ENV_EMPTY");
  ::unsetenv("VELKRIN_TEST_ENV_BAD");
}

} // namespace
} // namespace velkrin::client
