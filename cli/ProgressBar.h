#pragma once

#include <chrono>
#include <ostream>
#include <string>

namespace kdt::cli {

// One line of progress on a terminal, redrawn in place. Disabled, it draws
// nothing, so callers need not ask whether the stream is a terminal.
class TProgressBar {
public:
  TProgressBar(std::ostream& out, bool enabled) : out_(out), enabled_(enabled) {}

  // percent of the whole batch, name of the item in progress.
  void Show(double percent, const std::string& name);
  // Takes the line away, so other text starts on a clean line.
  void Clear();

private:
  std::ostream& out_;
  bool enabled_;
  int shownPercent_ = -1;
  std::string shownName_;
  std::size_t drawnWidth_ = 0;
  std::chrono::steady_clock::time_point drawnAt_;
};

}  // namespace kdt::cli
