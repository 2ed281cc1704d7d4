// The HTTP client beside libcurl, both against one stub server on 127.0.0.1 in the same run:
// the round trip of a small GET on a fresh connection, plain and in TLS (a fresh handshake
// each time, verified against a throwaway CA), and a 200 MiB download to a file.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "network/http_client.h"
#include "network/http_result_list.h"
#include "support/scratch_dir.h"
#include "support/stub_server.h"
#include "support/tls_stub_server.h"
#include "loop/headless_loop.h"

namespace {

using testing_support::StubServer;

// The /big reply carries this as its second field, and both download benchmarks compare the
// written file's size against it: 200 × 1024 × 1024 = 209,715,200 bytes.
constexpr std::size_t kDownloadSize = 200u * 1024 * 1024;
// The id each round trip passes to the client and reads its stored answer back under; the download
// uses kMessage + 1, which is 1126.
constexpr std::uint32_t kMessage = 1125;

StubServer& Server() {
  // Started on the first call and shared by every plain benchmark; requests starting "GET /big"
  // get the large reply, and any other request gets the small version document.
  static StubServer server([](const std::string& request) {
    if (request.starts_with("GET /big")) return StubServer::Reply{testing_support::Ok(""), kDownloadSize};
    return StubServer::Reply{testing_support::Ok("<root version=\"1.0.0\"/>")};
  });
  return server;
}

// Content-Length 23 is the exact byte count of the body, so a change to the body needs the same
// change to the length.
constexpr std::string_view kSmallAnswer = "HTTP/1.0 200 OK\r\nContent-Length: 23\r\n\r\n<root version=\"1.0.0\"/>";

// Members are built in declaration order. The certificates are written into dir, and the server
// needs those certificates, so reordering the members would break construction.
struct TlsServer {
  testing_support::ScratchDir dir;
  testing_support::TestCertificates certificates = testing_support::MakeTestCertificates(dir.path());
  testing_support::TlsStubServer server{certificates.for_loopback, certificates.key,
                                        [](testing_support::TlsStubServer::Connection& connection) {
                                          // The handler ignores the path and waits for the blank
                                          // line that ends the request headers before writing, so
                                          // every TLS request gets the same small answer.
                                          connection.ReadUntil("\r\n\r\n");
                                          connection.Write(kSmallAnswer);
                                        }};
  std::string Url(const std::string& path) const { return "https://127.0.0.1:" + server.port() + path; }
};

// Built on first use only, so a run of just the plain benchmarks creates no certificates or TLS
// server.
TlsServer& Tls() {
  static TlsServer server;
  return server;
}

// Runs the loop until the request's message arrives.
class Waiter : public loop::MessageHandler {
 public:
  // The handle is taken from loop_, which is declared before handle_ and so already exists here.
  Waiter() : handle_(loop_.Attach(*this)) {}
  ~Waiter() override { loop_.Detach(handle_); }
  // Any message to this handle ends the current Run, so each Wait returns after one message.
  std::intptr_t OnMessage(const loop::Message&) override {
    loop_.Quit(0);
    return 0;
  }
  void OnTimer(std::uint32_t) override {}
  void Wait() { loop_.Run(); }
  const loop::WindowHandle& handle() const { return handle_; }

 private:
  loop::HeadlessLoop loop_;
  loop::WindowHandle handle_;
};

// Returning the full size * count tells libcurl every byte was taken; returning less would stop
// the transfer with an error.
std::size_t Discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }
// libcurl passes size 1, so fwrite's item count equals the bytes written, and a short write ends
// the transfer.
std::size_t ToFile(char* data, std::size_t size, std::size_t count, void* file) {
  return std::fwrite(data, size, count, static_cast<std::FILE*>(file));
}

// Requests of one benchmark store into a list of its own.
struct OwnResults {
  // options points at this object's own results, so an OwnResults must stay where it was built and
  // must not be copied or moved.
  OwnResults() { options.results = &results; }
  network::HttpResultList results;
  network::HttpOptions options;
};

void BM_RoundTrip_Client(benchmark::State& state) {
  OwnResults own;
  Waiter waiter;
  const std::string url = Server().Url("/version.php?c=U1");
  for (auto _ : state) {
    network::AsyncHttpGet(url, kMessage, waiter.handle(), own.options);
    waiter.Wait();
  }
  // The stored answer is checked once, after timing, so the check adds nothing to the measured
  // time.
  if (own.results.Get(kMessage).empty()) state.SkipWithError("no answer stored");
}
BENCHMARK(BM_RoundTrip_Client)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_RoundTrip_Curl(benchmark::State& state) {
  const std::string url = Server().Url("/version.php?c=U1");
  for (auto _ : state) {
    // A new easy handle each time gives a new connection, matching the client's fresh connection
    // per request.
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
    if (curl_easy_perform(curl) != CURLE_OK) state.SkipWithError("curl failed");
    curl_easy_cleanup(curl);
  }
}
BENCHMARK(BM_RoundTrip_Curl)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_RoundTripTls_Client(benchmark::State& state) {
  OwnResults own;
  // Pointing at the throwaway CA lets certificate verification pass on every handshake.
  own.options.ca_file = Tls().certificates.ca;
  Waiter waiter;
  const std::string url = Tls().Url("/version.php?c=U1");
  for (auto _ : state) {
    network::AsyncHttpGet(url, kMessage, waiter.handle(), own.options);
    waiter.Wait();
  }
  if (own.results.Get(kMessage).empty()) state.SkipWithError("no answer stored");
}
BENCHMARK(BM_RoundTripTls_Client)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_RoundTripTls_Curl(benchmark::State& state) {
  const std::string url = Tls().Url("/version.php?c=U1");
  for (auto _ : state) {
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
    curl_easy_setopt(curl, CURLOPT_CAINFO, Tls().certificates.ca.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
    if (curl_easy_perform(curl) != CURLE_OK) state.SkipWithError("curl failed");
    curl_easy_cleanup(curl);
  }
}
BENCHMARK(BM_RoundTripTls_Curl)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_Download200MiB_Client(benchmark::State& state) {
  testing_support::ScratchDir dir;
  // Every iteration writes the same path, so only the last download's size is checked.
  const std::string target = (dir.path() / "zel.zip").string();
  OwnResults own;
  Waiter waiter;
  for (auto _ : state) {
    network::AsyncHttpGetToFile(Server().Url("/big"), kMessage + 1, target, waiter.handle(), own.options);
    waiter.Wait();
  }
  if (std::filesystem::file_size(target) != kDownloadSize) state.SkipWithError("incomplete download");
  // With 5 iterations this reports 5 × 209,715,200 = 1,048,576,000 bytes.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDownloadSize));
}
BENCHMARK(BM_Download200MiB_Client)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Download200MiB_Curl(benchmark::State& state) {
  testing_support::ScratchDir dir;
  const std::string target = (dir.path() / "zel.zip").string();
  const std::string url = Server().Url("/big");
  for (auto _ : state) {
    // The "wb" mode truncates the file, so the final size reflects only the last download.
    std::FILE* file = std::fopen(target.c_str(), "wb");
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, ToFile);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
    if (curl_easy_perform(curl) != CURLE_OK) state.SkipWithError("curl failed");
    curl_easy_cleanup(curl);
    std::fclose(file);
  }
  if (std::filesystem::file_size(target) != kDownloadSize) state.SkipWithError("incomplete download");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDownloadSize));
}
BENCHMARK(BM_Download200MiB_Curl)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  // The global init must come before any curl_easy_init, and the cleanup comes after the last
  // benchmark.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  curl_global_cleanup();
  return 0;
}
