/*
 * Answers the client's web requests without a socket. Handle splits the target into path and query
 * and catches StorageError. Route checks the method each path takes, then dispatches to one
 * handler per path. Handlers read query values, call Storage, and answer with XML built by the
 * document helpers or with a plain text line whose note feeds the log. The clock and uid source
 * are injected, so tests can fix times and uids. upload_quota_ is the one piece of state kept
 * across requests, counting stored result bytes per peer address.
 */
#include "refserver/web_routes.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <fstream>
#include <sstream>

#include "refserver/documents.h"
#include "refserver/hop_locations.h"
#include "refserver/query.h"
#include "refserver/result_fields.h"
#include "refserver/task_catalogue.h"
#include "refserver/verdict.h"

namespace refserver {
namespace {

constexpr const char* kXml = "text/xml; charset=utf-8";
constexpr const char* kHtml = "text/html; charset=utf-8";
constexpr std::size_t kMaxHardwareAddress = 64;
// The speed file's size when the query gives none, 4 MiB.
constexpr std::size_t kDefaultSpeedFile = 4 * 1024 * 1024;

// Appends a newline to every plain answer; the note is not sent and only tells the log what
// happened.
WebResponse Text(int status, std::string body, std::string note = {}) {
  return {status, "text/plain; charset=utf-8", std::move(body) + "\n", std::move(note)};
}

WebResponse Document(const char* type, std::string body, std::string note = {}) {
  return {200, type, std::move(body), std::move(note)};
}

WebResponse Missing(const char* name) { return Text(400, std::string("the query needs ") + name); }

// An absent query value reads as the empty string, so the handlers that use this treat a missing
// name like an empty one.
std::string Value(const std::string& query, const char* name) { return QueryValue(query, name).value_or(""); }

WebResponse SpeedFile(const std::string& query) {
  std::size_t size = kDefaultSpeedFile;
  if (std::optional<std::string> text = QueryValue(query, "size")) {
    // Accepts only plain decimal digits filling the whole value. A sign, a trailing character, an
    // empty value or a number too large for size_t sets an error or leaves `end` short, and each
    // gives the 400.
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), size);
    if (error != std::errc() || end != text->data() + text->size() || size > kMaxSpeedFile) {
      return Text(400, "size must be a number of bytes up to " + std::to_string(kMaxSpeedFile));
    }
  }
  WebResponse response{200, "application/octet-stream", {}, {}};
  // Each byte depends only on its offset, so any piece can be made on its own, e.g. offset 27
  // gives 'b'. The body never has to be held whole.
  response.generated = GeneratedBody{size, [](std::uint64_t offset, char* piece, std::size_t length) {
                                       for (std::size_t i = 0; i < length; ++i) {
                                         piece[i] = static_cast<char>('a' + (offset + i) % 26);
                                       }
                                     }};
  return response;
}

}  // namespace

std::int64_t SystemSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// upload_quota_ is declared after settings_, so settings_ already holds the moved settings when
// the quota reads its limit from it.
WebRoutes::WebRoutes(Storage& storage, WebSettings settings, Clock now, Storage::UidSource new_uid)
    : storage_(storage),
      settings_(std::move(settings)),
      now_(std::move(now)),
      new_uid_(std::move(new_uid)),
      upload_quota_(settings_.upload_quota) {}

WebResponse WebRoutes::Handle(const WebRequest& request) {
  const Target target = SplitTarget(request.target);
  try {
    return Route(request, target.path, target.query);
  } catch (const StorageError& error) {
    return Text(500, std::string("the database failed: ") + error.what());
  }
}

