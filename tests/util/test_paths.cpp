/*
 * Tests the path helpers and the install layout. DirectoryPart and FileNamePart split at the last
 * slash or backslash, ExecutablePath and InstallRoot locate this test binary, and TempDir reads
 * TMPDIR. LayoutFor derives every folder from the program folder and the user's home and XDG
 * folders. Only kSystemProgramDir makes a system install, which keeps programs and deployment
 * files in fixed system places and each user's files under XDG folders. Any other folder is a
 * per-user install, with everything under the parent of the program folder.
 */
#include "util/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace util {
namespace {

TEST(PathParts, SplitAtTheLastSeparatorOfEitherKind) {
  struct Case {
    std::string path, directory, file;
  };
  const Case cases[] = {
      {"/opt/zel/bin/zel", "/opt/zel/bin", "zel"},
      {"D:\\client\\bin\\zel.exe", "D:\\client\\bin", "zel.exe"},
      {"/opt\\zel/bin\\zel", "/opt\\zel/bin", "zel"},
      {"/tmp/", "/tmp", ""},
      {"/zel", "", "zel"},                      // an executable in the root folder
      {"zel", "zel", "zel"},                    // no separator: the whole text both ways
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DirectoryPart(c.path), c.directory) << c.path;
    EXPECT_EQ(FileNamePart(c.path), c.file) << c.path;
  }
}

TEST(PathParts, InstallRootOfAnExecutableInTheRootFolderIsEmpty) {
  // So the config file lands at "/config/config.xml", the root's own config folder.
  EXPECT_EQ(DirectoryPart(DirectoryPart("/zel")), "");
}

TEST(ExecutablePath, NamesThisTestProgram) {
  EXPECT_EQ(FileNamePart(ExecutablePath()), "test_util");
  EXPECT_EQ(FileNamePart(ExecutableDir()), "tests");
  // The install root is the folder above the executable's folder, here the parent of tests.
  EXPECT_EQ(InstallRoot(), DirectoryPart(ExecutableDir()));
}

TEST(InstallLayout, APerUserInstallKeepsEverythingUnderItsRoot) {
  // The config and state folders given here are ignored by a per-user install, as the empty
  // state_dir confirms.
  const InstallLayout layout = LayoutFor("/home/ann/zel/bin", {"/home/ann", "/home/ann/.cfg", "/home/ann/.st"});
  EXPECT_FALSE(layout.system);
  EXPECT_EQ(layout.programs, "/home/ann/zel/bin");
  EXPECT_EQ(layout.deploy_file, "/home/ann/zel/bin/deploy.ini");
  EXPECT_EQ(layout.routes, "/home/ann/zel/routes");
  EXPECT_EQ(layout.config_file, "/home/ann/zel/config/config.xml");
  EXPECT_EQ(layout.uninstall_script, "/home/ann/zel/bin/uninstall.sh");
  // log_dir alone keeps a trailing slash, unlike the other folder fields, in both install kinds.
  EXPECT_EQ(layout.log_dir, "/home/ann/zel/bin/logs/");
  EXPECT_EQ(layout.upload_dir, "/home/ann/zel/upload");
  EXPECT_EQ(layout.history_dir, "/home/ann/zel/history");
  EXPECT_EQ(layout.state_dir, "");  // the XDG folders are not its business
}

TEST(InstallLayout, TheSystemInstallKeepsEachUsersStateInTheXdgFolders) {
  struct Case {
    UserFolders user;
    std::string config, state;  // empty: nothing of the user's is kept
  };
  // An absolute XDG folder wins, and an empty or relative one falls back to home's .config or
  // .local/state. The user's paths are kept only when both folders resolve, so {"", "/x/cfg", ""}
  // has a config folder but neither a state folder nor a home, and both come out empty.
  const Case cases[] = {
      {{"/home/ann", "", ""}, "/home/ann/.config/zel", "/home/ann/.local/state/zel"},
      {{"/home/ann", "/x/cfg", "/x/st"}, "/x/cfg/zel", "/x/st/zel"},
      {{"/home/ann", "cfg", "st"}, "/home/ann/.config/zel", "/home/ann/.local/state/zel"},  // relative: ignored
      {{"", "/x/cfg", "/x/st"}, "/x/cfg/zel", "/x/st/zel"},
      {{"", "/x/cfg", ""}, "", ""},
      {{"home", "", ""}, "", ""},
  };
  for (const Case& c : cases) {
    const std::string shown = c.user.home + "|" + c.user.config_home + "|" + c.user.state_home;
    const InstallLayout layout = LayoutFor(kSystemProgramDir, c.user);
    EXPECT_TRUE(layout.system) << shown;
    EXPECT_EQ(layout.programs, "/usr/lib/zel") << shown;
    EXPECT_EQ(layout.deploy_file, "/etc/zel/deploy.ini") << shown;
    EXPECT_EQ(layout.routes, "/etc/zel/routes") << shown;
    EXPECT_EQ(layout.user_config_dir, c.config) << shown;
    EXPECT_EQ(layout.state_dir, c.state) << shown;
    // The config file, the uninstall script and every state folder are empty together when no
    // config folder was resolved.
    const bool kept = !c.config.empty();
    EXPECT_EQ(layout.config_file, kept ? c.config + "/config.xml" : "") << shown;
    EXPECT_EQ(layout.uninstall_script, kept ? c.config + "/uninstall.sh" : "") << shown;
    EXPECT_EQ(layout.log_dir, kept ? c.state + "/logs/" : "") << shown;
    EXPECT_EQ(layout.upload_dir, kept ? c.state + "/upload" : "") << shown;
    EXPECT_EQ(layout.history_dir, kept ? c.state + "/history" : "") << shown;
  }
}

TEST(InstallLayout, OnlyThePackagesOwnFolderMakesASystemInstall) {
  // A subfolder, a parent, a similar name and a trailing slash all fail: only the exact system
  // program folder counts.
  for (const char* folder : {"/usr/lib/zel/bin", "/usr/lib", "/usr/lib/zel2", "/opt/zel/bin", "/usr/bin", "/usr/lib/zel/"}) {
    EXPECT_FALSE(LayoutFor(folder, {"/home/ann", "", ""}).system) << folder;
  }
  // This test program is a per-user install of its build folder.
  EXPECT_FALSE(CurrentLayout().system);
  EXPECT_EQ(CurrentLayout().config_file, InstallRoot() + "/config/config.xml");
}

// Saves TMPDIR before each test and restores it, or unsets it, afterwards, so the cases can change
// the variable freely.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* value = std::getenv("TMPDIR")) saved_ = value;
  }
  void TearDown() override {
    if (saved_) {
      setenv("TMPDIR", saved_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
  std::optional<std::string> saved_;
};

TEST_F(TempDirTest, ComesWithoutTrailingSeparator) {
  struct Case {
    const char* tmpdir;  // null: unset
    std::string expected;
  };
  // An unset or empty TMPDIR falls back to /tmp, and all trailing separators are stripped, so
  // "/x//" becomes "/x" and "/" becomes the empty string.
  const Case cases[] = {
      {nullptr, "/tmp"}, {"", "/tmp"}, {"/var/tmp", "/var/tmp"}, {"/var/tmp/", "/var/tmp"}, {"/x//", "/x"}, {"/", ""},
  };
  for (const Case& c : cases) {
    if (c.tmpdir) {
      setenv("TMPDIR", c.tmpdir, 1);
    } else {
      unsetenv("TMPDIR");
    }
    EXPECT_EQ(TempDir(), c.expected) << (c.tmpdir ? c.tmpdir : "(unset)");
  }
}

}  // namespace
}  // namespace util
