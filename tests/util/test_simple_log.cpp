/*
 * Tests SimpleLog, the per-process writer behind the LOG_ macros. Each write formats one line
 * (level, clock time, thread id, message, then source file name and line), appends it to a file
 * named by the clock and process id, and flushes it at once. The first write makes the folder and
 * file with owner-only rights. A change of day starts a new file, and a folder that cannot be made
 * drops lines until the next day. Other tests cover the default folder, echoing to a terminal,
 * swapping the Current writer, and Excerpt's size limit.
 */
#include "util/simple_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "support/own_log.h"
#include "support/scratch_dir.h"
#include "util/paths.h"

namespace util::log {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::ScratchDir;

// Returns sorted paths, empty when the folder does not exist, so tests can check that nothing was
// created.
std::vector<fs::path> FilesIn(const fs::path& folder) {
  std::vector<fs::path> files;
  if (fs::is_directory(folder)) {
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Splits on line feeds, and a final line feed adds no empty line.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

class SimpleLogTest : public ::testing::Test {
 protected:
  SimpleLog MakeLog(std::FILE* echo = nullptr) {
    // Each writer uses the fixture's folder and reads the time from now_, so changing now_ moves
    // the writer's clock.
    return SimpleLog(SimpleLog::Options{folder(), [this] { return now_; }, echo});
  }
  std::string folder() const { return (dir_.path() / "logs").string() + "/"; }
  std::string Pid() const { return std::to_string(getpid()); }
  std::string Tid() const { return std::to_string(gettid()); }

  ScratchDir dir_;
  // The file names below trace the field order: year, month, an unchecked third field, day, hour,
  // minute, second and millisecond.
  LocalTime now_{2014, 3, 3, 5, 9, 30, 12, 45};
};

TEST_F(SimpleLogTest, FirstWriteCreatesTheFolderAndAFileNamedByTimeAndProcess) {
  SimpleLog log = MakeLog();
  log.write('D', "/src/network/realtime_channel.cpp", 523, "start realtime connect");
  // The name is an underscore, the clock as 14 digits, another underscore, the pid and .log.
  EXPECT_THAT(FilesIn(dir_.path() / "logs"),
              ::testing::ElementsAre(dir_.path() / "logs" / ("_20140305093012_" + Pid() + ".log")));
}

TEST_F(SimpleLogTest, TheFileIsTheUsersAloneWhateverTheUmask) {
  // The lines name the uid, which the server takes as the only proof of who is asking.
  const mode_t saved = ::umask(0);
  SimpleLog log = MakeLog();
  log.write('I', "x.cpp", 1, "uid u0123");
  ::umask(saved);
  const std::vector<fs::path> files = FilesIn(folder());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(fs::status(files[0]).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(folder()).permissions(), fs::perms::owner_all);
}

TEST_F(SimpleLogTest, LineHasHeadMessageAndSourceTail) {
  SimpleLog log = MakeLog();
  log.write('D', "/src/network/realtime_channel.cpp", 523, "start realtime connect");
  log.write('I', "realtime_channel.cpp", 7, "send: %s", "login");
  log.write('D', "C:\\src\\network\\async_client.cpp", 42, "GET %s:%s%s", "web.campus.test", "8000", "/a?b=1");
  auto lines = LinesOf(ReadFile(FilesIn(dir_.path() / "logs").at(0)));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "[D][09:30:12:045][" + Tid() + "] start realtime connect [realtime_channel.cpp,523]");
  EXPECT_EQ(lines[1], "[I][09:30:12:045][" + Tid() + "] send: login [realtime_channel.cpp,7]");
  EXPECT_EQ(lines[2], "[D][09:30:12:045][" + Tid() + "] GET web.campus.test:8000/a?b=1 [async_client.cpp,42]");
}

TEST_F(SimpleLogTest, ErrorDescriptionIsWrittenVerbatimNeverAsAFormat) {
  SimpleLog log = MakeLog();
  const std::string description = "connect: %s %n %d%% refused";  // as an exception's what() gives it
  // Given no arguments, write keeps % sequences as they are, and so does write_text.
  log.write('E', "a.cpp", 1, description.c_str());
  log.write_text('E', "a.cpp", 2, "read: %s%s%s%s");
  auto lines = LinesOf(ReadFile(FilesIn(dir_.path() / "logs").at(0)));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "[E][09:30:12:045][" + Tid() + "] connect: %s %n %d%% refused [a.cpp,1]");
  EXPECT_EQ(lines[1], "[E][09:30:12:045][" + Tid() + "] read: %s%s%s%s [a.cpp,2]");
}

TEST_F(SimpleLogTest, MessageLineBreaksAreKeptAndEchoGetsTheSameText) {
  std::FILE* echo = std::tmpfile();
  ASSERT_NE(echo, nullptr);
  {
    SimpleLog log = MakeLog(echo);
    // Line breaks inside the message are kept, and the source tail follows the last one.
    log.write('D', "async_client.cpp", 9, "http response from URL:%s \n%s", "http://h/x", "<a/>\n<b/>");
  }
  // The writer was destroyed at the end of the block, so all output is in place before reading.
  std::string file = ReadFile(FilesIn(dir_.path() / "logs").at(0));
  EXPECT_EQ(file, "[D][09:30:12:045][" + Tid() + "] http response from URL:http://h/x \n<a/>\n<b/> [async_client.cpp,9]\n");
  std::rewind(echo);
  // Reads up to ten bytes more than the file holds, to catch any extra echoed text.
  std::string echoed(file.size() + 10, '\0');
  echoed.resize(std::fread(echoed.data(), 1, echoed.size(), echo));
  std::fclose(echo);
  EXPECT_EQ(echoed, file);
}

TEST_F(SimpleLogTest, EveryLineIsOnDiskAsSoonAsItIsWritten) {
  SimpleLog log = MakeLog();
  log.write('D', "a.cpp", 1, "first");
  // Read back before any further write or destruction, so the line must already be flushed.
  EXPECT_EQ(LinesOf(ReadFile(FilesIn(dir_.path() / "logs").at(0))).size(), 1u);
  log.write('D', "a.cpp", 2, "second");
  EXPECT_EQ(LinesOf(ReadFile(FilesIn(dir_.path() / "logs").at(0))).size(), 2u);
}

TEST_F(SimpleLogTest, AbsentFormatWritesNothing) {
  SimpleLog log = MakeLog();
  // A null format writes nothing and does not even create the folder.
  log.write('D', "a.cpp", 1, nullptr);
  EXPECT_THAT(FilesIn(dir_.path() / "logs"), ::testing::IsEmpty());
  log.write('D', "a.cpp", 2, "kept");
  log.write('E', "a.cpp", 3, nullptr);
  EXPECT_EQ(LinesOf(ReadFile(FilesIn(dir_.path() / "logs").at(0))).size(), 1u);
}

TEST_F(SimpleLogTest, NewDayStartsANewFileAndLeavesTheOldOneAlone) {
  SimpleLog log = MakeLog();
  log.write('D', "a.cpp", 1, "before midnight");
  // Still the same day, a millisecond before midnight, so the same file is used.
  now_ = LocalTime{2014, 3, 3, 5, 23, 59, 59, 999};
  log.write('D', "a.cpp", 2, "still the same day");
  const fs::path old_file = FilesIn(dir_.path() / "logs").at(0);
  const std::string old_content = ReadFile(old_file);
  EXPECT_EQ(LinesOf(old_content).size(), 2u);

  now_ = LocalTime{2014, 3, 4, 6, 0, 0, 3, 7};
  log.write('D', "a.cpp", 3, "after midnight");
  log.write('D', "a.cpp", 4, "again");

  // The new file is named by the clock of its first line, not by midnight.
  const fs::path new_file = dir_.path() / "logs" / ("_20140306000003_" + Pid() + ".log");
  EXPECT_THAT(FilesIn(dir_.path() / "logs"), ::testing::ElementsAre(old_file, new_file));
  EXPECT_EQ(ReadFile(old_file), old_content);
  auto lines = LinesOf(ReadFile(new_file));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "[D][00:00:03:007][" + Tid() + "] after midnight [a.cpp,3]");
}

