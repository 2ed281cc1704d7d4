#pragma once
// The lines of the realtime channel, each a JSON object on one line. The server asks for the
// login, sends heartbeats, and pushes commands; the client answers the login with its uid and
// sends heartbeats of its own. The client finds the type by plain substring search, so the
// lines are written compactly: "type" first, no blank after a colon.

#include <string>
#include <string_view>

namespace refserver {

std::string LoginRequestLine();  // line feed included, as every line here
std::string HeartbeatLine();
// `type` one of pushtask, delaytask, reconfig; the value is escaped as a JSON string.
std::string PushLine(std::string_view type, std::string_view value);
bool IsPushType(std::string_view type);

struct ClientLine {
  enum class Kind { kLogin, kHeartbeat, kOther };
  Kind kind = Kind::kOther;
  std::string uid;  // of a login
};

// A line without its line feed; what is not a JSON object of a known type is kOther.
ClientLine ReadClientLine(std::string_view line);

}  // namespace refserver
