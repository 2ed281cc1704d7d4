/*
 * Shows a Qt message box built from a MessageBoxSpec and returns the answer the user picked, as
 * one of the toolkit's answer ids. Each answer the spec lists is matched to a standard Qt button
 * through a fixed table, which also supplies the button's label. The first listed answer becomes
 * the default button, and the dismiss answer becomes the Esc button. The box is not run through
 * Qt's modal loop: the caller's message loop runs nested until a click or the finish signal
 * records an answer, or until the nested run ends early, which gives the dismiss answer.
 */
#include "uikit/qt/qt_message_box.h"

#include <QAbstractButton>
#include <QIcon>
#include <QMessageBox>
#include <QPushButton>
#include <QString>

#include <map>
#include <optional>

#include "uikit/window_messages.h"

namespace uikit::qt {

namespace {

// Each answer's button, labelled in the window's language: Qt's own labels are English.
struct AnswerButton {
  int answer;
  QMessageBox::StandardButton button;
  const char* label;
};

constexpr AnswerButton kAnswerButtons[] = {
    {kIdOk, QMessageBox::Ok, "确定"},          {kIdCancel, QMessageBox::Cancel, "取消"},
    {kIdAbort, QMessageBox::Abort, "中止"},    {kIdRetry, QMessageBox::Retry, "重试"},
    {kIdIgnore, QMessageBox::Ignore, "忽略"},  {kIdYes, QMessageBox::Yes, "是"},
    {kIdNo, QMessageBox::No, "否"},
};

// A linear search of the table. An id with no entry gives nullptr, and ShowMessageBox then adds no
// button for it.
const AnswerButton* ButtonOf(int answer) {
  for (const AnswerButton& button : kAnswerButtons) {
    if (button.answer == answer) return &button;
  }
  return nullptr;
}

QMessageBox::Icon IconOf(MessageBoxIcon icon) {
  switch (icon) {
    case MessageBoxIcon::kStop: return QMessageBox::Critical;
    case MessageBoxIcon::kQuestion: return QMessageBox::Question;
    case MessageBoxIcon::kExclamation: return QMessageBox::Warning;
    case MessageBoxIcon::kInformation: return QMessageBox::Information;
    case MessageBoxIcon::kNone: break;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

int ShowMessageBox(loop::MessageLoop& loop, QWidget* owner, const MessageBoxSpec& spec) {
  QMessageBox box(IconOf(spec.icon), QString::fromStdString(spec.caption), QString::fromStdString(spec.text),
                  QMessageBox::NoButton, owner);
  std::map<QAbstractButton*, int> answers;
  std::map<int, QPushButton*> buttons;
  for (int answer : spec.Answers()) {
    const AnswerButton* known = ButtonOf(answer);
    if (known == nullptr) continue;
    QPushButton* button = box.addButton(known->button);
    button->setText(QString::fromUtf8(known->label));
    button->setIcon(QIcon());  // as the window's own buttons: words only
    answers[button] = answer;
    buttons[answer] = button;
  }
  // Answers().front() is read unchecked, so the spec must list at least one answer. If that answer
  // has no known button, no default button is set.
  if (auto first = buttons.find(spec.Answers().front()); first != buttons.end()) box.setDefaultButton(first->second);
  if (auto dismiss = buttons.find(spec.DismissAnswer()); dismiss != buttons.end()) box.setEscapeButton(dismiss->second);
  box.setWindowModality(owner != nullptr ? Qt::WindowModal : Qt::ApplicationModal);

  std::optional<int> answer;
  QObject::connect(&box, &QMessageBox::buttonClicked, &box, [&](QAbstractButton* button) {
    auto found = answers.find(button);
    answer = found != answers.end() ? found->second : spec.DismissAnswer();
  });
  // When the box finishes with no click recorded, the dismiss answer fills the gap.
  QObject::connect(&box, &QMessageBox::finished, &box, [&](int) {
    if (!answer) answer = spec.DismissAnswer();
  });
  box.show();
  // RunNested returns false when it stops before the predicate holds, as on a quit. The dismiss
  // answer then stands in, so answer is set on every path to the return.
  if (!loop.RunNested([&] { return answer.has_value(); })) answer = spec.DismissAnswer();
  box.hide();
  return *answer;
}

}  // namespace uikit::qt
