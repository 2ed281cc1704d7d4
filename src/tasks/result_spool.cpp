#include "tasks/result_spool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <string_view>

#include "util/durable_file.h"
#include "util/private_folder.h"
#include "util/simple_log.h"

namespace tasks {

namespace fs = std::filesystem;

namespace {

// The first line of every entry; the attempts follow at a fixed place, ten digits wide, so that
// a failed attempt rewrites them in place instead of the whole body.
constexpr std::string_view kMagic = "zel-result 1\nattempts ";
constexpr std::size_t kAttemptsWidth = 10;
constexpr std::size_t kUsualHeader = 4096;
constexpr std::size_t kMaxHeader = 64 * 1024;
constexpr std::size_t kMaxDamaged = 16;  // the newest kept for a look; older ones go
constexpr const char* kSuffix = ".result";
constexpr const char* kPartSuffix = ".part";

// Header values stay on one line whatever the server put into a test id or a URL.
std::string Escape(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    if (c == '\\') {
      escaped += "\\\\";
    } else if (c == '\n') {
      escaped += "\\n";
    } else if (c == '\r') {
      escaped += "\\r";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

std::optional<std::string> Unescape(std::string_view text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      plain += text[i];
      continue;
    }
    if (++i == text.size()) return std::nullopt;
    switch (text[i]) {
      case '\\': plain += '\\'; break;
      case 'n': plain += '\n'; break;
      case 'r': plain += '\r'; break;
      default: return std::nullopt;
    }
  }
  return plain;
}

std::string Attempts(int attempts) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%010d", std::clamp(attempts, 0, 999999999));
  return digits;
}

std::string Header(const SpooledResult& entry, std::size_t body_size) {
  return std::string(kMagic) + Attempts(entry.attempts) + "\nwritten " + std::to_string(entry.written) +
         "\ntest_id " + Escape(entry.test_id) + "\ngid " + Escape(entry.gid) + "\ntid " + Escape(entry.tid) +
         "\nurl " + Escape(entry.url) + "\nlength " + std::to_string(body_size) + "\n\n";
}

// Decimal digits and nothing else.
std::optional<long long> Number(std::string_view digits) {
  long long value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || digits.front() == '-' || error != std::errc() || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return value;
}

// Reads the header of `text` (the file's beginning) into `entry`; the body's length, or nothing
// when the text is no entry's header.
std::optional<std::uint64_t> ParseHeader(std::string_view text, SpooledResult& entry, std::size_t& header_size) {
  const std::size_t end = text.find("\n\n");
  if (end == std::string_view::npos || text.substr(0, kMagic.size()) != kMagic) return std::nullopt;
  header_size = end + 2;
  std::string_view rest = text.substr(kMagic.size(), end + 1 - kMagic.size());
  auto line = [&rest](std::string_view key) -> std::optional<std::string_view> {
    const std::size_t stop = rest.find('\n');
    std::string_view whole = rest.substr(0, stop);
    rest.remove_prefix(stop + 1);
    if (!key.empty()) {
      if (whole.substr(0, key.size()) != key || whole.size() <= key.size() || whole[key.size()] != ' ') {
        return std::nullopt;
      }
      whole.remove_prefix(key.size() + 1);
    }
    return whole;
  };
  const auto attempts = line("");
  const auto written = line("written");
  const auto test_id = line("test_id");
  const auto gid = line("gid");
  const auto tid = line("tid");
  const auto url = line("url");
  const auto length = line("length");
  if (!attempts || !written || !test_id || !gid || !tid || !url || !length || !rest.empty()) return std::nullopt;
  const auto attempt_count = Number(*attempts);
  const auto written_at = Number(*written);
  const auto body_size = Number(*length);
  auto test = Unescape(*test_id);
  auto group = Unescape(*gid);
  auto task = Unescape(*tid);
  auto where = Unescape(*url);
  if (!attempt_count || attempts->size() != kAttemptsWidth || !written_at || !body_size || !test || !group ||
      !task || !where) {
    return std::nullopt;
  }
  entry.attempts = static_cast<int>(std::min<long long>(*attempt_count, 999999999));
  entry.written = *written_at;
  entry.test_id = std::move(*test);
  entry.gid = std::move(*group);
  entry.tid = std::move(*task);
  entry.url = std::move(*where);
  return static_cast<std::uint64_t>(*body_size);
}

// Up to `most` bytes from the file's start; nothing when it cannot be read.
std::optional<std::string> ReadStart(const fs::path& path, std::uint64_t most, std::uint64_t& file_size) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  struct stat facts {};
  std::optional<std::string> text;
  if (::fstat(fd, &facts) == 0 && S_ISREG(facts.st_mode)) {
    file_size = static_cast<std::uint64_t>(facts.st_size);
    std::string bytes(std::min<std::uint64_t>(most, file_size), '\0');
    std::size_t have = 0;
    while (have < bytes.size()) {
      const ssize_t got = ::read(fd, bytes.data() + have, bytes.size() - have);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      have += static_cast<std::size_t>(got);
    }
    if (have == bytes.size()) text = std::move(bytes);
  }
  ::close(fd);
  return text;
}

