#pragma once
// The toolkit's setting for the windows of one program: the backend they run on, the skin
// archives they load their layouts from (by resource id; the client's skin is 102) and the
// kinds of controls layouts may use.

#include <map>

#include "uikit/backend.h"
#include "uikit/control_registry.h"
#include "uikit/skin_archive.h"

namespace uikit {

class Toolkit {
 public:
  explicit Toolkit(Backend& backend) : backend_(backend) {}

  Backend& backend() const { return backend_; }
  loop::MessageLoop& loop() const { return backend_.loop(); }

  void AddZipResource(int id, SkinArchive archive) { zip_resources_.insert_or_assign(id, std::move(archive)); }
  const SkinArchive* ZipResource(int id) const {
    auto found = zip_resources_.find(id);
    return found == zip_resources_.end() ? nullptr : &found->second;
  }

  const ControlRegistry& registry() const { return *registry_; }
  // Not owned; must outlive every window.
  void SetRegistry(const ControlRegistry& registry) { registry_ = &registry; }

 private:
  Backend& backend_;
  std::map<int, SkinArchive> zip_resources_;
  const ControlRegistry* registry_ = &ControlRegistry::Stock();
};

}  // namespace uikit
