// The reference server under many concurrent clients on 127.0.0.1: result uploads and verdict
// requests per second, each on a fresh connection with the client's own request bytes, so a
// campus can size the server. The server runs as its own process with a fresh database; every
// run makes a bounded number of requests.
//   build/bench/bench_refserver
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>

#include "network/http_client.h"
#include "network/http_response.h"
#include "refserver/refserver_process.h"
#include "support/scratch_dir.h"
#include "util/url.h"

namespace {

using testing_support::RefserverProcess;
using testing_support::ScratchDir;

constexpr int kRequestsPerRun = 4000;
constexpr const char* kUpload =
    "log=type=ping\ntid=11\ntarget=127.0.0.1\nstatus=ok\nsent=10\nreceived=10\nloss=0\ndelay_ms=0.100\njitter_ms=0.000\n";

struct Server {
  Server() : process(dir.path().string(), testing_support::EphemeralListeners((dir.path() / "db").string())) {
    if (!process.AwaitReady()) {
      std::fprintf(stderr, "refserver did not start: %s\n", process.Errors().c_str());
      std::exit(1);
    }
  }
  ScratchDir dir;
  RefserverProcess process;
};

Server& TheServer() {
  static Server server;
  return server;
}

// One request on a fresh connection, answered with status 200 to its end.
bool Exchange(int port, const std::string& request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
  network::ResponseReader reader;
  char buffer[16384];
  while (ok) {
    const ssize_t size = ::recv(fd, buffer, sizeof buffer, 0);
    if (size <= 0) {
      ok = size == 0 && !reader.Closed();
      break;
    }
    const network::ResponseReader::Step step = reader.Feed(std::string_view(buffer, static_cast<std::size_t>(size)));
    if (step.failure) ok = false;
    if (step.complete || step.failure) break;
  }
  ::close(fd);
  return ok;
}

void Run(benchmark::State& state, const std::string& request) {
  const int port = TheServer().process.Port("web");
  std::int64_t failed = 0;
  for (auto _ : state) failed += Exchange(port, request) ? 0 : 1;
  state.SetItemsProcessed(state.iterations());
  state.counters["failed"] = benchmark::Counter(static_cast<double>(failed), benchmark::Counter::kAvgThreads);
}

std::string Url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(TheServer().process.Port("web")) + path; }

void BM_Upload(benchmark::State& state) {
  // Each thread files its results under a test of its own, as clients do.
  const std::string url = Url("/dad-ozo/upload.php?uid=BENCH001&groupid=bench-" + std::to_string(state.thread_index()));
  Run(state, network::BuildRequest(util::ParseUrl(url), true, kUpload));
}

void BM_Verdict(benchmark::State& state) {
  const std::string test = "verdict-" + std::to_string(state.thread_index());
  const std::string upload = Url("/dad-ozo/upload.php?uid=BENCH001&groupid=" + test);
  // A group of two tasks, as in the advanced test.
  for (int i = 0; i < 2; ++i) Exchange(TheServer().process.Port("web"), network::BuildRequest(util::ParseUrl(upload), true, kUpload));
  const std::string url = Url("/dad-ozo/verdict.php?uid=BENCH001&gid=ping&groupid=" + test + "&type=download_advance");
  Run(state, network::BuildRequest(util::ParseUrl(url), false, ""));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Every run makes the same number of requests, spread over its threads.
  for (int threads : {1, 8, 32, 64}) {
    for (auto [name, function] : {std::pair{"upload", &BM_Upload}, {"verdict", &BM_Verdict}}) {
      benchmark::RegisterBenchmark(name, function)
          ->Threads(threads)
          ->Iterations(kRequestsPerRun / threads)
          ->UseRealTime()
          ->Unit(benchmark::kMicrosecond);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
