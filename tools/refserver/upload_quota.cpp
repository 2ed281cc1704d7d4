#include "refserver/upload_quota.h"

#include <iterator>

namespace refserver {
namespace {

constexpr std::int64_t kHour = 3600;
// Above this many addresses, the ended hours are dropped so the table stays small.
constexpr std::size_t kPruneAbove = 4096;

}  // namespace

UploadQuota::UploadQuota(std::size_t bytes_per_hour) : bytes_per_hour_(bytes_per_hour) {}

bool UploadQuota::Take(const std::string& address, std::size_t bytes, std::int64_t now) {
  if (hours_.size() > kPruneAbove) {
    for (auto it = hours_.begin(); it != hours_.end();) {
      it = now - it->second.started >= kHour ? hours_.erase(it) : std::next(it);
    }
  }
  Hour& hour = hours_[address];
  if (hour.used == 0 || now - hour.started >= kHour) hour = {now, 0};
  if (bytes > bytes_per_hour_ - hour.used) return false;
  hour.used += bytes;
  return true;
}

}  // namespace refserver
