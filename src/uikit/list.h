#pragma once
// A vertical list: a scrolling vertical layout whose children are list rows, each a
// container of its own height that holds the row's controls.

#include "uikit/container.h"

namespace uikit {

class List : public VerticalLayout {
 public:
  List() { SetScrollable(true); }
  std::string_view kind() const override { return "List"; }
};

class ListRow : public VerticalLayout {
 public:
  std::string_view kind() const override { return "ListRow"; }
};

}  // namespace uikit
