#pragma once
// Clickable labels. A button tells its window "click". An option is a button that is
// selected or not: options of one group (by group name, anywhere in the window) are selected
// one at a time, and an option without a group, like a check box, flips on every click.
//
// A click is notified before the state changes, so a click handler reads the state the user
// saw; "selectchanged" follows once the state has changed.

#include <string>

#include "uikit/label.h"

namespace uikit {

class Button : public Label {
 public:
  std::string_view kind() const override { return "Button"; }

  const ImageDescriptor& normal_image() const { return normal_image_; }
  void SetNormalImage(ImageDescriptor image) { normal_image_ = std::move(image); NeedPaint(); }
  const ImageDescriptor& hot_image() const { return hot_image_; }
  void SetHotImage(ImageDescriptor image) { hot_image_ = std::move(image); NeedPaint(); }
  const ImageDescriptor& pushed_image() const { return pushed_image_; }
  void SetPushedImage(ImageDescriptor image) { pushed_image_ = std::move(image); NeedPaint(); }
  const ImageDescriptor& disabled_image() const { return disabled_image_; }
  void SetDisabledImage(ImageDescriptor image) { disabled_image_ = std::move(image); NeedPaint(); }
  const std::optional<Color>& hot_text_color() const { return hot_text_color_; }
  void SetHotTextColor(Color color) { hot_text_color_ = color; NeedPaint(); }

  bool TakesClicks() const override { return true; }
  void Activate() override;

 protected:
  AttributeResult ApplyAttribute(std::string_view name, std::string_view value) override;

 private:
  ImageDescriptor normal_image_;
  ImageDescriptor hot_image_;
  ImageDescriptor pushed_image_;
  ImageDescriptor disabled_image_;
  std::optional<Color> hot_text_color_;
};

class Option : public Button {
 public:
  std::string_view kind() const override { return "Option"; }

  const std::string& group() const { return group_; }
  void SetGroup(std::string group) { group_ = std::move(group); }
  bool selected() const { return selected_; }
  // Selecting an option of a group clears the others of that group.
  void SetSelected(bool selected);
  const ImageDescriptor& selected_image() const { return selected_image_; }
  void SetSelectedImage(ImageDescriptor image) { selected_image_ = std::move(image); NeedPaint(); }
  const std::optional<Color>& selected_text_color() const { return selected_text_color_; }
  void SetSelectedTextColor(Color color) { selected_text_color_ = color; NeedPaint(); }

  void Activate() override;

 protected:
  AttributeResult ApplyAttribute(std::string_view name, std::string_view value) override;

 private:
  std::string group_;
  bool selected_ = false;
  ImageDescriptor selected_image_;
  std::optional<Color> selected_text_color_;
};

class CheckBox : public Option {
 public:
  std::string_view kind() const override { return "CheckBox"; }
};

}  // namespace uikit