void LogDropped(const SpooledResult& entry, const char* why) {
  LOG_W("the result of test %s (group %s, task %s, %d failed attempts) is dropped from the upload spool: %s",
        entry.test_id.c_str(), entry.gid.c_str(), entry.tid.c_str(), entry.attempts, why);
}

}  // namespace

ResultSpool::ResultSpool(fs::path folder, SpoolLimits limits, Clock now)
    : folder_(std::move(folder)), limits_(limits), now_(std::move(now)) {}

std::int64_t ResultSpool::Now() const {
  return std::chrono::duration_cast<std::chrono::seconds>(now_().time_since_epoch()).count();
}

std::string ResultSpool::NewName() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now_().time_since_epoch()).count();
  char name[64];
  std::snprintf(name, sizeof name, "%013lld-%d-%06u%s", static_cast<long long>(ms), static_cast<int>(::getpid()),
                static_cast<unsigned>(sequence_++ % 1000000), kSuffix);
  return name;
}

void ResultSpool::Load() {
  if (std::error_code error = util::EnsurePrivateFolder(folder_.string())) {
    LOG_W("the upload spool %s cannot be used: %s", folder_.c_str(), error.message().c_str());
    return;
  }
  std::vector<SpooledResult> found;
  std::error_code error;
  for (const fs::directory_entry& file : fs::directory_iterator(folder_, error)) {
    const std::string name = file.path().filename().string();
    if (name.ends_with(kPartSuffix)) {
      fs::remove(file.path(), error);  // a write the last process did not finish: never sent
      continue;
    }
    if (!name.ends_with(kSuffix)) continue;
    SpooledResult entry;
    entry.name = name;
    std::uint64_t file_size = 0;
    std::size_t header_size = 0;
    // A header is a few hundred bytes: the start reads only that much of up to a thousand files.
    std::optional<std::string> start = ReadStart(file.path(), kUsualHeader, file_size);
    std::optional<std::uint64_t> body_size = start ? ParseHeader(*start, entry, header_size) : std::nullopt;
    if (start && !body_size && file_size > kUsualHeader) {
      start = ReadStart(file.path(), kMaxHeader, file_size);
      body_size = start ? ParseHeader(*start, entry, header_size) : std::nullopt;
    }
    if (!body_size || header_size + *body_size != file_size) {
      MoveAside(name, start ? "cut or not an entry" : "unreadable");
      continue;
    }
    entry.size = file_size;
    found.push_back(std::move(entry));
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  std::vector<SpooledResult> dropped;
  std::size_t kept = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (SpooledResult& entry : found) {
      bytes_ += entry.size;
      index_.push_back(std::move(entry));
    }
    dropped = PruneLocked(0, 0);
    kept = index_.size();
  }
  for (const SpooledResult& entry : dropped) fs::remove(PathOf(entry.name), error);
  if (kept > 0) LOG_I("the upload spool holds %zu results from an earlier start", kept);
}

