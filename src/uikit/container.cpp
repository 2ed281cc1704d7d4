/*
 * Holds and places child controls. Children are owned through unique_ptr; adding links each to
 * this container and to its host, and removing destroys it. Layout stores this control's
 * rectangle, then hands the inner area to the virtual LayoutFlow that each layout kind overrides,
 * and then places floating children. LayoutFlow records the content height, and ClampScroll reads
 * it to limit the scroll position. Every geometry setter asks the host for a new layout.
 */
#include "uikit/container.h"

#include <algorithm>

namespace uikit {
namespace {

// Tried before Control's own table, so these names never reach the base.
const AttributeSetter<Container> kContainerSetters[] = {
    {"inset", &ParseAndSet<Container, ParseEdges, &Container::SetInset>},
    {"childpadding", &ParseAndSet<Container, ParsePixels, &Container::SetChildPadding>},
    {"vscrollbar", &ParseAndSet<Container, ParseBool, &Container::SetScrollable>},
};

// The flowing children: shown and not floating.
std::vector<Control*> FlowItems(const std::vector<std::unique_ptr<Control>>& children) {
  std::vector<Control*> items;
  for (const auto& child : children) {
    if (child->visible() && !child->floating()) items.push_back(child.get());
  }
  return items;
}

// Splits `room` among `count` children that have no fixed extent; the last takes the rest.
int Share(int room, int count, int nth) {
  // No automatic children: nothing is shared, and there is no division by zero. With 10 among 3
  // the shares are 3, 3 and 4.
  if (count == 0) return 0;
  int share = room / count;
  return nth == count - 1 ? room - share * (count - 1) : share;
}

}  // namespace

Control* Container::Add(std::unique_ptr<Control> child) { return AddAt(std::move(child), children_.size()); }

Control* Container::AddAt(std::unique_ptr<Control> child, std::size_t index) {
  if (!child) return nullptr;
  // An index past the end appends.
  index = std::min(index, children_.size());
  Control* added = child.get();
  // Parent and host are set before the insertion and OnChildAdded, so a kind reacting to the new
  // child already sees it linked to the window.
  added->parent_ = this;
  added->SetHost(host());
  children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(index), std::move(child));
  OnChildAdded(*added, index);
  NeedLayout();
  return added;
}

bool Container::Remove(Control* child) {
  auto found = std::find_if(children_.begin(), children_.end(), [&](const auto& c) { return c.get() == child; });
  if (found == children_.end()) return false;
  // Taken out of the list before it is destroyed, so the host's ControlDestroyed callback runs for
  // a control no longer in the tree.
  std::unique_ptr<Control> removed = std::move(*found);
  children_.erase(found);
  removed.reset();
  NeedLayout();
  return true;
}

void Container::RemoveAll() {
  // Destroyed only once they are out of the tree, so nothing finds a half-destroyed child.
  std::vector<std::unique_ptr<Control>> removed;
  removed.swap(children_);
  removed.clear();
  // With no content, any earlier scroll position is meaningless.
  scroll_pos_ = 0;
  NeedLayout();
}

std::size_t Container::IndexOf(const Control* child) const {
  for (std::size_t i = 0; i < children_.size(); ++i) {
    if (children_[i].get() == child) return i;
  }
  return children_.size();
}

void Container::SetInset(Edges inset) {
  inset_ = inset;
  NeedLayout();
}

void Container::SetChildPadding(int padding) {
  child_padding_ = padding;
  NeedLayout();
}

void Container::SetScrollable(bool scrollable) {
  scrollable_ = scrollable;
  NeedLayout();
}

void Container::SetScrollPos(int pos) {
  // Only the lower bound is applied here; the upper one depends on content and is applied by
  // ClampScroll at the next layout.
  scroll_pos_ = std::max(0, pos);
  NeedLayout();
}

void Container::Layout(const Rect& rect) {
  Control::Layout(rect);
  LayoutFlow(Shrink(rect, inset_));
  for (const auto& child : children_) {
    // Hidden floating children keep their last rectangle.
    if (child->visible() && child->floating()) child->Layout(FloatRect(*child));
  }
}

// Every flowing child is placed from the inner area's top-left corner, so the children overlap.
// The content fills exactly the inner area, so there is nothing to scroll.
void Container::LayoutFlow(const Rect& inner) {
  for (Control* child : FlowItems(children_)) {
    const Edges& pad = child->padding();
    Rect place = Shrink(inner, pad);
    if (child->fixed_width() > 0) place.right = place.left + child->fixed_width();
    if (child->fixed_height() > 0) place.bottom = place.top + child->fixed_height();
    child->Layout(place);
  }
  SetContentHeight(inner.height());
}

Rect Container::FloatRect(const Control& child) const {
  // `pos` is relative to this container's rectangle: pos (10,5,0,0) with fixed width 30 in a
  // parent at (100,50) becomes (110,55,140,55).
  Rect place = child.pos().Offset(rect().left, rect().top);
  if (place.width() <= 0 && child.fixed_width() > 0) place.right = place.left + child.fixed_width();
  if (place.height() <= 0 && child.fixed_height() > 0) place.bottom = place.top + child.fixed_height();
  // A reversed `pos` collapses to an empty rectangle instead of a negative one.
  place.right = std::max(place.left, place.right);
  place.bottom = std::max(place.top, place.bottom);
  return place;
}

int Container::ClampScroll(int inner_height) {
  // A layout that cannot scroll always starts at the top, and the stored position is left as it
  // is.
  if (!scrollable_) return 0;
  // Content 500 high in an inner area 200 high allows positions 0 to 300.
  scroll_pos_ = std::clamp(scroll_pos_, 0, std::max(0, content_height_ - inner_height));
  return scroll_pos_;
}

