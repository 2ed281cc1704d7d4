/*
 * Builds the XML documents and HTML pages the client fetches. Each XML document is a property tree
 * whose values sit in attributes added through Element, and Xml serialises it with two-space
 * indentation and a UTF-8 declaration. Url joins the web server's own address, the fixed /dad-ozo/
 * prefix, a script and its query, so every link in the config leads back to the server that
 * answered.
 */
#include "refserver/documents.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <sstream>

namespace refserver {
namespace {

namespace pt = boost::property_tree;

std::string Xml(const pt::ptree& tree) {
  std::ostringstream out;
  pt::write_xml(out, tree, pt::xml_writer_make_settings<std::string>(' ', 2, "utf-8"));
  return out.str();
}

// Keys under "<xmlattr>." are written by the property tree XML writer as attributes of the node,
// not as child elements.
pt::ptree Element(std::initializer_list<std::pair<const char*, std::string>> attributes) {
  pt::ptree node;
  for (const auto& [name, value] : attributes) node.put(std::string("<xmlattr>.") + name, value);
  return node;
}

std::string Url(const std::string& self, const std::string& path, const std::string& query) {
  return self + "/dad-ozo/" + path + "?" + query;
}

}  // namespace

std::string ConfigDocument(const std::string& self, const std::string& uid, bool autotask, int interval) {
  const std::string named = "uid=" + uid;
  pt::ptree config = Element({{"autotask", autotask ? "1" : "0"}, {"interval", std::to_string(interval)}});
  config.add_child("version", Element({{"url", Url(self, "version.php", named)}}));
  // The four download links differ only in the t parameter: all, simple, advance and diy.
  config.add_child("download", Element({{"url", Url(self, "task.php", "t=all&" + named)}}));
  config.add_child("download_simple", Element({{"url", Url(self, "task.php", "t=simple&" + named)}}));
  config.add_child("download_advance", Element({{"url", Url(self, "task.php", "t=advance&" + named)}}));
  config.add_child("download_diy", Element({{"url", Url(self, "task.php", "t=diy&" + named)}}));
  config.add_child("upload", Element({{"url", Url(self, "upload.php", named)}}));
  config.add_child("upload_group", Element({{"url", Url(self, "verdict.php", named)}}));
  config.add_child("account", Element({{"url", Url(self, "account.php", named)}, {"sysid", "refserver"}, {"uid", uid}}));
  config.add_child("ad", Element({{"url", Url(self, "ad.php", named)}, {"interval", "86400"}, {"firstinterval", "3600"}}));
  pt::ptree document;
  document.add_child("config", config);
  return Xml(document);
}

std::string TaskListDocument(const std::vector<CatalogueGroup>& groups, int interval) {
  // Every group goes under a single route with id 1 and empty pre and post commands, and each task
  // gets a weight of 1.
  pt::ptree route = Element({{"routeid", "1"}, {"precmd", ""}, {"postcmd", ""}});
  for (const CatalogueGroup& group : groups) {
    pt::ptree node = Element({{"type", group.type}, {"alias", group.alias}, {"result", group.result}, {"gid", group.gid}});
    for (const CatalogueTask& task : group.tasks) {
      pt::ptree entry = Element({{"alias", task.alias},
                                 {"weight", "1"},
                                 {"TID", task.tid},
                                 {"des_url", task.des_url},
                                 {"param", task.param}});
      // The groupname attribute is written only when set, so tasks without one carry no empty
      // attribute.
      if (!task.groupname.empty()) entry.put("<xmlattr>.groupname", task.groupname);
      node.add_child("task", entry);
    }
    route.add_child("taskgroup", node);
  }
  pt::ptree tasks = Element({{"interval", std::to_string(interval)}});
  tasks.add_child("route", route);
  pt::ptree document;
  document.add_child("tasks", tasks);
  return Xml(document);
}

std::string VerdictDocument(const std::string& gid, const GroupVerdict& verdict, const std::string& help_url) {
  pt::ptree result;
  result.add_child("gid", Element({{"id", gid}}));
  // Flags become "1" or "0" and qoe its decimal text; the other values pass through as given.
  result.add_child("success", Element({{"value", verdict.success ? "1" : "0"}}));
  result.add_child("qoe", Element({{"value", std::to_string(verdict.qoe)}}));
  result.add_child("kpi", Element({{"value", verdict.kpi}}));
  result.add_child("comment", Element({{"value", verdict.comment}}));
  result.add_child("help", Element({{"value", help_url}}));
  pt::ptree document;
  document.add_child("result", result);
  return Xml(document);
}

int LevelOfHours(std::int64_t hours) {
  if (hours < 0) return 1;
  // E.g. 0 to 23 hours give 1, 48 give 3 and 216 give 10; 240 would give 11 but is capped at 10,
  // and negative hours count as the first day.
  return static_cast<int>(std::min<std::int64_t>(10, 1 + hours / 24));
}

std::string AccountDocument(const AccountFigures& figures) {
  // A fixed label, with the entered account appended after a space when there is one.
  const std::string info = figures.account.empty() ? "校园网用户" : "校园网用户 " + figures.account;
  // Without an entered account the uid serves as the id, and without an entered bandwidth "100M"
  // is shown.
  pt::ptree account = Element({{"info", info},
                               {"id", figures.account.empty() ? figures.uid : figures.account},
                               {"bandwidth", figures.bandwidth.empty() ? "100M" : figures.bandwidth},
                               {"area", "校园网"},
                               {"star", std::to_string(LevelOfHours(figures.hours))},
                               {"hours", std::to_string(figures.hours)},
                               {"free", "0"},
                               {"serviceid", "refserver"}});
  pt::ptree document;
  document.add_child("account", account);
  return Xml(document);
}

std::string VersionDocument(const std::string& version, const std::string& package_url) {
  pt::ptree document;
  document.add_child("root", Element({{"version", version}, {"url", package_url}}));
  return Xml(document);
}

std::string AdPage() {
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>校园网服务</title></head>\n"
         "<body><h2>校园网服务</h2>\n"
         "<p>这里是参考服务器的公告页面。网络测试的结果会在几秒内给出，遇到问题请先运行自助诊断。</p>\n"
         "</body></html>\n";
}

std::string HelpPage(const std::string& gid) {
  std::string topic = "本项测试的结果由服务器根据上传的测量值计算。";
  // Only the gids ping, http and dns get their own text; any other gid keeps the general sentence
  // above.
  if (gid == "ping") topic = "网络时延:丢包越少、时延和抖动越小,得分越高。时延超过20毫秒、抖动超过5毫秒开始扣分。";
  if (gid == "http") topic = "网页下载:下载速率达到20Mbps得满分;首字节时间超过200毫秒开始扣分。";
  if (gid == "dns") topic = "域名解析:解析在20毫秒内得满分,之后每3毫秒扣1分。";
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>测试说明</title></head>\n<body><h2>测试说明</h2>\n<p>" +
         topic + "</p>\n</body></html>\n";
}

}  // namespace refserver
