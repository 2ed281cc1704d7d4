// The download folder read from the user's user-dirs.dirs, and the report ZIP written into a
// folder without replacing anything there.
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <filesystem>

#include "support/scratch_dir.h"
#include "util/report_folder.h"
#include "util/report_zip.h"

namespace util {
namespace {

using testing_support::ScratchDir;

// A user-dirs.dirs text and the download folder expected from it for the test's home folder, where
// an empty expectation means nothing usable was found.
struct UserDirsCase {
  const char* text;
  const char* expected;
};

TEST(DownloadDirFromUserDirs, ReadsTheKeyAsTheDesktopWritesIt) {
  // $HOME is expanded only when followed by a slash or the end. Values may be quoted or bare, and
  // surrounding spaces and a CR are trimmed. Relative values, other keys and commented lines give
  // nothing.
  const UserDirsCase cases[] = {
      {"XDG_DOWNLOAD_DIR=\"$HOME/下载\"\n", "/home/ann/下载"},
      {"# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n",
       "/home/ann/Downloads"},
      {"XDG_DOWNLOAD_DIR=/srv/dl", "/srv/dl"},
      {"  XDG_DOWNLOAD_DIR=\"/srv/dl\"  \r\n", "/srv/dl"},
      {"XDG_DOWNLOAD_DIR=\"$HOME\"\n", "/home/ann"},
      {"XDG_DOWNLOAD_DIR=\"Downloads\"\n", ""},
      {"XDG_DOWNLOAD_DIR=\"$HOMEX/dl\"\n", ""},
      {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", ""},
      {"# XDG_DOWNLOAD_DIR=\"/srv/dl\"\n", ""},
      {"", ""},
  };
  for (const UserDirsCase& c : cases) {
    EXPECT_EQ(DownloadDirFromUserDirs(c.text, "/home/ann"), c.expected) << c.text;
  }
}

// Sets an environment variable for its lifetime, then restores the old value or unsets it if there
// was none; only the name pointer is kept, so the name must outlive the object.
class Environment {
 public:
  Environment(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~Environment() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(DownloadFolder, FallsBackToDownloadsThenHomeWhenTheFileSaysNothingUsable) {
  ScratchDir scratch;
  const std::string home = scratch.path() / "home";
  std::filesystem::create_directories(home + "/.config");
  Environment home_variable("HOME", home);
  Environment config_variable("XDG_CONFIG_HOME", home + "/.config");
  // Fallback order: with no user-dirs file and no Downloads, home is used; an existing Downloads
  // folder comes next; a user-dirs entry wins only once the folder it names exists.
  EXPECT_EQ(DownloadFolder(), home) << "no file and no Downloads";
  std::filesystem::create_directories(home + "/Downloads");
  EXPECT_EQ(DownloadFolder(), home + "/Downloads");
  scratch.Write("home/.config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/下载\"\n");
  EXPECT_EQ(DownloadFolder(), home + "/Downloads") << "the named folder does not exist";
  std::filesystem::create_directories(home + "/下载");
  EXPECT_EQ(DownloadFolder(), home + "/下载");
}

// Lists entry names in archive order, and a failed open is reported and gives an empty list;
// zip_discard closes the archive without writing.
std::vector<std::string> NamesIn(const std::string& path) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
  EXPECT_NE(archive, nullptr) << path;
  std::vector<std::string> names;
  if (!archive) return names;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) names.push_back(zip_get_name(archive, i, 0));
  zip_discard(archive);
  return names;
}

std::vector<std::string> FolderNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  // Sorted so the comparison does not depend on directory iteration order.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WriteNewZip, WritesTheEntriesAndNeverReplacesAFileOfTheSameName) {
  ScratchDir scratch;
  const std::vector<ZipEntry> entries = {{"report.html", "<html></html>"}, {"logs/zel.log", "a line\n"}};
  // A user's file already holds the plain name, so the first write must pick the -2 suffix and the
  // second the -3 suffix.
  scratch.Write("zel-report-20261213-2105.zip", "the user's own file");
  std::string error;
  const std::string first = WriteNewZip(scratch.path(), "zel-report-20261213-2105", entries, error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(first, (scratch.path() / "zel-report-20261213-2105-2.zip").string());
  const std::string second = WriteNewZip(scratch.path(), "zel-report-20261213-2105", entries, error);
  EXPECT_EQ(second, (scratch.path() / "zel-report-20261213-2105-3.zip").string());
  EXPECT_EQ(testing_support::ReadFile(scratch.path() / "zel-report-20261213-2105.zip"), "the user's own file");
  EXPECT_EQ(NamesIn(first), (std::vector<std::string>{"report.html", "logs/zel.log"}));
  EXPECT_EQ(FolderNames(scratch.path()),
            (std::vector<std::string>{"zel-report-20261213-2105-2.zip", "zel-report-20261213-2105-3.zip",
                                      "zel-report-20261213-2105.zip"}))
      << "no .part left";
}

TEST(WriteNewZip, AFolderThatCannotBeWrittenGivesAReasonAndLeavesNothing) {
  ScratchDir scratch;
  // scratch.Write returns the written file's path, used here as a folder that is not a directory.
  const std::string not_a_folder = scratch.Write("plain", "x");
  for (const std::string& folder : {not_a_folder, (scratch.path() / "missing").string()}) {
    std::string error;
    EXPECT_EQ(WriteNewZip(folder, "zel-report", {{"report.html", "x"}}, error), "");
    // On failure the returned path is empty and error names the folder.
    EXPECT_NE(error.find(folder), std::string::npos) << error;
  }
  // Neither failure leaves a partial file in the scratch folder.
  EXPECT_EQ(FolderNames(scratch.path()), std::vector<std::string>{"plain"});
}

}  // namespace
}  // namespace util
