/*
 * Serves the loopback admin endpoint. Handle checks the request's token before anything else,
 * splits the target into path and query, and dispatches to one of three routes: a push to a
 * client's realtime connections, the list of connected uids, or a JSON dump of storage. Push
 * builds its line with PushLine and hands it to the PushTarget, while StoredJson reads every table
 * through Storage. A storage failure in any route becomes a 500, and plain-text answers end with a
 * line feed.
 */
#include "refserver/admin_routes.h"

#include <nlohmann/json.hpp>

#include "refserver/admin_token.h"
#include "refserver/query.h"
#include "refserver/realtime_lines.h"

namespace refserver {
namespace {

using json = nlohmann::ordered_json;

// The note goes only into the server's log line for this request; the client sees status, type and
// body.
WebResponse Text(int status, std::string body, std::string note = {}) {
  return {status, "text/plain; charset=utf-8", std::move(body) + "\n", std::move(note)};
}

}  // namespace

// Keys keep their insertion order because the JSON type is ordered, and an absent uninstall time
// becomes JSON null. The replace handler substitutes invalid UTF-8 in stored text instead of
// letting the dump throw.
std::string StoredJson(Storage& storage) {
  json stored = {{"registrations", json::array()}, {"uploads", json::array()}, {"verdicts", json::array()},
                 {"user_actions", json::array()}};
  for (const Registration& r : storage.AllRegistrations()) {
    stored["registrations"].push_back({{"uid", r.uid},
                                       {"hardware_address", r.hardware_address},
                                       {"registered_at", r.registered_at},
                                       {"account", r.account},
                                       {"bandwidth", r.bandwidth},
                                       {"uninstalled_at", r.uninstalled_at ? json(*r.uninstalled_at) : json()}});
  }
  for (const StoredUpload& u : storage.AllUploads()) {
    stored["uploads"].push_back({{"id", u.id}, {"uid", u.uid}, {"test_id", u.test_id}, {"gid", u.gid},
                                 {"type", u.type}, {"tid", u.tid}, {"result", u.result}, {"received_at", u.received_at}});
  }
  for (const StoredVerdict& v : storage.AllVerdicts()) {
    stored["verdicts"].push_back({{"test_id", v.test_id}, {"gid", v.gid}, {"uid", v.uid}, {"list_type", v.list_type},
                                  {"qoe", v.qoe}, {"kpi", v.kpi}, {"decided_at", v.decided_at}});
  }
  for (const StoredAction& a : storage.AllUserActions()) {
    stored["user_actions"].push_back(
        {{"uid", a.uid}, {"action", a.action}, {"query", a.query}, {"received_at", a.received_at}});
  }
  return stored.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

AdminRoutes::AdminRoutes(Storage& storage, PushTarget& target, std::string web, std::string token)
    : storage_(storage), target_(target), web_(std::move(web)), token_(std::move(token)) {}

WebResponse AdminRoutes::Handle(const WebRequest& request) {
  // Checked before the target is even split, so a request without the token learns nothing, not
  // even the 404 route list. The log note tells a missing token from a wrong one without recording
  // either.
  if (!SameToken(request.token, token_)) {
    return Text(401, std::string("the admin endpoint needs its token in the ") + kAdminTokenHeader + " header",
                request.token.empty() ? "no token" : "a wrong token");
  }
  const Target target = SplitTarget(request.target);
  const bool post = request.method == "POST";
  try {
    if (target.path == "/push") return post ? Push(target.query) : Text(405, "/push takes POST");
    if (target.path == "/clients") {
      std::string uids;
      for (const std::string& uid : target_.ConnectedUids()) uids += uid + "\n";
      return {200, "text/plain; charset=utf-8", uids, {}};
    }
    if (target.path == "/stored") return {200, "application/json", StoredJson(storage_), {}};
  } catch (const StorageError& error) {
    return Text(500, std::string("the database failed: ") + error.what());
  }
  return Text(404, "no such page: " + target.path + " (POST /push, GET /clients, GET /stored)");
}

WebResponse AdminRoutes::Push(const std::string& query) {
  const std::string uid = QueryValue(query, "uid").value_or("");
  const std::string type = QueryValue(query, "type").value_or("");
  if (uid.empty()) return Text(400, "the query needs uid");
  if (!IsPushType(type)) return Text(400, "type must be pushtask, delaytask or reconfig");
  std::string value = QueryValue(query, "value").value_or("");
  // Without a value, any type but reconfig names the client's own task page on the web server,
  // e.g. web_ + "/dad-ozo/task.php?t=push&uid=42" for uid 42.
  if (value.empty() && type != "reconfig") value = web_ + "/dad-ozo/task.php?t=push&uid=" + uid;
  const std::size_t sent = target_.Push(uid, PushLine(type, value));
  // Zero means no connection is logged in as that uid, which is answered like a missing page.
  if (sent == 0) return Text(404, uid + " is not connected");
  return Text(200, "sent " + type + " to " + std::to_string(sent) + " connection(s) of " + uid,
              type + " " + value + " to " + uid);
}

}  // namespace refserver
