/*
 * Turns the message of a failed command into a critical error box. Commands are wrapped so that
 * their exceptions reach a display rather than the window's event loop.
 */
#include "app/ErrorDisplay.h"

#include <QMessageBox>
#include <exception>

namespace kdt::app {

QString ErrorBoxText(const QString& message) {
  // Compares the last UTF-16 unit. For example, "Ошибка" gets a full stop, while "готово." and
  // "x!" stay as they are, since '!' sorts below '.'.
  if (!message.isEmpty() && message.back().unicode() > u'.') return message + QLatin1Char('.');
  return message;
}

void ShowErrorBox(QWidget* owner, const QString& message) {
  QMessageBox box(QMessageBox::Critical, QString::fromUtf8(ApplicationTitle), ErrorBoxText(message),
                  QMessageBox::Ok, owner);
  box.exec();
}

void RunCommand(const TErrorDisplay& display, QWidget* owner,
                const std::function<void()>& command) {
  try {
    command();
  } catch (const std::exception& error) {
    display(owner, QString::fromUtf8(error.what()));
  } catch (...) {
    display(owner, QString());
  }
}

}  // namespace kdt::app
