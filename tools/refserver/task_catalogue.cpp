/*
 * Builds the task lists the server hands out as groups of ping, http and dns tasks whose targets
 * are loopback, the server's own URL, or the host part of it. TaskGroups chooses, per list kind,
 * which groups appear and whether each group gets one task or two. ListKindOf turns the query's
 * list name into a kind. GroupOfTask finds a task's group by building the diy list, which holds
 * every task id that any list uses.
 */
#include "refserver/task_catalogue.h"

namespace refserver {
namespace {

// The host of "http://host:port"; what the server's own machine is called by its clients.
std::string HostOf(const std::string& self) {
  const std::size_t scheme = self.find("://");
  const std::string rest = scheme == std::string::npos ? self : self.substr(scheme + 3);
  return rest.substr(0, rest.rfind(':'));
}

// `both` adds the second target. `named` fills groupname, which only the diy list sets.
CatalogueGroup Ping(bool both, const char* param, bool named) {
  CatalogueGroup group{"ping", "ping", "网络时延", "时延与丢包", {}};
  group.tasks.push_back({"11", "本机回环 127.0.0.1", "127.0.0.1", param, named ? "本机" : ""});
  if (both) group.tasks.push_back({"12", "本机名 localhost", "localhost", param, named ? "本机" : ""});
  return group;
}

CatalogueGroup Http(const std::string& self, bool both, bool named) {
  CatalogueGroup group{"http", "http", "网页下载", "下载速率", {}};
  // The 4194304-byte size is well above verdict.cpp's 64 KiB limit, so this download is scored by
  // throughput rather than only by its wait.
  group.tasks.push_back({"21", "测速文件 4MB", self + "/dad-ozo/speed.bin?size=4194304", "", named ? "服务器" : ""});
  if (both) group.tasks.push_back({"22", "门户页面", self + "/dad-ozo/ad.php", "", named ? "页面" : ""});
  return group;
}

CatalogueGroup Dns(const std::string& self, bool named) {
  CatalogueGroup group{"dns", "dns", "域名解析", "解析时间", {}};
  group.tasks.push_back({"31", "localhost", "localhost", "", named ? "本机" : ""});
  // The name the client itself used to reach the server, so resolving it needs nothing beyond what
  // already worked.
  group.tasks.push_back({"32", "服务器地址 " + HostOf(self), HostOf(self), "", named ? "服务器" : ""});
  return group;
}

}  // namespace

std::optional<ListKind> ListKindOf(std::string_view name) {
  if (name == "simple") return ListKind::kSimple;
  // "all" gives the same groups as "advance".
  if (name == "advance" || name == "all") return ListKind::kAdvance;
  if (name == "diy") return ListKind::kDiy;
  if (name == "push") return ListKind::kPush;
  return std::nullopt;
}

std::vector<CatalogueGroup> TaskGroups(ListKind kind, const std::string& self) {
  // Short echo series keep a test within seconds; the client's own series takes ten.
  constexpr const char* kQuick = "-c 5 -p 200";
  constexpr const char* kFull = "-c 10 -p 200";
  switch (kind) {
    case ListKind::kSimple: return {Ping(false, kQuick, false), Http(self, false, false)};
    case ListKind::kAdvance: return {Ping(true, kFull, false), Http(self, true, false), Dns(self, false)};
    case ListKind::kDiy: return {Ping(true, kFull, true), Http(self, true, true), Dns(self, true)};
    case ListKind::kPush: return {Ping(false, kQuick, false), Dns(self, false)};
  }
  // Reached only for a value outside the four enumerators.
  return {};
}

std::optional<std::string> GroupOfTask(std::string_view tid) {
  // Only ids and gids are compared, so the self URL given here has no effect on the result.
  for (const CatalogueGroup& group : TaskGroups(ListKind::kDiy, "http://h:1")) {
    for (const CatalogueTask& task : group.tasks) {
      if (task.tid == tid) return group.gid;
    }
  }
  return std::nullopt;
}

}  // namespace refserver
