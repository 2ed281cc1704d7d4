// The main window's dialogs: a web page, and the account entry.
#include "network/endpoints.h"
#include "network/http_client.h"
#include "ui/ui_frame.h"
#include "ui/ui_question.h"
#include "ui/ui_user_edu.h"
#include "uikit/rich_text.h"

namespace ui {

void UIFrame::OpenWebPageDialog(const std::string& url) { ui::OpenWebPageDialog(*this, url); }

void UIFrame::EditAccountInfo() {
  UIUserEdu dialog(toolkit());
  if (!dialog.Create(this, "UserEdu", UIUserEdu::kStyle, UIUserEdu::kExStyle)) return;
  dialog.CenterWindow();
  if (dialog.ShowModal() != uikit::kIdOk) return;
  // Shown as typed: markup in the texts stays text.
  std::string label = "<f 3>帐户:" + uikit::EscapeRichText(dialog.account());
  if (!dialog.bandwidth().empty()) label += " 带宽:" + uikit::EscapeRichText(dialog.bandwidth());
  label += "<n>用户标识:" + config_.account_uid + "</f>";
  SetText(controls_.account, label);
  network::AsyncHttpPost(network::endpoints::AccountUpdate(services_.deployment, config_.account_uid,
                                                           dialog.bandwidth(), dialog.account()),
                         std::string(network::endpoints::kAccountUpdateBody), kMsgAccountUpdate, handle());
}

}  // namespace ui
