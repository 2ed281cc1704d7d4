/*
 * Shows one URL in a modal dialog's web control named "ie". The dialog starts blank and is sent to
 * the URL after it is created.
 */
#include "ui/ui_question.h"

#include "uikit/web_browser.h"

namespace ui {

void UIQuestion::InitControls() { Navigate("about:blank"); }

void UIQuestion::Navigate(const std::string& url) {
  // A skin without "ie" makes navigation do nothing.
  if (auto* browser = FindControl<uikit::WebBrowser>("ie")) browser->Navigate(url);
}

void OpenWebPageDialog(uikit::WindowImplBase& owner, const std::string& url) {
  UIQuestion dialog(owner.toolkit());
  if (!dialog.Create(&owner, "Question", UIQuestion::kStyle, UIQuestion::kExStyle)) return;
  dialog.CenterWindow();
  dialog.Navigate(url);
  // Blocks until the user closes the dialog; the dialog is a local and goes when this returns.
  dialog.ShowModal();
}

}  // namespace ui