std::optional<std::string> ResultSpool::Add(const SpoolEntry& entry) {
  SpooledResult kept{NewName(), entry.test_id, entry.gid, entry.tid, entry.url, Now(), 0, 0, true, true};
  const std::string header = Header(kept, entry.body.size());
  kept.size = header.size() + entry.body.size();
  if (kept.size > limits_.max_bytes) {
    LOG_W("the result of test %s (group %s, task %s) is larger than the upload spool holds: it goes once, unkept",
          entry.test_id.c_str(), entry.gid.c_str(), entry.tid.c_str());
    return std::nullopt;
  }
  const fs::path part = folder_ / ("." + kept.name + kPartSuffix);
  std::error_code error = util::EnsurePrivateFolder(folder_.string());
  if (!error) {
    error = util::WriteNewFile(part.string(), 0600,
                               [&](const util::FileSink& sink) { return sink(header) && sink(entry.body); });
  }
  std::vector<SpooledResult> dropped;
  if (!error) {
    std::lock_guard<std::mutex> guard(lock_);
    dropped = PruneLocked(1, kept.size);
    if (::rename(part.c_str(), PathOf(kept.name).c_str()) == 0) {
      bytes_ += kept.size;
      index_.push_back(kept);
    } else {
      error = {errno, std::system_category()};
    }
  }
  std::error_code ignored;
  for (const SpooledResult& gone : dropped) fs::remove(PathOf(gone.name), ignored);
  if (error) {
    LOG_W("the result of test %s (group %s, task %s) cannot be kept in the upload spool (%s): it goes once, unkept",
          entry.test_id.c_str(), entry.gid.c_str(), entry.tid.c_str(), error.message().c_str());
    fs::remove(part, ignored);
    return std::nullopt;
  }
  util::SyncFolder(folder_.string());
  return kept.name;
}

void ResultSpool::Delivered(const std::string& name) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto entry = std::find_if(index_.begin(), index_.end(), [&](const auto& e) { return e.name == name; });
    if (entry == index_.end()) return;  // dropped while on its way
    EraseLocked(entry);
  }
  std::error_code error;
  fs::remove(PathOf(name), error);
}

void ResultSpool::Failed(const std::string& name) {
  int attempts = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto entry = std::find_if(index_.begin(), index_.end(), [&](const auto& e) { return e.name == name; });
    if (entry == index_.end()) return;
    entry->on_its_way = false;
    entry->fresh = false;
    attempts = ++entry->attempts;
  }
  // Only a count for whoever looks: not worth a flush, and a lost one costs nothing.
  const int fd = ::open(PathOf(name).c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return;
  const std::string digits = Attempts(attempts);
  if (::pwrite(fd, digits.data(), digits.size(), static_cast<off_t>(kMagic.size())) < 0) {
    LOG_D("the attempts of spool entry %s were not written", name.c_str());
  }
  ::close(fd);
}

std::optional<SpooledResult> ResultSpool::TakeOldest() {
  std::optional<SpooledResult> taken;
  std::vector<SpooledResult> dropped;
  {
    std::lock_guard<std::mutex> guard(lock_);
    dropped = PruneLocked(0, 0);
    auto entry = std::find_if(index_.begin(), index_.end(), [](const auto& e) { return !e.on_its_way; });
    if (entry != index_.end()) {
      entry->on_its_way = true;
      taken = *entry;
    }
  }
  std::error_code error;
  for (const SpooledResult& gone : dropped) fs::remove(PathOf(gone.name), error);
  return taken;
}

