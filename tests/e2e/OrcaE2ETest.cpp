// The real program as a blind user hears it: Orca, the screen reader, in the
// session (OrcaSession.h), keyboard only, in English and in French. Each
// step's keys and what Orca must then say, in that order: every Tab stop
// with its role and name, the description of "Générer : " once; then the
// longest password, whose result box Orca announces at once after the Tab
// that selects it, with its memory hardly grown, and whose characters,
// say-all and select-all it still speaks.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/AccessibilityBus.h"
#include "tests/support/OrcaSession.h"
#include "tests/support/ProgramWindow.h"
#include "tests/support/ScreenReader.h"
#include "tests/support/XSession.h"

namespace vantoril::e2e {
namespace {

using namespace std::chrono_literals;

// The time of day in seconds, local, as Orca's log gives it.
double TimeOfDay() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  const double fraction = std::chrono::duration<double>(now - std::chrono::system_clock::from_time_t(seconds)).count();
  return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + fraction;
}

struct Step {
  std::vector<std::string> keys;  // none: the program's start
  std::vector<std::string> said;  // in this order; "a|b": either
  std::string not_said = {};      // nowhere in what the step made Orca say
  bool at_once = false;           // the keys pressed without waiting for Orca to be quiet
};

// The Tab stops, from the start on "Générer : " round to it again.
std::vector<Step> TabStops(bool french) {
  const auto in = [french](const char* english, const char* in_french) { return french ? in_french : english; };
  const std::string push_button = in("push button", "bouton");
  return {
      {{}, {"Générer " + push_button, "Crée un nouveau mot de passe de la longueur choisie"}},
      {{"Tab"}, {std::string("Longueur du mot de passe ") + in("editable combo box", "liste déroulante modifiable")}},
      {{"Tab"}, {std::string("Résultat : ") + in("read only text", "lecture seule texte")}},
      {{"Tab"},
       {std::string("Préférences ") + in("panel", "tableau de bord"), "Caractères, chiffres et caractères spéciaux",
        in("selected radio button", "sélectionné bouton radio")}},
      {{"Tab"}, {"Quitter " + push_button}},
      {{"Tab"}, {"Générer " + push_button}, "Crée un nouveau"},
      {{"Tab"}, {"Longueur du mot de passe"}},
  };
}

// The longest password, reached from "Générer : " by two Tabs (the second
// selects all of it) as soon as it is built, then unselected, selected whole
// and read from its start by say-all.
constexpr int kLongest = 268'435'456;
const std::vector<Step> kLongPassword = {
    {{"Tab", "Tab"}, {"selected", "Résultat : read only text"}, {}, true},
    {{"Home"}, {"Text unselected"}},
    {{"ctrl+a"}, {"selected|entire document selected"}},
    {{"Home"}, {"Text unselected"}},
    {{"KP_Add"}, {"[text | Résultat] '"}},
};

class OrcaE2ETest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (!OrcaSession::Installed()) GTEST_SKIP() << "Orca is not installed (scripts/setup.sh installs it)";
  }

  // Runs `steps`: once Orca is quiet, the keys of each, then every phrase of
  // it in the log in order (10 s for each); what a step said ends where the next step's
  // first phrase is; a step without keys starts at log line `start`.
  // Returns the log line of each step's first phrase.
  std::vector<std::size_t> Run(XSession& session, const OrcaSession& orca, const std::vector<Step>& steps,
                               std::size_t start = 0) {
    std::vector<std::size_t> marks, firsts;
    for (const Step& step : steps) {
      // Orca has handled the last step's events (it reads the selection
      // when a box takes the focus, after speaking it).
      if (!step.keys.empty() && !step.at_once) orca.WaitForQuiet(500ms, 20s);
      marks.push_back(step.keys.empty() ? start : orca.Lines());
      if (!step.keys.empty()) {
        std::vector<std::string> argv = {"xdotool", "key"};
        argv.insert(argv.end(), step.keys.begin(), step.keys.end());
        session.Run(argv);
      }
      std::size_t from = marks.back();
      for (const std::string& phrase : step.said) {
        // Words that begin with the phrase, or with one of its alternatives
        // ("a|b").
        std::optional<std::size_t> line;
        const auto said = [&] {
          for (std::size_t at = 0; at <= phrase.size() && !line;) {
            const std::size_t bar = std::min(phrase.find('|', at), phrase.size());
            line = orca.WaitForSpoken(from, phrase.substr(at, bar - at), 0ms);
            at = bar + 1;
          }
          return line.has_value();
        };
        XSession::WaitUntil(said, 10s);
        if (!line) {
          std::string spoken;
          for (const std::string& text : orca.SpokenFrom(marks.back())) spoken += "\n  " + text.substr(0, 100);
          ADD_FAILURE() << "after " << ::testing::PrintToString(step.keys) << ": no \"" << phrase
                        << "\"; Orca said:" << spoken;
          return firsts;
        }
        if (from == marks.back()) firsts.push_back(*line);
        from = *line + 1;
      }
    }
    for (std::size_t i = 0; i < steps.size(); ++i) {
      if (steps[i].not_said.empty()) continue;
      const std::vector<std::string> lines = orca.LinesFrom(marks[i]);
      const std::size_t end = i + 1 < firsts.size() ? firsts[i + 1] - marks[i] : lines.size();
      for (std::size_t j = 0; j < end && j < lines.size(); ++j)
        EXPECT_EQ(lines[j].find(steps[i].not_said), std::string::npos) << "step " << i << ": " << lines[j];
    }
    return firsts;
  }
};

