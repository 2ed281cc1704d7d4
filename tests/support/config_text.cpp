/*
 * Builds the registration configuration as one XML string. Each element's url is `base` followed
 * by a fixed server path, the account element carries `uid`, and the root's autotask attribute is
 * "1" or "0".
 */
#include "support/config_text.h"

namespace testing_support {

std::string ConfigText(const std::string& base, const std::string& uid, bool autotask) {
  // Every path starts with '/', so `base` must end without a slash. Quotes are added here, so the
  // result is a ready attribute value.
  auto url = [&](const std::string& path) { return "\"" + base + path + "\""; };
  // `uid` goes into its attribute as given, with nothing escaped, so it must hold no double quote
  // or ampersand.
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<config autotask=\"" + std::string(autotask ? "1" : "0") +
         "\" interval=\"3600\">\n"
         "  <version url=" + url("/dad-ozo/version.php?os=linux") + "/>\n"
         "  <download url=" + url("/dad-ozo/task.php?t=all") + "/>\n"
         "  <download_simple url=" + url("/dad-ozo/task.php?t=simple") + "/>\n"
         "  <download_advance url=" + url("/dad-ozo/task.php?t=advance") + "/>\n"
         "  <download_diy url=" + url("/dad-ozo/task.php?t=diy") + "/>\n"
         "  <upload url=" + url("/dad-ozo/upload.php?k=1") + "/>\n"
         "  <upload_group url=" + url("/dad-ozo/group.php?k=1") + "/>\n"
         "  <account url=" + url("/dad-ozo/account.php?k=1") + " sysid=\"7\" uid=\"" + uid + "\"/>\n"
         "  <ad url=" + url("/dad-ozo/ad.php?k=1") + " interval=\"600\" firstinterval=\"30\"/>\n"
         "</config>\n";
}

}  // namespace testing_support
