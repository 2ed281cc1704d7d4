#pragma once
// Qt's own words where it shows them to a user (the menus of an edit or of a page's text), in
// the window's language: this program ships no Qt translation files, and every other text of
// its windows is Chinese.

#include <QTranslator>

namespace uikit::qt {

class QtWords : public QTranslator {
 public:
  using QTranslator::QTranslator;
  bool isEmpty() const override { return false; }
  QString translate(const char* context, const char* source, const char* disambiguation = nullptr,
                    int n = -1) const override;
};

}  // namespace uikit::qt
