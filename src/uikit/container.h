#pragma once
// Controls that own and place children.
//
// A plain container gives every flowing child its whole inner area (its rectangle less the
// `inset`), less the child's padding. A vertical layout stacks its flowing children from the
// top: a child takes its fixed height, or an equal share of the height the fixed ones leave;
// its width is its fixed width or the inner width. `childpadding` separates neighbours. A
// horizontal layout does the same from left to right. With `vscrollbar` set, a vertical
// layout may hold more than it shows and is scrolled by a position from the top. A tab layout
// shows one child page at a time over its whole inner area. Hidden children take no room;
// floating children sit at their `pos` and do not take part in the flow.

#include <cstddef>
#include <memory>
#include <vector>

#include "uikit/control.h"

namespace uikit {

class Container : public Control {
 public:
  std::string_view kind() const override { return "Container"; }

  // Takes the child over; returns it.
  Control* Add(std::unique_ptr<Control> child);
  Control* AddAt(std::unique_ptr<Control> child, std::size_t index);
  // Destroys the child; false when it is not a child of this container.
  bool Remove(Control* child);
  void RemoveAll();
  std::size_t count() const { return children_.size(); }
  Control* child(std::size_t index) const { return index < children_.size() ? children_[index].get() : nullptr; }
  std::size_t IndexOf(const Control* child) const;  // count() when absent

  const Edges& inset() const { return inset_; }
  void SetInset(Edges inset);
  int child_padding() const { return child_padding_; }
  void SetChildPadding(int padding);

  bool scrollable() const { return scrollable_; }
  void SetScrollable(bool scrollable);
  // Distance scrolled from the top; kept within what the content allows at the next layout.
  int scroll_pos() const { return scroll_pos_; }
  void SetScrollPos(int pos);
  // How far the content reaches below the inner area's top, as of the last layout.
  int content_height() const { return content_height_; }

  void Layout(const Rect& rect) override;
  Control* FindControl(std::string_view name) override;
  Control* FindControlAt(Point point) override;
  void SetHost(ControlHost* host) override;

 protected:
  AttributeResult ApplyAttribute(std::string_view name, std::string_view value) override;
  // Places the flowing children inside `inner`; floating ones are placed by Layout.
  virtual void LayoutFlow(const Rect& inner);
  virtual void OnChildAdded(Control& child, std::size_t index);
  // Window coordinates of a floating child.
  Rect FloatRect(const Control& child) const;
  void SetContentHeight(int height) { content_height_ = height; }
  // The scroll position limited to the content, for a layout that scrolls.
  int ClampScroll(int inner_height);

  std::vector<std::unique_ptr<Control>> children_;

 private:
  Edges inset_;
  int child_padding_ = 0;
  bool scrollable_ = false;
  int scroll_pos_ = 0;
  int content_height_ = 0;
};

class VerticalLayout : public Container {
 public:
  std::string_view kind() const override { return "VerticalLayout"; }

 protected:
  void LayoutFlow(const Rect& inner) override;
};

class HorizontalLayout : public Container {
 public:
  std::string_view kind() const override { return "HorizontalLayout"; }

 protected:
  void LayoutFlow(const Rect& inner) override;
};

class TabLayout : public Container {
 public:
  std::string_view kind() const override { return "TabLayout"; }

  // Shows the page at `index`, hides the others and notifies "tabselect" (also when the page
  // was shown already, so a window can make what goes with a page follow it). An index past the
  // last page (or below 0) changes nothing and returns false.
  bool SelectItem(int index);
  int selected_index() const { return selected_; }

 protected:
  AttributeResult ApplyAttribute(std::string_view name, std::string_view value) override;
  void OnChildAdded(Control& child, std::size_t index) override;

 private:
  void SetSelectedId(int index);

  int selected_ = 0;
};

}  // namespace uikit

namespace uikit {

// Calls `visit` for `root` and every control below it, depth first in layout order.
template <class Visit>
void VisitTree(Control& root, Visit&& visit) {
  visit(root);
  if (auto* container = dynamic_cast<Container*>(&root)) {
    for (std::size_t i = 0; i < container->count(); ++i) VisitTree(*container->child(i), visit);
  }
}

}  // namespace uikit
