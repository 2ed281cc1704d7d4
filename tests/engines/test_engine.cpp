/*
 * Tests the shared engine layer that every engine program is built on. ParseEngineArguments turns
 * a command line into an EngineCall, or into an error, by checking it against a table of
 * NumberOption ranges. ResultText renders a call and its Measurement as key=value lines, and
 * WriteResultFile puts that text into TYPE.txt in an upload folder, replacing any earlier file.
 * RunEngine chains parse, measure and write, and picks an exit code from how far it got. UsageText
 * and Milliseconds are checked for their exact wording and rounding.
 */
#include "engines/engine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "support/scratch_dir.h"

namespace engines {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing_support::ReadFile;
using testing_support::ScratchDir;

// Each entry reads as flag, lowest, highest, default and description, as the usage test confirms:
// "-c" takes 1 to 100 with default 10, and "-p" takes 10 to 1000 with default 1000.
const std::vector<NumberOption> kOptions = {{"-c", 1, 100, 10, "requests"}, {"-p", 10, 1000, 1000, "pace"}};

TEST(EngineArguments, TargetTidAndNumbersAsTheClientPassesThem) {
  const ParsedCall parsed = ParseEngineArguments({"127.0.0.1", "-i", "11", "-c", "5", "-p", "200"}, kOptions);
  EXPECT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.call.target, "127.0.0.1");
  EXPECT_EQ(parsed.call.tid, "11");
  EXPECT_EQ(parsed.call.numbers.at("-c"), 5);
  EXPECT_EQ(parsed.call.numbers.at("-p"), 200);

  // A URL with '?' and '&' stays whole as the target, and any option not given takes its default
  // from kOptions.
  const ParsedCall defaults = ParseEngineArguments({"http://h/x?a=1&b=2", "-i", "RT-7"}, kOptions);
  EXPECT_EQ(defaults.error, "");
  EXPECT_EQ(defaults.call.target, "http://h/x?a=1&b=2");
  EXPECT_EQ(defaults.call.tid, "RT-7");
  EXPECT_EQ(defaults.call.numbers.at("-c"), 10);
  EXPECT_EQ(defaults.call.numbers.at("-p"), 1000);
  // Options may come before the task id; the last of a repeated one counts.
  EXPECT_EQ(ParseEngineArguments({"h", "-c", "3", "-i", "1", "-c", "4"}, kOptions).call.numbers.at("-c"), 4);
}

TEST(EngineArguments, AWrongCommandLineSaysWhatIsWrong) {
  struct Case {
    std::vector<std::string> arguments;
    const char* error;
    const char* tid;  // kept when it could be read
  };
  // The tid is reported once -i has been read, even when a later argument is wrong, so a result
  // file can still name its task. An empty -i value counts as a missing id rather than an empty
  // one.
  const Case cases[] = {
      {{}, "the first argument must be the target", ""},
      {{""}, "the first argument must be the target", ""},
      {{"-i", "7"}, "the first argument must be the target", ""},
      {{"h"}, "-i TID is required", ""},
      {{"h", "-i"}, "-i needs a value", ""},
      {{"h", "-i", ""}, "-i TID is required", ""},
      {{"h", "-i", "7", "extra"}, "unexpected argument \"extra\"", "7"},
      {{"h", "-i", "7", "-x", "1"}, "unknown option \"-x\"", "7"},
      {{"h", "-i", "7", "-c", "0"}, "-c needs a whole number from 1 to 100, not \"0\"", "7"},
      {{"h", "-i", "7", "-c", "101"}, "-c needs a whole number from 1 to 100, not \"101\"", "7"},
      {{"h", "-i", "7", "-c", "5x"}, "-c needs a whole number from 1 to 100, not \"5x\"", "7"},
      {{"h", "-i", "7", "-c"}, "-c needs a value", "7"},
  };
  for (const Case& c : cases) {
    const ParsedCall parsed = ParseEngineArguments(c.arguments, kOptions);
    // PrintToString names the failing command line, because a failure inside the loop would
    // otherwise not show which case broke.
    EXPECT_EQ(parsed.error, c.error) << testing::PrintToString(c.arguments);
    EXPECT_EQ(parsed.call.tid, c.tid) << testing::PrintToString(c.arguments);
  }
}

