#pragma once
// What a test asks the reference server over HTTP on 127.0.0.1: its admin endpoint's views and
// pushes (with its token), and the documents it hands the client (libcurl).

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "refserver/refserver_process.h"

namespace testing_support {

// An https:// URL's server must show a certificate of `ca_file`'s CA.
HttpAnswer HttpCall(const std::string& method, const std::string& url, const std::string& ca_file = {});

// GET /stored as JSON; null when the server does not answer.
nlohmann::json Stored(const RefserverProcess& server);
// GET /clients.
std::vector<std::string> ConnectedUids(const RefserverProcess& server);
// POST /push; `value` is sent URL-encoded when given.
HttpAnswer Push(const RefserverProcess& server, const std::string& uid, const std::string& type,
                const std::string& value = {});

// The task ids (TID) of a task list document, in order.
std::vector<std::string> TaskIds(const std::string& task_list);
// The group ids (gid) of a task list document, in order.
std::vector<std::string> GroupIds(const std::string& task_list);

// The stored uploads (or verdicts) of one test.
std::vector<nlohmann::json> OfTest(const nlohmann::json& rows, const std::string& test_id);

}  // namespace testing_support
