#pragma once

#include <QApplication>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <ostream>
#include <utility>

// Failure messages show Qt text as text.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace kdt::test {

// Acts on the next modal dialog once the event loop of its exec() has shown
// it. Gives up after about two seconds, so that a dialog that never comes
// leaves no action waiting for a later test's dialog.
inline void WhenModalShown(std::function<void(QWidget*)> act, int attemptsLeft = 200) {
  QTimer::singleShot(10, [act = std::move(act), attemptsLeft]() mutable {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      act(modal);
    } else if (attemptsLeft > 0) {
      WhenModalShown(std::move(act), attemptsLeft - 1);
    }
  });
}

}  // namespace kdt::test
