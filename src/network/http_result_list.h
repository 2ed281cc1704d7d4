#pragma once
// Where request threads leave their answers for the window thread. A job is stored under its
// URL (a later success for the same URL overwrites it in place) and read by its message id
// (the first stored job with that id wins). One lock guards the whole list.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "loop/message_loop.h"

namespace network {

struct HttpAnswer;

// One request, from the entry call to the window.
struct HttpJob {
  std::string url;           // as the caller passed it; the key for storing
  std::int32_t post = 0;     // 1 for POST
  std::string body;          // form body of a POST, sent byte for byte
  std::string response;      // the raw body once the exchange succeeded; empty for a download
  loop::WindowHandle window;
  std::uint32_t message_id = 0;
  std::string save_to;       // file that receives the body; empty keeps it in memory
  std::function<void(HttpAnswer)> on_answer;  // set: the answer goes here, not into a list
};

class HttpResultList {
 public:
  // The list every request of the process stores into unless told otherwise; tests make
  // lists of their own.
  static HttpResultList& Instance();

  void Store(const HttpJob& job);
  // Empty when no job has the id, else the response of the first one in list order.
  std::vector<std::string> Get(std::uint32_t message_id) const;
  void Remove(std::uint32_t message_id);
  // Removes every job with the id and hands them over in list order, URL and all, so that the
  // caller can tell which request each answer belongs to.
  std::vector<HttpJob> Take(std::uint32_t message_id);

 private:
  mutable std::mutex lock_;
  std::vector<HttpJob> jobs_;
};

inline std::vector<std::string> GetHttpResult(std::uint32_t message_id) {
  return HttpResultList::Instance().Get(message_id);
}
inline void RemoveHttpResults(std::uint32_t message_id) { HttpResultList::Instance().Remove(message_id); }
inline std::vector<HttpJob> TakeHttpResults(std::uint32_t message_id) {
  return HttpResultList::Instance().Take(message_id);
}

}  // namespace network
