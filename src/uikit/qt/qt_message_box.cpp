#include "uikit/qt/qt_message_box.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QString>

#include <map>
#include <optional>

#include "uikit/window_messages.h"

namespace uikit::qt {

namespace {

QMessageBox::StandardButton ButtonOf(int answer) {
  switch (answer) {
    case kIdOk: return QMessageBox::Ok;
    case kIdCancel: return QMessageBox::Cancel;
    case kIdAbort: return QMessageBox::Abort;
    case kIdRetry: return QMessageBox::Retry;
    case kIdIgnore: return QMessageBox::Ignore;
    case kIdYes: return QMessageBox::Yes;
    case kIdNo: return QMessageBox::No;
  }
  return QMessageBox::NoButton;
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
  for (int answer : spec.Answers()) answers[box.addButton(ButtonOf(answer))] = answer;
  box.setDefaultButton(ButtonOf(spec.Answers().front()));
  box.setEscapeButton(box.button(ButtonOf(spec.DismissAnswer())));
  box.setWindowModality(owner != nullptr ? Qt::WindowModal : Qt::ApplicationModal);

  std::optional<int> answer;
  QObject::connect(&box, &QMessageBox::buttonClicked, &box, [&](QAbstractButton* button) {
    auto found = answers.find(button);
    answer = found != answers.end() ? found->second : spec.DismissAnswer();
  });
  QObject::connect(&box, &QMessageBox::finished, &box, [&](int) {
    if (!answer) answer = spec.DismissAnswer();
  });
  box.show();
  if (!loop.RunNested([&] { return answer.has_value(); })) answer = spec.DismissAnswer();
  box.hide();
  return *answer;
}

}  // namespace uikit::qt
