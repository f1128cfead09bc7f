/*
 * Checks how an INI reader and writer treats real files on disk, by comparing exact bytes and
 * exact French error messages. Most tests run a table of cases: the bytes of a file go to disk,
 * one entry is read or written through IniProfile, and the result is compared with the expected
 * value or file content. Refused writes must throw EIniFileException and leave the file as it was.
 * Later tests bring in other processes, locks, size limits and extended attributes to see when a
 * write waits, fails or cleans up. The last two go through SettingsFile, which sits on top of the
 * same profile.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/file/replace/FileReplacement.h"
#include "platform/file/replace/TemporaryFiles.h"
#include "platform/ini/CodePage1252.h"
#include "platform/ini/IniProfile.h"
#include "settings/SettingsFile.h"
#include "tests/platform/ini/Utf16.h"
#include "tests/support/Files.h"
#include "tests/support/TempFolder.h"

namespace vantoril {
namespace {

using testing::Exists;
using testing::NamesStartingWith;
using testing::ReadBytes;
using testing::TempFolder;
using testing::Utf16;
using testing::Utf16WithoutMark;
using testing::WriteBytes;

// A text that no test file contains, so getting it back proves that the entry was not found. An
// empty default could not be told from an entry such as "Flags=", which exists and reads as "".
constexpr char kDefault[] = "<default>";

// The count is of copies, not bytes: Repeat("é", 2047) is 4094 bytes of UTF-8. The tests use this
// to show that the read limit counts characters. Zero or a negative count gives an empty string.
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Blanks around the value go first, then one matching pair of outer quotes, and last the cut to
// 2047 characters. So ' y ' keeps its inner blanks, ""5"" reads as "5" with its quotes, and a
// single quote character stays, having no partner. Where a section or a key occurs twice, the
// first one wins, even if the wanted key stands only in the later section.
TEST(IniProfileTest, ReadRules) {
  // Longer than the 2047 characters that a read returns, so the cut shows.
  const std::string long_value(3000, 'v');
  const struct {
    // Contents with NUL bytes are built with an explicit length, since a plain literal would end
    // at the first NUL: "[S]\nA=x\0y\n" needs its 10 bytes. Some literals are split after an
    // escape because the next character, such as the b after \xFF, would otherwise be taken as one
    // more digit of it.
    std::string content, section, key, expected;
  } cases[] = {
      {"[TForm1]\r\nFlags=3\r\n", "TForm1", "Flags", "3"},
      {"[tform1]\nformversion=0x10\n", "TForm1", "FormVersion", "0x10"},
      {"[ TForm1 ]\n  Flags \t=\t 7 \t\n", "TForm1", "Flags", "7"},
      {"[TForm1]\nFlags=\n", "TForm1", "Flags", ""},
      {"[TForm1]\nFlags= \t \n", "TForm1", "Flags", ""},
      {"[S]\nA=\"x\"\n", "S", "A", "x"},
      {"[S]\nA='x'\n", "S", "A", "x"},
      {"[S]\nA= ' y ' \n", "S", "A", " y "},
      {"[S]\nA=\"x'\n", "S", "A", "\"x'"},
      {"[S]\nA=\"\"5\"\"\n", "S", "A", "\"5\""},
      {"[S]\nA=\"\"\"\n", "S", "A", "\""},
      {"[S]\nA=\"\n", "S", "A", "\""},
      {"[S]\nA=b=c\n", "S", "A", "b=c"},
      {"[S]\nA=1\n", "T", "A", kDefault},
      {"[S]\nA=1\n", "S", "B", kDefault},
      {"[T]\nB=1\n[S]\nA=1\n", "S", "B", kDefault},
      {"A=1\n[S]\n", "S", "A", kDefault},  // before any section
      {"[S]\n;A=1\nA=2\n", "S", "A", "2"},
      {"[S]\ngarbage\nA=1", "S", "A", "1"},
      {"[S]\rA=1\rB=2", "S", "B", "2"},
      {"[S]\r\nA=1\r\n\r\n[T]\r\nB=2", "T", "B", "2"},
      {"[S]\nA=1\nA=2\n[S]\nA=3\nB=4\n", "S", "A", "1"},  // first section, first key
      {"[S]\nA=1\nA=2\n[S]\nA=3\nB=4\n", "S", "B", kDefault},
      {"[S\nA=1\n", "S", "A", "1"},  // header without "]"
      {"[S] ; note\nA=1\n", "S", "A", "1"},
      {std::string("[S]\nA=x\0y\n", 10), "S", "A", std::string("x\0y", 3)},
      {"[S]\nA=" + long_value + "\n", "S", "A", long_value.substr(0, 2047)},
      {"[S]\nA=\"" + long_value + "\"\n", "S", "A", long_value.substr(0, 2047)},
      {"[S]\nA=G\xE9n\xE9rer \x80\n", "S", "A", "Générer €"},
      {"[\xC9t\xE9]\nA=1\n", "été", "A", "1"},  // case folds within the code page
      // A UTF-8 mark: skipped, and the file read as UTF-8.
      {"\xEF\xBB\xBF[TForm1]\r\nFlags=3\r\n", "TForm1", "Flags", "3"},
      {"\xEF\xBB\xBF[S]\nA=Générer € ✓\n", "S", "A", "Générer € ✓"},
      {"\xEF\xBB\xBF[ÉTÉ]\nÀ=1\n", "été", "à", "1"},
      {"\xEF\xBB\xBF[S]\nA=a\xFF"
       "b\n",
       "S", "A", "a\uFFFDb"},
      {"\xEF\xBB\xBF[S]\nA=" + Repeat("é", 3000) + "\n", "S", "A", Repeat("é", 2047)},
      {"\n\xEF\xBB\xBF[S]\nA=1\n", "S", "A", kDefault},  // a mark only counts first
      // UTF-16 with its mark, either byte order.
      {Utf16(u"[TForm1]\r\nFlags=3\r\n"), "TForm1", "Flags", "3"},
      {Utf16(u"[TForm1]\r\nFlags=3\r\n", false), "TForm1", "Flags", "3"},
      {Utf16(u"[S]\r\nA=G\u00E9n\u00E9rer \U0001F600\r\n"), "S", "A", "Générer 😀"},
      {Utf16(u"[s]\r\n\u00C0=1\r\n", false), "S", "à", "1"},
      {Utf16(u"[S]\r\nB=\xD800\r\nA=x\r\n"), "S", "A", "x"},  // a lone surrogate elsewhere
      {Utf16(u"[S]\r\nA=x\xDC00y\r\n"), "S", "A", "x\uFFFDy"},
      {Utf16(u"[S]\r\nA=1") + std::string(1, '\0'), "S", "A", "1"},  // an odd last byte
      {Utf16(u"[S]\r\nA=" + std::u16string(3000, u'\u00E9')), "S", "A", Repeat("é", 2047)},
      // UTF-16 without its mark, told by its NUL bytes.
      {Utf16WithoutMark(u"[TForm1]\r\nFlags=3\r\n"), "TForm1", "Flags", "3"},
      {Utf16WithoutMark(u"; \u2713\r\n[S]\r\nA=G\u00E9n\u00E9rer\r\n", false), "S", "A", "Générer"},
      {Utf16WithoutMark(u"[S]\nA=1"), "S", "A", "1"},
      {std::string("[S]\nA=1\n\0\0\0\0", 12), "S", "A", "1"},  // NULs after 8-bit text
      // UTF-32 is not read.
      {std::string("\xFF\xFE\0\0[\0\0\0S\0\0\0]\0\0\0\n\0\0\0A\0\0\0=\0\0\0"
                   "1\0\0\0",
                   32),
       "S", "A", kDefault},
  };
  TempFolder folder;
  IniProfile profile;
  const std::string path = folder / "app.ini";
  // One profile and one path serve all the cases, so a value remembered from the file's previous
  // content would show up as a wrong result.
  for (const auto& c : cases) {
    WriteBytes(path, c.content);
    EXPECT_EQ(profile.ReadEntry(path, c.section, c.key, kDefault), c.expected)
        << "content: " << c.content.substr(0, 80) << " [" << c.section << "] " << c.key;
  }
}

// Reading reports no error: a missing file, a folder, a pipe and a missing parent folder all look
// like an entry that is not there. Writing to such targets throws instead, as a later test checks.
TEST(IniProfileTest, AnythingThatIsNotAReadableFileGivesTheDefault) {
  TempFolder folder;
  IniProfile profile;
  ASSERT_EQ(::mkdir((folder / "dir.ini").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo((folder / "fifo.ini").c_str(), 0644), 0);  // would block a plain read
  // The pipe has no writer, so an ordinary blocking open for reading would hang the test here
  // rather than fail it.
  for (const std::string name : {"missing.ini", "dir.ini", "fifo.ini"}) {
    EXPECT_EQ(profile.ReadEntry(folder / name, "S", "A", kDefault), kDefault) << name;
  }
  EXPECT_EQ(profile.ReadEntry(folder / "missing/x.ini", "S", "A", kDefault), kDefault);
}

TEST(IniProfileTest, HugeAndBinaryFilesRead) {
  TempFolder folder;
  IniProfile profile;
  const std::string path = folder / "app.ini";
  // An 8 MiB line without "=" has to be passed over before the key is found, and the 4 MiB value
  // is cut to 2047 characters. The total of about 12 MiB stays under the cap, which the error
  // messages give as 16 Mo.
  std::string huge = "[S]\n" + std::string(8 << 20, 'x') + "\nA=" + std::string(4 << 20, 'y');
  WriteBytes(path, huge);
  EXPECT_EQ(profile.ReadEntry(path, "S", "A", kDefault), ini::Cp1252ToUtf8(std::string(2047, 'y')));

  // The fixed seed gives the same bytes on each run. Another seed could by chance produce a
  // section or a byte pattern that changes the result.
  std::mt19937 random(7);
  std::string binary(1 << 20, '\0');
  for (char& c : binary) c = static_cast<char>(random());
  // The line break before "[S]" puts the header at the start of a line, whatever the last random
  // byte is. The random part holds NUL bytes too, yet the file must still be read as 8-bit text.
  WriteBytes(path, binary + "\n[S]\nA=1");
  EXPECT_EQ(profile.ReadEntry(path, "S", "A", kDefault), "1");
}

TEST(IniProfileTest, FilesBeyondTheSizeCapReadAsEmpty) {
  TempFolder folder;
  IniProfile profile;
  const std::string path = folder / "app.ini";
  // The entry stands at the very start of the file, so a reader that merely stopped at the cap
  // would still find it. Getting the default shows that the whole file is refused.
  const std::string head = "[TForm1]\r\nComboBox1_Text=12\r\n";
  // Sparse: they take no room on the disk.
  for (const long long size : {static_cast<long long>(file::kMaxFileSize) + 1, 15'000'000'000'000LL}) {
    WriteBytes(path, head);
    // A file system may not allow a file of the larger size. That is recorded as a failure, and
    // the loop goes on, as the checks below would mean nothing for a file of another size.
    if (::truncate(path.c_str(), size) != 0) {
      ADD_FAILURE_AT(__FILE__, __LINE__) << "cannot make a sparse file of " << size << " bytes here";
      continue;
    }
    EXPECT_EQ(profile.ReadEntry(path, "TForm1", "ComboBox1_Text", kDefault), kDefault) << size;
    try {
      profile.WriteEntry(path, "TForm1", "ComboBox1_Text", "8");
      // Reached only when WriteEntry returns without throwing.
      ADD_FAILURE() << "written into a file of " << size << " bytes";
    } catch (const EIniFileException& e) {
      // The number and its unit are joined by a no-break space, so a plain space in the message
      // would fail the comparison.
      EXPECT_EQ(std::string(e.what()), "Impossible d'écrire dans " + path + " : le fichier dépasse 16\u00A0Mo");
    }
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, size);
    std::string start(head.size(), '\0');
    // Only the first bytes are read back, since loading the whole file would mean up to 15
    // terabytes of zeros.
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::pread(fd, start.data(), start.size(), 0), static_cast<ssize_t>(start.size()));
    ::close(fd);
    EXPECT_EQ(start, head);
  }
  // Up to the cap, the file is read and written.
  WriteBytes(path, head);
  // The added part reads as NUL bytes, so the file is 8-bit text followed by a long run of them.
  // It must still be taken for 8-bit text, and there are 100 bytes left below the cap.
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(file::kMaxFileSize) - 100), 0);
  EXPECT_EQ(profile.ReadEntry(path, "TForm1", "ComboBox1_Text", kDefault), "12");
  profile.WriteEntry(path, "TForm1", "ComboBox1_Text", "8");
  EXPECT_EQ(profile.ReadEntry(path, "TForm1", "ComboBox1_Text", kDefault), "8");
  // A write that would take it past the cap is refused and changes nothing.
  try {
    // The new line needs more than 200 bytes where only about 100 are left.
    profile.WriteEntry(path, "TForm1", "Long", std::string(200, 'x'));
    ADD_FAILURE() << "written past the cap";
  } catch (const EIniFileException& e) {
    EXPECT_EQ(std::string(e.what()), "Impossible d'écrire dans " + path + " : le fichier dépasse 16\u00A0Mo");
  }
  // The earlier value must survive and no part of the refused entry may appear.
  EXPECT_EQ(profile.ReadEntry(path, "TForm1", "ComboBox1_Text", kDefault), "8");
  EXPECT_EQ(profile.ReadEntry(path, "TForm1", "Long", kDefault), kDefault);
}

// A file of the largest size read stays storable: the program's own
// entries find room above it, the first store takes it past that size and
// the next one still writes.
TEST(IniProfileTest, AFileAcceptedAtStartStaysStorable) {
  TempFolder folder;
  const std::string path = folder / "app.ini";
  WriteBytes(path, "[TForm1]\r\nComboBox1_Text=12\r\n");
  // Starts at the exact limit, where one byte too few of reserve would make the writes below fail.
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(file::kStorableFileSize)), 0);
  IniProfile profile(IniProfile::DiskFlush::kOff);
  profile.WriteEntry(path, "TForm1", "NormPos(1024x768)", "473,368,813,690");
  // The longest text the length box takes.
  profile.WriteEntry(path, "TForm1", "ComboBox1_Text", std::string(32767, '9'));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Replacing "12" with 32767 digits adds 32765 bytes, which alone would not pass this check. The
  // NormPos line adds at least 35 more (17 for the key, 1 for "=", 15 for the value, 2 for the
  // line end), for 32800 in all. So both writes must have reached the file.
  EXPECT_GT(static_cast<std::size_t>(st.st_size), file::kStorableFileSize + 32767);
  EXPECT_EQ(profile.ReadEntry(path, "TForm1", "NormPos(1024x768)", kDefault), "473,368,813,690");
}

// Under a file size limit (ulimit -f) too low for the new content, a write
// fails as on a full disk: SIGXFSZ does not end the program, and the file,
// replaced or rewritten in place, is left as it was, no line cut.
TEST(IniProfileTest, AFileSizeLimitFailsTheWriteAndCutsNoLine) {
  const std::string content = "[TForm1]\r\nComboBox1_Text=5\r\n[Other]\r\nz=1\r\n";
  // The old content is 42 bytes and this one 50, as the value grows from 1 digit to 9. A room of 4
  // gives a limit of 46, too low for the new content; -10 gives 32, below even the old size; 100
  // gives 142, which is enough.
  const std::string written = "[TForm1]\r\nComboBox1_Text=123456789\r\n[Other]\r\nz=1\r\n";
  const struct {
    const char* name;
    bool in_place;
    long room;  // the limit, beyond the old size
    bool written;
  } cases[] = {
      {"replaced, below the new size", false, 4, false},  {"in place, below the new size", true, 4, false},
      {"in place, below the old size", true, -10, false}, {"replaced, room enough", false, 100, true},
      {"in place, room enough", true, 100, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const std::string path = folder / "app.ini";
    WriteBytes(path, content);
    if (c.in_place) {
      // A second hard link forces the write in place: renaming a new file over the path would
      // leave the other name with the old content.
      ASSERT_EQ(::link(path.c_str(), (folder / "twin.ini").c_str()), 0);
    }
    // The limit and the signal setting belong to a whole process, so they are changed in a child
    // and the test program keeps its own.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child reports by its exit status: 0 for a write that succeeded, 1 for the expected
    // message, 2 for another message, 3 if the limit could not be set. It leaves through _exit, so
    // it neither removes the temporary folder that the parent still checks nor goes on with the
    // test run. SIGXFSZ is first set to its default, which ends a process, in case an ignored
    // state was inherited.
    if (child == 0) {
      ::signal(SIGXFSZ, SIG_DFL);
      // The sum is made in a signed type because the room can be negative; only the result becomes
      // unsigned.
      const rlim_t size = static_cast<rlim_t>(static_cast<long>(content.size()) + c.room);
      const rlimit limit{size, size};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
      IniProfile profile(IniProfile::DiskFlush::kOff);
      try {
        profile.WriteEntry(path, "TForm1", "ComboBox1_Text", "123456789");
      } catch (const EIniFileException& e) {
        const std::string why = " : le fichier dépasserait la taille que le système vous permet";
        ::_exit(std::string(e.what()) == "Impossible d'écrire dans " + path + why ? 1 : 2);
      }
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by SIGXFSZ did not exit normally and is caught here, before its status is
    // read as an exit code.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), c.written ? 0 : 1);
    EXPECT_EQ(ReadBytes(path), c.written ? written : content);
    // A failed write must also take away the temporary file it began.
    EXPECT_TRUE(NamesStartingWith(folder.path(), ".app.ini").empty());
  }
}

// A file written by hand: other sections, comments and CRLF line ends.
const std::string kFixture =
    "; Vantoril\r\n"
    "[Other]\r\n"
    "Flags=9\r\n"
    "\r\n"
    "[TForm1]\r\n"
    "FormVersion=0\r\n"
    "; kept\r\n"
    "flags = 1 \r\n"
    "\r\n"
    "; about the next section\r\n"
    "[Last]\r\n"
    "X=y";

// A replaced value keeps the key's own spelling and spacing: "flags = 1 " becomes "flags = 2". A
// new key goes after the last entry of the first matching section, ahead of the blank lines and
// the comment that lead to the next one. Added lines use the file's own line ends, or CRLF where
// it has none, and a last line without an end gets one first. Each CR or LF inside a value becomes
// a space, so "x\r\n[T]" is stored as "x  [T]" and cannot open a section.
TEST(IniProfileTest, APutChangesOnlyItsOwnLine) {
  const struct {
    std::string content, section, key, value, expected;
  } cases[] = {
      {kFixture, "TForm1", "Flags", "2",
       "; Vantoril\r\n[Other]\r\nFlags=9\r\n\r\n[TForm1]\r\nFormVersion=0\r\n; kept\r\nflags = 2\r\n"
       "\r\n; about the next section\r\n[Last]\r\nX=y"},
      {kFixture, "tform1", "Visible", "1",
       "; Vantoril\r\n[Other]\r\nFlags=9\r\n\r\n[TForm1]\r\nFormVersion=0\r\n; kept\r\nflags = 1 \r\n"
       "Visible=1\r\n\r\n; about the next section\r\n[Last]\r\nX=y"},
      {kFixture, "Last", "Z", "w",
       "; Vantoril\r\n[Other]\r\nFlags=9\r\n\r\n[TForm1]\r\nFormVersion=0\r\n; kept\r\nflags = 1 \r\n"
       "\r\n; about the next section\r\n[Last]\r\nX=y\r\nZ=w\r\n"},
      {kFixture, "New", "A", "b", kFixture + "\r\n[New]\r\nA=b\r\n"},
      {"", "TForm1", "A", "1", "[TForm1]\r\nA=1\r\n"},
      {"[S]\nA=1\n", "S", "B", "2", "[S]\nA=1\nB=2\n"},
      {"[S]\rA=1\r", "T", "B", "2", "[S]\rA=1\r[T]\rB=2\r"},
      {"[S]\nA=1\r\nB=2\n", "S", "A", "9", "[S]\nA=9\r\nB=2\n"},
      {"[S]\n", "S", "A", "1", "[S]\nA=1\n"},
      {"[S]\rA=1\r\n\n", "S", "B", "2", "[S]\rA=1\r\nB=2\r\n\n"},  // the blank line stays
      {"[S]", "S", "A", "1", "[S]\r\nA=1\r\n"},
      {"[S]\nA=1\nA=2\n[s]\nA=3\n", "S", "A", "9", "[S]\nA=9\nA=2\n[s]\nA=3\n"},
      {"[S]\nA=1\nA=2\n[s]\nA=3\n", "s", "B", "9", "[S]\nA=1\nA=2\nB=9\n[s]\nA=3\n"},
      {"[S]\nA=1\n", "S", "A", "x\r\n[T]\nB=y", "[S]\nA=x  [T] B=y\n"},  // no line injection
  };
  TempFolder folder;
  IniProfile profile;
  const std::string path = folder / "app.ini";
  for (const auto& c : cases) {
    // Empty content stands for a file that does not exist. The previous case's file has to go, and
    // the write must create a new one.
    if (c.content.empty()) {
      ::unlink(path.c_str());
    } else {
      WriteBytes(path, c.content);
    }
    profile.WriteEntry(path, c.section, c.key, c.value);
    EXPECT_EQ(ReadBytes(path), c.expected) << "[" << c.section << "] " << c.key << "=" << c.value;
  }
}

// Each refusal names its own reason, so the causes must be told apart before anything is written.
TEST(IniProfileTest, UnwritableTargetsRaiseAndLeaveTheFileAlone) {
  TempFolder folder;
  IniProfile profile;
  const std::string protected_file = folder / "readonly.ini";
  WriteBytes(protected_file, kFixture);
  // Replacing a file by a rename needs write access only to its folder, which is given here. The
  // refusal therefore has to come from looking at the file's own mode.
  ASSERT_EQ(::chmod(protected_file.c_str(), 0444), 0);
  const std::string missing_folder = folder / "missing/app.ini";
  const std::string a_folder = folder / "dir.ini";
  ASSERT_EQ(::mkdir(a_folder.c_str(), 0755), 0);

  const struct {
    std::string path, why;
  } cases[] = {
      {protected_file, "le fichier est en lecture seule"},
      {missing_folder, "son dossier n'existe pas"},
      {a_folder, "ce n'est pas un fichier ordinaire"},
  };
  for (const auto& c : cases) {
    try {
      profile.WriteEntry(c.path, "TForm1", "Flags", "2");
      ADD_FAILURE() << "no error for " << c.path;
    } catch (const EIniFileException& e) {
      EXPECT_EQ(std::string(e.what()), "Impossible d'écrire dans " + c.path + " : " + c.why);
    }
  }
  EXPECT_EQ(ReadBytes(protected_file), kFixture);
  struct stat st {};
  ASSERT_EQ(::stat(protected_file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  // The write must not create the missing parent folder.
  EXPECT_FALSE(Exists(folder / "missing"));
  EXPECT_TRUE(NamesStartingWith(folder.path(), file::TemporaryPrefixFor("readonly.ini")).empty());
}

// A write through a symbolic link changes the file it points to, so the temporary file is named
// after real.ini and not after app.ini.
TEST(IniProfileTest, KeepsModeWritesThroughLinksAndClearsALeftoverTemporary) {
  TempFolder folder;
  IniProfile profile;
  const std::string target = folder / "real.ini";
  const std::string link = folder / "app.ini";
  WriteBytes(target, "[S]\nA=1\n");
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  // The link's target is relative and is resolved from the link's folder, not from the current
  // directory of the test.
  ASSERT_EQ(::symlink("real.ini", link.c_str()), 0);
  // Left behind by a killed write.
  const std::string leftover = folder / file::TemporaryPrefixFor("real.ini");
  // The name has the form that a write gives its temporary files: the prefix, a dot and 12
  // hexadecimal digits.
  WriteBytes(leftover + ".0123456789ab", "half a file from a killed wri");

  profile.WriteEntry(link, "S", "A", "2");

  struct stat st {};
  // lstat looks at the link itself, where stat would follow it. A rename over app.ini would have
  // turned the link into an ordinary file.
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadBytes(target), "[S]\nA=2\n");
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_TRUE(NamesStartingWith(folder.path(), ".real.ini").empty());
  // Fixes the prefix as a literal. If it changed, files left under the present name would no
  // longer be recognised and cleared.
  EXPECT_EQ(leftover, folder / ".real.ini.vantoril-tmp");
}

// Writing is stricter than reading. An odd last byte or a lone surrogate in a UTF-16 file does not
// stop a read, but the file could not be written back unchanged, so the write is refused. A bad
// byte in a file with a UTF-8 mark is no obstacle: it is kept as it stands.
TEST(IniProfileTest, EachFileKeepsItsEncoding) {
  // A refusal, and the reason its message gives.
  const std::string refused = "<refused> : ";
  const std::string broken = refused +
                             "le fichier en UTF-16 contient des octets qui ne forment pas de caractère ; Vantoril ne "
                             "le modifie pas, pour ne pas l'abîmer";
  const std::string utf32 = refused + "le fichier est en UTF-32, que Vantoril ne sait pas écrire";
  const std::string no_mark = refused +
                              "le fichier semble écrit en UTF-16 sans marque d'ordre des octets ; Vantoril ne le "
                              "modifie pas, pour ne pas l'abîmer";
  const struct {
    // Holds either the file's bytes after the write or, for a refusal, "<refused>" followed by the
    // end of the message.
    std::string content, value, expected;
  } cases[] = {
      {"\xEF\xBB\xBF[TForm1]\r\nComboBox1_Text=5\r\n", "Générer ✓",
       "\xEF\xBB\xBF[TForm1]\r\nComboBox1_Text=Générer ✓\r\n"},
      {"\xEF\xBB\xBF; é\n", "12", "\xEF\xBB\xBF; é\n[TForm1]\nComboBox1_Text=12\n"},
      {"\xEF\xBB\xBF[tform1]\nA=\xFF\n", "😀", "\xEF\xBB\xBF[tform1]\nA=\xFF\nComboBox1_Text=😀\n"},
      {Utf16(u"[TForm1]\r\nComboBox1_Text=5\r\n"), "Générer ✓",
       Utf16(u"[TForm1]\r\nComboBox1_Text=G\u00E9n\u00E9rer \u2713\r\n")},
      {Utf16(u"; \U0001F600\n[TForm1]\nComboBox1_Text=5\n", false), "12",
       Utf16(u"; \U0001F600\n[TForm1]\nComboBox1_Text=12\n", false)},
      {Utf16(u""), "8", Utf16(u"[TForm1]\r\nComboBox1_Text=8\r\n")},
      // Files that would not come back unchanged are left alone.
      {Utf16(u"[TForm1]\r\nB=\xD800\r\n"), "8", broken},
      {Utf16(u"[TForm1]\r\n") + "\x0A", "8", broken},
      {std::string("\xFF\xFE\0\0[\0\0\0", 8), "8", utf32},
      {std::string("\0\0\xFE\xFF\0\0\0[", 8), "8", utf32},
      // UTF-16 without a mark: no 8-bit text is ever added to it.
      {Utf16WithoutMark(u"[TForm1]\r\nComboBox1_Text=5\r\n"), "8", no_mark},
      {Utf16WithoutMark(u"[Other]\r\nA=1\r\n", false), "8", no_mark},
  };
  TempFolder folder;
  IniProfile profile;
  const std::string path = folder / "app.ini";
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.content));
    WriteBytes(path, c.content);
    try {
      // If a case that should be refused is written after all, the comparison below fails, since
      // no file content equals a "<refused>" text.
      profile.WriteEntry(path, "TForm1", "ComboBox1_Text", c.value);
      EXPECT_EQ(ReadBytes(path), c.expected);
      EXPECT_EQ(profile.ReadEntry(path, "TForm1", "ComboBox1_Text", kDefault), c.value);
    } catch (const EIniFileException& e) {
      const std::string message = e.what();
      const std::string written = "Impossible d'écrire dans " + path;
      EXPECT_EQ(message.substr(0, written.size()), written);
      // The path changes with the temporary folder, so the start of the message is checked apart
      // and then replaced by "<refused>". What remains, " : " and the reason, must match exactly.
      EXPECT_EQ("<refused>" + message.substr(written.size()), c.expected);
      EXPECT_EQ(ReadBytes(path), c.content);
    }
  }
}

TEST(IniProfileTest, LeftoversAreClearedOnlyWhenTheyAreTheUsersOwnAndIdle) {
  TempFolder folder;
  const std::string path = folder / "app.ini";
  const std::string prefix = folder / file::TemporaryPrefixFor("app.ini");
  WriteBytes(path, "[S]\nA=1\n");
  WriteBytes(prefix, "no suffix");                 // no name of a write's
  WriteBytes(prefix + ".00000000000a", "killed");  // cleared
  WriteBytes(prefix + ".00000000000b", "in use");  // held by a running write
  // A flock belongs to the open file, not to the process, so this descriptor blocks the profile's
  // own attempt to lock the file even though both are in the same process.
  const int held = ::open((prefix + ".00000000000b").c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  WriteBytes(prefix + ".00000000000c", "linked");  // a second link
  ASSERT_EQ(::link((prefix + ".00000000000c").c_str(), (folder / "keep").c_str()), 0);
  ASSERT_EQ(::symlink("app.ini", (prefix + ".00000000000d").c_str()), 0);  // not a file
  ASSERT_EQ(::mkdir((prefix + ".00000000000e").c_str(), 0755), 0);
  WriteBytes(prefix + ".notours", "someone else's name");

  IniProfile profile;
  // One ordinary write sets off the clearing, and the entry must be written whatever lies beside
  // the file.
  profile.WriteEntry(path, "S", "A", "2");

  EXPECT_EQ(ReadBytes(path), "[S]\nA=2\n");
  std::vector<std::string> left = NamesStartingWith(folder.path(), file::TemporaryPrefixFor("app.ini"));
  // A folder lists its names in no fixed order. Sorted, the bare prefix comes first and ".notours"
  // last, as digits sort before letters. Only the name ending in "a" is gone.
  std::sort(left.begin(), left.end());
  const std::string name = file::TemporaryPrefixFor("app.ini");
  EXPECT_EQ(left, (std::vector<std::string>{name, name + ".00000000000b", name + ".00000000000c",
                                            name + ".00000000000d", name + ".00000000000e", name + ".notours"}));
  ::close(held);
}

// Takes a lock of `type` (F_WRLCK or F_RDLCK) on the whole file through `fd`,
// as a writer or a reader of the file would.
void LockWholeFile(int fd, short type) {
  // Start and length stay zero, and a length of zero means up to the end of the file, however far
  // it grows. An open-file-description lock also requires the process id field to be zero.
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  // This kind of lock belongs to the open file, so it conflicts with the profile's descriptors
  // within the same process, which a classic F_SETLK lock would not. It fails at once instead of
  // waiting. A write lock needs a descriptor open for writing, hence the O_RDWR in the case that
  // uses it.
  ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
}

// Only a writer's lock makes a write wait; one held too long fails the write
// but not the read. A lock that a descriptor open for reading can take
// delays nothing.
TEST(IniProfileTest, OnlyAWritersLockHeldTooLongFailsTheWrite) {
  // Anyone who may merely read the file can take the last two locks, so they must not be able to
  // hold up a write.
  const struct {
    const char* name;
    int open_flags;
    void (*lock)(int fd);
    bool write_waits;
  } cases[] = {
      {"a writer's lock", O_RDWR, [](int fd) { LockWholeFile(fd, F_WRLCK); }, true},
      {"flock through a read-only descriptor", O_RDONLY, [](int fd) { ASSERT_EQ(::flock(fd, LOCK_EX), 0); }, false},
      {"shared lock through a read-only descriptor", O_RDONLY, [](int fd) { LockWholeFile(fd, F_RDLCK); }, false},
  };
  TempFolder folder;
  const std::string path = folder / "app.ini";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(path, "[S]\nA=1\n");
    const int held = ::open(path.c_str(), c.open_flags);
    ASSERT_GE(held, 0);
    c.lock(held);
    // A wait as long as the lock wait would fail the write.
    IniProfile profile(IniProfile::DiskFlush::kOff, std::chrono::milliseconds(c.write_waits ? 100 : 2000));
    if (c.write_waits) {
      EXPECT_THROW(profile.WriteEntry(path, "S", "A", "2"), EIniFileException);
      // The lock is still held here, and reading goes on regardless.
      EXPECT_EQ(profile.ReadEntry(path, "S", "A", kDefault), "1");
      EXPECT_EQ(ReadBytes(path), "[S]\nA=1\n");
      ::close(held);
      // Closing the descriptor released the lock, so the same profile now succeeds. The earlier
      // failure left nothing behind that blocks it.
      profile.WriteEntry(path, "S", "A", "2");
    } else {
      // The lock is released only after this call returns, so a write that waited for it would run
      // into its 2 seconds and throw.
      profile.WriteEntry(path, "S", "A", "2");
      ::close(held);
    }
    EXPECT_EQ(ReadBytes(path), "[S]\nA=2\n");
  }
}

// The mark that a writer puts on the file while it writes holds up a write
// only while its writer lives: a mark left by a writer that is gone (killed,
// whether or not its parent reaped it, or before the machine started again)
// is taken away by the next write.
TEST(IniProfileTest, AWritersMarkHoldsUpAWriteOnlyWhileItsWriterLives) {
  enum class Writer { kLiving, kUnreaped, kReaped, kOtherBoot };
  const struct {
    const char* name;
    Writer writer;
  } cases[] = {
      {"a living writer", Writer::kLiving},
      {"a killed writer not yet reaped", Writer::kUnreaped},
      {"a killed and reaped writer", Writer::kReaped},
      {"a writer before the machine started again", Writer::kOtherBoot},
  };
  // Identifies the current run of the machine. A process id means nothing after a restart, so the
  // mark carries both. The file ends in a line break, which is removed because the mark is a
  // single line of fields.
  std::string boot = ReadBytes("/proc/sys/kernel/random/boot_id");
  boot.erase(boot.find_last_not_of('\n') + 1);
  timespec now{};
  ::clock_gettime(CLOCK_BOOTTIME, &now);
  TempFolder folder;
  const std::string path = folder / "app.ini";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(path.c_str());  // a file without a mark
    // The mark is an attribute of the file itself, not of its name. The old file was removed so
    // that this one starts without a mark, which XATTR_CREATE below also requires.
    WriteBytes(path, "[S]\nA=1\n");
    // Keeps the living writer alive: it blocks in read until the parent closes its end. The child
    // closes its own copy of the write end first, or the read would never see the end of the pipe.
    int hold[2];
    ASSERT_EQ(::pipe(hold), 0);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      ::close(hold[1]);
      char byte;
      if (c.writer == Writer::kLiving) (void)::read(hold[0], &byte, 1);
      ::_exit(0);
    }
    ::close(hold[0]);
    // Once reaped, the process id is gone from the system. Without this call the ended child
    // remains as a zombie that still has its id.
    if (c.writer == Writer::kReaped) ASSERT_EQ(::waitpid(writer, nullptr, 0), writer);
    // The mark has three fields: the boot id, the writer's process id and a time in seconds since
    // the machine started. In the last case only the boot id differs, and that alone must make the
    // mark void.
    const std::string mark = (c.writer == Writer::kOtherBoot ? "another-boot" : boot) + " " + std::to_string(writer) +
                             " " + std::to_string(now.tv_sec);
    if (::setxattr(path.c_str(), "user.vantoril.writer", mark.data(), mark.size(), XATTR_CREATE) != 0) {
      ::close(hold[1]);
      ::waitpid(writer, nullptr, 0);
      // The skip leaves the test at once, so the pipe was closed and the child waited for
      // beforehand. For the child already reaped, that second wait simply fails.
      GTEST_SKIP() << "no user attributes on this file system";
    }
    IniProfile profile(IniProfile::DiskFlush::kOff, std::chrono::milliseconds(100));
    if (c.writer == Writer::kLiving) {
      EXPECT_THROW(profile.WriteEntry(path, "S", "A", "2"), EIniFileException);
      EXPECT_EQ(ReadBytes(path), "[S]\nA=1\n");
    } else {
      // A bounded poll until the unreaped writer has ended (its state Z).
      const std::string state = "/proc/" + std::to_string(writer) + "/stat";
      // Without this wait the write could run before the child has ended and rightly treat it as a
      // living writer. The limit of 2000 tries of 1 ms keeps a stuck child from hanging the test.
      for (int tries = 0; c.writer == Writer::kUnreaped && tries < 2000; ++tries) {
        // In this file the state letter follows the process name, which is in parentheses.
        if (ReadBytes(state).find(") Z") != std::string::npos) break;
        ::usleep(1000);
      }
      profile.WriteEntry(path, "S", "A", "2");
      EXPECT_EQ(ReadBytes(path), "[S]\nA=2\n");
      // With a size of zero the call only asks for the attribute's length, and a negative result
      // means that there is none.
      EXPECT_LT(::getxattr(path.c_str(), "user.vantoril.writer", nullptr, 0), 0) << "the mark left behind";
    }
    ::close(hold[1]);
    // Reaps the children that are left. The living writer ends because its pipe was closed just
    // above.
    if (c.writer != Writer::kReaped) ::waitpid(writer, nullptr, 0);
  }
}

// A read removes one pair of outer quotes, so a text that has its own pair needs another one
// around it in the file. "5" with its quotes is stored as ""5"" and comes back whole. The long
// text is still cut to 2047 characters when read.
TEST(IniProfileTest, QuotedValuesReadBackUnchanged) {
  const std::string long_value(3000, 'q');
  const struct {
    std::string text, read_back;
  } cases[] = {
      {"\"5\"", "\"5\""}, {"'a\"", "'a\""}, {"\"", "\""}, {"'x'", "'x'"},
      {"''", "''"},       {"a b", "a b"},   {"", ""},     {long_value, long_value.substr(0, 2047)},
  };
  TempFolder folder;
  IniProfile profile;
  SettingsFile file(profile, folder / "app.ini");
  for (const auto& c : cases) {
    // The same entry is overwritten each time, so a shorter text must also fully replace a longer
    // one.
    file.PutEntryText("TForm1", "ComboBox1_Text", c.text);
    EXPECT_EQ(file.GetEntryText("TForm1", "ComboBox1_Text", kDefault), c.read_back) << c.text;
  }
  file.PutEntryText("TForm1", "ComboBox1_Text", "\"5\"");
  // Looks at the stored bytes, since the round trip alone would not show which form the file
  // holds.
  EXPECT_EQ(ReadBytes(file.Path()), "[TForm1]\r\nComboBox1_Text=\"\"5\"\"\r\n");
}

// A number is read from text that someone may have typed: 0x10 counts as hexadecimal and gives 16,
// while an empty value, "abc" and a missing key each give the caller's default.
TEST(IniProfileTest, NumbersFromAHandWrittenFile) {
  TempFolder folder;
  IniProfile profile;
  const std::string path = folder / "app.ini";
  WriteBytes(path, "[tform1]\nformversion=0x10\nFlags=\nShowCmd=abc\n");
  SettingsFile file(profile, path);
  EXPECT_EQ(file.GetEntryNumber("TForm1", "FormVersion", -1), 16);
  // The same empty entry differs by type: as text it exists and is "", as a number it falls back
  // to the default, 42.
  EXPECT_EQ(file.GetEntryText("TForm1", "Flags", kDefault), "");
  EXPECT_EQ(file.GetEntryNumber("TForm1", "Flags", 42), 42);
  EXPECT_EQ(file.GetEntryNumber("TForm1", "ShowCmd", 1), 1);
  EXPECT_EQ(file.GetEntryNumber("TForm1", "PixelsPerInch", 96), 96);
  file.Close();
}

}  // namespace
}  // namespace vantoril
