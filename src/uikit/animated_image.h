#pragma once
// An image that plays its frames (a GIF as background image) while it is shown; the backend
// that paints the tree advances the frames. It starts playing unless `autoplay` is false.

#include "uikit/control.h"

namespace uikit {

class AnimatedImage : public Control {
 public:
  std::string_view kind() const override { return "AnimatedImage"; }

  bool auto_play() const { return auto_play_; }
  void SetAutoPlay(bool auto_play) { auto_play_ = playing_ = auto_play; NeedPaint(); }
  // Playing and shown: a hidden image keeps its state but shows no frames.
  bool playing() const { return playing_ && visible(); }
  void Play() { playing_ = true; NeedPaint(); }
  void Stop() { playing_ = false; NeedPaint(); }

 protected:
  AttributeResult ApplyAttribute(std::string_view name, std::string_view value) override;

 private:
  bool auto_play_ = true;
  bool playing_ = true;
};

}  // namespace uikit
