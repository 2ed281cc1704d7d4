#pragma once
// A bar that fills from `min` to `max` with its foreground image over the background image.
// A value outside the range is kept as set and shown as the nearer end, so a value below
// `min` shows an empty bar.

#include "uikit/label.h"

namespace uikit {

class Progress : public Label {
 public:
  std::string_view kind() const override { return "Progress"; }

  int min() const { return min_; }
  void SetMin(int min) { min_ = min; NeedPaint(); }
  int max() const { return max_; }
  void SetMax(int max) { max_ = max; NeedPaint(); }
  int value() const { return value_; }
  void SetValue(int value);
  // The share of the bar that is filled, 0 to 1.
  double Fraction() const;
  const ImageDescriptor& fore_image() const { return fore_image_; }
  void SetForeImage(ImageDescriptor image) { fore_image_ = std::move(image); NeedPaint(); }
  // Whether the foreground image is stretched over the filled part or cut to it.
  bool stretch_fore() const { return stretch_fore_; }
  void SetStretchFore(bool stretch) { stretch_fore_ = stretch; NeedPaint(); }
  bool horizontal() const { return horizontal_; }
  void SetHorizontal(bool horizontal) { horizontal_ = horizontal; NeedPaint(); }

 protected:
  AttributeResult ApplyAttribute(std::string_view name, std::string_view value) override;

 private:
  int min_ = 0;
  int max_ = 100;
  int value_ = 0;
  ImageDescriptor fore_image_;
  bool stretch_fore_ = true;
  bool horizontal_ = true;
};

}  // namespace uikit