WebResponse WebRoutes::Route(const WebRequest& request, const std::string& path, const std::string& query) {
  struct Entry {
    const char* path;
    const char* method;
  };
  // Only these two paths take POST and every other path takes GET. A POST to an unknown path
  // therefore gets 405 rather than 404.
  static constexpr Entry kPosts[] = {{"/dad-ozo/upload.php", "POST"}, {"/dad-ozo/account_update.php", "POST"}};
  std::string method = "GET";
  for (const Entry& entry : kPosts) {
    if (path == entry.path) method = entry.method;
  }
  if (request.method != method) return Text(405, path + " takes " + method);

  if (path == "/dad-ozo/reg.php") return Register(request, query);
  if (path == "/dad-ozo/log.php") return UserAction(query);
  if (path == "/dad-ozo/account_update.php") return AccountUpdate(query);
  if (path == "/dad-ozo/account.php") return Account(query);
  if (path == "/dad-ozo/version.php") return Version(request);
  if (path == "/dad-ozo/task.php") return TaskList(request, query);
  if (path == "/dad-ozo/upload.php") return Upload(request, query);
  if (path == "/dad-ozo/verdict.php") return Verdict(request, query);
  // The hop list in ipstr is passed to HopLocations, and its answer is returned as plain text.
  if (path == "/dad-ozo/ip/ipquery.php") return Text(200, HopLocations(Value(query, "ipstr")));
  if (path == "/dad-ozo/ad.php") return Document(kHtml, AdPage());
  if (path == "/dad-ozo/help.php") return Document(kHtml, HelpPage(Value(query, "gid")));
  if (path == "/dad-ozo/speed.bin") return SpeedFile(query);
  if (path == "/dad-ozo/update/zel.zip") return Package(settings_.package);
  // The signature is expected in the file beside the package, with ".sig" appended to its name.
  if (path == "/dad-ozo/update/zel.zip.sig") return Package(settings_.package + ".sig");
  return Text(404, "no such page: " + path);
}

WebResponse WebRoutes::Register(const WebRequest& request, const std::string& query) {
  const std::optional<std::string> named = QueryValue(query, "uuid");
  if (!named) return Missing("uuid");
  // Uninstall is checked before the length limit, so it accepts a uuid of any length; an unknown
  // one gets 404.
  if (Value(query, "action") == "uninstall") {
    if (!storage_.MarkUninstalled(*named, now_())) return Text(404, "unknown uid " + *named);
    return Text(200, "ok", "uid " + *named + " uninstalled");
  }
  // Registration refuses names longer than 64 characters.
  if (named->size() > kMaxHardwareAddress) return Text(400, "uuid is no hardware address");
  const Registration registration = storage_.Register(*named, now_(), new_uid_);
  return Document(kXml, ConfigDocument(request.self, registration.uid, settings_.autotask, settings_.interval),
                  "uid " + registration.uid + " for \"" + *named + "\"");
}

WebResponse WebRoutes::UserAction(const std::string& query) {
  const std::optional<std::string> uid = QueryValue(query, "uid");
  const std::optional<std::string> action = QueryValue(query, "action");
  if (!uid) return Missing("uid");
  if (!action) return Missing("action");
  // The whole raw query is stored with the action, so fields beyond uid and action are kept too.
  storage_.AddUserAction({*uid, *action, query, now_()});
  return Text(200, "ok", "action " + *action + " of " + *uid);
}

WebResponse WebRoutes::AccountUpdate(const std::string& query) {
  const std::string uid = Value(query, "uid");
  // A missing uid is passed on as the empty string, and Storage decides whether it matches an
  // account.
  if (!storage_.UpdateAccount(uid, Value(query, "bandwidth"), Value(query, "account"))) {
    return Text(404, "unknown uid " + uid);
  }
  return Text(200, "ok", "account of " + uid);
}

WebResponse WebRoutes::Account(const std::string& query) {
  const std::string uid = Value(query, "uid");
  const std::optional<Registration> registration = storage_.FindRegistration(uid);
  if (!registration) return Text(404, "unknown uid " + uid);
  // Whole hours since registration, rounded down, e.g. 7199 s gives 1. A clock behind the
  // registration time gives 0 rather than a negative count.
  const std::int64_t hours = std::max<std::int64_t>(0, (now_() - registration->registered_at) / 3600);
  return Document(kXml, AccountDocument({uid, registration->account, registration->bandwidth, hours}));
}

