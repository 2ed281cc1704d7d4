#pragma once
// The task lists the server hands out, over the sample engines and with targets on the
// server's own machine: ICMP echo to loopback, downloads from the server itself, names that
// resolve without asking a name server. Task ids are unique across all lists, so an upload,
// which names only its task, tells the server which group it belongs to.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace refserver {

struct CatalogueTask {
  std::string tid;
  std::string alias;
  std::string des_url;
  std::string param;
  std::string groupname;
};

struct CatalogueGroup {
  std::string gid;
  std::string type;    // the engine
  std::string alias;
  std::string result;  // the first words of the group's key figures
  std::vector<CatalogueTask> tasks;
};

enum class ListKind { kSimple, kAdvance, kDiy, kPush };

// "simple", "advance", "diy", "push"; "all" is the advanced list.
std::optional<ListKind> ListKindOf(std::string_view name);

// `self` is the web server as the client reached it, such as "http://127.0.0.1:8000".
std::vector<CatalogueGroup> TaskGroups(ListKind kind, const std::string& self);

// The group a task id belongs to, in every list alike.
std::optional<std::string> GroupOfTask(std::string_view tid);

}  // namespace refserver
