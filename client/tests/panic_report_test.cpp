#include "base/result.hpp"
#include "crashlog.hpp"
#include "panic.hpp"
#include "temp_dir.hpp"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>

namespace velkrin::client {
namespace {

namespace fs = std::filesystem;

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

// Each death test runs its statement in a forked child (the default "fast" style: each test case runs in a
// process of its own, with no other threads); the parent then reads what the child's panic report left in the
// log file.
class PanicReport : public ::testing::Test {
protected:
  void SetUp() override {
    root_ = testing::temp_dir("panic");
    log_ = root_ / "logs" / "velkringame_run.log";
  }
  void TearDown() override { fs::remove_all(root_); }

  // Runs in the child: a fresh folder and log file, then the banner.
  void open_log() const {
    fs::remove_all(root_);
    if (!crashlog::init_in({root_}, "run")) {
      std::abort();
    }
    crashlog::banner("banner line");
  }
  [[nodiscard]] std::string log_text() const {
    std::ifstream in(log_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path root_;
  fs::path log_;
};

TEST(PanicReportText, Frame) {
  EXPECT_EQ(crashlog::panic_report("panicked at a.cpp:1:2:\nboom", "0: f\n1: g\n"),
            "\n===== PANIC =====\npanicked at a.cpp:1:2:\nboom\n===== BACKTRACE =====\n0: f\n1: g\n");
}

TEST_F(PanicReport, PanicWritesReportThenRunsPreviousHandler) {
  // The previous (default) handler's output on standard error shows it ran after the report.
  EXPECT_DEATH(
      {
        open_log();
        panic("crash test");
      },
      "panicked at .*panic_report_test.cpp:[0-9]+:[0-9]+:\ncrash test");
  const std::string text = log_text();
  EXPECT_EQ(text.rfind("banner line\n\n===== PANIC =====\npanicked at ", 0), 0U) << text;
  EXPECT_NE(text.find("panic_report_test.cpp"), std::string::npos) << text;
  EXPECT_NE(text.find("crash test\n===== BACKTRACE =====\n"), std::string::npos) << text;
  EXPECT_NE(text.find("velkrin::client::panic"), std::string::npos) << text; // a symbolised frame
  EXPECT_EQ(count_of(text, "===== PANIC ====="), 1U) << text;                // the abort that ends it adds none
}

TEST_F(PanicReport, PanicOnWorkerThreadWritesOneReport) {
  EXPECT_DEATH(
      {
        open_log();
        std::thread([] { panic("worker failed"); }).join();
      },
      "worker failed");
  const std::string text = log_text();
  EXPECT_EQ(count_of(text, "===== PANIC ====="), 1U) << text;
  EXPECT_NE(text.find("worker failed\n===== BACKTRACE =====\n"), std::string::npos) << text;
}

TEST_F(PanicReport, UncaughtExceptionIsReported) {
  EXPECT_DEATH(
      {
        open_log();
        std::thread([] { throw std::runtime_error("unexpected state"); }).join();
      },
      "unexpected state"); // the runtime's own terminate message follows the report
  const std::string text = log_text();
  EXPECT_NE(text.find("terminate called after throwing an exception:\nunexpected state\n===== BACKTRACE ====="),
            std::string::npos)
      << text;
  EXPECT_EQ(count_of(text, "===== PANIC ====="), 1U) << text;
}

TEST_F(PanicReport, FatalSignalIsReportedAndKeepsItsExit) {
  EXPECT_EXIT(
      {
        open_log();
        std::raise(SIGSEGV);
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  const std::string text = log_text();
  EXPECT_NE(text.find("\n===== PANIC =====\nfatal signal 11 (SIGSEGV)\n===== BACKTRACE =====\n"), std::string::npos)
      << text;
  EXPECT_EQ(count_of(text, "===== PANIC ====="), 1U) << text;
}

TEST_F(PanicReport, AbortIsReportedOnce) {
  EXPECT_EXIT(
      {
        open_log();
        std::abort();
      },
      ::testing::KilledBySignal(SIGABRT), "");
  const std::string text = log_text();
  EXPECT_NE(text.find("fatal signal 6 (SIGABRT)"), std::string::npos) << text;
  EXPECT_EQ(count_of(text, "===== PANIC ====="), 1U) << text;
}

// A result asked for what it does not hold names the member on standard error and aborts; the abort then gets the
// report with the backtrace that leads to the misuse.
TEST_F(PanicReport, MisusedResultIsReportedWithItsBacktrace) {
  EXPECT_EXIT(
      {
        open_log();
        const base::Result<int> failed = base::Error{"no such file"};
        static_cast<void>(failed.value());
      },
      ::testing::KilledBySignal(SIGABRT),
      R"(base::Result::value\(\) asked of a result that holds an error \("no such file"\))");
  const std::string text = log_text();
  EXPECT_NE(text.find("\n===== PANIC =====\nfatal signal 6 (SIGABRT)\n===== BACKTRACE =====\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("(abort+", text.find("===== BACKTRACE =====")), std::string::npos) << text; // the stack itself
  EXPECT_EQ(count_of(text, "===== PANIC ====="), 1U) << text;
}

TEST(PanicWithoutLog, DefaultHandlerOnly) {
  EXPECT_DEATH(panic("no log file"), "panicked at .*\nno log file");
}

} // namespace
} // namespace velkrin::client
