/*
 * Holds finished request jobs for the window thread behind one mutex: request threads store a job
 * keyed by its URL, and the window later reads, removes or takes the jobs that share a message id,
 * each under the same lock.
 */
#include "network/http_result_list.h"

#include <algorithm>

namespace network {

HttpResultList& HttpResultList::Instance() {
  // Never destroyed: request threads are not joined and may store while the process exits.
  static HttpResultList* const list = new HttpResultList();
  return *list;
}

void HttpResultList::Store(const HttpJob& job) {
  std::lock_guard<std::mutex> guard(lock_);
  // A stored job with the same URL is overwritten where it stands, so a repeated request leaves
  // one entry, even if its message id differs.
  auto same_url = std::find_if(jobs_.begin(), jobs_.end(), [&](const HttpJob& stored) { return stored.url == job.url; });
  if (same_url != jobs_.end()) {
    *same_url = job;
  } else {
    jobs_.push_back(job);
  }
}

std::vector<std::string> HttpResultList::Get(std::uint32_t message_id) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto found = std::find_if(jobs_.begin(), jobs_.end(),
                            [&](const HttpJob& stored) { return stored.message_id == message_id; });
  if (found == jobs_.end()) return {};
  return {found->response};
}

void HttpResultList::Remove(std::uint32_t message_id) {
  std::lock_guard<std::mutex> guard(lock_);
  std::erase_if(jobs_, [&](const HttpJob& stored) { return stored.message_id == message_id; });
}

std::vector<HttpJob> HttpResultList::Take(std::uint32_t message_id) {
  std::lock_guard<std::mutex> guard(lock_);
  // With ids [5,7,5] and id 5: stable partition yields [7,5,5], so both 5s move out in their
  // original order and [7] remains.
  auto taken = std::stable_partition(jobs_.begin(), jobs_.end(),
                                     [&](const HttpJob& stored) { return stored.message_id != message_id; });
  std::vector<HttpJob> jobs(std::make_move_iterator(taken), std::make_move_iterator(jobs_.end()));
  jobs_.erase(taken, jobs_.end());
  return jobs;
}

}  // namespace network
