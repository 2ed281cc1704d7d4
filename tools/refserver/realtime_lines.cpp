/*
 * Builds and reads the realtime channel's one-line JSON messages. Outgoing objects are dumped
 * compactly from ordered_json, which keeps "type" first. ReadClientLine parses without exceptions
 * and maps everything except a heartbeat, or a login with a string value, to kOther.
 */
#include "refserver/realtime_lines.h"

#include <nlohmann/json.hpp>

namespace refserver {
namespace {

using json = nlohmann::ordered_json;

std::string Line(const json& object) {
  // Invalid UTF-8 in a value is replaced instead of making dump throw, so every push still
  // produces a line.
  return object.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace

std::string LoginRequestLine() { return Line({{"type", "login"}}); }

std::string HeartbeatLine() { return Line({{"type", "heartbeat"}}); }

std::string PushLine(std::string_view type, std::string_view value) {
  return Line({{"type", std::string(type)}, {"value", std::string(value)}});
}

bool IsPushType(std::string_view type) { return type == "pushtask" || type == "delaytask" || type == "reconfig"; }

ClientLine ReadClientLine(std::string_view line) {
  // Parsing with exceptions off yields a discarded value on bad input, which then fails is_object.
  const json object = json::parse(line, nullptr, false);
  if (!object.is_object() || !object.contains("type") || !object["type"].is_string()) return {};
  const std::string type = object["type"].get<std::string>();
  if (type == "heartbeat") return {ClientLine::Kind::kHeartbeat, {}};
  if (type == "login" && object.contains("value") && object["value"].is_string()) {
    return {ClientLine::Kind::kLogin, object["value"].get<std::string>()};
  }
  return {};
}

}  // namespace refserver
