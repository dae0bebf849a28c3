#pragma once

#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace kdt::app {

// Asks the user for a folder: its full path with native separators (a drive
// root keeps its separator, "D:\" or "/", any other folder has none), or
// nothing when the user cancels.
using TFolderBrowser = std::function<std::optional<QString>(QWidget* owner)>;

// The folder browser: a dialog titled "Мой компьютер" offering folders only,
// owned by owner, with no folder selected.
std::optional<QString> BrowseForFolder(QWidget* owner);

}  // namespace kdt::app