TEST_P(OrcaE2ETest, EveryTabStopIsSpokenWithItsRoleAndName) {
  const bool french = GetParam();
  XSession session;
  AccessibilityBus bus(session);
  OrcaSession orca(session, french ? OrcaSession::kFrench : OrcaSession::kEnglish);
  const std::size_t start = orca.Lines();
  const Running vantoril = StartFocused(session, session.CopyProgram(VANTORIL_EXECUTABLE));
  ASSERT_FALSE(vantoril.window.empty()) << "no window";
  Run(session, orca, TabStops(french), start);
  if (french) return;

  // The longest password; the Tabs come as soon as the program has shown
  // it whole (its box's character count, asked on the bus beside Orca).
  const long memory_kb = orca.MemoryKb();
  ScreenReader reader;
  AtspiAccessible* application = reader.Application(vantoril.pid);
  AtspiAccessible* box = application ? Find(application, "Résultat") : nullptr;
  ASSERT_NE(box, nullptr) << "the result box is not on the bus";
  // Back to "Générer : ", the length typed and back again, once Orca has
  // caught up with each (it says the button's name).
  for (const auto& keys : {std::function<void()>([&] {
                             session.Run({"xdotool", "key", "shift+Tab"});
                           }),
                           std::function<void()>([&] { SetLength(session, std::to_string(kLongest)); })}) {
    const std::size_t mark = orca.Lines();
    keys();
    ASSERT_TRUE(orca.WaitForSpoken(mark, "Générer", 60s)) << "Orca did not catch up";
  }
  session.Run({"xdotool", "key", "Return"});
  ASSERT_TRUE(ScreenReader::PumpUntil([&] { return CharacterCount(box) == kLongest; }, 120s))
      << "the build did not end";
  g_object_unref(box);
  const double pressed = TimeOfDay();
  const std::size_t before_tab = orca.Lines();
  const std::vector<std::size_t> firsts = Run(session, orca, kLongPassword);
  ASSERT_FALSE(firsts.empty());
  // From the Tabs to the box's announcement (Orca's log clock): some tenths
  // of a second on a quiet machine, up to about 4 s with both cores busy
  // beside a loaded machine (Orca itself slows down); Orca working through
  // the build's events, or a handed-over text or selection without a bound,
  // would keep it silent far longer.
  const std::optional<std::size_t> announced = orca.WaitForSpoken(before_tab, "Résultat : ", 0ms);
  ASSERT_TRUE(announced);
  const double seconds = orca.LineTime(*announced) - pressed;
  std::optional<std::size_t> second_tab = orca.WaitForSpoken(before_tab, "tab", 0ms);
  if (second_tab) second_tab = orca.WaitForSpoken(*second_tab + 1, "tab", 0ms);
  std::cerr << "the result box announced " << seconds << " s after the Tabs ("
            << (second_tab ? orca.LineTime(*second_tab) - pressed : -1) << " s to the echo of the second)\n";
  EXPECT_LE(seconds, 8.0);
  EXPECT_LE(orca.MemoryKb() - memory_kb, 100 * 1024) << "Orca's memory grew from " << memory_kb << " kB";
}

INSTANTIATE_TEST_SUITE_P(Languages, OrcaE2ETest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "French" : "English"; });

}  // namespace
}  // namespace vantoril::e2e
