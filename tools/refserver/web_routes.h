#pragma once
// The web server's answers, request record in and response record out, so every endpoint is
// tested without a socket. Paths and queries are those the client sends; the configuration it
// hands out names the client's uid in every URL, which is how uploads, verdicts, the account
// and the version check know whose they are.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "refserver/storage.h"
#include "refserver/upload_quota.h"

namespace refserver {

struct WebRequest {
  std::string method;  // GET or POST
  std::string target;  // path and query as sent
  std::string body;
  std::string self;    // the server as this client reached it: "http://127.0.0.1:8000"
  std::string peer{};   // the client's address, without its port
  std::string token{};  // the X-Admin-Token header; empty when none came
};

// A body made piece by piece as it is sent, so a large one never lies in memory whole.
struct GeneratedBody {
  std::uint64_t size = 0;
  // Writes the `length` bytes from `offset` on into `piece`.
  std::function<void(std::uint64_t offset, char* piece, std::size_t length)> fill;
};

struct WebResponse {
  int status = 200;
  std::string content_type = "text/plain; charset=utf-8";
  std::string body;
  std::string note;  // what the request did, for the log line
  std::optional<GeneratedBody> generated{};  // sent in place of `body` when set
};

struct WebSettings {
  bool autotask = true;
  int interval = 3600;
  std::string newest_version = "0.0.0";
  std::string package;  // file of the update package, its signature beside it; empty: none
  std::size_t upload_quota = 32 * 1024 * 1024;  // bytes of results per client address and hour
};

inline constexpr std::size_t kMaxSpeedFile = 64 * 1024 * 1024;

std::int64_t SystemSeconds();

class WebRoutes {
 public:
  using Clock = std::function<std::int64_t()>;

  WebRoutes(Storage& storage, WebSettings settings, Clock now = SystemSeconds, Storage::UidSource new_uid = RandomUid);

  // Never throws: a storage failure is a 500 whose body says why.
  WebResponse Handle(const WebRequest& request);

 private:
  WebResponse Route(const WebRequest& request, const std::string& path, const std::string& query);
  WebResponse Register(const WebRequest& request, const std::string& query);
  WebResponse UserAction(const std::string& query);
  WebResponse AccountUpdate(const std::string& query);
  WebResponse Account(const std::string& query);
  WebResponse Version(const WebRequest& request);
  WebResponse TaskList(const WebRequest& request, const std::string& query);
  WebResponse Upload(const WebRequest& request, const std::string& query);
  WebResponse Verdict(const WebRequest& request, const std::string& query);
  WebResponse Package(const std::string& file_name);

  Storage& storage_;
  WebSettings settings_;
  Clock now_;
  Storage::UidSource new_uid_;
  UploadQuota upload_quota_;
};

}  // namespace refserver
