#include "ui/ui_reg_init.h"

#include <sys/stat.h>

#include "network/endpoints.h"
#include "network/http_client.h"
#include "uikit/window_messages.h"
#include "util/paths.h"
#include "util/simple_log.h"

namespace ui {

UIRegInit::UIRegInit(uikit::Toolkit& toolkit, const RegistrationParams& params)
    : uikit::WindowImplBase(toolkit), params_(params) {}

void UIRegInit::OnWindowInit() {
  msg_ = FindControl("msg");
  const std::string hardware_address = params_.hardware_address ? params_.hardware_address() : std::string();
  const std::string url = network::endpoints::Registration(params_.deployment, hardware_address);
  // An existing folder is what we want; any other failure shows up as a failed download.
  ::mkdir(util::DirectoryPart(params_.config_path).c_str(), 0755);
  LOG_I("registering: %s", url.c_str());
  // The answer comes to this dialog only: a late one of an earlier showing is dropped with it.
  network::AsyncHttpGetToFile(
      url, params_.config_path, handle(), [this](network::HttpAnswer) { download_finished_ = true; }, params_.http);
  SetTimer(kTickTimer, params_.tick);
}

std::intptr_t UIRegInit::OnWindowMessage(const loop::Message& message, bool&) {
  if (message.id == uikit::kMsgTimer && message.w == kTickTimer) OnTick();
  return 0;
}

void UIRegInit::OnTick() {
  ++tick_count_;
  if (download_finished_ && tick_count_ > 1) {
    Close(uikit::kIdOk);
  } else if (msg_ != nullptr) {
    msg_->SetText(msg_->text() + ".");
  }
  if (tick_count_ > 6) Close(uikit::kIdOk);
}

}  // namespace ui
