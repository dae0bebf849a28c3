#pragma once

#include <QString>
#include <QWidget>
#include <functional>

namespace kdt::app {

// The application's title: the caption of its window and of its error box.
inline const char* const ApplicationTitle = "Updater KDT 1.1";

// Shows the message of a failure that ended a command.
using TErrorDisplay = std::function<void(QWidget* owner, const QString& message)>;

// The message as the error box shows it: a full stop is appended unless the
// text is empty or already ends in a character that sorts at or below ".".
QString ErrorBoxText(const QString& message);

// The default display: a critical box captioned with the application title.
void ShowErrorBox(QWidget* owner, const QString& message);

// Runs one command; an exception escaping it ends the command only and goes to
// the display, so the window stays usable. Anything thrown that is not a
// standard exception shows as an empty message.
void RunCommand(const TErrorDisplay& display, QWidget* owner, const std::function<void()>& command);

}  // namespace kdt::app