Control* Container::FindControl(std::string_view name) {
  // The container itself is checked before its children, which are searched in order, depth first.
  if (Control* self = Control::FindControl(name)) return self;
  for (const auto& child : children_) {
    if (Control* found = child->FindControl(name)) return found;
  }
  return nullptr;
}

Control* Container::FindControlAt(Point point) {
  // A point outside this container, or a hidden container, ends the search, even for a floating
  // child that sticks out of it.
  if (Control::FindControlAt(point) == nullptr) return nullptr;
  // Searched last to first, since later siblings are painted over earlier ones.
  for (auto child = children_.rbegin(); child != children_.rend(); ++child) {
    if (Control* hit = (*child)->FindControlAt(point)) return hit;
  }
  return this;
}

void Container::SetHost(ControlHost* host) {
  Control::SetHost(host);
  // Containers among the children pass the host on down in turn.
  for (const auto& child : children_) child->SetHost(host);
}

AttributeResult Container::ApplyAttribute(std::string_view name, std::string_view value) {
  if (auto result = ApplyFromTable(kContainerSetters, *this, name, value)) return *result;
  return Control::ApplyAttribute(name, value);
}

void Container::OnChildAdded(Control&, std::size_t) {}

void VerticalLayout::LayoutFlow(const Rect& inner) {
  std::vector<Control*> items = FlowItems(children_);
  int fixed = 0;
  int autos = 0;
  for (Control* child : items) {
    // Paddings and fixed heights count as fixed; children with height 0 share the rest.
    fixed += child->padding().top + child->padding().bottom + child->fixed_height();
    autos += child->fixed_height() == 0;
  }
  // Gaps lie only between neighbours. With inner height 300, one child 100 high, two automatic
  // children and a gap of 10, fixed is 120 and each automatic child gets 90.
  if (!items.empty()) fixed += child_padding() * static_cast<int>(items.size() - 1);
  const int room = std::max(0, inner.height() - fixed);
  // When fixed heights exceed the inner area, the room is 0, the content is taller than the view,
  // and it can be scrolled.
  SetContentHeight(fixed + (autos > 0 ? room : 0));
  // Children start above the top by the scroll position.
  int y = inner.top - ClampScroll(inner.height());
  int nth_auto = 0;
  for (Control* child : items) {
    const Edges& pad = child->padding();
    int height = child->fixed_height() > 0 ? child->fixed_height() : Share(room, autos, nth_auto++);
    int width = child->fixed_width() > 0 ? child->fixed_width() : std::max(0, inner.width() - pad.left - pad.right);
    y += pad.top;
    child->Layout(Rect{inner.left + pad.left, y, inner.left + pad.left + width, y + height});
    y += height + pad.bottom + child_padding();
  }
}

void HorizontalLayout::LayoutFlow(const Rect& inner) {
  std::vector<Control*> items = FlowItems(children_);
  int fixed = 0;
  int autos = 0;
  for (Control* child : items) {
    fixed += child->padding().left + child->padding().right + child->fixed_width();
    autos += child->fixed_width() == 0;
  }
  if (!items.empty()) fixed += child_padding() * static_cast<int>(items.size() - 1);
  const int room = std::max(0, inner.width() - fixed);
  // Horizontal layouts do not scroll, so the content is just the inner height.
  SetContentHeight(inner.height());
  int x = inner.left;
  int nth_auto = 0;
  for (Control* child : items) {
    const Edges& pad = child->padding();
    int width = child->fixed_width() > 0 ? child->fixed_width() : Share(room, autos, nth_auto++);
    int height = child->fixed_height() > 0 ? child->fixed_height() : std::max(0, inner.height() - pad.top - pad.bottom);
    x += pad.left;
    child->Layout(Rect{x, inner.top + pad.top, x + width, inner.top + pad.top + height});
    x += width + pad.right + child_padding();
  }
}

bool TabLayout::SelectItem(int index) {
  // Bounds are checked against every child, hidden ones included.
  if (index < 0 || static_cast<std::size_t>(index) >= children_.size()) return false;
  selected_ = index;
  // SetVisible does nothing for a child already in the wanted state.
  for (std::size_t i = 0; i < children_.size(); ++i) children_[i]->SetVisible(static_cast<int>(i) == index);
  Notify("tabselect");
  return true;
}

AttributeResult TabLayout::ApplyAttribute(std::string_view name, std::string_view value) {
  static const AttributeSetter<TabLayout> kSetters[] = {
      {"selectedid", &ParseAndSet<TabLayout, ParseInt, &TabLayout::SetSelectedId>},
  };
  if (auto result = ApplyFromTable(kSetters, *this, name, value)) return *result;
  return Container::ApplyAttribute(name, value);
}

// An insertion can shift indices, so every child's visibility is set again against the selected
// index.
void TabLayout::OnChildAdded(Control&, std::size_t) {
  for (std::size_t i = 0; i < children_.size(); ++i) children_[i]->SetVisible(static_cast<int>(i) == selected_);
}

// Unlike SelectItem, there is no upper bound check and no notification. An index past the last
// page hides every page until a child reaches that index.
void TabLayout::SetSelectedId(int index) {
  if (index < 0) return;
  selected_ = index;
  for (std::size_t i = 0; i < children_.size(); ++i) children_[i]->SetVisible(static_cast<int>(i) == selected_);
}

}  // namespace uikit
