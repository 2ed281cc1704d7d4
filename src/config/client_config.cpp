/*
 * Reads config.xml through a size- and depth-checked Boost property tree and copies its attributes
 * into ClientConfig. ReadTree is shared by LoadConfig and ReadConfiguredUid and reports every
 * problem as a ptree_error, so each caller's single catch turns it into -1 or an empty uid. The
 * default path comes from the current install layout.
 */
#include "config/client_config.h"

#include <unistd.h>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <fstream>
#include <sstream>

#include "util/paths.h"
#include "util/xml_depth.h"

namespace config {
namespace {

namespace pt = boost::property_tree;

// The file is the server's answer, stored as it came: one larger than any download may be is
// not read at all.
constexpr std::size_t kMaxConfigBytes = 1024 * 1024;

// Throws a property-tree error when the file cannot be read, is too large, is not XML, or
// nests too deeply for the recursive reader.
pt::ptree ReadTree(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw pt::ptree_error("cannot open " + path);
  // Reading one byte past the limit distinguishes a file of exactly 1 MiB, which is kept, from a
  // larger one, which is refused, without asking for the file's size first.
  std::string text(kMaxConfigBytes + 1, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  // gcount is the number of bytes actually read; for a shorter file, the unused rest of the buffer
  // is cut off here.
  text.resize(static_cast<std::size_t>(file.gcount()));
  if (text.size() > kMaxConfigBytes) throw pt::ptree_error("larger than 1 MiB: " + path);
  if (!util::XmlDepthWithin(text)) throw pt::ptree_error("nested too deeply: " + path);
  std::istringstream stream(std::move(text));
  pt::ptree tree;
  pt::read_xml(stream, tree);
  return tree;
}

}  // namespace

std::string ConfigFilePath() { return util::CurrentLayout().config_file; }

// F_OK asks only whether the path exists, not whether it can be read.
bool ConfigFileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

int LoadConfig(ClientConfig& config, const std::string& path) {
  try {
    pt::ptree tree = ReadTree(path);
    // Fields are assigned one at a time, so a throw further down leaves every field above it
    // already updated in `config`.
    config.autotask = tree.get<bool>("config.<xmlattr>.autotask");
    config.version_url = tree.get<std::string>("config.version.<xmlattr>.url");
    config.download_url = tree.get<std::string>("config.download.<xmlattr>.url");
    config.download_simple_url = tree.get<std::string>("config.download_simple.<xmlattr>.url");
    config.download_advance_url = tree.get<std::string>("config.download_advance.<xmlattr>.url");
    config.download_diy_url = tree.get<std::string>("config.download_diy.<xmlattr>.url");
    config.upload_url = tree.get<std::string>("config.upload.<xmlattr>.url");
    config.upload_group_url = tree.get<std::string>("config.upload_group.<xmlattr>.url");
    config.account_url = tree.get<std::string>("config.account.<xmlattr>.url");
    config.account_sysid = tree.get<std::string>("config.account.<xmlattr>.sysid");
    config.account_uid = tree.get<std::string>("config.account.<xmlattr>.uid");
    config.ad_url = tree.get<std::string>("config.ad.<xmlattr>.url");
    // A value that is not decimal or does not fit in 32 bits throws here, after ad_url has already
    // been set.
    config.ad_interval = tree.get<std::int32_t>("config.ad.<xmlattr>.interval");
    config.ad_firstinterval = tree.get<std::int32_t>("config.ad.<xmlattr>.firstinterval");
    // interval is read last even though it sits on the root element, so if it is missing, every
    // other field has still been set.
    config.interval = tree.get<std::int32_t>("config.<xmlattr>.interval");
    return 0;
  } catch (const pt::ptree_error&) {
    return -1;
  }
}

std::string ReadConfiguredUid(const std::string& path) {
  try {
    return ReadTree(path).get<std::string>("config.account.<xmlattr>.uid");
  } catch (const pt::ptree_error&) {
    return {};
  }
}

// std::remove's result is ignored, so a missing file or any other failure goes unreported.
void DeleteConfigFile(const std::string& path) { std::remove(path.c_str()); }

}  // namespace config
