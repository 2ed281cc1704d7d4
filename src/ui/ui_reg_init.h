#pragma once
// The registration dialog. Its first paint sends the registration request, downloading the
// answer straight into the config file, and starts a dot timer; the dialog closes at the first
// tick from the second on that finds the download finished, and at the seventh tick in any
// case. A download still running then goes on alone: its completion is posted to this
// dialog's handle, which is gone, so it reaches nothing.
//
// The tick count and the download mark belong to one showing. A later showing (after a
// failed load) therefore waits for its own download, however an earlier one ended.
//
// A request cannot be called back, so an earlier showing's download that ends late still
// replaces the config file. The file is never half written (the client renames a finished
// download into place), and both answers are the server's for this PC; the last one to
// finish stays on disk.

#include <cstdint>
#include <string>

#include "ui/registration.h"
#include "uikit/window_impl_base.h"

namespace ui {

class UIRegInit : public uikit::WindowImplBase {
 public:
  static constexpr std::uint32_t kStyle = 0x96CC0000;
  static constexpr std::uint32_t kExStyle = 0x80;  // a tool window: no taskbar button
  static constexpr std::uint32_t kTickTimer = 1;

  // `params` must outlive the dialog.
  UIRegInit(uikit::Toolkit& toolkit, const RegistrationParams& params);

  std::string GetWindowClassName() const override { return "RegInit"; }
  std::string GetSkinFolder() const override { return "skin\\"; }
  std::string GetSkinFile() const override { return "RegInit.xml"; }
  int GetResourceId() const override { return 102; }
  void OnWindowInit() override;
  std::intptr_t OnWindowMessage(const loop::Message& message, bool& handled) override;

  int tick_count() const { return tick_count_; }
  bool download_finished() const { return download_finished_; }

 private:
  void OnTick();

  const RegistrationParams& params_;
  uikit::Control* msg_ = nullptr;  // optional: a skin without it only loses the dots
  int tick_count_ = 0;
  bool download_finished_ = false;
};

}  // namespace ui
