/*
 * Tests EnsurePrivateFolder and UserCacheFolder. EnsurePrivateFolder returns an empty error code
 * once the path is a mode 0700 directory of the current user, and any parent it creates also gets
 * 0700. It returns a set code for links, files, relative or empty paths and folders owned by
 * another user. UserCacheFolder picks the cache folder under XDG_CACHE_HOME or HOME.
 */
#include "util/private_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/scratch_dir.h"

namespace util {
namespace {

namespace fs = std::filesystem;
using testing_support::ScratchDir;

// Returns only the permission bits, including setuid, setgid and sticky, of the entry itself,
// since lstat does not follow a link.
mode_t ModeOf(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

TEST(PrivateFolder, IsMadeWithItsParentsClosedToOthers) {
  ScratchDir scratch;
  const fs::path folder = scratch.path() / "cache" / "zel";
  ::umask(022);
  ASSERT_FALSE(EnsurePrivateFolder(folder.string()));
  EXPECT_EQ(ModeOf(folder), 0700);
  EXPECT_EQ(ModeOf(folder.parent_path()), 0700);
  EXPECT_FALSE(EnsurePrivateFolder(folder.string())) << "a second call finds it as it left it";
}

TEST(PrivateFolder, OneOfOursThatOthersMayEnterIsClosed) {
  ScratchDir scratch;
  const fs::path folder = scratch.path() / "zel";
  fs::create_directory(folder);
  ::chmod(folder.c_str(), 0777);
  ASSERT_FALSE(EnsurePrivateFolder(folder.string()));
  EXPECT_EQ(ModeOf(folder), 0700);
}

TEST(PrivateFolder, WhatAnotherUserCouldHavePlantedIsRefused) {
  ScratchDir scratch;
  const fs::path elsewhere = scratch.path() / "elsewhere";
  fs::create_directory(elsewhere);
  const fs::path link = scratch.path() / "link";
  fs::create_directory_symlink(elsewhere, link);
  EXPECT_TRUE(EnsurePrivateFolder(link.string())) << "a link is never followed";

  const fs::path file = scratch.path() / "file";
  scratch.Write("file", "");
  EXPECT_TRUE(EnsurePrivateFolder(file.string()));

  // Relative and empty paths are refused as well.
  EXPECT_TRUE(EnsurePrivateFolder("relative/zel"));
  EXPECT_TRUE(EnsurePrivateFolder(""));
}

TEST(PrivateFolder, AFolderOwnedBySomeoneElseIsRefusedAndLeftAlone) {
  // Handing the folder to another uid needs chown, which only root may do here.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
  ScratchDir scratch;
  const fs::path folder = scratch.path() / "zel";
  fs::create_directory(folder);
  ::chmod(folder.c_str(), 0755);
  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  EXPECT_EQ(EnsurePrivateFolder(folder.string()), std::make_error_code(std::errc::permission_denied));
  // The refused folder keeps its 0755 mode, so nothing is changed on another owner's folder.
  EXPECT_EQ(ModeOf(folder), 0755);
}

TEST(UserCacheFolder, FollowsTheXdgRules) {
  struct Case {
    const char* xdg_cache;  // null: unset
    const char* home;
    std::string expected;
  };
  const Case cases[] = {
      {"/var/cache/u", "/home/u", "/var/cache/u/zel"},
      {nullptr, "/home/u", "/home/u/.cache/zel"},
      {"", "/home/u", "/home/u/.cache/zel"},
      {"relative", "/home/u", "/home/u/.cache/zel"},
  };
  // Both variables are saved, and whether XDG_CACHE_HOME existed is noted, so it can be unset
  // again rather than set empty.
  const std::string saved_cache = std::getenv("XDG_CACHE_HOME") ? std::getenv("XDG_CACHE_HOME") : "";
  const bool had_cache = std::getenv("XDG_CACHE_HOME") != nullptr;
  const std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  for (const Case& c : cases) {
    if (c.xdg_cache) {
      ::setenv("XDG_CACHE_HOME", c.xdg_cache, 1);
    } else {
      ::unsetenv("XDG_CACHE_HOME");
    }
    ::setenv("HOME", c.home, 1);
    EXPECT_EQ(UserCacheFolder(), c.expected) << (c.xdg_cache ? c.xdg_cache : "(unset)");
  }
  if (had_cache) {
    ::setenv("XDG_CACHE_HOME", saved_cache.c_str(), 1);
  } else {
    ::unsetenv("XDG_CACHE_HOME");
  }
  ::setenv("HOME", saved_home.c_str(), 1);
}

}  // namespace
}  // namespace util
