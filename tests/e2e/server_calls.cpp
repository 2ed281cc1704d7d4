/*
 * HTTP helpers for the end-to-end tests. HttpCall is a plain libcurl request that collects the
 * body and status code. The other functions read or drive the reference server through
 * RefserverProcess::Admin and pick fields out of its JSON rows and task list documents.
 */
#include "e2e/server_calls.h"

#include <curl/curl.h>

#include <memory>
#include <regex>
#include <sstream>

namespace testing_support {

namespace {

// libcurl write callback. Returning the full byte count tells curl the data was taken, and any
// other count would abort the transfer.
std::size_t Collect(char* data, std::size_t size, std::size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

std::vector<std::string> AttributeValues(const std::string& document, const std::string& attribute) {
  std::vector<std::string> values;
  // The pattern needs a leading space and double quotes, e.g. ` TID="a"` matches. Values come back
  // in document order.
  const std::regex pattern(" " + attribute + "=\"([^\"]*)\"");
  for (std::sregex_iterator it(document.begin(), document.end(), pattern), end; it != end; ++it) {
    values.push_back((*it)[1]);
  }
  return values;
}

}  // namespace

HttpAnswer HttpCall(const std::string& method, const std::string& url, const std::string& ca_file) {
  // The handle is cleaned up on every return.
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  HttpAnswer answer;
  if (!curl) return answer;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, method.c_str());
  // Gives a custom POST an empty body with its length, so the request is complete.
  if (method == "POST") curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, "");
  curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
  if (!ca_file.empty()) curl_easy_setopt(curl.get(), CURLOPT_CAINFO, ca_file.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer.body);
  // A failed transfer drops any partial body and returns a default answer.
  if (curl_easy_perform(curl.get()) != CURLE_OK) return HttpAnswer{};
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &answer.status);
  return answer;
}

nlohmann::json Stored(const RefserverProcess& server) {
  const HttpAnswer answer = server.Admin("GET", "/stored");
  // Without exceptions, a malformed body parses to a discarded value instead of throwing.
  if (answer.status != 200) return nullptr;
  return nlohmann::json::parse(answer.body, nullptr, false);
}

std::vector<std::string> ConnectedUids(const RefserverProcess& server) {
  std::vector<std::string> uids;
  // One uid per line. Blank lines are skipped.
  std::istringstream lines(server.Admin("GET", "/clients").body);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) uids.push_back(line);
  }
  return uids;
}

HttpAnswer Push(const RefserverProcess& server, const std::string& uid, const std::string& type,
                const std::string& value) {
  std::string target = "/push?uid=" + uid + "&type=" + type;
  if (!value.empty()) {
    // A handle only for escaping. The escaped text is released with curl_free.
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    std::unique_ptr<char, decltype(&curl_free)> encoded(
        curl_easy_escape(curl.get(), value.c_str(), static_cast<int>(value.size())), curl_free);
    target += "&value=" + std::string(encoded.get());
  }
  return server.Admin("POST", target);
}

std::vector<std::string> TaskIds(const std::string& task_list) { return AttributeValues(task_list, "TID"); }
std::vector<std::string> GroupIds(const std::string& task_list) { return AttributeValues(task_list, "gid"); }

std::vector<nlohmann::json> OfTest(const nlohmann::json& rows, const std::string& test_id) {
  std::vector<nlohmann::json> found;
  for (const nlohmann::json& row : rows) {
    // The default of "" skips rows without a test_id instead of throwing.
    if (row.value("test_id", "") == test_id) found.push_back(row);
  }
  return found;
}

}  // namespace testing_support
