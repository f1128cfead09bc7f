// Where a write lands, and what it leaves to others: symbolic links planted
// by another user, the user's own links, a temporary name taken beforehand,
// folders the user cannot write, files shared with a group or with a second
// link, locks held by someone who may only read the file, append-only
// folders, files that other users left or planted, with their access lists
// and attributes. Every case is prepared by root and then written by root
// and by an unprivileged user (nobody, through setpriv), since root passes
// every permission check and would hide the faults of the others.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/Files.h"
#include "tests/support/Process.h"
#include "tests/support/ReaderLocks.h"
#include "tests/support/TempFolder.h"

namespace vantoril {
namespace {

using testing::ReadBytes;
using testing::TempFolder;

constexpr uid_t kRoot = 0;
constexpr uid_t kNobody = 65534;
constexpr uid_t kOther = 4242;   // another user: plants links, owns shared files
constexpr gid_t kShared = 4343;  // a group that the writer and kOther share

const std::string kInitial = "; by hand\r\n[TForm1]\r\nComboBox1_Text=5\r\nShowCmd=1\r\n";
const std::string kWritten = "; by hand\r\n[TForm1]\r\nComboBox1_Text=12\r\nShowCmd=1\r\n";

// ---- Preparing files as root -------------------------------------------------

void Folder(const std::string& path, uid_t uid, gid_t gid, mode_t mode) {
  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
  ASSERT_EQ(::chown(path.c_str(), uid, gid), 0) << path;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

void File(const std::string& path, const std::string& content, uid_t uid, gid_t gid, mode_t mode) {
  testing::WriteBytes(path, content);
  ASSERT_EQ(::chown(path.c_str(), uid, gid), 0) << path;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

void Link(const std::string& target, const std::string& path, uid_t owner) {
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
  ASSERT_EQ(::lchown(path.c_str(), owner, owner), 0) << path;
}

struct stat Stat(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

// The extended attributes of a file (its access list among them), names
// and values.
std::string Attributes(const std::string& path) {
  char names[4096];
  const ssize_t size = ::llistxattr(path.c_str(), names, sizeof names);
  std::string all;
  for (ssize_t i = 0; i < size; i += static_cast<ssize_t>(std::string(names + i).size()) + 1) {
    char value[4096];
    const ssize_t got = ::lgetxattr(path.c_str(), names + i, value, sizeof value);
    all += std::string(" ") + (names + i) + "=" + std::string(value, got > 0 ? static_cast<std::size_t>(got) : 0);
  }
  return all;
}

// Gives the file an access list: its owner may read and write, `user` may
// do `perm` (4 read, 6 read and write), its group and everyone else
// nothing; and a user attribute.
void AccessList(const std::string& path, uid_t user, std::uint16_t perm) {
  struct Entry {
    std::uint16_t tag, perm;
    std::uint32_t id;
  };
  constexpr std::uint32_t kNone = 0xFFFFFFFF;
  const std::uint32_t version = 2;
  const Entry entries[] = {
      {0x01, 6, kNone}, {0x02, perm, user}, {0x04, 0, kNone}, {0x10, perm, kNone}, {0x20, 0, kNone}};
  std::string value(reinterpret_cast<const char*>(&version), sizeof version);
  value.append(reinterpret_cast<const char*>(entries), sizeof entries);
  ASSERT_EQ(::setxattr(path.c_str(), "system.posix_acl_access", value.data(), value.size(), 0), 0) << path;
  ASSERT_EQ(::setxattr(path.c_str(), "user.origin", "by hand", 7, 0), 0) << path;
}

// Makes a folder append-only (chattr +a) or ordinary again. False where the
// file system has no such attribute.
bool SetAppendOnly(const std::string& path, bool on) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = on ? (flags | FS_APPEND_FL) : (flags & ~FS_APPEND_FL);
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

// Everything a folder holds: for each name its kind, owner, mode, links and
// content (or link target).
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> all;
  for (const std::string& name : testing::NamesStartingWith(folder, "")) {
    if (name == "." || name == "..") continue;
    const std::string path = folder + "/" + name;
    const struct stat st = Stat(path);
    std::string what = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) +
                       " x" + std::to_string(st.st_nlink) + " ";
    if (S_ISLNK(st.st_mode)) {
      char target[4096];
      const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
      what += "-> " + std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0);
    } else if (S_ISREG(st.st_mode)) {
      what += ReadBytes(path) + Attributes(path);
    }
    all[name] = what;
  }
  return all;
}

// ---- The cases ----------------------------------------------------------------

// One case's two folders: `dir` holds the settings path, `elsewhere` (the
// writer's own) holds what links lead to.
struct Place {
  std::string dir, elsewhere;
  uid_t writer;
  std::string path() const { return dir + "/app.ini"; }
  std::string in_dir(const std::string& name) const { return dir + "/" + name; }
  std::string away(const std::string& name) const { return elsewhere + "/" + name; }
};

struct Case {
  const char* name;
  void (*prepare)(const Place&);
  bool written;
  // What the files hold afterwards (beyond the settings entry itself, read
  // back through the path, and, for a refused write, both folders unchanged).
  void (*check)(const Place&);
  bool shares_group = false;  // the writer is a member of kShared
  // Whether nobody's write is refused where root's is written.
  bool refused_to_nobody = false;
  // What a refusal adds after " : " (nobody's alone, with refused_to_nobody).
  const char* reason = nullptr;
  // A refused file reads as no file.
  bool refused_reads_as_none = false;
  // kOther, who can only read the file, holds locks on it during the write.
  bool reader_holds_locks = false;
  // The folder is append-only (skipped where the file system has no such
  // attribute), and written this many times, one program run each.
  bool append_only = false;
  int runs = 1;
};

constexpr const char* kSomeoneElses = "son chemin passe par un lien ou un fichier qu'un autre utilisateur a mis là";
constexpr const char* kRootsRemovable =
    "le fichier appartient à root, qui ne vous permet pas de le modifier ; supprimez-le pour que Vantoril en crée un "
    "nouveau";

// Root's file with its access list and attributes (the mask of the list
// shows as the group's bits of `kMode`), left as it was.
template <mode_t kMode>
void RootsFileUnchanged(const Place& p) {
  const struct stat st = Stat(p.path());
  EXPECT_EQ(st.st_uid, kRoot);
  EXPECT_EQ(st.st_gid, kShared);
  EXPECT_EQ(st.st_mode & 07777, kMode);
  EXPECT_NE(Attributes(p.path()).find("system.posix_acl_access="), std::string::npos);
  EXPECT_NE(Attributes(p.path()).find("user.origin=by hand"), std::string::npos);
  EXPECT_EQ(testing::NamesStartingWith(p.dir, "").size(), 3u) << "., .. and app.ini";
}

const Case kCases[] = {
    {"planted link to a file of the writer",
     [](const Place& p) {
       Folder(p.dir, p.writer, p.writer, 01777);  // a shared folder: anyone may add names
       File(p.away("victim"), "the writer's own file\n", p.writer, p.writer, 0644);
       Link(p.away("victim"), p.path(), kOther);
     },
     false, [](const Place&) {}, false, false, kSomeoneElses},
    {"planted dangling link",
     [](const Place& p) {
       Folder(p.dir, p.writer, p.writer, 01777);
       Link(p.away("nologin"), p.path(), kOther);
     },
     false, [](const Place&) {}, false, false, kSomeoneElses},
    {"the writer's own link",
     [](const Place& p) {
       Folder(p.dir, p.writer, p.writer, 01777);
       File(p.away("real.ini"), kInitial, p.writer, p.writer, 0640);
       Link(p.away("real.ini"), p.path(), p.writer);
     },
     true,
     [](const Place& p) {
       EXPECT_TRUE(S_ISLNK(Stat(p.path()).st_mode));
       EXPECT_EQ(ReadBytes(p.away("real.ini")), kWritten);
       EXPECT_EQ(Stat(p.away("real.ini")).st_mode & 07777, 0640u);
       EXPECT_EQ(Stat(p.away("real.ini")).st_uid, p.writer);
     }},
    {"a link by the folder's owner",
     [](const Place& p) {
       Folder(p.dir, kOther, kOther, 01777);
       File(p.away("real.ini"), kInitial, p.writer, p.writer, 0644);
       Link(p.away("real.ini"), p.path(), kOther);
     },
     true, [](const Place& p) { EXPECT_EQ(ReadBytes(p.away("real.ini")), kWritten); }},
    {"the writer's own dangling link",
     [](const Place& p) {
       Folder(p.dir, p.writer, p.writer, 0755);
       Link("../elsewhere/new.ini", p.path(), p.writer);
     },
     true,
     [](const Place& p) {
       EXPECT_TRUE(S_ISLNK(Stat(p.path()).st_mode));
       EXPECT_TRUE(S_ISREG(Stat(p.away("new.ini")).st_mode));
       EXPECT_EQ(Stat(p.away("new.ini")).st_uid, p.writer);
       EXPECT_EQ(ReadBytes(p.away("new.ini")), "[TForm1]\r\nComboBox1_Text=12\r\n");
     }},
    {"temporary name taken by a hard link to another user's file",
     [](const Place& p) {
       Folder(p.dir, p.writer, p.writer, 01777);
       File(p.path(), kInitial, p.writer, p.writer, 0644);
       File(p.in_dir("others"), "not yours\n", kOther, kOther, 0644);
       ASSERT_EQ(::link(p.in_dir("others").c_str(), p.in_dir(".app.ini.vantoril-tmp").c_str()), 0);
     },
     true,
     [](const Place& p) {
       EXPECT_EQ(ReadBytes(p.in_dir("others")), "not yours\n");
       EXPECT_EQ(Stat(p.in_dir("others")).st_uid, kOther);
       EXPECT_EQ(Stat(p.in_dir("others")).st_mode & 07777, 0644u);
       EXPECT_EQ(Stat(p.in_dir(".app.ini.vantoril-tmp")).st_nlink, 2u) << "not the writer's: left alone";
       EXPECT_EQ(testing::NamesStartingWith(p.dir, ".app.ini").size(), 1u);
     }},
    {"writable file in a folder the writer cannot write",
     [](const Place& p) {
       Folder(p.dir, kOther, kOther, 0755);
       File(p.path(), kInitial, p.writer, p.writer, 0644);
     },
     true,
     [](const Place& p) {
       EXPECT_EQ(testing::NamesStartingWith(p.dir, "").size(), 3u) << "., .. and app.ini";
       EXPECT_EQ(Stat(p.path()).st_uid, p.writer);
       EXPECT_EQ(Stat(p.path()).st_mode & 07777, 0644u);
     }},
    {"writable file in an append-only folder, ten runs",
     [](const Place& p) {
       Folder(p.dir, p.writer, p.writer, 0755);
       File(p.path(), kInitial, p.writer, p.writer, 0644);
     },
     true,
     [](const Place& p) {
       EXPECT_EQ(testing::NamesStartingWith(p.dir, "").size(), 3u) << "rewritten in place, no temporary file";
       EXPECT_EQ(Stat(p.path()).st_uid, p.writer);
     },
     false, false, nullptr, false, false, true, 10},
    {"no file yet in an append-only folder, ten runs", [](const Place& p) { Folder(p.dir, p.writer, p.writer, 0755); },
     true,
     [](const Place& p) {
       EXPECT_EQ(testing::NamesStartingWith(p.dir, "").size(), 3u) << "made in place, no temporary file";
       EXPECT_EQ(ReadBytes(p.path()), "[TForm1]\r\nComboBox1_Text=12\r\n");
     },
     false, false, nullptr, false, false, true, 10},
    {"file of another user shared with the writer's group",
     [](const Place& p) {
       Folder(p.dir, kOther, kShared, 02775);
       File(p.path(), kInitial, kOther, kShared, 0664);
     },
     true,
     [](const Place& p) {
       const struct stat st = Stat(p.path());
       EXPECT_EQ(st.st_uid, kOther);
       EXPECT_EQ(st.st_gid, kShared);
       EXPECT_EQ(st.st_mode & 07777, 0664u);
       EXPECT_EQ(testing::NamesStartingWith(p.dir, "").size(), 3u);
     },
     true},
    {"file with a second link",
     [](const Place& p) {
       Folder(p.dir, p.writer, p.writer, 0755);
       File(p.path(), kInitial, p.writer, p.writer, 0644);
       ASSERT_EQ(::link(p.path().c_str(), p.in_dir("twin.ini").c_str()), 0);
     },
     true,
     [](const Place& p) {
       EXPECT_EQ(ReadBytes(p.in_dir("twin.ini")), kWritten);
       EXPECT_EQ(Stat(p.path()).st_nlink, 2u);
     }},
    {"read-only file",
     [](const Place& p) {
       Folder(p.dir, p.writer, p.writer, 0755);
       File(p.path(), kInitial, p.writer, p.writer, 0444);
     },
     false, [](const Place&) {}, false, false, "le fichier est en lecture seule"},
    {"locks held by someone who can only read the file",
     [](const Place& p) {
       Folder(p.dir, p.writer, p.writer, 0755);
       File(p.path(), kInitial, p.writer, p.writer, 0644);
     },
     true, [](const Place&) {}, false, false, nullptr, false, true},
    {"locks held by someone who can only read the file, rewritten in place",
     [](const Place& p) {
       Folder(p.dir, kRoot, kRoot, 0755);
       File(p.path(), kInitial, p.writer, p.writer, 0644);
     },
     true, [](const Place& p) { EXPECT_EQ(Stat(p.path()).st_uid, p.writer); }, false, false, nullptr, false, true},
    {"file left by root in the writer's own folder",
     [](const Place& p) {
       Folder(p.dir, p.writer, p.writer, 0755);
       File(p.path(), kInitial, kRoot, kRoot, 0644);
     },
     true,
     [](const Place& p) {
       EXPECT_EQ(Stat(p.path()).st_uid, kRoot);
       EXPECT_EQ(Stat(p.path()).st_mode & 07777, 0644u);
       EXPECT_EQ(testing::NamesStartingWith(p.dir, "").size(), 3u);
     },
     false, true, kRootsRemovable},
    {"file left by root in the writer's own folder, unreadable to others",
     [](const Place& p) {
       Folder(p.dir, p.writer, p.writer, 0755);
       File(p.path(), kInitial, kRoot, kRoot, 0600);
     },
     true, [](const Place& p) { EXPECT_EQ(Stat(p.path()).st_uid, kRoot); }, false, true, kRootsRemovable, true},
    {"root's file with an access list that lets the writer read it, in the writer's setgid folder",
     [](const Place& p) {
       Folder(p.dir, p.writer, kShared, 02755);
       File(p.path(), kInitial, kRoot, kShared, 0640);
       AccessList(p.path(), kNobody, 4);
     },
     true, RootsFileUnchanged<0640>, false, true, kRootsRemovable},
    {"root's file with an access list that lets the writer write it",
     [](const Place& p) {
       Folder(p.dir, p.writer, kShared, 02755);
       File(p.path(), kInitial, kRoot, kShared, 0640);
       AccessList(p.path(), kNobody, 6);
     },
     true, RootsFileUnchanged<0660>},
    {"file left by root in another user's folder",
     [](const Place& p) {
       Folder(p.dir, kOther, kOther, 0755);
       File(p.path(), kInitial, kRoot, kRoot, 0644);
     },
     true, [](const Place& p) { EXPECT_EQ(Stat(p.path()).st_uid, kRoot); }, false, true,
     "le fichier appartient à root, qui ne vous permet pas de le modifier ; demandez à root de vous le permettre ou "
     "de le supprimer"},
    {"file planted in a shared sticky folder",
     [](const Place& p) {
       Folder(p.dir, kRoot, kRoot, 01777);
       File(p.path(), kInitial, kOther, kOther, 0666);
     },
     false, [](const Place&) {}, false, false, kSomeoneElses, true},
};

struct ToolRun {
  int status = -1;
  std::string out;
};

// Runs the write tool as `uid` (through setpriv unless it is root).
ToolRun RunTool(uid_t uid, bool shares_group, const std::vector<std::string>& args) {
  std::vector<std::string> argv;
  if (uid != kRoot) {
    argv = {"setpriv", "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(uid),
            shares_group ? "--groups=" + std::to_string(kShared) : "--clear-groups"};
  }
  argv.emplace_back(INI_WRITE_TOOL);
  argv.insert(argv.end(), args.begin(), args.end());
  const testing::process::Result run = testing::process::Run({.argv = argv}, std::chrono::seconds(60));
  return {run.status, run.out};
}

TEST(IniPermissionTest, WhereAWriteLandsAndWhatItLeavesToOthers) {
  if (::geteuid() != kRoot) {
    GTEST_SKIP() << "preparing files of other users needs root; run as root to test both root and nobody";
  }
  TempFolder base;
  ASSERT_EQ(::chmod(base.path().c_str(), 0755), 0);
  for (const uid_t writer : {kRoot, kNobody}) {
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
      const Case& c = kCases[i];
      SCOPED_TRACE(std::string(c.name) + (writer == kRoot ? ", written by root" : ", written by nobody"));
      const std::string root = base / (std::to_string(writer) + "-" + std::to_string(i));
      Folder(root, kRoot, kRoot, 0755);
      const Place place{root + "/dir", root + "/elsewhere", writer};
      Folder(place.elsewhere, writer, writer, 0755);
      c.prepare(place);
      if (::testing::Test::HasFatalFailure()) return;
      const auto dir_before = Snapshot(place.dir);
      const auto elsewhere_before = Snapshot(place.elsewhere);

      if (c.append_only && !SetAppendOnly(place.dir, true)) {
        std::printf("%s: skipped, the file system has no append-only folders\n", c.name);
        continue;
      }
      std::optional<testing::ReaderLocks> locks;
      if (c.reader_holds_locks) {
        locks.emplace(place.path(), kOther, LOCK_EX);
        ASSERT_TRUE(locks->held());
      }
      ToolRun run;
      for (int n = 0; n < c.runs; ++n) {
        run = RunTool(writer, c.shares_group, {place.path(), "TForm1", "ComboBox1_Text", "12"});
      }
      locks.reset();

      const bool refused_to_nobody = writer != kRoot && c.refused_to_nobody;
      if (c.written && !refused_to_nobody) {
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(run.out, "written\n12\n");
        if (dir_before.count("app.ini") != 0 && !S_ISLNK(Stat(place.path()).st_mode)) {
          EXPECT_EQ(ReadBytes(place.path()), kWritten);
        }
      } else {
        EXPECT_EQ(run.status, 1) << run.out;
        // Refused, with the reason, and a refused link reads as no file.
        const bool reads_as_none = c.refused_reads_as_none || S_ISLNK(Stat(place.path()).st_mode);
        EXPECT_EQ(run.out, "Impossible d'écrire dans " + place.path() + " : " + c.reason + "\n" +
                               (reads_as_none ? "<default>" : "5") + "\n");
        EXPECT_EQ(Snapshot(place.dir), dir_before);
        EXPECT_EQ(Snapshot(place.elsewhere), elsewhere_before);
      }
      c.check(place);
      if (c.append_only) SetAppendOnly(place.dir, false);
    }
  }
}

}  // namespace
}  // namespace vantoril
