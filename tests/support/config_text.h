#pragma once
// A configuration file as the web server writes it at registration, with every URL on `base`
// ("http://127.0.0.1:<port>").
#include <string>

namespace testing_support {

std::string ConfigText(const std::string& base, const std::string& uid, bool autotask = false);

}  // namespace testing_support
