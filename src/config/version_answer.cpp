/*
 * Parses the version document's root attributes into a VersionAnswer and compares a version text
 * with the running four-part version.
 */
#include "config/version_answer.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <sstream>

#include "util/package_manifest.h"
#include "util/xml_depth.h"

namespace config {

namespace pt = boost::property_tree;

std::optional<VersionAnswer> ParseVersionAnswer(std::string_view body) {
  try {
    if (!util::XmlDepthWithin(body)) return std::nullopt;
    std::istringstream stream{std::string(body)};
    pt::ptree tree;
    pt::read_xml(stream, tree);
    // Both attributes are read before the answer is built, so if either one is missing the read
    // throws and the result is nothing.
    return VersionAnswer{tree.get<std::string>("root.<xmlattr>.version"), tree.get<std::string>("root.<xmlattr>.url")};
  } catch (const pt::ptree_error&) {
    return std::nullopt;
  }
}

bool IsNewerVersion(std::string_view version, const std::array<std::uint16_t, 4>& running) {
  // The running array is turned into the same VersionNumbers type that ReadVersionText returns,
  // and the two are compared with operator>.
  return util::ReadVersionText(version) > util::VersionNumbers{running[0], running[1], running[2], running[3]};
}

}  // namespace config
