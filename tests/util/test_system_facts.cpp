/*
 * Checks three system facts: that IsResolvable accepts only hosts that resolve to a nonzero
 * address and prints a notice for the empty name, that VersionText joins the first three numbers
 * of FileVersion with dots, and that RegisterAutorun writes a desktop entry once under the
 * configuration folder. AutorunTest saves XDG_CONFIG_HOME and HOME before each test and restores
 * or unsets them afterwards, so each test can point them at its own scratch folder.
 */
#include "util/system_facts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/scratch_dir.h"
#include "util/paths.h"

namespace util {
namespace {

using testing_support::ReadFile;
using testing_support::ScratchDir;

// Only dotted addresses, localhost and the empty name: none of them asks a name server.
TEST(IsResolvable, AcceptsWhatResolvesToAnAddressOtherThanZero) {
  struct Case {
    std::string host;
    bool resolvable;
  };
  const Case cases[] = {{"127.0.0.1", true}, {"198.51.100.7", true}, {"localhost", true}, {"0.0.0.0", false}, {"", false}};
  for (const Case& c : cases) {
    ::testing::internal::CaptureStdout();
    bool resolvable = IsResolvable(c.host);
    std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(resolvable, c.resolvable) << c.host;
    // The notice must appear for the empty host and for no other case.
    EXPECT_EQ(printed.find("gethostbyname is NULL") != std::string::npos, c.host.empty()) << c.host;
  }
}

TEST(Version, TextIsTheFirstThreeNumbers) {
  auto version = FileVersion();
  EXPECT_EQ(VersionText(), std::to_string(version[0]) + "." + std::to_string(version[1]) + "." + std::to_string(version[2]));
  EXPECT_GE(version[0], 1);
}

class AutorunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"XDG_CONFIG_HOME", "HOME"}) {
      const char* value = std::getenv(name);
      // nullopt records a variable that was unset, so TearDown unsets it again rather than setting
      // it to an empty string.
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  ScratchDir dir_;
};

TEST_F(AutorunTest, WritesTheEntryOnceAndNeverOverwritesIt) {
  setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1);
  const auto entry = dir_.path() / "autostart" / "zel.desktop";
  RegisterAutorun();
  std::string written = ReadFile(entry);
  EXPECT_THAT(written, ::testing::StartsWith("[Desktop Entry]\nType=Application\n"));
  EXPECT_THAT(written, ::testing::HasSubstr("\nExec=\"" + ExecutablePath() + "\"\n"));
  EXPECT_THAT(written, ::testing::HasSubstr("\nTryExec=" + ExecutablePath() + "\n"));

  // An entry that already exists is left as it is, so a user's change survives a later start.
  dir_.Write("autostart/zel.desktop", "[Desktop Entry]\nHidden=true\n");  // the user turned it off
  RegisterAutorun();
  EXPECT_EQ(ReadFile(entry), "[Desktop Entry]\nHidden=true\n");
}

TEST_F(AutorunTest, FallsBackToTheHomeFolder) {
  unsetenv("XDG_CONFIG_HOME");
  // With XDG_CONFIG_HOME unset, the entry goes under HOME/.config instead.
  setenv("HOME", dir_.path().c_str(), 1);
  RegisterAutorun();
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / ".config" / "autostart" / "zel.desktop"));
}

}  // namespace
}  // namespace util