TEST(ResultText, KeyValueLinesThatNoValueCanForge) {
  const EngineCall call{"127.0.0.1", "11", {}};
  // The order is fixed: type, tid, target, status, then error when present, then the measurement's
  // fields in the order they were given.
  EXPECT_EQ(ResultText("ping", call, {true, {{"sent", "3"}, {"loss", "0"}}, {}}),
            "type=ping\ntid=11\ntarget=127.0.0.1\nstatus=ok\nsent=3\nloss=0\n");
  // Each line break in the target, tid or error becomes one space ("7\r" turns into "7 "), so an
  // injected "status=ok" stays inside its own line and cannot start a new key.
  EXPECT_EQ(ResultText("dns", {"bad\nstatus=ok", "7\r", {}}, {false, {{"name", "x"}}, "cannot resolve\nstatus=ok"}),
            "type=dns\ntid=7 \ntarget=bad status=ok\nstatus=error\nerror=cannot resolve status=ok\nname=x\n");
}

TEST(ResultFile, WrittenWholeIntoAPrivateUploadFolderReplacingTheLastOne) {
  ScratchDir dir;
  // An empty return means success, and the upload folder is created when it does not exist.
  EXPECT_EQ(WriteResultFile((dir.path() / "upload").string(), "ping", "first\n"), "");
  EXPECT_EQ(ReadFile(dir.path() / "upload" / "ping.txt"), "first\n");
  EXPECT_EQ(WriteResultFile((dir.path() / "upload").string(), "ping", "second\n"), "");
  EXPECT_EQ(ReadFile(dir.path() / "upload" / "ping.txt"), "second\n");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "upload")) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_THAT(names, ElementsAre("ping.txt"));  // nothing half-written stays behind
  // The file is left readable and writable by its owner only.
  EXPECT_EQ(std::filesystem::status(dir.path() / "upload" / "ping.txt").permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
      << "it names the client";

  // A plain file where the folder should be makes creation fail, and the error names the path that
  // could not be made.
  const std::string file = dir.Write("not-a-folder", "x");
  EXPECT_THAT(WriteResultFile(file + "/upload", "ping", "x"), HasSubstr("cannot create " + file + "/upload"));
}

TEST(EngineUsage, NamesEveryOptionWithItsRangeAndTheResultFile) {
  const EngineSpec spec{"ping", "a host", kOptions, nullptr};
  const std::string usage = UsageText(spec);
  EXPECT_THAT(usage, HasSubstr("usage: ping TARGET -i TID [-c N] [-p N]"));
  EXPECT_THAT(usage, HasSubstr("-c N    requests (1 to 100, default 10)"));
  EXPECT_THAT(usage, HasSubstr("ping.txt in the client's upload folder"));
}

TEST(EngineRun, AWrongCommandLineStillReplacesTheResultFile) {
  ScratchDir dir;
  dir.Write("upload/ping.txt", "type=ping\ntid=OLD\nstatus=ok\n");
  bool measured = false;
  const EngineSpec spec{"ping", "a host", kOptions, [&](const EngineCall&) {
                          measured = true;
                          return Measurement{true, {}, {}};
                        }};
  // A bad command line exits with 2 without calling the measure function. It still overwrites the
  // planted OLD result with an error that carries the parsed tid 9 and target h.
  EXPECT_EQ(RunEngine(spec, {"h", "-i", "9", "-c", "0"}, (dir.path() / "upload").string()), 2);
  EXPECT_FALSE(measured);
  EXPECT_EQ(ReadFile(dir.path() / "upload" / "ping.txt"),
            "type=ping\ntid=9\ntarget=h\nstatus=error\nerror=-c needs a whole number from 1 to 100, not \"0\"\n");
  EXPECT_EQ(RunEngine(spec, {"h", "-i", "9"}, (dir.path() / "upload").string()), 0);
  EXPECT_TRUE(measured);
  const EngineSpec failing{"ping", "a host", kOptions, [](const EngineCall&) { return Measurement{false, {}, "down"}; }};
  // A measurement that reports failure exits with 1 and writes its error text, while success exits
  // with 0.
  EXPECT_EQ(RunEngine(failing, {"h", "-i", "9"}, (dir.path() / "upload").string()), 1);
  EXPECT_THAT(ReadFile(dir.path() / "upload" / "ping.txt"), HasSubstr("status=error\nerror=down\n"));
}

TEST(Milliseconds, ThreeDecimals) {
  EXPECT_EQ(Milliseconds(0), "0.000");
  // 1.23456 rounds up to 1.235, and a large value keeps all its integer digits with no exponent.
  EXPECT_EQ(Milliseconds(1.23456), "1.235");
  EXPECT_EQ(Milliseconds(120000), "120000.000");
}

}  // namespace
}  // namespace engines
