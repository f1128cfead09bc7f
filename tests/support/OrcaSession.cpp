/*
 * Starts Orca through a small Python launcher in a temporary folder and follows the debug log it
 * writes there. The queries first pull the log's new whole lines into a shared list, so a line
 * number stays valid as a mark for the session's life. The waiting calls poll that list, which is
 * why a mark should be taken before the action whose speech is awaited. Stopping ends Orca, then
 * the speech-dispatcher, and removes the folder last, because the dispatcher's id is read from it.
 */
#include "tests/support/OrcaSession.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "tests/support/ProgramCopies.h"

namespace vantoril::e2e {

namespace process = testing::process;

namespace {

constexpr const char* kOrca = "/usr/bin/orca";

// Runs Orca's launcher with its process name and its one-instance check
// replaced, and its debug log at the level that carries what it speaks,
// written line by line. Arguments: name, log, preferences folder.
constexpr const char* kLauncher = R"(import importlib.machinery, importlib.util, sys
loader = importlib.machinery.SourceFileLoader("orca_launcher", "/usr/bin/orca")
launcher = importlib.util.module_from_spec(importlib.util.spec_from_loader("orca_launcher", loader))
loader.exec_module(launcher)
name, log, prefs = sys.argv[1:4]
set_name = launcher.setProcessName
launcher.setProcessName = lambda _: set_name(name)
launcher.otherOrcas = lambda: []
from orca import debug
debug.debugLevel = debug.LEVEL_INFO
debug.debugFile = open(log, "w", buffering=1)
sys.argv = ["orca", "-u", prefs]
sys.exit(launcher.main())
)";

void Write(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

}  // namespace

bool OrcaSession::Installed() { return access(kOrca, X_OK) == 0; }

OrcaSession::OrcaSession(const XDisplay& display, const std::string& locale) {
  folder_ = MakeTemporaryFolder("/tmp/vantoril-orca-XXXXXX");
  log_ = folder_ / "orca.log";
  const std::filesystem::path home = folder_ / "home", run = folder_ / "run";
  Write(home / ".config/speech-dispatcher/speechd.conf",
        "AddModule \"dummy\" \"sd_dummy\" \"\"\nDefaultModule \"dummy\"\nAudioOutputMethod \"libao\"\n");
  Write(home / ".libao", "default_driver=null\n");
  Write(folder_ / "launcher.py", kLauncher);
  std::filesystem::create_directories(folder_ / "prefs");
  std::filesystem::create_directories(run);
  // The XDG rules want a runtime folder that its owner alone can enter.
  std::filesystem::permissions(run, std::filesystem::perms::owner_all);

  process::Environment env = display.Environment();
  env["HOME"] = home.string();
  env["XDG_CONFIG_HOME"] = (home / ".config").string();
  env["XDG_RUNTIME_DIR"] = run.string();
  env["LANG"] = locale;
  // LC_ALL overrides LANG, and LANGUAGE can choose the translations ahead of it, so inherited
  // values would defeat `locale`.
  env.erase("LC_ALL");
  env.erase("LANGUAGE");
  if (locale != kEnglish) {
    // The locale, built from its sources into the session's own folder.
    const std::string name = locale.substr(0, locale.find('.'));
    std::filesystem::create_directories(folder_ / "locales");
    // localedef takes the bare source name: "fr_FR.UTF-8" is built from "fr_FR" with the UTF-8
    // character map, into a folder that carries the full name.
    const process::Result built =
        process::Run({.argv = {"localedef", "-i", name, "-f", "UTF-8", (folder_ / "locales" / locale).string()}},
                     std::chrono::seconds(60));
    // Success is judged by the file produced, not by the exit status, which localedef can also
    // make nonzero for mere warnings.
    if (!std::filesystem::exists(folder_ / "locales" / locale / "LC_CTYPE")) {
      // The destructor does not run when a constructor throws, so the cleanup is called by hand
      // here and below.
      Stop();
      throw std::runtime_error("localedef failed: " + built.err);
    }
    // LOCPATH makes the C library look for locales in this folder.
    env["LOCPATH"] = (folder_ / "locales").string();
  }
  orca_ = process::Spawn({.argv = {"/usr/bin/python3", (folder_ / "launcher.py").string(), "vantoril-orca",
                                   log_.string(), (folder_ / "prefs").string()},
                          .env = env,
                          .cwd = folder_});
  // The first spoken line is the sign that Orca is up, so the constructor returns only when speech
  // already reaches the log.
  if (!WaitForLine(0, "SPEECH OUTPUT:", std::chrono::seconds(60))) {
    std::string log;
    // The log is gathered before Stop, which may delete it.
    for (const std::string& line : LinesFrom(0)) log += line + "\n";
    Stop();
    throw std::runtime_error("Orca did not speak: " + log.substr(0, 4000));
  }
}

// Can be called again without effect: the process id is reset and the emptied `folder_` ends a
// second call early.
void OrcaSession::Stop() {
  if (orca_ > 0) process::Terminate(orca_, std::chrono::seconds(5));
  orca_ = -1;
  if (folder_.empty()) return;
  // The speech-dispatcher that Orca started, by the id it wrote.
  std::ifstream pid_file(folder_ / "run/speech-dispatcher/pid/speech-dispatcher.pid");
  if (pid_t speech = 0; pid_file >> speech && speech > 0) {
    kill(speech, SIGTERM);
    // Orca started this process, so it is not ours to reap with waitpid; signal 0 delivers nothing
    // and fails once the process is gone.
    process::WaitUntil([speech] { return kill(speech, 0) != 0; }, std::chrono::seconds(5));
    kill(speech, SIGKILL);
  }
  // VANTORIL_KEEP_ORCA_LOG keeps the folder and its log for a look.
  std::error_code ignored;
  // With the error code argument a failed removal is ignored instead of throwing out of the
  // destructor.
  if (!std::getenv("VANTORIL_KEEP_ORCA_LOG")) std::filesystem::remove_all(folder_, ignored);
  folder_.clear();
}

// `read_` is the byte offset just after the last whole line taken. If the new bytes are "a\nbc",
// it moves on by 2, "a" is stored and "bc" is read again next time. A log that does not exist yet
// gives an empty chunk and changes nothing.
void OrcaSession::ReadNewLines() const {
  std::ifstream in(log_, std::ios::binary);
  in.seekg(read_);
  std::string chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Only whole lines: the last one may still be written.
  const std::size_t end = chunk.rfind('\n');
  if (end == std::string::npos) return;
  read_ += static_cast<std::streamoff>(end + 1);
  std::istringstream whole(chunk.substr(0, end + 1));
  for (std::string line; std::getline(whole, line);) lines_.push_back(line);
}

std::size_t OrcaSession::Lines() const {
  ReadNewLines();
  return lines_.size();
}

std::vector<std::string> OrcaSession::LinesFrom(std::size_t mark) const {
  ReadNewLines();
  // A mark past the end is brought back to it, which gives an empty list rather than an invalid
  // range.
  return {lines_.begin() + static_cast<std::ptrdiff_t>(std::min(mark, lines_.size())), lines_.end()};
}

namespace {

// What a log line says Orca spoke, or nothing.
std::optional<std::string> Spoken(const std::string& line) {
  for (const char* tag : {"SPEECH OUTPUT: '", "SAY ALL: "}) {
    const std::size_t at = line.find(tag);
    if (at == std::string::npos) continue;
    const std::string text = line.substr(at + std::char_traits<char>::length(tag));
    // Cutting at the last apostrophe keeps those inside the words: "SPEECH OUTPUT: 'l'heure'"
    // gives "l'heure". Without any apostrophe the whole rest of the line is kept.
    return text.substr(0, text.rfind('\''));
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> OrcaSession::SpokenFrom(std::size_t mark) const {
  std::vector<std::string> spoken;
  for (const std::string& line : LinesFrom(mark))
    if (const std::optional<std::string> text = Spoken(line)) spoken.push_back(*text);
  return spoken;
}

// Every poll searches again from `mark`, so lines that were already there when the call began
// count too, and one check is made even with a zero timeout.
std::optional<std::size_t> OrcaSession::WaitForFirst(std::size_t mark,
                                                     const std::function<bool(const std::string&)>& wanted,
                                                     std::chrono::milliseconds timeout) const {
  std::optional<std::size_t> found;
  process::WaitUntil(
      [&] {
        const std::vector<std::string> lines = LinesFrom(mark);
        const auto at = std::find_if(lines.begin(), lines.end(), wanted);
        if (at != lines.end()) found = mark + static_cast<std::size_t>(at - lines.begin());
        return found.has_value();
      },
      timeout);
  return found;
}

std::optional<std::size_t> OrcaSession::WaitForSpoken(std::size_t mark, const std::string& phrase,
                                                      std::chrono::milliseconds timeout) const {
  return WaitForFirst(
      mark,
      [&](const std::string& line) {
        const std::optional<std::string> text = Spoken(line);
        // Searching backwards from position 0 can match only at the start, so the phrase must open
        // the utterance.
        return text && text->rfind(phrase, 0) == 0;
      },
      timeout);
}

std::optional<std::size_t> OrcaSession::WaitForLine(std::size_t mark, const std::string& text,
                                                    std::chrono::milliseconds timeout) const {
  return WaitForFirst(
      mark, [&](const std::string& line) { return line.find(text) != std::string::npos; }, timeout);
}

bool OrcaSession::WaitForQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout) const {
  // Quiet once the log has stayed the same over as many polls as `quiet`
  // spans (the poll comes every 50 ms).
  std::size_t lines = Lines(), same = 0;
  // 500 ms asks for ten unchanged polls in a row, and a single new line starts the count again.
  // Below 50 ms the division gives 0 and the first poll succeeds.
  const std::size_t needed = static_cast<std::size_t>(quiet / std::chrono::milliseconds(50));
  return process::WaitUntil(
      [&] {
        const std::size_t now = Lines();
        same = now == lines ? same + 1 : 0;
        lines = now;
        return same >= needed;
      },
      timeout);
}

// Reads the time that opens the line: "12:20:30.5" gives 44430.5. The result is -1 when there is
// no such line or it does not begin with a time, and the count starts over at midnight, so
// differences across it are negative.
double OrcaSession::LineTime(std::size_t line) const {
  const std::vector<std::string> lines = LinesFrom(line);
  int hours = 0, minutes = 0;
  double seconds = -1;
  if (lines.empty() || std::sscanf(lines.front().c_str(), "%d:%d:%lf", &hours, &minutes, &seconds) != 3) return -1;
  return hours * 3600.0 + minutes * 60.0 + seconds;
}

// Taken from the VmRSS line of the process's status in /proc; -1 when that line cannot be found,
// as after Orca has ended.
long OrcaSession::MemoryKb() const {
  std::ifstream status("/proc/" + std::to_string(orca_) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

}  // namespace vantoril::e2e
