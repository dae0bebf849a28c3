/*
 * Maps the engine's prompts onto modal Qt dialogs parented to the owner widget. Confirm builds a
 * QMessageBox from a button set with a default and an escape button, then maps the clicked
 * standard button back to a PromptAnswer. Password builds a fixed-size dialog laid out in dialog
 * units of its font, and returns the typed text or nothing when the dialog is not accepted.
 */
#include "app/QtPrompt.h"

#include <QDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <cstdint>

namespace kdt::app {
namespace {

using platform::PromptAnswer;
using platform::PromptButtons;

struct ButtonSet {
  QMessageBox::StandardButtons buttons;
  QMessageBox::StandardButton defaultButton;
  // Esc and the close button answer with this one: never the one that goes on.
  QMessageBox::StandardButton escapeButton;
};

// Each set pairs the buttons shown with the one Enter picks and the one Esc and the close box
// press; for AbortRetryIgnore, Enter retries and Esc aborts.
ButtonSet ButtonSetOf(PromptButtons buttons) {
  using B = QMessageBox;
  switch (buttons) {
    case PromptButtons::YesNoNoToAllYesToAll:
      return {B::Yes | B::No | B::NoToAll | B::YesToAll, B::Yes, B::No};
    case PromptButtons::AbortRetryIgnore:
      return {B::Abort | B::Retry | B::Ignore, B::Retry, B::Abort};
    case PromptButtons::AbortIgnore:
      return {B::Abort | B::Ignore, B::Ignore, B::Abort};
    case PromptButtons::OkCancel:
      return {B::Ok | B::Cancel, B::Ok, B::Cancel};
  }
  // Reached only for a PromptButtons value the switch does not handle; a lone Ok then serves as
  // default and escape alike.
  return {B::Ok, B::Ok, B::Ok};
}

// Any standard button not listed, NoButton included, reads as Closed.
PromptAnswer AnswerOf(QMessageBox::StandardButton button) {
  switch (button) {
    case QMessageBox::Yes:
      return PromptAnswer::Yes;
    case QMessageBox::No:
      return PromptAnswer::No;
    case QMessageBox::NoToAll:
      return PromptAnswer::NoToAll;
    case QMessageBox::YesToAll:
      return PromptAnswer::YesToAll;
    case QMessageBox::Abort:
      return PromptAnswer::Abort;
    case QMessageBox::Retry:
      return PromptAnswer::Retry;
    case QMessageBox::Ignore:
      return PromptAnswer::Ignore;
    case QMessageBox::Ok:
      return PromptAnswer::Ok;
    case QMessageBox::Cancel:
      return PromptAnswer::Cancel;
    default:
      return PromptAnswer::Closed;
  }
}

// Masks with "*" whatever the platform style's own mask character is.
class TStarMaskStyle : public QProxyStyle {
public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    // The hint carries a character code, so returning '*' makes the password echo show asterisks.
    if (hint == SH_LineEdit_PasswordCharacter) return '*';
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

// Widened to 64 bits so that value times numerator cannot overflow int; adding half the
// denominator rounds to nearest for non-negative values, e.g. 180, 7, 4 gives (1260 + 2) / 4 =
// 315.
int MulDivRounded(int value, int numerator, int denominator) {
  const std::int64_t product = std::int64_t{value} * numerator;
  return static_cast<int>((product + denominator / 2) / denominator);
}

}  // namespace

TDialogUnits::TDialogUnits(const QFont& font) {
  const QSize letters = QFontMetrics(font).size(
      Qt::TextSingleLine, QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // Integer division truncates: a 52-letter width of 338 pixels gives X = 6.
  X = letters.width() / 52;
  Y = letters.height();
}

int TDialogUnits::Horizontal(int h) const {
  return MulDivRounded(h, X, 4);
}

int TDialogUnits::Vertical(int v) const {
  return MulDivRounded(v, Y, 8);
}

PromptAnswer TQtPrompt::Confirm(const std::string& text, PromptButtons buttons) {
  const ButtonSet set = ButtonSetOf(buttons);
  QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), QString::fromStdString(text),
                  set.buttons, owner_);
  box.setDefaultButton(set.defaultButton);
  box.setEscapeButton(set.escapeButton);
  box.exec();
  // When the box reports no clicked button the answer is Closed; otherwise the clicked button is
  // mapped back through AnswerOf.
  QAbstractButton* clicked = box.clickedButton();
  if (clicked == nullptr) return PromptAnswer::Closed;
  return AnswerOf(box.standardButton(clicked));
}

std::optional<std::string> TQtPrompt::Password(const std::string& title,
                                               const std::string& prompt) {
  // Declared before the dialog so that it outlives the edit that uses it.
  TStarMaskStyle maskStyle;
  QDialog dialog(owner_, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                             Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  dialog.setWindowTitle(QString::fromStdString(title));
  // Dialog units come from the dialog's font, so taking the owner's font keeps the prompt in
  // proportion to its window.
  if (owner_) dialog.setFont(owner_->font());
  const TDialogUnits units(dialog.font());
  // With X = 6 and Y = 16 this is 270 by 126 pixels; the fixed size and the hint keep the user
  // from resizing it.
  dialog.setFixedSize(units.Horizontal(180), units.Vertical(63));

  auto* label = new QLabel(QString::fromStdString(prompt), &dialog);
  label->setObjectName(QStringLiteral("Prompt"));
  label->move(units.Horizontal(8), units.Vertical(8));
  label->adjustSize();

  auto* edit = new QLineEdit(&dialog);
  edit->setObjectName(QStringLiteral("Edit"));
  edit->setStyle(&maskStyle);
  edit->setEchoMode(QLineEdit::Password);
  edit->setMaxLength(255);
  edit->setGeometry(label->x(), units.Vertical(19), units.Horizontal(164),
                    edit->sizeHint().height());
  edit->selectAll();

  auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
  ok->setObjectName(QStringLiteral("OK"));
  ok->setGeometry(units.Horizontal(38), units.Vertical(41), units.Horizontal(50),
                  units.Vertical(14));
  // OK answers Enter from the edit, and Cancel is kept from becoming default when focused, so
  // Enter does not fall to Cancel.
  ok->setDefault(true);
  QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);

  auto* cancel = new QPushButton(QStringLiteral("Cancel"), &dialog);
  cancel->setObjectName(QStringLiteral("Cancel"));
  cancel->setGeometry(units.Horizontal(92), units.Vertical(41), units.Horizontal(50),
                      units.Vertical(14));
  cancel->setAutoDefault(false);
  QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);

  // Centred on the owner's screen, or the primary one without an owner; with no screen Qt's
  // placement stays.
  const QScreen* screen = owner_ ? owner_->screen() : QGuiApplication::primaryScreen();
  if (screen != nullptr) dialog.move(screen->geometry().center() - dialog.rect().center());
  edit->setFocus();
  // Cancel, Esc and the close box reject and give no value; an accepted dialog returns the text as
  // UTF-8, possibly empty.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return edit->text().toStdString();
}

}  // namespace kdt::app
