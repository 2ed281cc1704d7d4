#include "util/capabilities.h"

#include <sys/capability.h>
#include <unistd.h>

namespace util {

bool DropFileCapabilities() {
  if (::getuid() == 0) return true;
  cap_t none = cap_init();  // every set empty
  if (none == nullptr) return false;
  // Lowering the permitted set needs no privilege, and a cleared one cannot be raised again.
  const bool dropped = cap_set_proc(none) == 0;
  cap_free(none);
  return dropped;
}

}  // namespace util
