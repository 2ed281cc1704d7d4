#pragma once
// Identifiers of test runs.
#include <string>

namespace util {

// A random (version 4) UUID in its standard text form; the empty text when the system has no
// randomness to give.
std::string NewUuidText();

}  // namespace util
