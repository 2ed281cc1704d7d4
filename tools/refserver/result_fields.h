#pragma once
// What an engine leaves in its result file and the client uploads unchanged: "key=value"
// lines. Every engine writes type, tid, target and status ("ok" or "error", then error with
// the reason); the figures depend on the type:
//   ping  sent, received, loss (percent), delay_ms, jitter_ms
//   http  status_code, connect_ms, tls_ms (https), ttfb_ms, bytes, duration_ms, throughput_kbps
//   dns   name, resolve_ms, addresses

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace refserver {

class ResultFields {
 public:
  // Lines end with LF or CR LF; a line without "=" is skipped; the first of a repeated key wins.
  static ResultFields Parse(std::string_view text);

  std::string Text(const std::string& key) const;  // empty when absent
  // A plain decimal number (a fraction allowed); empty when absent or anything else.
  std::optional<double> Number(const std::string& key) const;
  bool ok() const { return Text("status") == "ok"; }

 private:
  std::map<std::string, std::string> values_;
};

}  // namespace refserver
