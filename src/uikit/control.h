#pragma once
// The control tree. A control is a rectangle of a window with a name, a text, a tooltip, a
// visible and an enabled flag, its look (colours, border, background image) and, in
// containers, children that it owns. Windows find controls by name; the first control of a
// name in layout order wins.
//
// Geometry follows the layout files: a control either flows in its parent's layout, taking
// its fixed `width` and `height` (0: a share of what is left) and keeping `padding` as a
// margin around itself, or it floats: `float` set, its `pos` gives left, top, right and bottom
// relative to the parent's top-left corner. The layouts compute every control's rectangle in
// window coordinates; painting and hit-testing read those same rectangles.
//
// Attributes come as (name, value) texts and are applied by each kind's setter table, falling
// back to the base kind's; an unknown name is ignored, a malformed value is reported.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "uikit/attribute_list.h"
#include "uikit/attribute_values.h"
#include "uikit/geometry.h"

namespace uikit {

class Control;

// What a control tells its window: "click", "selectchanged", "textchanged", "windowinit".
struct Notification {
  std::string type;
  Control* sender = nullptr;
};

// The window a tree lives in, as the controls see it. It must outlive the tree, whose
// controls report their destruction to it.
class ControlHost {
 public:
  virtual ~ControlHost() = default;
  virtual void SendNotify(const Notification& notification) = 0;
  virtual void SetFocusedControl(Control* control) = 0;
  virtual Control* focused_control() const = 0;
  // Geometry changed somewhere: rectangles must be computed again before they are used.
  virtual void InvalidateLayout() = 0;
  // A control's look changed: the window must be painted again.
  virtual void InvalidatePaint() = 0;
  // Called by a control's destructor, so that the window forgets it.
  virtual void ControlDestroyed(Control& control) = 0;
};

enum class AttributeResult { kApplied, kUnknown, kMalformed };

struct AttributeProblem {
  std::string control;    // the control's name, empty when it has none
  std::string attribute;
  std::string value;
  friend bool operator==(const AttributeProblem&, const AttributeProblem&) = default;
};

class Container;

class Control {
 public:
  Control();
  virtual ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  // The kind as layout files name it ("Label", "Button", …).
  virtual std::string_view kind() const { return "Control"; }

  const std::string& name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  const std::string& text() const { return text_; }
  virtual void SetText(std::string text);
  const std::string& tooltip() const { return tooltip_; }
  void SetToolTip(std::string tooltip) { tooltip_ = std::move(tooltip); }

  bool visible() const { return visible_; }
  virtual void SetVisible(bool visible);
  // Visible, and so are all its ancestors: what a user could see if the window were shown.
  bool IsShown() const;
  bool enabled() const { return enabled_; }
  void SetEnabled(bool enabled) { enabled_ = enabled; NeedPaint(); }
  bool IsEffectivelyEnabled() const;
  // Keyboard focus within the window.
  void SetFocus();
  bool focused() const;

  const Rect& pos() const { return pos_; }
  void SetPos(Rect pos);
  bool floating() const { return float_; }
  void SetFloat(bool floating);
  const Edges& padding() const { return padding_; }
  void SetPadding(Edges padding);
  int fixed_width() const { return fixed_width_; }
  void SetFixedWidth(int width);
  int fixed_height() const { return fixed_height_; }
  void SetFixedHeight(int height);
  // Window coordinates, as computed by the last layout.
  const Rect& rect() const { return rect_; }
  // Takes `rect` as this control's place; containers place their children inside it.
  virtual void Layout(const Rect& rect) { rect_ = rect; }

  const std::optional<Color>& bk_color() const { return bk_color_; }
  void SetBkColor(Color color) { bk_color_ = color; NeedPaint(); }
  // The far end of a vertical gradient that starts at bk_color.
  const std::optional<Color>& bk_color2() const { return bk_color2_; }
  void SetBkColor2(Color color) { bk_color2_ = color; NeedPaint(); }
  const std::optional<Color>& border_color() const { return border_color_; }
  void SetBorderColor(Color color) { border_color_ = color; NeedPaint(); }
  const Edges& border_size() const { return border_size_; }
  void SetBorderSize(Edges size) { border_size_ = size; NeedPaint(); }
  const Size& border_round() const { return border_round_; }
  void SetBorderRound(Size round) { border_round_ = round; NeedPaint(); }
  const ImageDescriptor& bk_image() const { return bk_image_; }
  void SetBkImage(ImageDescriptor image) { bk_image_ = std::move(image); NeedPaint(); }

