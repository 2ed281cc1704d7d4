/*
 * Builds the registry of stock control kinds and creates controls by kind name. Each stock type is
 * registered under the name its own kind() returns. Register, Create and Knows all pass the name
 * through AsciiLower, so a lookup matches whatever the case. The stock registry is built on the
 * first call to Stock and only read after that.
 */
#include "uikit/control_registry.h"

#include "uikit/animated_image.h"
#include "uikit/ascii_case.h"
#include "uikit/button.h"
#include "uikit/chart.h"
#include "uikit/container.h"
#include "uikit/edit.h"
#include "uikit/label.h"
#include "uikit/list.h"
#include "uikit/progress.h"
#include "uikit/web_browser.h"

namespace uikit {
namespace {

template <class T>
void Add(ControlRegistry& registry) {
  // A throwaway T is built only to read its kind name; the stored factory makes a new instance
  // each time it is called.
  registry.Register(T().kind(), [] { return std::make_unique<T>(); });
}

ControlRegistry MakeStock() {
  ControlRegistry registry;
  Add<Control>(registry);
  Add<Container>(registry);
  Add<VerticalLayout>(registry);
  Add<HorizontalLayout>(registry);
  Add<TabLayout>(registry);
  Add<List>(registry);
  Add<ListRow>(registry);
  Add<Label>(registry);
  Add<Text>(registry);
  Add<Button>(registry);
  Add<Option>(registry);
  Add<CheckBox>(registry);
  Add<Edit>(registry);
  Add<AnimatedImage>(registry);
  Add<Progress>(registry);
  Add<WebBrowser>(registry);
  Add<Chart>(registry);
  return registry;
}

}  // namespace

const ControlRegistry& ControlRegistry::Stock() {
  static const ControlRegistry stock = MakeStock();
  return stock;
}

void ControlRegistry::Register(std::string_view kind, Factory factory) {
  // A second registration of the same kind, in any case, replaces the first factory.
  factories_[AsciiLower(kind)] = std::move(factory);
}

std::unique_ptr<Control> ControlRegistry::Create(std::string_view kind) const {
  auto found = factories_.find(AsciiLower(kind));
  return found == factories_.end() ? nullptr : found->second();
}

bool ControlRegistry::Knows(std::string_view kind) const { return factories_.contains(AsciiLower(kind)); }

}  // namespace uikit
