#pragma once
// The process-wide diagnostic log: one text file per process and day under logs/ beside the
// executable, each line flushed as soon as it is written and copied to standard output.
//
//   [D][09:30:12:045][2716] start realtime connect [realtime_channel.cpp,523]
//
// Any thread may write; a whole line is written under one lock, so lines never mix. The
// writer never throws and never reports its own failures: a folder or file that cannot be
// opened loses the lines until the first write of the next day tries again.

#include <cstdio>
#include <functional>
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

class SimpleLog {
 public:
  struct Options {
    std::string folder;                              // ends with "/"; empty: ExecutableDir + "/logs/"
    std::function<LocalTime()> clock = CurrentLocalTime;
    std::FILE* echo = stdout;                        // receives a copy of every line; may be null
  };

  SimpleLog();
  explicit SimpleLog(Options options);
  virtual ~SimpleLog();
  SimpleLog(const SimpleLog&) = delete;
  SimpleLog& operator=(const SimpleLog&) = delete;

  // The writer every part of the client shares, made on first use.
  static SimpleLog& instance();

  // One line at `level` (D, I, W or E). The message is `format` applied to the arguments,
  // except at level E, where `format` is an error description written as it stands. A null
  // format writes nothing.
  void write(char level, const char* file, int line, const char* format, ...)
      __attribute__((format(printf, 5, 6)));
  // One line whose message is `text` as it stands.
  void write_text(char level, const char* file, int line, std::string_view text);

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

}  // namespace util::log

#define ZEL_LOG(level, ...) ::util::log::SimpleLog::instance().write(level, __FILE__, __LINE__, __VA_ARGS__)
#define LOG_D(...) ZEL_LOG('D', __VA_ARGS__)
#define LOG_I(...) ZEL_LOG('I', __VA_ARGS__)
#define LOG_W(...) ZEL_LOG('W', __VA_ARGS__)
// An error description, never taken as a format.
#define LOG_E(text) ::util::log::SimpleLog::instance().write_text('E', __FILE__, __LINE__, (text))
