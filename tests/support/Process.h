#pragma once
// Child processes of the tests and benchmarks: starting one, reading its
// output, waiting for it with a deadline (its exit status and its peak
// memory), ending it; and the bounded poll that every wait uses, never a
// fixed sleep.
//
//   Result r = process::Run({.argv = {"xprop", "-root"}}, std::chrono::seconds(10));
//   pid_t pid = process::Spawn({.argv = {program}, .env = env, .err = log_fd, .cwd = folder});
//   std::optional<Ended> end = process::WaitForEnd(pid, std::chrono::seconds(10));
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vantoril::testing::process {

using Clock = std::chrono::steady_clock;
using Environment = std::map<std::string, std::string>;

// How a child starts. It runs in a process group of its own, with only its
// standard streams and `keep` open.
struct Child {
  std::vector<std::string> argv{};  // argv[0] is looked up in PATH
  Environment env{};                // this program's environment when empty
  std::vector<int> keep{};          // descriptors that stay open in the child
  int out = -1;                     // its standard output; /dev/null when -1
  int err = -1;                     // its standard error; /dev/null when -1
  std::filesystem::path cwd{};      // the folder it runs in, when given
  int cwd_fd = -1;                  // or the open folder it runs in, when given
};

struct Result {
  int status = -1;  // exit status (128 + signal), or -1 when killed after the timeout
  std::string out;  // standard output
  std::string err;  // standard error
};

struct Ended {
  int status = -1;   // exit status, 128 + signal when a signal ended it
  long peak_kb = 0;  // its peak resident memory (ru_maxrss), in kilobytes
};

// Starts `child`; throws std::runtime_error when it cannot fork.
pid_t Spawn(const Child& child);

// Runs `child` with its standard output and error read into the result
// (its `out` and `err` are not used), killing it after `timeout`.
Result Run(const Child& child, std::chrono::milliseconds timeout);

// The exit status of `pid` and its peak memory, or nothing when it is still
// running after `timeout`.
std::optional<Ended> WaitForEnd(pid_t pid, std::chrono::milliseconds timeout);
// The exit status of `pid` alone, as WaitForEnd gives it.
std::optional<int> WaitForExit(pid_t pid, std::chrono::milliseconds timeout);

// How the child `pid` ended ("exit status 1", "signal 11 (Segmentation
// fault)", "not a child of this process"), or nothing while it runs; read
// without reaping it, so that a later wait still gets its exit status.
std::optional<std::string> HowEnded(pid_t pid);
// Ends `pid` with SIGTERM, and with SIGKILL when it is still running after
// `grace`; nothing when it is not running any more or was waited for.
void Terminate(pid_t pid, std::chrono::milliseconds grace);

// Polls `condition` every 50 ms until it holds or `timeout` has passed.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

// The environment of this program.
Environment CurrentEnvironment();
// Adds `extra` ("NAME=value"; "NAME=" alone removes NAME) to `env`.
void AddEnvironment(Environment& env, const std::vector<std::string>& extra);

}  // namespace vantoril::testing::process
