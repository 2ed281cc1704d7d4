/*
 * Tests InstallPackage against a scratch install tree, comparing Snapshot of the tree and the text
 * OwnLog captures. The fixture lays out bin, skin and config with fixed modes and a bin/netprobe
 * link, FullPackage gives the package most tests install, and Expected lays over the current
 * snapshot what that package should leave. A failed installation must leave the snapshot as it
 * was. FailingFileSystem wraps the real file system and makes one chosen change fail, so the last
 * test can fail each change in turn and check that the tree ends wholly old or wholly new.
 */
#include "update/install.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "support/own_log.h"
#include "support/scratch_dir.h"
#include "update/package_fixture.h"
#include "update/tree_snapshot.h"
#include "uikit/zip_fixture.h"

namespace update {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using testing_support::OwnLog;
using testing_support::ScratchDir;
using uikit::testing::MakeZip;
using update::testing::DamageEntry;
using update::testing::IsInstallLeftover;
using update::testing::Noise;
using update::testing::Snapshot;
using update::testing::Tree;

// An install tree with the layout of a real one and a package that changes most of it.
class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = (scratch_.path() / "root").string();
    fs::create_directories(root_ + "/bin");
    fs::create_directories(root_ + "/skin");
    fs::create_directories(root_ + "/config");
    // config/config.xml is not in the package, so every expected tree keeps it unchanged.
    WriteFile("bin/zel", "old zel", 0755);
    WriteFile("skin/frame.xml", "old frame", 0644);
    WriteFile("config/config.xml", "<config/>", 0600);
    // A relative link to zel, which the package replaces with a regular file.
    fs::create_symlink("zel", root_ + "/bin/netprobe");
  }

  // The mode is set after writing so the umask in force at creation does not decide it.
  void WriteFile(const std::string& path, const std::string& content, fs::perms mode) {
    scratch_.Write("root/" + path, content);
    fs::permissions(root_ + "/" + path, mode);
  }
  // Lets octal literals such as 0755 be passed without a cast.
  void WriteFile(const std::string& path, const std::string& content, int mode) {
    WriteFile(path, content, static_cast<fs::perms>(mode));
  }

  // Turns a fixture package that fails to open into an exception with Package::Open's message, so
  // it cannot pass for an installation failure.
  Package Open(const std::string& bytes) {
    std::string error;
    std::optional<Package> package = Package::Open(bytes, error);
    if (!package) throw std::runtime_error(error);
    return std::move(*package);
  }

  // The package every installation test starts from: files replaced, a link replaced by a
  // file, an engine added and a file in a folder that does not exist yet.
  Package FullPackage() {
    return Open(MakeZip({{"bin/zel", "new zel"},
                         {"bin/netprobe", "new netprobe"},
                         {"skin/frame.xml", "new frame"},
                         {"skin/img/logo.png", "new logo"},
                         {"bin/dns", "new engine"}}));
  }

  Tree Expected() {
    // Starts from the current tree so the untouched config file and existing folders carry over;
    // each value reads kind, mode and content. New and replaced files in bin get 0755, those in
    // skin 0644, and the new folder skin/img 0755.
    Tree tree = Snapshot(root_);
    tree["bin/zel"] = "file 0755 new zel";
    tree["bin/netprobe"] = "file 0755 new netprobe";
    tree["skin/frame.xml"] = "file 0644 new frame";
    tree["skin/img"] = "folder 0755";
    tree["skin/img/logo.png"] = "file 0644 new logo";
    tree["bin/dns"] = "file 0755 new engine";
    return tree;
  }

  ScratchDir scratch_;
  std::string root_;
};

