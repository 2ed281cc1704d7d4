/*
 * Parses the account document with Boost property trees into two independent optional blocks. Each
 * block reads all of its attributes inside its own try before it sets anything. A missing
 * attribute therefore throws before the field is assigned, which leaves that block empty while the
 * other block can still be filled.
 */
#include "config/account_answer.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <algorithm>
#include <climits>
#include <sstream>

#include "util/text.h"
#include "util/xml_depth.h"

namespace config {
namespace {

namespace pt = boost::property_tree;

std::string Attribute(const pt::ptree& tree, const char* name) {
  return tree.get<std::string>(std::string("account.<xmlattr>.") + name);
}

}  // namespace

AccountAnswer ParseAccountAnswer(std::string_view body) {
  AccountAnswer answer;
  pt::ptree tree;
  try {
    // Depth is checked before the recursive reader runs; a document nested too deeply gives an
    // empty answer, just as a malformed one does.
    if (!util::XmlDepthWithin(body)) return answer;
    std::istringstream stream{std::string(body)};
    pt::read_xml(stream, tree);
  } catch (const pt::ptree_error&) {
    return answer;
  }
  try {
    const std::string info = Attribute(tree, "info");
    // id, bandwidth and area are read only to require that they exist; their values are discarded.
    for (const char* required : {"id", "bandwidth", "area"}) Attribute(tree, required);
    answer.info = util::Utf8ToNarrow(info);
  } catch (const pt::ptree_error&) {
  }
  try {
    const std::string star = Attribute(tree, "star");
    const std::string hours = Attribute(tree, "hours");
    // "free" is likewise required, but its value is not used.
    Attribute(tree, "free");
    const int level = LevelOf(star);
    answer.level = AccountLevel{level, "img\\level" + std::to_string(level) + ".png",
                                "已挂机" + hours + "小时  等级" + star};
  } catch (const pt::ptree_error&) {
  }
  return answer;
}

int LevelOf(std::string_view star) {
  std::size_t i = 0;
  while (i < star.size() && (star[i] == ' ' || (star[i] >= '\t' && star[i] <= '\r'))) ++i;
  bool negative = false;
  // A single sign is accepted, so "-3" reads as -3 and then clamps to 1.
  if (i < star.size() && (star[i] == '+' || star[i] == '-')) negative = star[i++] == '-';
  long value = 0;
  for (; i < star.size() && star[i] >= '0' && star[i] <= '9'; ++i) {
    // Digits saturate at INT_MAX, so a long run cannot overflow; "99999999999" ends up as 10.
    value = std::min<long>(value * 10 + (star[i] - '0'), INT_MAX);
  }
  if (negative) value = -value;
  // Anything below 1 becomes 1, including text with no digits (0), and anything above 10 becomes
  // 10.
  return static_cast<int>(std::clamp<long>(value, 1, 10));
}

std::string AccountLabel(std::string_view info, std::string_view uid) {
  return "<f 3>" + std::string(info) + "<n>用户标识:" + std::string(uid) + "</f>";
}

}  // namespace config
