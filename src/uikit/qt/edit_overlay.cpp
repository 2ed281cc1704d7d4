#include "uikit/qt/edit_overlay.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPalette>

#include "uikit/edit.h"
#include "uikit/qt/control_painter.h"

namespace uikit::qt {

namespace {

// Keys the window handles itself even while an edit has the focus.
bool IsWindowKey(const QKeyEvent& event) {
  switch (event.key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter: return true;
  }
  return (event.modifiers() & Qt::AltModifier) != 0;
}

// Stands for one Edit, which may go while the widget waits for the window to drop it.
class LineEdit : public QLineEdit {
 public:
  explicit LineEdit(QWidget* parent) : QLineEdit(parent) {
    setFrame(false);
    setAutoFillBackground(false);
    QObject::connect(this, &QLineEdit::textEdited, this, [this](const QString& text) { OnTyped(text); });
  }

  void Bind(Edit& edit) {
    edit_ = &edit;
    life_ = edit.LifeToken();
  }
  void Unbind() { life_.reset(); }

 protected:
  void focusInEvent(QFocusEvent* event) override {
    QLineEdit::focusInEvent(event);
    if (Edit* edit = Bound()) edit->SetFocus();
  }

  void keyPressEvent(QKeyEvent* event) override {
    if (!IsWindowKey(*event)) return QLineEdit::keyPressEvent(event);
    event->ignore();  // on to the window
  }

 private:
  Edit* Bound() const { return life_.expired() ? nullptr : edit_; }

  void OnTyped(const QString& text) {
    Edit* edit = Bound();
    if (edit == nullptr) return;
    const std::string typed = text.toStdString();
    const std::weak_ptr<const bool> life = life_;
    if (!edit->TypeText(typed)) {
      setText(QString::fromStdString(edit->text()));  // refused: the control's text stays
      return;
    }
    // The control may cut what was typed, or its handler may set another text or remove it.
    if (!life.expired() && edit->text() != typed) setText(QString::fromStdString(edit->text()));
  }

  Edit* edit_ = nullptr;
  std::weak_ptr<const bool> life_;
};

class EditOverlay : public ControlOverlay {
 public:
  EditOverlay(QWidget* parent, const std::vector<FontSpec>* fonts) : line_(new LineEdit(parent)), fonts_(fonts) {}

  ~EditOverlay() override {
    // The line edit may be in the middle of its own key event, whose handler ended this overlay.
    line_->Unbind();
    line_->hide();
    line_->deleteLater();
  }

  QWidget* widget() const override { return line_; }

  void Sync(Control& control) override {
    auto* edit = dynamic_cast<Edit*>(&control);
    if (edit == nullptr) return;
    line_->Bind(*edit);
    line_->setMaxLength(edit->max_chars() > 0 ? edit->max_chars() : 32767);
    // A text the program set longer than the edit takes shows cut, as typing it would be.
    const QString text = QString::fromStdString(edit->text()).left(line_->maxLength());
    if (line_->text() != text) line_->setText(text);
    line_->setReadOnly(edit->read_only());
    line_->setEnabled(edit->IsEffectivelyEnabled());
    line_->setEchoMode(edit->password() ? QLineEdit::Password : QLineEdit::Normal);
    line_->setFont(fonts_ != nullptr ? FontOf(*fonts_, edit->font()) : QFont());
    line_->setAlignment(AlignmentOf(edit->text_align()));
    const Edges& padding = edit->text_padding();
    line_->setTextMargins(padding.left, padding.top, padding.right, padding.bottom);
    QPalette palette = line_->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    const QColor colour = edit->text_color() ? TextColorOf(*edit->text_color()) : QColor(Qt::black);
    palette.setColor(QPalette::Active, QPalette::Text, colour);
    palette.setColor(QPalette::Inactive, QPalette::Text, colour);
    palette.setColor(QPalette::Disabled, QPalette::Text,
                     edit->disabled_text_color() ? TextColorOf(*edit->disabled_text_color()) : QColor(0xA0, 0xA0, 0xA0));
    line_->setPalette(palette);
  }

 private:
  LineEdit* line_;  // owned by the window's widget
  const std::vector<FontSpec>* fonts_;
};

}  // namespace

std::unique_ptr<ControlOverlay> MakeEditOverlay(Control& control, const OverlayContext& context) {
  if (dynamic_cast<Edit*>(&control) == nullptr) return nullptr;
  auto overlay = std::make_unique<EditOverlay>(context.parent, context.fonts);
  overlay->Sync(control);
  return overlay;
}

}  // namespace uikit::qt
