/*
 * Tests how CheckEntryName turns an archive entry name into a normalized EntryPath or a refusal,
 * how PrintableEntryName quotes a name for messages, and how IsProgramPath recognizes paths under
 * bin. Accepted names lose their empty and "." parts, and a trailing slash marks a folder. Some
 * names are refused with an empty path: those that are empty or absolute, that contain "..", a
 * backslash or a control character, or that reduce to nothing. Well-formed names outside the
 * program, engine and skin areas are refused with one fixed reason.
 */
#include "util/package_path.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace util {
namespace {

using ::testing::HasSubstr;

// One accepted name, with the normalized path and folder flag that CheckEntryName must give for
// it.
struct Accepted {
  const char* name;
  const char* path;
  bool folder;
};

TEST(CheckEntryName, PlainPartsAreKeptAndEmptyOrDotPartsDropped) {
  const Accepted cases[] = {
      {"bin/zel", "bin/zel", false},
      {"zel-package.ini", "zel-package.ini", false},
      {"skin/img/app_16.png", "skin/img/app_16.png", false},
      {"./bin//zel", "bin/zel", false},
      {"bin/./zel", "bin/zel", false},
      {"skin/", "skin", true},
      {"./", "", true},
      {"skin/...", "skin/...", false},   // a plain name, not a step up
      {"skin/..a/b..", "skin/..a/b..", false},
      {"skin/皮肤/框架.xml", "skin/皮肤/框架.xml", false},
      {"bin/ping", "bin/ping", false},  // an engine
      {"bin/", "bin", true},
  };
  for (const Accepted& expected : cases) {
    EntryPath entry = CheckEntryName(expected.name);
    EXPECT_EQ(entry.refusal, "") << expected.name;
    EXPECT_EQ(entry.path, expected.path) << expected.name;
    EXPECT_EQ(entry.folder, expected.folder) << expected.name;
  }
}

TEST(CheckEntryName, NamesThatCouldReachOutsideTheRootAreRefused) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "empty"},
      {"/etc/passwd", "absolute"},
      {"/", "absolute"},
      {"../zel", "\"..\""},
      {"bin/../../zel", "\"..\""},
      {"bin/..", "\"..\""},
      {"..", "\"..\""},
      {"bin/../", "\"..\""},
      {"..\\zel", "backslash"},
      {"bin\\zel", "backslash"},
      {"bin/zel\nE forged line", "control character"},
      {"bin/\x7f", "control character"},
      {".", "no file name"},
      {"./.", "no file name"},
  };
  // Refusal texts are matched as substrings, so only the quoted reason word is fixed, and a
  // refused name must also leave path empty.
  for (const auto& [name, reason] : cases) {
    EntryPath entry = CheckEntryName(name);
    EXPECT_THAT(entry.refusal, HasSubstr(reason)) << name;
    EXPECT_EQ(entry.path, "") << name;
  }
}

// Bin entries such as deploy.ini, uninstall.sh, logs and nested tools paths are refused here, and
// so are config, routes, upload, top-level files and "skin" without its slash, even though
// IsProgramPath still counts bin/tools/x as a program path.
TEST(CheckEntryName, APackageBringsOnlyProgramsEnginesAndTheSkin) {
  for (const char* name : {"bin/deploy.ini", "./bin/deploy.ini", "bin//deploy.ini", "bin/uninstall.sh", "bin/logs",
                           "bin/logs/", "bin/logs/zel.log", "bin/tools/x", "config/config.xml", "config/",
                           "routes/up.sh", "routes/", "upload/ping.txt", "upload/", "readme.txt", "deploy.ini",
                           "zel-package.ini/", "skin"}) {
    EntryPath entry = CheckEntryName(name);
    EXPECT_EQ(entry.refusal, "not a program, an engine or part of the skin") << name;
    EXPECT_EQ(entry.path, "") << name;
  }
}

TEST(PrintableEntryName, QuotesAndHidesControlCharacters) {
  // Both the line feed and the 0x7f byte become "?", and quotes are added, so the name cannot
  // start a new line wherever it is printed.
  EXPECT_EQ(PrintableEntryName("bin/zel\nE forged\x7f"), "\"bin/zel?E forged?\"");
}

TEST(IsProgramPath, OnlyWhatIsInBin) {
  EXPECT_TRUE(IsProgramPath("bin/zel"));
  EXPECT_TRUE(IsProgramPath("bin/tools/x"));
  EXPECT_FALSE(IsProgramPath("bin"));
  EXPECT_FALSE(IsProgramPath("skin/bin/x"));
  EXPECT_FALSE(IsProgramPath("binary/x"));
}

}  // namespace
}  // namespace util