TEST_F(InstallTest, ReplacesAndAddsEveryFileAndLogsEach) {
  // Under 077 a created file would lose its group and other bits, so expecting 0755 and 0644
  // checks that the installation sets modes itself.
  mode_t old_mask = umask(077);  // a strict user mask must not take the modes away
  OwnLog log;
  PosixFileSystem files;
  Package package = FullPackage();
  const Tree expected = Expected();
  std::string error;
  const bool installed = InstallPackage(package, root_, files, error);
  // Restored before the first assertion so a failing run does not leave the mask for later tests.
  umask(old_mask);
  ASSERT_TRUE(installed) << error;
  EXPECT_EQ(Snapshot(root_), expected);
  for (const char* line : {"[I]", "replaced bin/zel", "replaced bin/netprobe", "replaced skin/frame.xml",
                           "added skin/img/logo.png", "added bin/dns"}) {
    EXPECT_THAT(log.Text(), HasSubstr(line));
  }
  // Five lines, one per replaced or added file, and nothing else.
  EXPECT_EQ(log.Count("\n"), 5u) << log.Text();
}

TEST_F(InstallTest, AFolderWhereAFileGoesUndoesWhatWasAlreadyReplaced) {
  fs::remove(root_ + "/skin/frame.xml");
  fs::create_directories(root_ + "/skin/frame.xml/inside");
  const Tree before = Snapshot(root_);
  OwnLog log;
  PosixFileSystem files;
  std::string error;
  // bin/zel and bin/netprobe are in place when skin/frame.xml turns out to be a folder.
  EXPECT_FALSE(InstallPackage(FullPackage(), root_, files, error));
  EXPECT_EQ(error, "skin/frame.xml is a folder where the package has a file");
  // The folder at skin/frame.xml and its contents are still there, and both replaced files are
  // back as they were.
  EXPECT_EQ(Snapshot(root_), before);
  EXPECT_THAT(log.Text(), HasSubstr("[E]"));
  EXPECT_THAT(log.Text(), HasSubstr("nothing was installed: skin/frame.xml is a folder"));
  EXPECT_THAT(log.Text(), HasSubstr("put back the old bin/zel"));
  EXPECT_THAT(log.Text(), HasSubstr("put back the old bin/netprobe"));
}

TEST_F(InstallTest, AFileInTheWayOfAFolderChangesNothing) {
  // A file where the package needs the folder skin/img for logo.png.
  WriteFile("skin/img", "a file, not a folder", 0644);
  const Tree before = Snapshot(root_);
  OwnLog log;
  PosixFileSystem files;
  std::string error;
  EXPECT_FALSE(InstallPackage(FullPackage(), root_, files, error));
  EXPECT_EQ(error, "skin/img is in the way of a folder of the package");
  EXPECT_EQ(Snapshot(root_), before);
}

TEST_F(InstallTest, DamagedContentChangesNothing) {
  // 5000 bytes of noise give DamageEntry stored data to hit; the package still opens because both
  // directories are whole, and the damage shows only when installation reads that entry.
  const std::string bytes = DamageEntry(
      MakeZip({{"bin/zel", "new zel"}, {"skin/new/deep/frame.xml", Noise(5000, 'f')}}), "skin/new/deep/frame.xml");
  const Tree before = Snapshot(root_);
  OwnLog log;
  PosixFileSystem files;
  std::string error;
  EXPECT_FALSE(InstallPackage(Open(bytes), root_, files, error));
  EXPECT_THAT(error, HasSubstr("\"skin/new/deep/frame.xml\" is damaged"));
  EXPECT_EQ(Snapshot(root_), before);  // the temporary bin/zel and the new folders are gone
}

// The real file system, but the n-th change fails.
class FailingFileSystem : public FileSystem {
 public:
  explicit FailingFileSystem(int fail_at) : fail_at_(fail_at) {}

  // Changes requested so far, failed ones included.
  int changes() const { return changes_; }