TEST_F(SimpleLogTest, UnwritableFolderDropsLinesSilentlyUntilTheNextDay) {
  dir_.Write("blocked", "a file where the log folder's parent should be");
  // The log folder lies under a plain file, so it cannot be made.
  SimpleLog log(SimpleLog::Options{(dir_.path() / "blocked" / "logs").string() + "/", [this] { return now_; }, nullptr});
  log.write('D', "a.cpp", 1, "lost");
  log.write('E', "a.cpp", 2, "lost too");

  // Still the same day: no new attempt even once the folder could be made.
  fs::remove(dir_.path() / "blocked");
  fs::create_directory(dir_.path() / "blocked");
  log.write('D', "a.cpp", 3, "lost as well");
  EXPECT_THAT(FilesIn(dir_.path() / "blocked"), ::testing::IsEmpty());

  // Another day triggers a new attempt, which now succeeds.
  now_.day = 6;
  log.write('D', "a.cpp", 4, "the next day");
  auto files = FilesIn(dir_.path() / "blocked" / "logs");
  ASSERT_EQ(files.size(), 1u);
  auto lines = LinesOf(ReadFile(files[0]));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], ::testing::HasSubstr("the next day"));
}

TEST_F(SimpleLogTest, ThreadsWritingAtOnceProduceWholeLines) {
  SimpleLog log = MakeLog();
  constexpr int kLinesEach = 2000;
  auto writer = [&log](char fill) {
    // Lines of 300 equal letters, so any interleaving of the two writers would break the regex.
    const std::string body(300, fill);
    for (int i = 0; i < kLinesEach; ++i) log.write('D', "worker.cpp", i, "%s", body.c_str());
  };
  std::thread a(writer, 'a');
  std::thread b(writer, 'b');
  a.join();
  b.join();

  auto lines = LinesOf(ReadFile(FilesIn(dir_.path() / "logs").at(0)));
  ASSERT_EQ(lines.size(), 2u * kLinesEach);
  const std::regex whole(R"(\[D\]\[09:30:12:045\]\[\d+\] (a{300}|b{300}) \[worker\.cpp,\d+\])");
  int a_lines = 0;
  for (const std::string& line : lines) {
    ASSERT_TRUE(std::regex_match(line, whole)) << line;
    a_lines += line.find('a') != std::string::npos;
  }
  // Exactly half the lines come from each writer, so none were lost or merged.
  EXPECT_EQ(a_lines, kLinesEach);
}

