#pragma once
// Pixel geometry of the control tree. A rectangle is given by its edges (left, top, right,
// bottom) as the layout files write it; right and bottom lie just outside the rectangle.

#include <algorithm>

namespace uikit {

struct Point {
  int x = 0;
  int y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  int width = 0;
  int height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool empty() const { return right <= left || bottom <= top; }
  bool Contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  Point Center() const { return {left + width() / 2, top + height() / 2}; }
  Rect Offset(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
  Rect Intersect(const Rect& other) const {
    Rect r{std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
           std::min(bottom, other.bottom)};
    if (r.empty()) return {r.left, r.top, r.left, r.top};
    return r;
  }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// Distances from the four sides: a control's outer padding, a container's inset, a border.
struct Edges {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  friend bool operator==(const Edges&, const Edges&) = default;
};

inline Rect Shrink(const Rect& r, const Edges& e) {
  Rect inner{r.left + e.left, r.top + e.top, r.right - e.right, r.bottom - e.bottom};
  inner.right = std::max(inner.left, inner.right);
  inner.bottom = std::max(inner.top, inner.bottom);
  return inner;
}

}  // namespace uikit