  // One attribute; the value as the layout file or list writes it.
  AttributeResult SetAttribute(std::string_view name, std::string_view value);
  // An attribute list ("name=\"x\" pos=\"…\""): applies every pair it can read, in order, and
  // returns the malformed values and, when the list broke off, its unreadable rest.
  std::vector<AttributeProblem> ApplyAttributeList(std::string_view list);
  // The last value applied for an attribute this kind knows; empty when none was.
  std::optional<std::string> attribute(std::string_view name) const;

  Control* parent() const { return parent_; }
  // This control or the first of its descendants, depth first in layout order, with the name.
  virtual Control* FindControl(std::string_view name);
  // The innermost shown control whose rectangle holds `point`; among overlapping siblings the
  // later one, which is painted on top.
  virtual Control* FindControlAt(Point point);
  // Whether a click on this control (or on a child that does not take clicks) is for it.
  virtual bool TakesClicks() const { return false; }
  // A user's click. Clickable kinds notify the window and then change their state.
  virtual void Activate() {}
  // The pointer is over this control at `point` (window coordinates), or has left it
  // (nothing). Kinds that show something under the pointer keep it.
  virtual void Hover(std::optional<Point> /*point*/) {}

  ControlHost* host() const { return host_; }
  virtual void SetHost(ControlHost* host) { host_ = host; }

  // Expires when this control is destroyed; lets a kind, or a widget standing for the control,
  // tell whether a notification handler removed it before it goes on.
  std::weak_ptr<const bool> LifeToken() const { return life_; }

 protected:
  // Each kind answers for the names it knows and passes the others to its base.
  virtual AttributeResult ApplyAttribute(std::string_view name, std::string_view value);
  void Notify(std::string_view type);
  void NeedLayout();
  // Something this control shows changed: the window paints it again.
  void NeedPaint();

 private:
  friend class Container;

  std::string name_;
  std::string text_;
  std::string tooltip_;
  bool visible_ = true;
  bool enabled_ = true;
  Rect pos_;
  bool float_ = false;
  Edges padding_;
  int fixed_width_ = 0;
  int fixed_height_ = 0;
  Rect rect_;
  std::optional<Color> bk_color_;
  std::optional<Color> bk_color2_;
  std::optional<Color> border_color_;
  Edges border_size_;
  Size border_round_;
  ImageDescriptor bk_image_;
  std::vector<Attribute> applied_;
  Control* parent_ = nullptr;
  ControlHost* host_ = nullptr;
  std::shared_ptr<const bool> life_ = std::make_shared<const bool>(true);
};

// A kind's attribute setters: a name and a function that parses the value and applies it,
// false when the value is malformed.
template <class T>
struct AttributeSetter {
  std::string_view name;
  bool (*apply)(T& control, std::string_view value);
};

template <class T, std::size_t N>
std::optional<AttributeResult> ApplyFromTable(const AttributeSetter<T> (&table)[N], T& control,
                                              std::string_view name, std::string_view value) {
  for (const AttributeSetter<T>& setter : table) {
    if (setter.name == name) return setter.apply(control, value) ? AttributeResult::kApplied : AttributeResult::kMalformed;
  }
  return std::nullopt;
}

// The setter that parses with `Parse` and hands the result to the member `Set`.
template <class T, auto Parse, auto Set>
bool ParseAndSet(T& control, std::string_view value) {
  auto parsed = Parse(value);
  if (!parsed) return false;
  (control.*Set)(std::move(*parsed));
  return true;
}

inline std::optional<std::string> AsText(std::string_view value) { return std::string(value); }

// The typed control of a name, or null when there is none or it is of another kind.
template <class T>
T* FindControlAs(Control* root, std::string_view name) {
  return root ? dynamic_cast<T*>(root->FindControl(name)) : nullptr;
}

}  // namespace uikit
