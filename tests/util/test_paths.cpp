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
  EXPECT_EQ(InstallRoot(), DirectoryPart(ExecutableDir()));
}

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
