/*
 * Adds the "autoplay" attribute, read as a bool into SetAutoPlay; every other attribute name goes
 * on to Control's parser.
 */
#include "uikit/animated_image.h"

namespace uikit {

AttributeResult AnimatedImage::ApplyAttribute(std::string_view name, std::string_view value) {
  static const AttributeSetter<AnimatedImage> kSetters[] = {
      {"autoplay", &ParseAndSet<AnimatedImage, ParseBool, &AnimatedImage::SetAutoPlay>},
  };
  if (auto result = ApplyFromTable(kSetters, *this, name, value)) return *result;
  return Control::ApplyAttribute(name, value);
}

}  // namespace uikit
