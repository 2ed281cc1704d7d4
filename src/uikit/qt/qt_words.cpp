/*
 * Answers Qt's translation lookups from a fixed table, so the context menus of line edits and text
 * views appear in Chinese without translation files.
 */
#include "uikit/qt/qt_words.h"

#include <string_view>

namespace uikit::qt {

namespace {

struct Word {
  std::string_view context;
  std::string_view source;
  const char* chinese;
};

// The menus of QLineEdit and of selectable text (QTextBrowser, QLabel).
constexpr Word kWords[] = {
    {"QLineEdit", "&Undo", "撤销(&U)"},
    {"QLineEdit", "&Redo", "重做(&R)"},
    {"QLineEdit", "Cu&t", "剪切(&T)"},
    {"QLineEdit", "&Copy", "复制(&C)"},
    {"QLineEdit", "&Paste", "粘贴(&P)"},
    {"QLineEdit", "Delete", "删除"},
    {"QLineEdit", "Select All", "全选"},
    {"QWidgetTextControl", "&Undo", "撤销(&U)"},
    {"QWidgetTextControl", "&Redo", "重做(&R)"},
    {"QWidgetTextControl", "Cu&t", "剪切(&T)"},
    {"QWidgetTextControl", "&Copy", "复制(&C)"},
    {"QWidgetTextControl", "Copy &Link Location", "复制链接地址(&L)"},
    {"QWidgetTextControl", "&Paste", "粘贴(&P)"},
    {"QWidgetTextControl", "Delete", "删除"},
    {"QWidgetTextControl", "Select All", "全选"},
};

}  // namespace

// Matches context and source exactly and ignores the disambiguation and the plural count. A miss
// or a null argument returns an empty string, which Qt treats as no translation, so the original
// text stays.
QString QtWords::translate(const char* context, const char* source, const char*, int) const {
  if (context == nullptr || source == nullptr) return {};
  for (const Word& word : kWords) {
    if (word.context == context && word.source == source) return QString::fromUtf8(word.chinese);
  }
  return {};
}

}  // namespace uikit::qt
