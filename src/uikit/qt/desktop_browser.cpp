/*
 * Hands a URL to the desktop's browser through QDesktopServices, logging a W line that names the
 * URL when nothing opens it.
 */
#include "uikit/qt/desktop_browser.h"

#include <QDesktopServices>
#include <QUrl>

#include "util/simple_log.h"

namespace uikit::qt {

bool OpenWithDesktop(const std::string& url) {
  if (QDesktopServices::openUrl(QUrl(QString::fromStdString(url)))) return true;
  LOG_W("the desktop's browser could not open %s", url.c_str());
  return false;
}

}  // namespace uikit::qt