TEST(SimpleLogDefaults, FilesGoToLogsBesideTheExecutable) {
  // With an empty folder option, files go to logs beside the executable.
  const fs::path logs = fs::path(ExecutableDir()) / "logs";
  // The folder is shared with every test program running beside this one: only this
  // process's files count.
  const auto own = [&logs] {
    std::vector<fs::path> files;
    for (const fs::path& file : FilesIn(logs)) {
      // Only files ending in this process's pid count.
      if (file.filename().string().ends_with("_" + std::to_string(getpid()) + ".log")) files.push_back(file);
    }
    return files;
  };
  auto before = own();
  {
    SimpleLog log(SimpleLog::Options{.folder = {}, .clock = CurrentLocalTime, .echo = nullptr});
    log.write('D', "a.cpp", 1, "default folder");
  }
  auto after = own();
  ASSERT_EQ(after.size(), before.size() + 1);
  std::vector<fs::path> added;
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
  ASSERT_EQ(added.size(), 1u);
  EXPECT_TRUE(std::regex_match(added[0].filename().string(), std::regex("_\\d{14}_" + std::to_string(getpid()) + "\\.log")));
  EXPECT_THAT(ReadFile(added[0]), ::testing::HasSubstr("default folder"));
  // Removed so that runs do not pile up in the shared folder.
  fs::remove(added[0]);
}

