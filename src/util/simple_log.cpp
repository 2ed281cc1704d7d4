/*
 * Every LOG_ macro goes through Current(), which returns a test's replacement writer when one is
 * in place and otherwise the process-wide one. write formats the message and write_line takes the
 * lock, lets roll_if_new_day read the clock and open a new file on the first line or a change of
 * day, then writes head, message and tail to the file and the echo stream and flushes. The time
 * stamp in each head is the clock reading taken for that same line.
 */
#include "util/simple_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <ctime>

#include "util/paths.h"

namespace util::log {
namespace {

// 259 characters plus the NUL; snprintf cuts a longer path to this size.
constexpr std::size_t kMaxFileName = 259;

std::string Format(const char* format, va_list args) {
  va_list copy;
  // vsnprintf uses up a va_list, so the length pass runs on a copy and `args` stays fresh for the
  // second pass.
  va_copy(copy, args);
  int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length), '\0');
  // size()+1 lets vsnprintf write its NUL into the string's own terminator slot. A failed or empty
  // format leaves the message empty, and the line is still written.
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  return text;
}

// Neither is ever destroyed: threads that are never joined may log while the process exits.
const std::shared_ptr<SimpleLog>& ProcessWide() {
  // Allocated and never freed, so no exit-time destructor runs while other threads still log.
  static auto* const writer = new std::shared_ptr<SimpleLog>(std::make_shared<SimpleLog>());
  return *writer;
}

// A test's own writer while one is in place.
std::atomic<std::shared_ptr<SimpleLog>>& Replacement() {
  static auto* const slot = new std::atomic<std::shared_ptr<SimpleLog>>();
  return *slot;
}

}  // namespace

// Counts bytes: a 100-byte text with `most` 10 gives its first 10 bytes followed by "... [10 of
// 100 bytes]".
std::string Excerpt(std::string_view text, std::size_t most) {
  if (text.size() <= most) return std::string(text);
  return std::string(text.substr(0, most)) + "... [" + std::to_string(most) + " of " + std::to_string(text.size()) +
         " bytes]";
}

std::FILE* StdoutIfTerminal() { return isatty(STDOUT_FILENO) == 1 ? stdout : nullptr; }

LocalTime CurrentLocalTime() {
  auto now = std::chrono::system_clock::now();
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  auto since_epoch = now.time_since_epoch();
  // Milliseconds past the whole second: 12045 ms since the epoch minus 12 s gives 45.
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch) -
                std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
  // std::tm counts years from 1900 and months from 0.
  return LocalTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_wday, local.tm_mday,
                   local.tm_hour,        local.tm_min,     local.tm_sec,  static_cast<int>(millis.count())};
}

SimpleLog::SimpleLog() : SimpleLog(Options{}) {}

SimpleLog::SimpleLog(Options options) : options_(std::move(options)) {}

SimpleLog::~SimpleLog() {
  if (file_ != nullptr) std::fclose(file_);
}

SimpleLog& SimpleLog::instance() { return *ProcessWide(); }

std::shared_ptr<SimpleLog> SimpleLog::Current() {
  // Acquire pairs with the acq_rel exchange, so a writer put in place is seen fully built.
  std::shared_ptr<SimpleLog> replacement = Replacement().load(std::memory_order_acquire);
  return replacement != nullptr ? replacement : ProcessWide();
}

std::shared_ptr<SimpleLog> SimpleLog::Exchange(std::shared_ptr<SimpleLog> log) {
  return Replacement().exchange(std::move(log), std::memory_order_acq_rel);
}

void SimpleLog::write(char level, const char* file, int line, const char* format, ...) {
  if (format == nullptr) return;
  // Level E skips Format, so a '%' in an error text is written as it stands.
  if (level == 'E') return write_line(level, file, line, format);
  va_list args;
  va_start(args, format);
  std::string message = Format(format, args);
  va_end(args);
  write_line(level, file, line, message);
}

void SimpleLog::write_text(char level, const char* file, int line, std::string_view text) {
  write_line(level, file, line, text);
}

void SimpleLog::Flush() {
  std::lock_guard<std::mutex> guard(lock_);
  if (file_ != nullptr) std::fflush(file_);
  if (options_.echo != nullptr) std::fflush(options_.echo);
}

void SimpleLog::write_line(char level, const char* file, int line, std::string_view message) {
  std::lock_guard<std::mutex> guard(lock_);
  // The roll comes before the null check, so a file that failed to open is tried again on the next
  // day.
  roll_if_new_day();
  if (file_ == nullptr) return;
  char head[64];
  std::snprintf(head, sizeof head, "[%c][%02d:%02d:%02d:%03d][%d] ", level, last_write_.hour, last_write_.minute,
                last_write_.second, last_write_.millisecond, static_cast<int>(gettid()));
  emit(head);
  emit(message);
  std::string tail = " [" + FileNamePart(file == nullptr ? "" : file) + "," + std::to_string(line) + "]\n";
  emit(tail);
  // Flushed per line, so lines written before a crash are on disk.
  std::fflush(file_);
}

void SimpleLog::emit(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), file_);
  if (options_.echo != nullptr) std::fwrite(text.data(), 1, text.size(), options_.echo);
}

void SimpleLog::roll_if_new_day() {
  LocalTime now = options_.clock();
  // Only the day of the month is compared.
  bool new_day = !has_written_ || now.day != last_write_.day;
  last_write_ = now;
  has_written_ = true;
  if (new_day) open_file();
}

void SimpleLog::open_file() {
  // The folder is resolved at the first open and kept for later days.
  if (options_.folder.empty()) options_.folder = CurrentLayout().log_dir;
  // The result is ignored: an existing folder is fine, and any other failure shows up as a failed
  // open below.
  mkdir(options_.folder.c_str(), 0700);
  char name[kMaxFileName + 1];
  // The name is <folder><prefix>_YYYYMMDDhhmmss_<pid>.log; the pid keeps two processes that start
  // in the same second apart.
  std::snprintf(name, sizeof name, "%s%s_%04d%02d%02d%02d%02d%02d_%d.log", options_.folder.c_str(), prefix_.c_str(),
                last_write_.year, last_write_.month, last_write_.day, last_write_.hour, last_write_.minute,
                last_write_.second, static_cast<int>(getpid()));
  // The previous file is closed first; if the open fails, file_ stays null and lines are dropped
  // until the next day's roll.
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  // Close-on-exec: engine processes started later must not inherit the log. Readable by the
  // user alone, whatever the umask: it holds the uid, which the server takes as proof of who
  // is asking.
  const int fd = ::open(name, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  // The open mode is filtered by the umask, hence the explicit fchmod; if fchmod or fdopen fails,
  // the descriptor is closed.
  if (::fchmod(fd, 0600) != 0 || (file_ = ::fdopen(fd, "w+")) == nullptr) ::close(fd);
}

}  // namespace util::log
