#include "config/version_answer.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <algorithm>
#include <sstream>

#include "util/text.h"
#include "util/xml_depth.h"

namespace config {

namespace pt = boost::property_tree;

std::optional<VersionAnswer> ParseVersionAnswer(std::string_view body) {
  try {
    if (!util::XmlDepthWithin(body)) return std::nullopt;
    std::istringstream stream{std::string(body)};
    pt::ptree tree;
    pt::read_xml(stream, tree);
    return VersionAnswer{tree.get<std::string>("root.<xmlattr>.version"), tree.get<std::string>("root.<xmlattr>.url")};
  } catch (const pt::ptree_error&) {
    return std::nullopt;
  }
}

bool IsNewerVersion(std::string_view version, const std::array<std::uint16_t, 4>& running) {
  const std::vector<std::string> pieces = util::SplitOnDots(version);
  for (std::size_t i = 0; i < pieces.size() && i < running.size(); ++i) {
    unsigned long value = 0;
    for (char c : pieces[i]) {
      if (c < '0' || c > '9') break;
      value = std::min<unsigned long>(value * 10 + static_cast<unsigned long>(c - '0'), 1UL << 20);
    }
    if (running[i] < value) return true;
    if (running[i] > value) return false;
  }
  return false;
}

}  // namespace config
