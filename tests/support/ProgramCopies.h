#pragma once
// The copies of the program that a test session starts: each in a new
// folder of its own inside the session's folder, so that whatever the
// program writes beside its executable (its settings file) stays there; every
// one still running is ended when the copies go (or by EndAll).
//
//   ProgramCopies programs(folder, [&] { return environment_of_the_session; }, std::chrono::seconds(3));
//   pid_t app = programs.StartProgram(exe);   // a copy of exe in a fresh folder
//   (or: path copy = programs.CopyProgram(exe); ...; pid_t app = programs.Start(copy);)
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/Process.h"

namespace vantoril::e2e {

// The environment of this program without the display variables of whatever
// session it runs in, with `runtime_dir` as XDG_RUNTIME_DIR, and without a
// session bus unless the test set one up (a program would otherwise start
// one through the display, and that bus would outlive the session).
testing::process::Environment SessionEnvironment(const std::filesystem::path& runtime_dir);

// A new folder made from `pattern` (mkdtemp); throws std::runtime_error when
// it cannot be made.
std::filesystem::path MakeTemporaryFolder(std::string pattern);

class ProgramCopies {
 public:
  using EnvironmentOf = std::function<testing::process::Environment()>;

  // Copies go into subfolders of `folder`; programs start with the
  // environment `environment` gives, and are given `grace` between SIGTERM
  // and SIGKILL at the end.
  ProgramCopies(std::filesystem::path folder, EnvironmentOf environment, std::chrono::milliseconds grace);
  ~ProgramCopies() { EndAll(); }
  ProgramCopies(const ProgramCopies&) = delete;
  ProgramCopies& operator=(const ProgramCopies&) = delete;

  // Copies `executable` into a new folder of its own and starts the copy,
  // with `extra_env` added to its environment ("NAME=value"; "NAME=" alone
  // removes NAME). Returns its process id.
  pid_t StartProgram(const std::filesystem::path& executable, const std::vector<std::string>& extra_env = {});
  // Copies `executable` into a new folder of its own without starting it
  // (so that files can be put beside it first); returns the copy's path.
  std::filesystem::path CopyProgram(const std::filesystem::path& executable);
  // Starts `program` (a copy made by CopyProgram, again after it ended, or
  // any program placed in a folder of its own) in its folder, as
  // StartProgram does. Its standard error goes to `err_file` when one is
  // given (to /dev/null otherwise).
  pid_t Start(const std::filesystem::path& program, const std::vector<std::string>& extra_env = {},
              const std::filesystem::path& err_file = {});
  // Starts `program` (a path relative to the folder) in the open folder
  // `folder`: for a folder that no whole path reaches.
  pid_t StartIn(int folder, const std::string& program);
  // The folder of the copy made last.
  const std::filesystem::path& ProgramFolder() const { return last_program_folder_; }

  // Ends every program started that still runs.
  void EndAll();

 private:
  std::filesystem::path folder_;
  EnvironmentOf environment_;
  std::chrono::milliseconds grace_;
  std::filesystem::path last_program_folder_;
  std::vector<pid_t> programs_;
  int runs_ = 0;
};

}  // namespace vantoril::e2e
