#include "os/fatal_signal.hpp"

#include <array>
#include <atomic>
#include <csignal>

#ifndef _WIN32
#include <unistd.h>
#include <vector>
#endif

namespace velkrin::client::os {
namespace {

std::atomic<FatalSignalReport> g_report{nullptr};

#ifdef _WIN32
// The C runtime only knows these; structured exceptions (access violations) would need an unhandled-exception
// filter, which the Windows build adds here.
constexpr std::array<int, 4> kSignals = {SIGSEGV, SIGABRT, SIGFPE, SIGILL};
std::array<void (*)(int), kSignals.size()> g_previous{};

const char* signal_name(int sig) {
  switch (sig) {
  case SIGSEGV:
    return "SIGSEGV";
  case SIGABRT:
    return "SIGABRT";
  case SIGFPE:
    return "SIGFPE";
  default:
    return "SIGILL";
  }
}

void on_signal(int sig) {
  if (const auto report = g_report.load()) {
    report(sig, signal_name(sig));
  }
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    if (kSignals[i] == sig) {
      std::signal(sig, g_previous[i] == nullptr ? SIG_DFL : g_previous[i]);
    }
  }
  std::raise(sig);
}
#else
constexpr std::array<int, 5> kSignals = {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL};
std::array<struct sigaction, kSignals.size()> g_previous{};

const char* signal_name(int sig) {
  switch (sig) {
  case SIGSEGV:
    return "SIGSEGV";
  case SIGBUS:
    return "SIGBUS";
  case SIGABRT:
    return "SIGABRT";
  case SIGFPE:
    return "SIGFPE";
  default:
    return "SIGILL";
  }
}

void on_signal(int sig) {
  if (const auto report = g_report.load()) {
    report(sig, signal_name(sig));
  }
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    if (kSignals[i] == sig) {
      sigaction(sig, &g_previous[i], nullptr);
    }
  }
  // A fault re-executes the faulting instruction under the restored handler; abort and raised signals need the
  // explicit raise.
  raise(sig);
}

// A stack overflow leaves no stack for the handler, so the installing thread (the main thread) gets a spare one.
void install_alt_stack() {
  static std::vector<char> stack(static_cast<std::size_t>(SIGSTKSZ) * 4);
  stack_t ss{};
  ss.ss_sp = stack.data();
  ss.ss_size = stack.size();
  sigaltstack(&ss, nullptr);
}
#endif

} // namespace

void install_fatal_signal_handlers(FatalSignalReport report) {
  static std::atomic<bool> installed{false};
  g_report.store(report);
  if (installed.exchange(true)) {
    return;
  }
#ifdef _WIN32
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    g_previous[i] = std::signal(kSignals[i], on_signal);
  }
#else
  install_alt_stack();
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    sigaction(kSignals[i], &action, &g_previous[i]);
  }
#endif
}

} // namespace velkrin::client::os
