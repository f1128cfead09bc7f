/*
 * Checks whole-file rewriting through a callback that receives the old bytes and returns the new
 * ones, or nothing to refuse. An empty result from WriteFile means success; otherwise it carries
 * the reason. The tests cover creating and extending a file, a refusal by the callback, and paths
 * that cannot be used.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "platform/file/replace/FileReplacement.h"
#include "tests/support/Files.h"
#include "tests/support/TempFolder.h"

namespace vantoril::file {
namespace {

using testing::Exists;
using testing::NamesStartingWith;
using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

// A rewrite that appends `tail` to the old bytes and records what it saw.
Rewrite Append(std::string tail, std::string& seen) {
  // The tail is moved into the closure, but seen is held by reference and must outlive the
  // returned rewrite. Assigning the view to it copies the bytes, so they remain readable after the
  // call.
  return [tail = std::move(tail), &seen](std::string_view old_bytes, bool /*in_place*/) {
    seen = old_bytes;
    return std::optional<std::string>(std::string(old_bytes) + tail);
  };
}

TEST(FileReplacementTest, AWriteHandsTheOldBytesOnAndLeavesNoTemporary) {
  const TempFolder folder;
  const std::string path = folder / "f.ini";
  // A value no file holds, so an empty string afterwards proves that the rewrite ran and was given
  // no bytes for the missing file.
  std::string seen = "unset";
  ASSERT_EQ(WriteFile(path, Append("a", seen), {}), std::nullopt);
  EXPECT_EQ(seen, "");
  ASSERT_EQ(WriteFile(path, Append("b", seen), {}), std::nullopt);
  EXPECT_EQ(seen, "a");
  EXPECT_EQ(ReadFile(path), "ab");
  // The prefix is the target's name behind a dot; a leftover temporary file would show up under
  // it.
  EXPECT_TRUE(NamesStartingWith(folder.path(), ".f.ini").empty());
}

TEST(FileReplacementTest, ARefusedContentLeavesTheFileAsItWas) {
  const TempFolder folder;
  const std::string path = folder / "f.ini";
  WriteBytes(path, "old");
  // Returning no content cancels the write, which is reported as kContent and leaves the old bytes
  // in place.
  const auto failure = WriteFile(path, [](std::string_view, bool) { return std::optional<std::string>(); }, {});
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->reason, WriteFailure::Reason::kContent);
  EXPECT_EQ(ReadBytes(path), "old");
}

TEST(FileReplacementTest, WhatIsNoFileOfThisProgramIsNeitherReadNorWritten) {
  const TempFolder folder;
  std::string seen;
  struct Case {
    std::string name;
    WriteFailure::Reason reason;
  };
  ASSERT_EQ(::mkdir((folder / "folder").c_str(), 0700), 0);
  // One byte over the limit, the smallest size that must be refused.
  WriteBytes(folder / "huge", std::string(kMaxFileSize + 1, 'x'));
  for (const Case& c : {Case{"folder", WriteFailure::Reason::kNotAFile}, Case{"huge", WriteFailure::Reason::kTooLarge},
                        Case{"missing/f.ini", WriteFailure::Reason::kNoFolder}}) {
    // Reading gives no value in all three cases, without a cause; the separate reasons come from
    // writing.
    EXPECT_EQ(ReadFile(folder / c.name), std::nullopt) << c.name;
    const auto failure = WriteFile(folder / c.name, Append("a", seen), {});
    ASSERT_TRUE(failure.has_value()) << c.name;
    EXPECT_EQ(failure->reason, c.reason) << c.name;
  }
  EXPECT_TRUE(Exists(folder / "huge"));
}

}  // namespace
}  // namespace vantoril::file
