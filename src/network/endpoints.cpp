/*
 * Builds request URLs by plain concatenation: fixed paths on the deployment's web server, the
 * realtime channel's address, and suffixes appended to configured URLs. Only AccountUpdate escapes
 * its values.
 */
#include "network/endpoints.h"

#include "util/url.h"

namespace network::endpoints {
namespace {

constexpr std::size_t kMaxHopUrl = 1023;

// The port is always written out, even when it is the scheme's default. Every path passed in here
// starts with "/".
std::string WebServer(const util::Deployment& deployment, std::string_view path) {
  return (deployment.web_tls ? "https://" : "http://") + deployment.web_host + ":" + deployment.web_port + std::string(path);
}

// Concatenates in order, with no separators or escaping.
std::string Join(std::initializer_list<std::string_view> pieces) {
  std::string text;
  for (std::string_view piece : pieces) text += piece;
  return text;
}

}  // namespace

std::string RegistrationEndpoint(const util::Deployment& deployment) {
  return WebServer(deployment, "/dad-ozo/reg.php");
}

std::string Registration(const util::Deployment& deployment, std::string_view hardware_address) {
  // The hardware address becomes uuid; adapternum and mgtport are always sent as 0.
  return Join({RegistrationEndpoint(deployment), "?uuid=", hardware_address, "&adapternum=0&mgtport=0"});
}

std::string UserAction(const util::Deployment& deployment, std::string_view uid, std::string_view action,
                       std::string_view extra) {
  // uid and action go in unescaped, so an "&" inside either would start a new parameter.
  return WebServer(deployment, Join({"/dad-ozo/log.php?uid=", uid, "&action=", action, "&", extra}));
}

std::string AccountUpdate(const util::Deployment& deployment, std::string_view uid, std::string_view bandwidth,
                          std::string_view account) {
  return WebServer(deployment,
                   Join({"/dad-ozo/account_update.php?uid=", uid, "&bandwidth=", util::PercentEncode(bandwidth),
                         "&account=", util::PercentEncode(account)}));
}

std::string RealtimeServer(const util::Deployment& deployment) {
  return (deployment.realtime_tls ? "zels://" : "zel://") + deployment.realtime_host + ":" + deployment.realtime_port;
}

std::string AdPage(const util::Deployment& deployment) { return WebServer(deployment, "/dad-ozo/ad.php"); }

std::string HopLocations(const util::Deployment& deployment, std::string_view hop_addresses) {
  std::string url = WebServer(deployment, Join({"/dad-ozo/ip/ipquery.php?ipstr=", hop_addresses}));
  // The limit counts the whole URL, scheme and host included, so a longer host leaves less room
  // for addresses.
  if (url.size() > kMaxHopUrl) url.resize(kMaxHopUrl);
  return url;
}

std::string VersionQuery(std::string_view version_url, std::string_view uid) {
  return Join({version_url, "&c=", uid});
}

std::string AccountQueryAtStart(std::string_view account_url, std::string_view version_text) {
  return Join({account_url, "&startup=1&v=", version_text});
}

std::string AccountQuery(std::string_view account_url, std::string_view version_text) {
  return Join({account_url, "&v=", version_text});
}

std::string ResultUpload(std::string_view upload_url, std::string_view test_id) {
  return Join({upload_url, "&groupid=", test_id});
}

// The result text is the whole value of the single log field.
std::string ResultUploadBody(std::string_view result_file_text) { return Join({"log=", result_file_text}); }

std::string GroupVerdict(std::string_view upload_group_url, std::string_view gid, std::string_view test_id,
                         std::string_view list_type) {
  // The four pieces are appended in this fixed order after the query upload_group_url already
  // carries.
  return Join({upload_group_url, "&gid=", gid, "&groupid=", test_id, "&type=", list_type});
}

}  // namespace network::endpoints
