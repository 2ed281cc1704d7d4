// The account panel: what the server says of the account, and the user's own entry.
#include "config/account_answer.h"
#include "ui/task_group_rows.h"
#include "ui/ui_frame.h"
#include "ui/ui_user_edu.h"
#include "uikit/rich_text.h"

namespace ui {

void UIFrame::ShowAccountInfo(const config::AccountAnswer& answer) {
  if (answer.info) {
    SetText(controls_.account, config::AccountLabel(*answer.info, session_.config().account_uid));
    SetText(FindControl("userid"), "");
  }
  if (answer.level) {
    SetVisible(FindControl("onlinehours"), false);
    SetVisible(FindControl("freeuse"), false);
    if (uikit::Control* level = FindControl("level")) {
      level->SetBkImage(Picture(answer.level->image));
      level->SetToolTip(answer.level->tooltip);
    }
  }
}

void UIFrame::EditAccountInfo() {
  UIUserEdu dialog(toolkit());
  if (!dialog.Create(this, "UserEdu", UIUserEdu::kStyle, UIUserEdu::kExStyle)) return;
  dialog.CenterWindow();
  if (dialog.ShowModal() != uikit::kIdOk) return;
  // Shown as typed: markup in the texts stays text.
  std::string label = "<f 3>帐户:" + uikit::EscapeRichText(dialog.account());
  if (!dialog.bandwidth().empty()) label += " 带宽:" + uikit::EscapeRichText(dialog.bandwidth());
  label += "<n>用户标识:" + session_.config().account_uid + "</f>";
  SetText(controls_.account, label);
  session_.UpdateAccount(dialog.account(), dialog.bandwidth());
}

}  // namespace ui
