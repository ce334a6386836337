// Running one of our programs as a child process in a test: a working folder, a changed environment, its output in
// a file, a time-out after which it is killed.
#pragma once

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace velkrin::client::testing {

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct RunResult {
  bool exited = false; // false: killed after the time-out
  int code = -1;       // exit code, or the signal number when `signaled`
  bool signaled = false;
  // The exit code of a program that ended by itself.
  [[nodiscard]] std::optional<int> exit_code() const {
    return exited && !signaled ? std::optional(code) : std::nullopt;
  }
};

// A program running in the background: started with `args` in `dir`, the current environment changed by `set` (an
// empty optional removes a variable); standard output and error go to `dir`/`output`. Killed if still running
// when the handle goes.
class ChildProcess {
public:
  ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
               const std::filesystem::path& dir, const std::string& output,
               const std::map<std::string, std::optional<std::string>>& set) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      if (const auto eq = entry.find('='); eq != std::string::npos) {
        env[entry.substr(0, eq)] = entry.substr(eq + 1);
      }
    }
    for (const auto& [k, v] : set) {
      if (v) {
        env[k] = *v;
      } else {
        env.erase(k);
      }
    }
    std::vector<std::string> entries;
    entries.reserve(env.size());
    for (const auto& [k, v] : env) {
      entries.push_back(k);
      entries.back().append("=").append(v);
    }
    std::vector<char*> envp;
    envp.reserve(entries.size() + 1);
    for (auto& e : entries) {
      envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> argv_text{program.string()};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(argv_text.size() + 1);
    for (auto& a : argv_text) {
      argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    const std::string out = (dir / output).string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    const int rc = posix_spawn(&pid_, argv_text[0].c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    std::filesystem::current_path(cwd);
    if (rc != 0) {
      ADD_FAILURE() << "cannot start " << program;
      pid_ = 0;
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() {
    if (running()) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  [[nodiscard]] bool started() const { return pid_ > 0; }
  [[nodiscard]] bool running() const { return pid_ > 0 && !result_.exited; }

  // Whether it has ended (reaping it when it has).
  bool ended() {
    if (!running()) {
      return true;
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) {
      return false;
    }
    record(status);
    return true;
  }

  // Waits for the program to end; kills it after `timeout`, a guard against a hung program, never a pass condition.
  RunResult wait(std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!ended()) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = 0;
        return result_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return result_;
  }

  // Sends `sig` and waits for the program to end.
  RunResult stop(int sig, std::chrono::seconds timeout) {
    if (running()) {
      kill(pid_, sig);
    }
    return wait(timeout);
  }

private:
  void record(int status) {
    result_.exited = true;
    result_.signaled = WIFSIGNALED(status);
    result_.code = result_.signaled ? WTERMSIG(status) : WEXITSTATUS(status);
  }

  pid_t pid_ = 0;
  RunResult result_;
};

// Runs `program` to its end, as ChildProcess starts it; killed after `timeout` (then `exited` is false).
inline RunResult run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                             const std::filesystem::path& dir, const std::string& output,
                             const std::map<std::string, std::optional<std::string>>& set,
                             std::chrono::seconds timeout) {
  ChildProcess child(program, args, dir, output, set);
  if (!child.started()) {
    return {};
  }
  return child.wait(timeout);
}

} // namespace velkrin::client::testing