WebResponse WebRoutes::Version(const WebRequest& request) {
  // The package URL is offered only when a package file is configured; otherwise it is empty.
  const std::string package = settings_.package.empty() ? std::string() : request.self + "/dad-ozo/update/zel.zip";
  return Document(kXml, VersionDocument(settings_.newest_version, package));
}

WebResponse WebRoutes::TaskList(const WebRequest& request, const std::string& query) {
  const std::string name = Value(query, "t");
  const std::optional<ListKind> kind = ListKindOf(name);
  if (!kind) return Text(404, "no task list \"" + name + "\" (simple, advance, diy, push, all)");
  return Document(kXml, TaskListDocument(TaskGroups(*kind, request.self), settings_.interval));
}

WebResponse WebRoutes::Upload(const WebRequest& request, const std::string& query) {
  const std::optional<std::string> test_id = QueryValue(query, "groupid");
  if (!test_id) return Missing("groupid");
  // Everything after "log=" is stored as the result, exactly as sent.
  if (!request.body.starts_with("log=")) return Text(400, "the body must be log= and the result file");
  const std::string result = request.body.substr(4);
  // The quota is charged before the result is parsed, so unparsable uploads count against it too.
  // It counts the result's size without the "log=" prefix.
  if (!upload_quota_.Take(request.peer, result.size(), now_())) {
    return Text(429, "this address has stored its " + std::to_string(upload_quota_.bytes_per_hour()) +
                         " bytes of results for this hour",
                "over the upload quota");
  }
  const ResultFields fields = ResultFields::Parse(result);
  const std::string tid = fields.Text("tid");
  const std::string type = fields.Text("type");
  // The catalogue's group for the task id. A tid that no list knows falls back to the result's
  // engine type.
  const std::string gid = GroupOfTask(tid).value_or(type);
  // Storage assigns and returns the upload's id; the 0 passed in is not used as the id here.
  const std::int64_t id = storage_.AddUpload({0, Value(query, "uid"), *test_id, gid, type, tid, result, now_()});
  return Text(200, "ok", "upload " + std::to_string(id) + " of test " + *test_id + " group " + gid);
}

WebResponse WebRoutes::Verdict(const WebRequest& request, const std::string& query) {
  const std::optional<std::string> test_id = QueryValue(query, "groupid");
  const std::optional<std::string> gid = QueryValue(query, "gid");
  if (!test_id) return Missing("groupid");
  if (!gid) return Missing("gid");
  std::vector<ResultFields> results;
  // The engine type starts as the gid, and each stored upload with a type replaces it, so the last
  // such upload decides.
  std::string type = *gid;
  for (const StoredUpload& upload : storage_.Uploads(*test_id, *gid)) {
    results.push_back(ResultFields::Parse(upload.result));
    if (!upload.type.empty()) type = upload.type;
  }
  const GroupVerdict verdict = JudgeGroup(type, results);
  // A verdict is saved on every call, including one judged from no uploads.
  storage_.SaveVerdict({*test_id, *gid, Value(query, "uid"), Value(query, "type"), verdict.qoe, verdict.kpi, now_()});
  // The help link carries the gid, so the help page matches the group.
  return Document(kXml, VerdictDocument(*gid, verdict, request.self + "/dad-ozo/help.php?gid=" + *gid),
                  "verdict " + std::to_string(verdict.qoe) + " for test " + *test_id + " group " + *gid + " from " +
                      std::to_string(results.size()) + " uploads");
}

// The package and its signature (made by zel-sign beside it) are served as they lie.
WebResponse WebRoutes::Package(const std::string& file_name) {
  // The package and its signature are both refused when no package is configured, even if a file
  // of that name exists.
  if (settings_.package.empty()) return Text(404, "no update package is offered");
  std::ifstream file(file_name, std::ios::binary);
  if (!file) return Text(404, "the update package " + file_name + " cannot be read");
  std::ostringstream content;
  // Reads the whole file into the response body in memory.
  content << file.rdbuf();
  return {200, "application/zip", content.str(), {}};
}

}  // namespace refserver
