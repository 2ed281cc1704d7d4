#pragma once
// The kinds of controls that layout files and the client may create, by kind name (matched
// without regard to case).

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "uikit/control.h"

namespace uikit {

class ControlRegistry {
 public:
  using Factory = std::function<std::unique_ptr<Control>()>;

  // The toolkit's own kinds: Control, Container, VerticalLayout, HorizontalLayout, TabLayout,
  // List, ListRow, Label, Text, Button, Option, CheckBox, Edit, AnimatedImage, Progress,
  // WebBrowser, Chart.
  static const ControlRegistry& Stock();

  void Register(std::string_view kind, Factory factory);
  // Null for a kind nobody registered.
  std::unique_ptr<Control> Create(std::string_view kind) const;
  bool Knows(std::string_view kind) const;

 private:
  std::map<std::string, Factory, std::less<>> factories_;
};

}  // namespace uikit
