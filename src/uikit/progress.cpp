/*
 * Parses the progress bar's attributes and works out how much of the bar is filled; names missing
 * from its table pass on to the label's attributes.
 */
#include "uikit/progress.h"

#include <algorithm>

namespace uikit {
namespace {

const AttributeSetter<Progress> kProgressSetters[] = {
    {"min", &ParseAndSet<Progress, ParseInt, &Progress::SetMin>},
    {"max", &ParseAndSet<Progress, ParseInt, &Progress::SetMax>},
    {"value", &ParseAndSet<Progress, ParseInt, &Progress::SetValue>},
    {"foreimage", &ParseAndSet<Progress, ParseImage, &Progress::SetForeImage>},
    {"isstretchfore", &ParseAndSet<Progress, ParseBool, &Progress::SetStretchFore>},
    {"hor", &ParseAndSet<Progress, ParseBool, &Progress::SetHorizontal>},
};

}  // namespace

void Progress::SetValue(int value) {
  value_ = value;
  NeedPaint();
}

double Progress::Fraction() const {
  // An empty or reversed range gives 0 rather than a division by zero or by a negative span.
  if (max_ <= min_) return 0.0;
  // For a range of 0 to 200, a value of 50 gives 0.25, and 250 is clamped to 200, giving 1.
  return static_cast<double>(std::clamp(value_, min_, max_) - min_) / (max_ - min_);
}

AttributeResult Progress::ApplyAttribute(std::string_view name, std::string_view value) {
  if (auto result = ApplyFromTable(kProgressSetters, *this, name, value)) return *result;
  return Label::ApplyAttribute(name, value);
}

}  // namespace uikit
