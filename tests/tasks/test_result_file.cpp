/*
 * Checks how an engine's result is judged fresh. IdentifyFile snapshots a file's existence,
 * device, inode, size and modification time before the engine runs. ReadFreshResult returns the
 * content afterwards only if that identity has changed. Each case builds the file in a scratch
 * folder, lets its engine function act on the path, and compares the outcome; it also checks that
 * reading never deletes the file.
 */
#include "tasks/result_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "support/scratch_dir.h"

namespace tasks {
namespace {

namespace fs = std::filesystem;
using testing_support::ScratchDir;

// Sets only the modification time, with UTIME_OMIT leaving the access time alone, so cases can
// make two files match in every field but the one under test.
void SetModified(const std::string& path, std::int64_t seconds, long nanoseconds) {
  const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), nanoseconds}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

TEST(ReadFreshResult, OnlyAFileCreatedReplacedOrWrittenSinceTheSnapshotIsRead) {
  struct Case {
    const char* what;
    std::optional<std::string> before;  // the file's content when the snapshot is taken
    std::function<void(ScratchDir&, const std::string&)> engine;
    std::optional<std::string> fresh;
  };
  const Case cases[] = {
      {"never there", std::nullopt, [](ScratchDir&, const std::string&) {}, std::nullopt},
      {"created", std::nullopt, [](ScratchDir& dir, const std::string&) { dir.Write("ping.txt", "new"); }, "new"},
      {"created empty", std::nullopt, [](ScratchDir& dir, const std::string&) { dir.Write("ping.txt", ""); }, ""},
      {"left as it was", "old", [](ScratchDir&, const std::string&) {}, std::nullopt},
      {"rewritten in place, longer", "old",
       [](ScratchDir& dir, const std::string&) { dir.Write("ping.txt", "newer"); }, "newer"},
      {"rewritten in place, same size, same time but a nanosecond", "old",
       [](ScratchDir& dir, const std::string& path) {
         // Size and file stay the same and the time differs from the snapshot by one nanosecond,
         // so the nanosecond field alone must reveal the rewrite.
         dir.Write("ping.txt", "new");
         SetModified(path, 1700000000, 1);
       },
       "new"},
      {"replaced by another file of the same size and time", "old",
       [](ScratchDir& dir, const std::string& path) {
         // Renaming a file of equal size and time over the path changes only the inode, which is
         // enough to count as fresh.
         const std::string other = dir.Write("ping.txt.part", "new");
         SetModified(other, 1700000000, 0);
         fs::rename(other, path);
       },
       "new"},
      {"deleted", "old", [](ScratchDir&, const std::string& path) { fs::remove(path); }, std::nullopt},
      {"a folder in its place", std::nullopt,
       [](ScratchDir&, const std::string& path) { fs::create_directory(path); }, std::nullopt},
      {"bytes as they are", std::nullopt,
       [](ScratchDir& dir, const std::string&) { dir.Write("ping.txt", std::string("a\0b\r\n\xFF", 6)); },
       std::string("a\0b\r\n\xFF", 6)},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const std::string path = (dir.path() / "ping.txt").string();
    if (c.before) {
      dir.Write("ping.txt", *c.before);
      SetModified(path, 1700000000, 0);
    }
    const FileIdentity before = IdentifyFile(path);
    EXPECT_EQ(before.exists, c.before.has_value()) << c.what;
    c.engine(dir, path);
    const bool there = fs::exists(path);
    // A file created empty yields an empty string rather than nothing, while a deleted file or a
    // directory at the path yields nothing.
    EXPECT_EQ(ReadFreshResult(path, before), c.fresh) << c.what;
    EXPECT_EQ(fs::exists(path), there) << c.what << ": the client never deletes the file";
  }
}

TEST(IdentifyFile, TellsWhatTheFileIs) {
  ScratchDir dir;
  const std::string path = dir.Write("http.txt", "12345");
  SetModified(path, 1700000000, 42);
  struct stat status {};
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  const FileIdentity identity = IdentifyFile(path);
  EXPECT_TRUE(identity.exists);
  EXPECT_EQ(identity.device, status.st_dev);
  EXPECT_EQ(identity.inode, status.st_ino);
  EXPECT_EQ(identity.size, 5);
  EXPECT_EQ(identity.mtime_seconds, 1700000000);
  EXPECT_EQ(identity.mtime_nanoseconds, 42);
  // A missing file gives exactly a default-constructed FileIdentity.
  EXPECT_EQ(IdentifyFile((dir.path() / "missing.txt").string()), FileIdentity{});
}

}  // namespace
}  // namespace tasks