  // Queries pass through uncounted; only calls that change the disk go through Fail.
  Kind KindOf(const std::string& path) override { return real_.KindOf(path); }
  bool IsFolder(const std::string& path) override { return real_.IsFolder(path); }
  std::error_code MakeFolder(const std::string& path) override { return Fail() ? Error() : real_.MakeFolder(path); }
  std::error_code RemoveFolder(const std::string& path) override { return Fail() ? Error() : real_.RemoveFolder(path); }
  std::error_code WriteNewFile(const std::string& path, mode_t mode, const Filler& fill) override {
    return Fail() ? Error() : real_.WriteNewFile(path, mode, fill);
  }
  std::error_code Link(const std::string& existing, const std::string& name) override {
    return Fail() ? Error() : real_.Link(existing, name);
  }
  std::error_code Rename(const std::string& from, const std::string& to) override {
    return Fail() ? Error() : real_.Rename(from, to);
  }
  std::error_code Remove(const std::string& path) override { return Fail() ? Error() : real_.Remove(path); }
  std::error_code SyncFolder(const std::string& path) override { return Fail() ? Error() : real_.SyncFolder(path); }

 private:
  // Counts before comparing, so with fail_at 0 no call fails and with fail_at 3 only the third
  // change returns the error, without reaching the disk.
  bool Fail() { return ++changes_ == fail_at_; }
  // The test below expects this error's message text, "Input/output error", in the installation's
  // error.
  static std::error_code Error() { return std::make_error_code(std::errc::io_error); }

  PosixFileSystem real_;
  int fail_at_;
  int changes_ = 0;
};

TEST_F(InstallTest, AFailureAtAnyStepLeavesTheOldTreeOrTheWholeNewOne) {
  const fs::path pristine = scratch_.path() / "pristine";
  // copy_symlinks keeps bin/netprobe a link in the copy instead of a copy of zel.
  fs::copy(root_, pristine, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  const Tree before = Snapshot(root_);
  const Tree after = Expected();
  int changes = 0;
  {
    OwnLog log;
    // With 0 nothing fails; this run counts the changes a full installation makes and leaves root_
    // installed, which is why each round below starts from the pristine copy.
    FailingFileSystem counting(0);
    std::string error;
    ASSERT_TRUE(InstallPackage(FullPackage(), root_, counting, error)) << error;
    changes = counting.changes();
  }
  int undone = 0;
  for (int fail_at = 1; fail_at <= changes; ++fail_at) {
    SCOPED_TRACE("change " + std::to_string(fail_at) + " of " + std::to_string(changes) + " fails");
    fs::remove_all(root_);
    fs::create_directories(root_);
    fs::copy(pristine, root_, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    ASSERT_EQ(Snapshot(root_), before);
    OwnLog log;
    FailingFileSystem files(fail_at);
    std::string error;
    const bool installed = InstallPackage(FullPackage(), root_, files, error);
    // A file the installation could not tidy away must be named in the log, and nowhere else.
    Tree tree = Snapshot(root_);
    // Entries for which IsInstallLeftover holds must be named in the log and are dropped before
    // the tree is compared, so neither comparison counts them.
    for (auto entry = tree.begin(); entry != tree.end();) {
      if (!IsInstallLeftover(entry->first)) {
        ++entry;
        continue;
      }
      EXPECT_THAT(log.Text(), HasSubstr(entry->first)) << "an unnamed leftover";
      entry = tree.erase(entry);
    }
    if (installed) {
      EXPECT_EQ(tree, after);
      EXPECT_THAT(log.Text(), HasSubstr("[W]"));
      EXPECT_THAT(log.Text(), Not(HasSubstr("[E]")));
    } else {
      ++undone;
      EXPECT_EQ(tree, before);
      EXPECT_THAT(error, HasSubstr("Input/output error"));
      EXPECT_THAT(log.Text(), HasSubstr("[E]"));
    }
  }
  // Every change up to the last rename undoes the installation: five files written, one folder
  // made, three old files kept aside, five renames. Later ones (flushing the three folders,
  // removing the three kept files) cannot take the new tree back and only warn.
  EXPECT_EQ(undone, 5 + 1 + 3 + 5);
  // 20 changes in all, so fail_at 1 to 14 end undone and 15 to 20 end installed.
  EXPECT_EQ(changes, 5 + 1 + 3 + 5 + 3 + 3);
}

}  // namespace
}  // namespace update
