#pragma once
// Starting, reading, waiting for and ending the programs of an end-to-end
// test's session (XSession.h, WestonSession.h): bounded polls, never fixed
// sleeps.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vantoril::e2e::process {

using Clock = std::chrono::steady_clock;

struct Result {
  int status = -1;  // exit status, or -1 when killed after the timeout
  std::string out;  // standard output
  std::string err;  // standard error
};

// The exit status of `pid` (128 + signal when it was killed by one), or
// nothing when it is still running after `timeout`.
inline std::optional<int> WaitForExit(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    }
    if (done < 0) return std::nullopt;
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Polls `condition` every 50 ms until it holds or `timeout` has passed.
template <class Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// The environment of this test program.
inline std::map<std::string, std::string> CurrentEnvironment() {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const auto equals = entry.find('=');
    if (equals != std::string::npos) env[entry.substr(0, equals)] = entry.substr(equals + 1);
  }
  return env;
}

// Adds `extra_env` ("NAME=value"; "NAME=" alone removes NAME) to `env`.
inline void AddEnvironment(std::map<std::string, std::string>& env, const std::vector<std::string>& extra_env) {
  for (const std::string& entry : extra_env) {
    const auto equals = entry.find('=');
    const std::string name = entry.substr(0, equals);
    if (equals == std::string::npos || equals + 1 == entry.size())
      env.erase(name);
    else
      env[name] = entry.substr(equals + 1);
  }
}

// Starts argv with env (the current environment when empty) in a process
// group of its own; keep_fd stays open in the child, out and err (when not
// -1) become its standard output and error, which are otherwise /dev/null.
// It runs in the folder `cwd`, or in the open folder `cwd_fd`, when one is
// given.
inline pid_t Spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env, int keep_fd,
                   int out, int err, const std::filesystem::path& cwd = {}, int cwd_fd = -1) {
  std::vector<std::string> env_strings;
  for (const auto& [name, value] : env) env_strings.push_back(name + "=" + value);
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (std::string& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    setpgid(0, 0);
    if (cwd_fd >= 0 && fchdir(cwd_fd) != 0) _exit(126);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(out >= 0 ? out : null, 1);
    dup2(err >= 0 ? err : null, 2);
    for (int fd = 3; fd < 1024; ++fd)
      if (fd != keep_fd) close(fd);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    if (env.empty())
      execvp(args[0], args.data());
    else
      execvpe(args[0], args.data(), envp.data());
    _exit(127);
  }
  return pid;
}

// Runs argv with env and returns its output, killing it after `timeout`.
inline Result Run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                  std::chrono::milliseconds timeout) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = Spawn(argv, env, -1, out[1], err[1]);
  close(out[1]);
  close(err[1]);
  Result result;
  const auto deadline = Clock::now() + timeout;
  bool out_open = true, err_open = true;
  while ((out_open || err_open) && Clock::now() < deadline) {
    pollfd p[2] = {{out_open ? out[0] : -1, POLLIN, 0}, {err_open ? err[0] : -1, POLLIN, 0}};
    if (poll(p, 2, 50) <= 0) continue;
    char buffer[4096];
    for (int i = 0; i < 2; ++i) {
      if (!(p[i].revents & (POLLIN | POLLHUP))) continue;
      const ssize_t n = read(p[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
      } else {
        (i == 0 ? out_open : err_open) = false;
      }
    }
  }
  close(out[0]);
  close(err[0]);
  const std::optional<int> status =
      WaitForExit(pid, std::max(std::chrono::milliseconds(0),
                                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())));
  if (!status) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  result.status = status.value_or(-1);
  return result;
}

// Ends `pid` with SIGTERM, and with SIGKILL when it is still running after
// `grace`; nothing when it is not running any more or was waited for.
inline void Terminate(pid_t pid, std::chrono::milliseconds grace) {
  if (pid <= 0 || waitpid(pid, nullptr, WNOHANG) != 0) return;
  kill(pid, SIGTERM);
  if (!WaitForExit(pid, grace)) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

}  // namespace vantoril::e2e::process