std::optional<std::string> ResultSpool::ReadBody(const std::string& name) {
  std::uint64_t file_size = 0;
  std::optional<std::string> text = ReadStart(PathOf(name), limits_.max_bytes, file_size);
  SpooledResult entry;
  std::size_t header_size = 0;
  const std::optional<std::uint64_t> body_size = text ? ParseHeader(*text, entry, header_size) : std::nullopt;
  if (body_size && header_size + *body_size == file_size && text->size() == file_size) {
    return text->substr(header_size);
  }
  bool indexed = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto kept = std::find_if(index_.begin(), index_.end(), [&](const auto& e) { return e.name == name; });
    if (kept != index_.end()) {
      EraseLocked(kept);
      indexed = true;
    }
  }
  // A file the bounds removed meanwhile is simply gone; one still indexed went bad on disk.
  if (indexed) MoveAside(name, text ? "cut or not an entry" : "unreadable");
  return std::nullopt;
}

std::size_t ResultSpool::Waiting() const {
  std::lock_guard<std::mutex> guard(lock_);
  return static_cast<std::size_t>(std::count_if(index_.begin(), index_.end(), [](const auto& e) { return !e.fresh; }));
}

std::size_t ResultSpool::KeptOf(const std::string& test_id) const {
  std::lock_guard<std::mutex> guard(lock_);
  return static_cast<std::size_t>(
      std::count_if(index_.begin(), index_.end(), [&](const auto& e) { return e.test_id == test_id; }));
}

std::size_t ResultSpool::OnItsWayOf(const std::string& test_id) const {
  std::lock_guard<std::mutex> guard(lock_);
  return static_cast<std::size_t>(std::count_if(
      index_.begin(), index_.end(), [&](const auto& e) { return e.test_id == test_id && e.on_its_way; }));
}

std::vector<std::string> ResultSpool::GroupsOf(const std::string& test_id) const {
  std::vector<std::string> gids;
  std::lock_guard<std::mutex> guard(lock_);
  for (const SpooledResult& entry : index_) {
    if (entry.test_id == test_id && std::find(gids.begin(), gids.end(), entry.gid) == gids.end()) {
      gids.push_back(entry.gid);
    }
  }
  return gids;
}

std::vector<SpooledResult> ResultSpool::Entries() const {
  std::lock_guard<std::mutex> guard(lock_);
  return index_;
}

std::vector<SpooledResult> ResultSpool::PruneLocked(std::size_t entries, std::uint64_t bytes) {
  std::vector<SpooledResult> dropped;
  const std::int64_t oldest = Now() - limits_.max_age.count();
  for (auto entry = index_.begin(); entry != index_.end();) {
    if (entry->written >= oldest) {
      ++entry;
      continue;
    }
    LogDropped(*entry, "older than the spool keeps results");
    dropped.push_back(*entry);
    entry = EraseLocked(entry);
  }
  while (!index_.empty() && (index_.size() + entries > limits_.max_entries || bytes_ + bytes > limits_.max_bytes)) {
    LogDropped(index_.front(), "the spool is full and this is its oldest");
    dropped.push_back(index_.front());
    EraseLocked(index_.begin());
  }
  return dropped;
}

std::vector<SpooledResult>::iterator ResultSpool::EraseLocked(std::vector<SpooledResult>::iterator entry) {
  bytes_ -= entry->size;
  return index_.erase(entry);
}

void ResultSpool::MoveAside(const std::string& name, const std::string& why) const {
  const fs::path damaged = folder_ / kDamagedFolder;
  std::error_code error = util::EnsurePrivateFolder(damaged.string());
  if (!error) fs::rename(PathOf(name), damaged / name, error);
  if (error) fs::remove(PathOf(name), error);
  LOG_W("the upload spool entry %s is damaged (%s): moved aside to %s, never sent", name.c_str(), why.c_str(),
        damaged.c_str());
  // Kept for a look, not for ever.
  std::vector<fs::path> kept;
  for (const fs::directory_entry& file : fs::directory_iterator(damaged, error)) kept.push_back(file.path());
  if (kept.size() <= kMaxDamaged) return;
  std::sort(kept.begin(), kept.end());
  for (std::size_t i = 0; i + kMaxDamaged < kept.size(); ++i) fs::remove(kept[i], error);
}

}  // namespace tasks
