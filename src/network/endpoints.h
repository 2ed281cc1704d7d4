#pragma once
// Every URL the client asks the web server for. The fixed endpoints live on the deployment's
// web server, https:// when it says web_tls; the configured URLs (from config.xml) already
// carry a query, so what the client adds to them starts with "&". Values go in as they are, unescaped, as the server expects.

#include <string>
#include <string_view>

#include "util/deployment.h"

namespace network::endpoints {

// Fixed endpoints.
// The registration endpoint itself, without a query: the uninstall script names it too.
std::string RegistrationEndpoint(const util::Deployment& deployment);
std::string Registration(const util::Deployment& deployment, std::string_view hardware_address);
// The extra text begins with "&" itself, so the query holds "&&" before it.
std::string UserAction(const util::Deployment& deployment, std::string_view uid, std::string_view action,
                       std::string_view extra);
// The typed bandwidth and account are percent-encoded.
std::string AccountUpdate(const util::Deployment& deployment, std::string_view uid, std::string_view bandwidth,
                          std::string_view account);
inline constexpr std::string_view kAccountUpdateBody = "flag=manupdate";
std::string AdPage(const util::Deployment& deployment);
// The realtime channel's address, its scheme saying whether it speaks TLS.
std::string RealtimeServer(const util::Deployment& deployment);
// `hop_addresses` is each address followed by "|"; the URL is cut to 1023 characters.
std::string HopLocations(const util::Deployment& deployment, std::string_view hop_addresses);

// Configured URLs and what the client appends to them.
std::string VersionQuery(std::string_view version_url, std::string_view uid);
std::string AccountQueryAtStart(std::string_view account_url, std::string_view version_text);
std::string AccountQuery(std::string_view account_url, std::string_view version_text);
std::string ResultUpload(std::string_view upload_url, std::string_view test_id);
std::string ResultUploadBody(std::string_view result_file_text);
std::string GroupVerdict(std::string_view upload_group_url, std::string_view gid, std::string_view test_id,
                         std::string_view list_type);

}  // namespace network::endpoints
