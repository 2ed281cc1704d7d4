/*
 * Wraps the Boost random UUID generator and turns its exception into an empty text.
 */
#include "util/uuid.h"

#include <boost/uuid/uuid_generators.hpp>
#include <boost/uuid/uuid_io.hpp>

namespace util {

std::string NewUuidText() {
  try {
    return boost::uuids::to_string(boost::uuids::random_generator()());
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace util
