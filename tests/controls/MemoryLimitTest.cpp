// The result box when the memory left cannot hold what is asked of it:
// another program's paste gets nothing, the error is reported once the event
// loop turns, and the paste is answered once the memory is there again; a
// screen reader's questions need only their bounded part and are answered
// all the same. The limit is
// the process's own, so this test is a program of its own.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QAccessible>
#include <QCoreApplication>
#include <QMimeData>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/accessible/EditAccessible.h"
#include "controls/clipboard/SelectionData.h"
#include "controls/edit/Edit.h"
#include "tests/support/OffscreenApplication.h"
#include "tests/support/ProgramErrors.h"

namespace vantoril {
namespace {

constexpr std::size_t kLength = std::size_t{64} << 20;

// The process's address space now, in bytes.
rlim_t AddressSpace() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmSize:", 0) == 0) return static_cast<rlim_t>(std::stoull(line.substr(7))) * 1024;
  return 0;
}

// Leaves the process `room` bytes more address space than it has now, for
// as long as it lives.
class MemoryLimit {
 public:
  explicit MemoryLimit(rlim_t room) {
    getrlimit(RLIMIT_AS, &before_);
    rlimit limited = before_;
    limited.rlim_cur = AddressSpace() + room;
    setrlimit(RLIMIT_AS, &limited);
  }
  ~MemoryLimit() { setrlimit(RLIMIT_AS, &before_); }
  MemoryLimit(const MemoryLimit&) = delete;
  MemoryLimit& operator=(const MemoryLimit&) = delete;

 private:
  rlimit before_{};
};

TEST(MemoryLimitTest, PastesThatDoNotFitGetNothingAndAreReportedLaterQuestionsFit) {
  testing::ProgramErrors reported;
  InstallEditAccessible();
  TEdit edit;
  edit.SetText(std::string(kLength, 'a'));
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&edit);
  ASSERT_NE(accessible, nullptr);
  QAccessibleTextInterface* textual = accessible->textInterface();
  ASSERT_NE(textual, nullptr);
  SelectionData pasted(std::make_shared<const std::string>(kLength, 'b'), 0, kLength);

  const std::string no_paste =
      "Impossible de transmettre la sélection à un autre programme : la mémoire est insuffisante.";
  // A paste converts the whole text (64 MiB): it has 32 MiB left. A
  // question about the text converts at most kSpokenCharacters (64 KiB),
  // so it is answered with 8 MiB left.
  constexpr rlim_t kQuestionRoom = 8 << 20, kPasteRoom = 32 << 20;
  const struct {
    const char* name;
    rlim_t room;
    std::function<bool()> answered_with_nothing;
    std::string reported;
  } cases[] = {
      {"a paste of bytes", kPasteRoom, [&] { return pasted.data(QStringLiteral("text/plain")).isEmpty(); }, no_paste},
      {"a paste of text", kPasteRoom, [&] { return pasted.text().isEmpty(); }, no_paste},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reported.messages.clear();
    {
      const MemoryLimit limit(c.room);
      EXPECT_TRUE(c.answered_with_nothing());
      EXPECT_TRUE(reported.messages.empty()) << "reported in the middle of the question";
    }
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(reported.messages, std::vector<std::string>{c.reported});
  }

  // The whole text, the value and a word are answered in their part.
  {
    reported.messages.clear();
    int start = -1, end = -1;
    const MemoryLimit limit(kQuestionRoom);
    EXPECT_EQ(accessible->text(QAccessible::Value).size(), qsizetype{kSpokenCharacters});
    EXPECT_EQ(textual->text(0, static_cast<int>(kLength)).size(), qsizetype{kSpokenCharacters});
    EXPECT_FALSE(textual->textAtOffset(5, QAccessible::WordBoundary, &start, &end).isEmpty());
    EXPECT_LE(start, 5);
    EXPECT_GT(end, 5);
  }
  QCoreApplication::sendPostedEvents();
  EXPECT_TRUE(reported.messages.empty());

  // With the memory back, the same questions are answered.
  EXPECT_EQ(accessible->text(QAccessible::Value).size(), qsizetype{kSpokenCharacters});
  EXPECT_EQ(textual->text(0, static_cast<int>(kLength)).size(), qsizetype{kSpokenCharacters});
  EXPECT_EQ(pasted.data(QStringLiteral("text/plain")).size(), static_cast<qsizetype>(kLength));
}

}  // namespace
}  // namespace vantoril
