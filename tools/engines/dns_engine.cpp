// dns: how long the system resolver takes to turn a name into addresses.
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engines/engine.h"
#include "util/paths.h"
#include "util/process_end.h"
#include "util/url.h"

namespace {

using Clock = std::chrono::steady_clock;
using engines::Measurement;

// The lookup runs on a thread of its own, since the resolver has no time limit of ours; one
// that outlives the wait is left behind when the engine ends.
struct Lookup {
  std::mutex lock;
  std::condition_variable done;
  std::optional<int> code;
  std::vector<std::string> addresses;
};

void Resolve(const std::shared_ptr<Lookup>& lookup, const std::string& name) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int code = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
  std::vector<std::string> addresses;
  for (const addrinfo* at = found; code == 0 && at != nullptr; at = at->ai_next) {
    char text[NI_MAXHOST];
    if (::getnameinfo(at->ai_addr, at->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0) continue;
    if (std::find(addresses.begin(), addresses.end(), text) == addresses.end()) addresses.emplace_back(text);
  }
  if (found != nullptr) ::freeaddrinfo(found);
  std::lock_guard<std::mutex> hold(lookup->lock);
  lookup->code = code;
  lookup->addresses = std::move(addresses);
  lookup->done.notify_all();
}

Measurement Measure(const engines::EngineCall& call) {
  const std::string name = util::ParseUrl(call.target).host;
  if (name.empty()) return {false, {}, "\"" + call.target + "\" names no host"};
  auto lookup = std::make_shared<Lookup>();
  const Clock::time_point start = Clock::now();
  std::thread(Resolve, lookup, name).detach();

  std::unique_lock<std::mutex> hold(lookup->lock);
  const auto limit = std::chrono::seconds(call.numbers.at("-t"));
  if (!lookup->done.wait_for(hold, limit, [&] { return lookup->code.has_value(); })) {
    return {false, {}, "no answer for " + name + " within " + std::to_string(limit.count()) + " s"};
  }
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (*lookup->code != 0) return {false, {{"name", name}}, "cannot resolve " + name + ": " + ::gai_strerror(*lookup->code)};
  std::string joined;
  for (const std::string& address : lookup->addresses) joined += (joined.empty() ? "" : ",") + address;
  return {true, {{"name", name}, {"resolve_ms", engines::Milliseconds(ms)}, {"addresses", joined}}, {}};
}

}  // namespace

int main(int argc, char** argv) {
  const engines::EngineSpec spec{"dns",
                                 "a host name (a URL's host part is taken)",
                                 {{"-t", 1, 100, 10, "seconds to wait for the answer"}},
                                 Measure};
  // A lookup still running is abandoned here: the process ends without joining it.
  util::EndProcess(engines::RunEngine(spec, std::vector<std::string>(argv + 1, argv + argc), util::CurrentLayout().upload_dir));
}
