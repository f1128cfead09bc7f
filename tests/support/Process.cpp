/*
 * Starts child processes, collects their output and waits for them with time limits, by polling
 * rather than by signals. Running a command to its end is spawning with two pipes attached,
 * draining them, then waiting in what remains of the same time limit. Apart from the query that
 * tells how a process ended, the waiting calls reap the child, so its status can be had only once.
 */
#include "tests/support/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace vantoril::testing::process {

namespace {

// What the child does between fork and exec: only async-signal-safe calls.
[[noreturn]] void BecomeChild(const Child& child, char* const* args, char* const* envp) {
  // A process group of its own keeps signals sent to the parent's group, such as Ctrl-C in a
  // terminal, from reaching the child.
  setpgid(0, 0);
  // Done before the descriptors are closed below, as `cwd_fd` may be among them. Status 126 means
  // the folder could not be entered, 127 that the program could not be run.
  if (child.cwd_fd >= 0 && fchdir(child.cwd_fd) != 0) _exit(126);
  const int null = open("/dev/null", O_RDWR);
  dup2(null, 0);
  dup2(child.out >= 0 ? child.out : null, 1);
  dup2(child.err >= 0 ? child.err : null, 2);
  // Also closes the spare pipe ends inherited from the parent; a descriptor from 3 to 1023
  // survives only if listed in `keep`.
  for (int fd = 3; fd < 1024; ++fd)
    if (std::find(child.keep.begin(), child.keep.end(), fd) == child.keep.end()) close(fd);
  if (!child.cwd.empty() && chdir(child.cwd.c_str()) != 0) _exit(126);
  // An empty `env` means the parent's environment is inherited, not that the child gets none.
  if (child.env.empty())
    execvp(args[0], args);
  else
    execvpe(args[0], args, envp);
  _exit(127);
}

// Reads the two pipes until both close or `deadline` passes.
void ReadBoth(int out, int err, Result& result, Clock::time_point deadline) {
  bool out_open = true, err_open = true;
  while ((out_open || err_open) && Clock::now() < deadline) {
    // poll skips negative descriptors, so a pipe that has closed is no longer watched. The 50 ms
    // limit lets the loop look at the deadline while both pipes are silent.
    pollfd p[2] = {{out_open ? out : -1, POLLIN, 0}, {err_open ? err : -1, POLLIN, 0}};
    if (poll(p, 2, 50) <= 0) continue;
    char buffer[4096];
    for (int i = 0; i < 2; ++i) {
      // A hang-up can arrive with data still in the pipe, so reading goes on until read returns no
      // bytes.
      if (!(p[i].revents & (POLLIN | POLLHUP))) continue;
      const ssize_t n = read(p[i].fd, buffer, sizeof buffer);
      if (n > 0)
        (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
      else
        (i == 0 ? out_open : err_open) = false;
    }
  }
}

}  // namespace

pid_t Spawn(const Child& child) {
  // All strings and pointer arrays are built before the fork, because allocating memory in the
  // child is not async-signal-safe.
  std::vector<std::string> env_strings;
  for (const auto& [name, value] : child.env) env_strings.push_back(name + "=" + value);
  std::vector<char*> args, envp;
  for (const std::string& a : child.argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // Pointers are taken only once `env_strings` is complete, since a growing vector would move its
  // strings.
  for (std::string& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) BecomeChild(child, args.data(), envp.data());
  return pid;
}

Result Run(const Child& child, std::chrono::milliseconds timeout) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
  Child piped = child;
  piped.out = out[1];
  piped.err = err[1];
  const pid_t pid = Spawn(piped);
  // The parent must drop its write ends, or the pipes would never report their end after the child
  // exits.
  close(out[1]);
  close(err[1]);
  Result result;
  const auto deadline = Clock::now() + timeout;
  ReadBoth(out[0], err[0], result, deadline);
  close(out[0]);
  close(err[0]);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  const std::optional<int> status = WaitForExit(pid, std::max(std::chrono::milliseconds(0), left));
  if (!status) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  // -1 marks a child that was killed because it outlasted the timeout.
  result.status = status.value_or(-1);
  return result;
}

std::optional<Ended> WaitForEnd(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    rusage usage{};
    const pid_t done = wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) {
      if (WIFEXITED(status)) return Ended{WEXITSTATUS(status), usage.ru_maxrss};
      // Follows the shell's convention: death by SIGKILL, signal 9, gives 137.
      if (WIFSIGNALED(status)) return Ended{128 + WTERMSIG(status), usage.ru_maxrss};
    }
    // A negative result means there is no such child to wait for, so waiting longer would not
    // help.
    if (done < 0 || Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::optional<int> WaitForExit(pid_t pid, std::chrono::milliseconds timeout) {
  const std::optional<Ended> end = WaitForEnd(pid, timeout);
  if (!end) return std::nullopt;
  return end->status;
}

std::optional<std::string> HowEnded(pid_t pid) {
  siginfo_t info{};
  // WNOWAIT leaves the child unreaped, so a later wait still gets its status.
  if (pid <= 0 || waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
    return "not a child of this process";
  // `si_pid` stays 0 from the initialisation when the child has not ended.
  if (info.si_pid != pid) return std::nullopt;  // still running
  if (info.si_code == CLD_EXITED) return "exit status " + std::to_string(info.si_status);
  return "signal " + std::to_string(info.si_status) + " (" + strsignal(info.si_status) + ")" +
         (info.si_code == CLD_DUMPED ? ", core dumped" : "");
}

void Terminate(pid_t pid, std::chrono::milliseconds grace) {
  // A nonzero result means the child has just been reaped here or is not ours; its id may then
  // belong to another process and must not be signalled.
  if (pid <= 0 || waitpid(pid, nullptr, WNOHANG) != 0) return;
  kill(pid, SIGTERM);
  if (!WaitForExit(pid, grace)) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // Tested before the clock, so the condition is checked at least once, even with a zero
    // timeout.
    if (condition()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

Environment CurrentEnvironment() {
  Environment env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const auto equals = entry.find('=');
    if (equals != std::string::npos) env[entry.substr(0, equals)] = entry.substr(equals + 1);
  }
  return env;
}

void AddEnvironment(Environment& env, const std::vector<std::string>& extra) {
  for (const std::string& entry : extra) {
    const auto equals = entry.find('=');
    const std::string name = entry.substr(0, equals);
    // Both "NAME" and "NAME=" remove the variable, while "A=b=c" sets A to "b=c".
    if (equals == std::string::npos || equals + 1 == entry.size())
      env.erase(name);
    else
      env[name] = entry.substr(equals + 1);
  }
}

}  // namespace vantoril::testing::process
