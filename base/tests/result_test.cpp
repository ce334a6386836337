/*
 * Pins down how base::Result is built, read, moved from, reassigned and misused. Small factory
 * functions return either side through the implicit constructors, static assertions fix which
 * conversions exist, and the first tests read back what was stored. The death tests then ask for
 * the side that is not held and match the report printed before the abort.
 */
#include "base/result.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace base {
namespace {

// With no `message` member, this takes error_text to its second branch, which reads `text`.
struct CodedError { // an error that carries more than a text
  int code = 0;
  std::string text;
};
struct BareError { // an error with no text at all
  int code = 0;
};

Result<int> parse_digit(char c) {
  if (c < '0' || c > '9') {
    return Error{std::string("not a digit: ") + c};
  }
  // The range check above keeps this within 0 to 9: '7' - '0' gives 7.
  return c - '0';
}

// Returning a value of a type that converts to T (here a literal and a braced list) needs no spelled-out T.
Result<std::string> name_of(int id) {
  if (id == 0) {
    return "zero";
  }
  return Error{"unknown id"};
}
Result<std::vector<int>> pair_of(int a) {
  // A braced list deduces no type, so the constructor falls back to U = T. The inner braces then
  // make a two-element vector: a = 3 gives {3, 3}, not three copies of 3.
  return {{a, a}};
}

static_assert(std::is_convertible_v<const char*, Result<std::string>>);
static_assert(std::is_convertible_v<Error, Result<std::string>>);
static_assert(!std::is_convertible_v<int, Result<std::unique_ptr<int>>>, "explicit where T's own constructor is");
// Direct initialisation may still take a raw pointer, because the conditional explicit bars only
// the implicit conversion.
static_assert(std::is_constructible_v<Result<std::unique_ptr<int>>, int*>);
static_assert(!std::is_convertible_v<Result<int>, bool>, "a result tests as bool only where asked explicitly");

TEST(Result, HoldsValueOrError) {
  const Result<int> seven = parse_digit('7');
  ASSERT_TRUE(seven.ok());
  EXPECT_TRUE(static_cast<bool>(seven));
  EXPECT_EQ(seven.value(), 7);
  EXPECT_EQ(*seven, 7);

  const Result<int> bad = parse_digit('x');
  ASSERT_FALSE(bad.ok());
  EXPECT_FALSE(static_cast<bool>(bad));
  EXPECT_EQ(bad.error(), Error{"not a digit: x"});

  EXPECT_EQ(name_of(0).value(), "zero");
  EXPECT_EQ(name_of(1).error().message, "unknown id");
  EXPECT_EQ(pair_of(3).value(), (std::vector<int>{3, 3}));

  const Result<std::string, CodedError> coded = CodedError{5, "reset"};
  EXPECT_EQ(coded.error().code, 5);
}

TEST(Result, MoveOnlyValueMovesOut) {
  Result<std::unique_ptr<int>> held = std::make_unique<int>(4);
  ASSERT_TRUE(held);
  EXPECT_EQ(**held, 4);
  *held.value() = 5;
  // The rvalue picks the && overload; value() on the lvalue would yield a T&, from which a
  // unique_ptr cannot be copied.
  const std::unique_ptr<int> taken = std::move(held).value();
  EXPECT_EQ(*taken, 5);

  Result<std::string> text = std::string(100, 'a');
  EXPECT_EQ(text->size(), 100U);
  const std::string moved = *std::move(text);
  EXPECT_EQ(moved.size(), 100U);

  Result<int, CodedError> failed = CodedError{1, std::string(100, 'b')};
  const CodedError error = std::move(failed).error();
  EXPECT_EQ(error.text.size(), 100U);
}

TEST(Result, ReassignedSwitchesSides) {
  Result<int> r = 1;
  // Result has no assignment from an error, so this builds a temporary Result and move-assigns it,
  // which switches the variant's alternative.
  r = Error{"gone"};
  EXPECT_FALSE(r.ok());
  r = 2;
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, 2);
}

// Misuse ends the program in every build (this suite builds as Release too), naming the member asked and the error
// held.
TEST(ResultDeathTest, MisuseAbortsNamingWhatWasAsked) {
  struct Case {
    const char* name;
    std::function<void()> misuse;
    // A regular expression searched for in the child's stderr, so literal parentheses and * are
    // escaped and a fragment of the report is enough.
    const char* report;
  };
  const std::vector<Case> cases = {
      {"value of a failure",
       [] {
         const Result<int> r = Error{"no such file"};
         static_cast<void>(r.value());
       },
       R"(base::Result::value\(\) asked of a result that holds an error \("no such file"\); check ok\(\) first)"},
      {"mutable value of a failure",
       [] {
         Result<int> r = Error{"no such file"};
         r.value() = 1;
       },
       R"(value\(\) asked of a result that holds an error \("no such file"\))"},
      {"moved-out value of a failure",
       [] {
         Result<std::unique_ptr<int>> r = Error{"empty"};
         static_cast<void>(std::move(r).value());
       },
       R"(value\(\) asked of a result that holds an error \("empty"\))"},
      {"dereference of a failure",
       [] {
         const Result<int> r = Error{"x"};
         static_cast<void>(*r);
       },
       R"(base::Result::operator\* asked of a result that holds an error \("x"\))"},
      {"member access of a failure",
       [] {
         Result<std::string> r = Error{"x"};
         static_cast<void>(r->size());
       },
       R"(base::Result::operator-> asked of a result that holds an error \("x"\))"},
      {"an error's text is its `text` member",
       [] {
         const Result<int, CodedError> r = CodedError{3, "reset by peer"};
         static_cast<void>(r.value());
       },
       R"(value\(\) asked of a result that holds an error \("reset by peer"\))"},
      {"an error without a text",
       [] {
         // error_text finds neither member and returns an empty view, so misuse leaves out the
         // quoted part and the semicolon follows directly.
         const Result<int, BareError> r = BareError{3};
         static_cast<void>(r.value());
       },
       R"(value\(\) asked of a result that holds an error; check ok\(\) first)"},
      {"error of a success",
       [] {
         const Result<int> r = 1;
         static_cast<void>(r.error());
       },
       R"(base::Result::error\(\) asked of a result that holds a value; check ok\(\) first)"},
      {"moved-out error of a success",
       [] {
         Result<int> r = 1;
         static_cast<void>(std::move(r).error());
       },
       R"(error\(\) asked of a result that holds a value)"},
  };
  for (const Case& c : cases) {
    // EXPECT_DEATH runs the call in a child process, so the loop survives each abort and goes on
    // to the next case.
    EXPECT_DEATH(c.misuse(), c.report) << c.name;
  }
}

} // namespace
} // namespace base
