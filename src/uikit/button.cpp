/*
 * Button and Option each look a name up in their own setter table and pass any other name down, so
 * an option also takes Button's and Label's attributes. Activation notifies "click" first and
 * then, for an option, changes the selection; selecting a grouped option walks the whole tree from
 * the topmost ancestor and clears every other option of that group.
 */
#include "uikit/button.h"

#include "uikit/container.h"

namespace uikit {
namespace {

const AttributeSetter<Button> kButtonSetters[] = {
    {"normalimage", &ParseAndSet<Button, ParseImage, &Button::SetNormalImage>},
    {"hotimage", &ParseAndSet<Button, ParseImage, &Button::SetHotImage>},
    {"pushedimage", &ParseAndSet<Button, ParseImage, &Button::SetPushedImage>},
    {"disabledimage", &ParseAndSet<Button, ParseImage, &Button::SetDisabledImage>},
    {"hottextcolor", &ParseAndSet<Button, ParseColor, &Button::SetHotTextColor>},
};

const AttributeSetter<Option> kOptionSetters[] = {
    {"group", &ParseAndSet<Option, AsText, &Option::SetGroup>},
    {"selected", &ParseAndSet<Option, ParseBool, &Option::SetSelected>},
    {"selectedimage", &ParseAndSet<Option, ParseImage, &Option::SetSelectedImage>},
    {"selectedtextcolor", &ParseAndSet<Option, ParseColor, &Option::SetSelectedTextColor>},
};

}  // namespace

void Button::Activate() {
  if (IsEffectivelyEnabled()) Notify("click");
}

AttributeResult Button::ApplyAttribute(std::string_view name, std::string_view value) {
  if (auto result = ApplyFromTable(kButtonSetters, *this, name, value)) return *result;
  return Label::ApplyAttribute(name, value);
}

void Option::SetSelected(bool selected) {
  // The early return also ends the recursion: clearing an option that is already clear does
  // nothing and sends no "selectchanged".
  if (selected_ == selected) return;
  selected_ = selected;
  NeedPaint();
  if (selected_ && !group_.empty()) {
    Control* top = this;
    while (top->parent() != nullptr) top = top->parent();
    VisitTree(*top, [&](Control& control) {
      auto* other = dynamic_cast<Option*>(&control);
      if (other != nullptr && other != this && other->group_ == group_) other->SetSelected(false);
    });
  }
  Notify("selectchanged");
}

void Option::Activate() {
  if (!IsEffectivelyEnabled()) return;
  std::weak_ptr<const bool> alive = LifeToken();
  Notify("click");
  // The handler may have removed this option along with its row.
  if (alive.expired()) return;
  // In a group a click only selects, so clicking the selected option leaves it selected; without a
  // group it flips.
  SetSelected(group_.empty() ? !selected_ : true);
}

AttributeResult Option::ApplyAttribute(std::string_view name, std::string_view value) {
  if (auto result = ApplyFromTable(kOptionSetters, *this, name, value)) return *result;
  return Button::ApplyAttribute(name, value);
}

}  // namespace uikit