// What a writer made with the default options copies to standard output, when that is a pipe
// or a terminal: the line is written in a child process whose standard output is `out`.
std::string EchoedTo(int out, int reader, const std::string& folder) {
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out, STDOUT_FILENO);
    // Only folder is set, so echo and the clock take their defaults.
    SimpleLog log(SimpleLog::Options{.folder = folder});
    log.write('I', "a.cpp", 1, "echoed?");
    // Flushed before _exit, which skips the stdio cleanup.
    std::fflush(stdout);
    _exit(0);
  }
  // Closing the parent's copy of the write end lets read see the end once the child is gone.
  close(out);
  int status = -1;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::string text;
  char buffer[512];
  // The child has ended, so the pipe ends; a terminal's master reports an error instead.
  for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  close(reader);
  return text;
}

TEST_F(SimpleLogTest, StandardOutputGetsACopyOnlyWhenItIsATerminal) {
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  // A pipe as standard output gets no copy.
  EXPECT_EQ(EchoedTo(pipe_ends[1], pipe_ends[0], folder()), "");

  int master = -1;
  int terminal = -1;
  ASSERT_EQ(openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
  EXPECT_THAT(EchoedTo(terminal, master, folder()), ::testing::HasSubstr("] echoed? [a.cpp,1]"));
}

TEST(SimpleLogCurrent, ATestsOwnWriterTakesTheMacroLinesWhileItLives) {
  // Outside any OwnLog, Current gives the process-wide instance.
  EXPECT_EQ(SimpleLog::Current().get(), &SimpleLog::instance());
  {
    testing_support::OwnLog outer;
    LOG_W("to the outer writer %d", 1);
    std::shared_ptr<SimpleLog> held;  // as a thread in mid-line holds its writer
    {
      testing_support::OwnLog inner;
      // The shared_ptr keeps the inner writer alive after its OwnLog ends.
      held = SimpleLog::Current();
      LOG_I("to the inner writer");
      LOG_E("an error for the inner writer");
      EXPECT_EQ(inner.Count("] to the inner writer [test_simple_log.cpp,"), 1u);
      EXPECT_EQ(inner.Count("[E]"), 1u);
      EXPECT_EQ(inner.Count("outer"), 0u);
    }
    // A line written through the held pointer after inner is gone must not reach outer.
    held->write('I', "a.cpp", 1, "late line of the inner writer");
    LOG_W("to the outer writer %d", 2);
    EXPECT_EQ(outer.Count("] to the outer writer "), 2u);
    EXPECT_EQ(outer.Count("inner"), 0u);
  }
  EXPECT_EQ(SimpleLog::Current().get(), &SimpleLog::instance());
}

TEST(LogExcerpt, ATextFromOutsideIsShownWholeUpToTheLimitAndCutBeyondIt) {
  struct Case {
    std::string text;
    std::size_t most;
    std::string shown;
  };
  // A text longer than most is cut to most bytes and tagged with the kept and total sizes, and
  // embedded zero bytes count and are kept.
  const Case cases[] = {
      {"", 4, ""},
      {"abcd", 4, "abcd"},
      {"abcde", 4, "abcd... [4 of 5 bytes]"},
      {std::string("a\0b\0c", 5), 3, std::string("a\0b", 3) + "... [3 of 5 bytes]"},
      {std::string(kMaxLoggedText, 'x'), kMaxLoggedText, std::string(kMaxLoggedText, 'x')},
  };
  for (const Case& c : cases) EXPECT_EQ(Excerpt(c.text, c.most), c.shown) << c.text.size() << " " << c.most;
  const std::string large(1024 * 1024, 'x');
  // With no limit given, Excerpt cuts at kMaxLoggedText, which the tag shows as 65536.
  EXPECT_EQ(Excerpt(large), std::string(kMaxLoggedText, 'x') + "... [65536 of 1048576 bytes]");
}

}  // namespace
}  // namespace util::log
