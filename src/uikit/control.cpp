/*
 * Keeps the state every control shares and tells its window when it changes. Geometry setters call
 * NeedLayout and look setters call NeedPaint, and both do nothing until a host is set. Attribute
 * names are lowercased and passed down the virtual ApplyAttribute chain, from the most derived
 * kind's table to Control's. The values that were applied are recorded for attribute(). IsShown
 * and IsEffectivelyEnabled walk the parent links up to the root.
 */
#include "uikit/control.h"

#include <algorithm>

#include "uikit/ascii_case.h"
#include "uikit/attribute_list.h"

namespace uikit {
namespace {

// The names every kind knows; a derived kind checks its own table first.
const AttributeSetter<Control> kControlSetters[] = {
    {"name", &ParseAndSet<Control, AsText, &Control::SetName>},
    {"text", &ParseAndSet<Control, AsText, &Control::SetText>},
    {"tooltip", &ParseAndSet<Control, AsText, &Control::SetToolTip>},
    {"visible", &ParseAndSet<Control, ParseBool, &Control::SetVisible>},
    {"enabled", &ParseAndSet<Control, ParseBool, &Control::SetEnabled>},
    {"float", &ParseAndSet<Control, ParseBool, &Control::SetFloat>},
    {"pos", &ParseAndSet<Control, ParseRect, &Control::SetPos>},
    {"padding", &ParseAndSet<Control, ParseEdges, &Control::SetPadding>},
    {"width", &ParseAndSet<Control, ParsePixels, &Control::SetFixedWidth>},
    {"height", &ParseAndSet<Control, ParsePixels, &Control::SetFixedHeight>},
    {"bkcolor", &ParseAndSet<Control, ParseColor, &Control::SetBkColor>},
    {"bkcolor2", &ParseAndSet<Control, ParseColor, &Control::SetBkColor2>},
    {"bordercolor", &ParseAndSet<Control, ParseColor, &Control::SetBorderColor>},
    {"bordersize", &ParseAndSet<Control, ParseEdges, &Control::SetBorderSize>},
    {"borderround", &ParseAndSet<Control, ParseSize, &Control::SetBorderRound>},
    {"bkimage", &ParseAndSet<Control, ParseImage, &Control::SetBkImage>},
};

}  // namespace

Control::Control() = default;

Control::~Control() {
  // Without a host there is no window to tell.
  if (host_ != nullptr) host_->ControlDestroyed(*this);
}

void Control::SetText(std::string text) {
  text_ = std::move(text);
  NeedPaint();
}

void Control::SetVisible(bool visible) {
  // An unchanged flag causes no new layout.
  if (visible_ == visible) return;
  visible_ = visible;
  NeedLayout();
}

bool Control::IsShown() const {
  // Hidden anywhere up to the root means not shown.
  for (const Control* control = this; control != nullptr; control = control->parent_) {
    if (!control->visible_) return false;
  }
  return true;
}

bool Control::IsEffectivelyEnabled() const {
  for (const Control* control = this; control != nullptr; control = control->parent_) {
    if (!control->enabled_) return false;
  }
  return true;
}

void Control::SetFocus() {
  // Without a host, focus cannot be set and nothing happens.
  if (host_ != nullptr) host_->SetFocusedControl(this);
}

bool Control::focused() const { return host_ != nullptr && host_->focused_control() == this; }

void Control::SetPos(Rect pos) {
  pos_ = pos;
  NeedLayout();
}

void Control::SetFloat(bool floating) {
  float_ = floating;
  NeedLayout();
}

void Control::SetPadding(Edges padding) {
  padding_ = padding;
  NeedLayout();
}

void Control::SetFixedWidth(int width) {
  // A negative width is stored as 0, which layouts read as "take a share".
  fixed_width_ = std::max(0, width);
  NeedLayout();
}

void Control::SetFixedHeight(int height) {
  fixed_height_ = std::max(0, height);
  NeedLayout();
}

AttributeResult Control::SetAttribute(std::string_view name, std::string_view value) {
  // Names match regardless of case, and they are recorded in lowercase too.
  std::string lower = AsciiLower(name);
  AttributeResult result = ApplyAttribute(lower, value);
  // Only applied values are recorded, so an unknown or malformed value leaves the earlier one in
  // place.
  if (result == AttributeResult::kApplied) {
    auto same = std::find_if(applied_.begin(), applied_.end(), [&](const Attribute& a) { return a.name == lower; });
    if (same == applied_.end()) {
      applied_.push_back({std::move(lower), std::string(value)});
    } else {
      // The same name again replaces its value, keeping one entry per name, stored as the raw
      // text.
      same->value = std::string(value);
    }
  }
  return result;
}

std::vector<AttributeProblem> Control::ApplyAttributeList(std::string_view list) {
  AttributeList parsed = ParseAttributeList(list);
  std::vector<AttributeProblem> problems;
  for (const Attribute& attribute : parsed.attributes) {
    // Unknown names are passed over without a problem.
    if (SetAttribute(attribute.name, attribute.value) == AttributeResult::kMalformed) {
      problems.push_back({{}, attribute.name, attribute.value});
    }
  }
  // A list that broke off adds one problem with no attribute name, holding the unread text from
  // where parsing stopped.
  if (!parsed.complete) problems.push_back({{}, {}, std::string(list.substr(parsed.error_offset))});
  // Named after the list has been applied, since the name may come anywhere in it.
  for (AttributeProblem& problem : problems) problem.control = name_;
  return problems;
}

std::optional<std::string> Control::attribute(std::string_view name) const {
  // Lowercased to match how SetAttribute recorded the name.
  std::string lower = AsciiLower(name);
  for (const Attribute& applied : applied_) {
    if (applied.name == lower) return applied.value;
  }
  return std::nullopt;
}

Control* Control::FindControl(std::string_view name) {
  // Unnamed controls cannot be looked up.
  return !name.empty() && name_ == name ? this : nullptr;
}

Control* Control::FindControlAt(Point point) {
  // Hidden controls are never hit; being disabled does not matter here.
  return visible_ && rect_.Contains(point) ? this : nullptr;
}

AttributeResult Control::ApplyAttribute(std::string_view name, std::string_view value) {
  // A name in no table along the chain ends as unknown.
  return ApplyFromTable(kControlSetters, *this, name, value).value_or(AttributeResult::kUnknown);
}

void Control::Notify(std::string_view type) {
  // Without a host, notifications are dropped.
  if (host_ != nullptr) host_->SendNotify(Notification{std::string(type), this});
}

void Control::NeedLayout() {
  if (host_ != nullptr) host_->InvalidateLayout();
}

void Control::NeedPaint() {
  if (host_ != nullptr) host_->InvalidatePaint();
}

}  // namespace uikit
