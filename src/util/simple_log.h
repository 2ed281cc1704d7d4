#pragma once
// The process-wide diagnostic log: one text file per process and day under logs/ beside the
// executable, each line flushed as soon as it is written and copied to standard output when
// that is a terminal (a pipe nobody reads would otherwise stall every thread that logs).
//
//   [D][09:30:12:045][2716] start realtime connect [realtime_channel.cpp,523]
//
// Any thread may write; a whole line is written under one lock, so lines never mix. The
// writer never throws and never reports its own failures: a folder or file that cannot be
// opened loses the lines until the first write of the next day tries again.

#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace util::log {

struct LocalTime {
  int year = 0;
  int month = 0;  // 1-12
  int day_of_week = 0;
  int day = 0;  // of the month
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

LocalTime CurrentLocalTime();

// Standard output when it is a terminal, else null; asked when called.
std::FILE* StdoutIfTerminal();

class SimpleLog {
 public:
  struct Options {
    std::string folder;                              // ends with "/"; empty: the layout's log folder
    std::function<LocalTime()> clock = CurrentLocalTime;
    std::FILE* echo = StdoutIfTerminal();            // receives a copy of every line; may be null
  };

  SimpleLog();
  explicit SimpleLog(Options options);
  virtual ~SimpleLog();
  SimpleLog(const SimpleLog&) = delete;
  SimpleLog& operator=(const SimpleLog&) = delete;

  // The writer every part of the client shares, made on first use and never destroyed.
  static SimpleLog& instance();
  // The writer behind the LOG_ macros: instance(), unless a test put its own in place. A line
  // being written keeps its writer alive, so a writer may be replaced while threads log.
  static std::shared_ptr<SimpleLog> Current();
  // Puts `log` behind the LOG_ macros (null: instance() again) and returns the one it replaces
  // (null for instance()). For tests that read their own lines.
  static std::shared_ptr<SimpleLog> Exchange(std::shared_ptr<SimpleLog> log);

  // One line at `level` (D, I, W or E). The message is `format` applied to the arguments,
  // except at level E, where `format` is an error description written as it stands. A null
  // format writes nothing.
  void write(char level, const char* file, int line, const char* format, ...)
      __attribute__((format(printf, 5, 6)));
  // One line whose message is `text` as it stands.
  void write_text(char level, const char* file, int line, std::string_view text);
  // Every line is on disk once written; this also waits for a line another thread is writing.
  void Flush();

 private:
  void write_line(char level, const char* file, int line, std::string_view message);
  void roll_if_new_day();
  void open_file();
  void emit(std::string_view text);

  Options options_;
  std::string prefix_;  // between the folder and the time stamp; nothing sets it
  std::FILE* file_ = nullptr;
  LocalTime last_write_;
  bool has_written_ = false;
  std::mutex lock_;
};

// The most of one text from outside (a server's answer, an upload, a realtime line) that a log
// line shows: a client that lives for months must not copy every large document into its log.
inline constexpr std::size_t kMaxLoggedText = 64 * 1024;

// `text` as a log line shows it: whole when it is short enough, else its first `most` bytes
// followed by "... [<most> of <size> bytes]".
std::string Excerpt(std::string_view text, std::size_t most = kMaxLoggedText);

}  // namespace util::log

#define ZEL_LOG(level, ...) ::util::log::SimpleLog::Current()->write(level, __FILE__, __LINE__, __VA_ARGS__)
#define LOG_D(...) ZEL_LOG('D', __VA_ARGS__)
#define LOG_I(...) ZEL_LOG('I', __VA_ARGS__)
#define LOG_W(...) ZEL_LOG('W', __VA_ARGS__)
// An error description, never taken as a format.
#define LOG_E(text) ::util::log::SimpleLog::Current()->write_text('E', __FILE__, __LINE__, (text))
