#pragma once
// How many bytes of results one client address may store per hour. The uid in an upload's
// query is whatever the sender writes, so the address is what counts. Each address's hour
// starts with its first upload after the last one ended.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace refserver {

class UploadQuota {
 public:
  explicit UploadQuota(std::size_t bytes_per_hour);

  // Whether `address` may store `bytes` more at `now` (seconds); they are counted when it may.
  bool Take(const std::string& address, std::size_t bytes, std::int64_t now);

  std::size_t bytes_per_hour() const { return bytes_per_hour_; }

 private:
  struct Hour {
    std::int64_t started = 0;
    std::size_t used = 0;
  };

  std::size_t bytes_per_hour_;
  std::map<std::string, Hour> hours_;
};

}  // namespace refserver
