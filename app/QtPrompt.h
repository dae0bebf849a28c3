#pragma once

#include <QPointer>
#include <QWidget>
#include <optional>
#include <string>

#include "platform/Prompt.h"

namespace kdt::app {

// The engine's questions as modal Qt dialogs owned by a window.
class TQtPrompt : public platform::TPrompt {
public:
  explicit TQtPrompt(QWidget* owner = nullptr) : owner_(owner) {}

  platform::PromptAnswer Confirm(const std::string& text, platform::PromptButtons buttons) override;
  // A dialog laid out in dialog units of the owner's font; see PasswordDialogUnits.
  std::optional<std::string> Password(const std::string& title, const std::string& prompt) override;

private:
  QPointer<QWidget> owner_;
};

// The dialog-unit base of a font: the average width of the 52 Latin letters
// and the height of a line of them.
struct TDialogUnits {
  int X = 0;
  int Y = 0;

  explicit TDialogUnits(const QFont& font);
  // h x X / 4 and v x Y / 8, rounded to the nearest pixel.
  int Horizontal(int h) const;
  int Vertical(int v) const;
};

}  // namespace kdt::app
