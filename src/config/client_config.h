#pragma once
// The configuration file, config/config.xml under the install root. The web server writes
// it at registration; the client only reads it, once at start-up, into ClientConfig.
//
// Every attribute is required and read in a fixed order; the first one that is missing or
// does not convert ends the load, and the fields read before it keep their new values.
// Integers are decimal and booleans "1", "0", "true" or "false", blanks around them allowed;
// texts are taken byte for byte.

#include <cstdint>
#include <string>

namespace config {

struct ClientConfig {
  bool autotask = false;
  std::int32_t interval = 0;  // seconds between automatic tests
  std::string version_url;
  std::string download_url;
  std::string download_simple_url;
  std::string download_advance_url;
  std::string download_diy_url;
  std::string upload_url;
  std::string upload_group_url;
  std::string account_url;
  std::string account_sysid;
  std::string account_uid;
  std::string ad_url;
  std::int32_t ad_interval = 0;
  std::int32_t ad_firstinterval = 0;
};

// The layout's config.xml (util::CurrentLayout).
std::string ConfigFilePath();

bool ConfigFileExists(const std::string& path = ConfigFilePath());

// 0 on success, -1 on any failure (no file, malformed XML, a missing or unconvertible key).
int LoadConfig(ClientConfig& config, const std::string& path = ConfigFilePath());

// The account uid attribute, or the empty text when the file is missing, damaged or lacks it.
std::string ReadConfiguredUid(const std::string& path = ConfigFilePath());

// Removes the file; one that is already gone is no error.
void DeleteConfigFile(const std::string& path = ConfigFilePath());

}  // namespace config
