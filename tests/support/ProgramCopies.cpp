/*
 * Builds a display-free environment for session programs and runs copies of an executable, each
 * from its own numbered subfolder. StartProgram chains CopyProgram and Start, so a test that needs
 * files beside the copy calls those two itself. Start and StartIn ask the environment callback
 * anew at every launch and record the process id in one list, which EndAll works through and
 * clears.
 */
#include "tests/support/ProgramCopies.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace vantoril::e2e {

namespace process = testing::process;

process::Environment SessionEnvironment(const std::filesystem::path& runtime_dir) {
  process::Environment env = process::CurrentEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY", "SESSION_MANAGER",
                           "WAYLAND_SOCKET", "XDG_SESSION_TYPE"})
    env.erase(name);
  env["XDG_RUNTIME_DIR"] = runtime_dir.string();
  // An address that is already present stays, because try_emplace inserts only when the key is
  // missing.
  env.try_emplace("DBUS_SESSION_BUS_ADDRESS", "disabled:");
  return env;
}

std::filesystem::path MakeTemporaryFolder(std::string pattern) {
  // mkdtemp replaces the trailing XXXXXX in place, so afterwards the by-value parameter holds the
  // real folder name.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

ProgramCopies::ProgramCopies(std::filesystem::path folder, EnvironmentOf environment, std::chrono::milliseconds grace)
    : folder_(std::move(folder)), environment_(std::move(environment)), grace_(grace) {}

pid_t ProgramCopies::StartProgram(const std::filesystem::path& executable, const std::vector<std::string>& extra_env) {
  return Start(CopyProgram(executable), extra_env);
}

std::filesystem::path ProgramCopies::CopyProgram(const std::filesystem::path& executable) {
  // The counter goes up before use, giving run1, run2 and so on, so copying the same executable
  // twice never meets an existing file, on which copy_file would throw.
  const std::filesystem::path folder = folder_ / ("run" + std::to_string(++runs_));
  std::filesystem::create_directories(folder);
  const std::filesystem::path copy = folder / executable.filename();
  std::filesystem::copy_file(executable, copy);
  last_program_folder_ = folder;
  return copy;
}

pid_t ProgramCopies::Start(const std::filesystem::path& program, const std::vector<std::string>& extra_env,
                           const std::filesystem::path& err_file) {
  process::Environment env = environment_();
  process::AddEnvironment(env, extra_env);
  int err = -1;
  if (!err_file.empty()) {
    err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (err < 0) throw std::runtime_error("cannot create " + err_file.string());
  }
  const pid_t pid = process::Spawn({.argv = {program.string()}, .env = env, .err = err, .cwd = program.parent_path()});
  // This closes only the parent's descriptor; the child writes through its own.
  if (err >= 0) close(err);
  programs_.push_back(pid);
  return pid;
}

pid_t ProgramCopies::StartIn(int folder, const std::string& program) {
  const pid_t pid = process::Spawn({.argv = {program}, .env = environment_(), .cwd_fd = folder});
  programs_.push_back(pid);
  return pid;
}

void ProgramCopies::EndAll() {
  for (pid_t pid : programs_) process::Terminate(pid, grace_);
  programs_.clear();
}

}  // namespace vantoril::e2e
