#pragma once
// The temporary files that writes to a file make beside it: their names,
// their creation for one write alone, and the sweep of those that killed
// writes left behind.
//
// A temporary file of a write to the file `name` is named
// TemporaryPrefixFor(name) followed by "." and twelve random lower-case
// hexadecimal digits. It is made with O_EXCL (never a file that was there
// before) and holds an flock lock while its write runs, so that a sweep
// tells a running write's file from a killed one's.
#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/file/FileIo.h"

namespace vantoril::file {

// The start of the temporary files' names for the file `name`, without
// folder: "." + name + ".vantoril-tmp".
std::string TemporaryPrefixFor(std::string_view name);

// A temporary file for one write to `name` in the open folder `folder`,
// removed with its owner unless it was renamed into place.
class TemporaryFile {
 public:
  // Creates it with `mode` (before the umask). When the folder takes no new
  // file, fd() is -1 and errno tells why.
  TemporaryFile(int folder, std::string_view name, mode_t mode);
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  int fd() const { return fd_.get(); }
  const std::string& name() const { return name_; }
  // Gives the file the name `name`, but never over a file that stands
  // there (kTaken then). A file system without such a rename links the
  // file to `name` instead (its own name goes with this object), or, without
  // links either, renames it all the same.
  enum class Placed { kYes, kTaken, kFailed };
  Placed PlaceAsNew(const std::string& name);
  // Renames the file over `name`. False, with errno set, when it cannot.
  bool PlaceOver(const std::string& name);

 private:
  int folder_;
  std::string name_;
  Fd fd_;
  bool made_ = false;  // made by this write, and still under its name
};

// Removes the temporary files that killed writes left beside the file that
// `path` leads to (under the link rules of LinkRules.h): only the user's
// own regular files of such a name with no other link, that no running
// write holds locked. Anything else is left alone. False when the path
// leads to no folder, and nothing was looked at. Throws nothing.
bool SweepTemporaries(const std::string& path);

}  // namespace vantoril::file
