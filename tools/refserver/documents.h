#pragma once
// The documents the client reads, as UTF-8 XML (the pages as HTML). Values are escaped by the
// XML writer, so whatever a client sent can be handed back safely.

#include <cstdint>
#include <string>
#include <vector>

#include "refserver/task_catalogue.h"
#include "refserver/verdict.h"

namespace refserver {

// The registration answer, stored by the client as its config.xml: every URL points at `self`
// (the web server as the client reached it) and names the client by its uid.
std::string ConfigDocument(const std::string& self, const std::string& uid, bool autotask, int interval);

std::string TaskListDocument(const std::vector<CatalogueGroup>& groups, int interval);

std::string VerdictDocument(const std::string& gid, const GroupVerdict& verdict, const std::string& help_url);

struct AccountFigures {
  std::string uid;
  std::string account;    // what the user entered; empty until then
  std::string bandwidth;  // likewise
  std::int64_t hours = 0;  // since registration
};

// One level a day since registration: 1 on the first day, 10 from the tenth on.
int LevelOfHours(std::int64_t hours);
std::string AccountDocument(const AccountFigures& figures);

// `package_url` empty: there is nothing to update to.
std::string VersionDocument(const std::string& version, const std::string& package_url);

std::string AdPage();
std::string HelpPage(const std::string& gid);

}  // namespace refserver
