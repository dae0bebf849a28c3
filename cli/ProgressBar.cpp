#include "cli/ProgressBar.h"

#include <algorithm>
#include <cmath>

namespace kdt::cli {
namespace {

constexpr int BarWidth = 30;
constexpr std::size_t NameWidth = 40;
constexpr std::chrono::milliseconds NameInterval{100};

// The end of a long name says more than its start.
std::string Shortened(const std::string& name) {
  if (name.size() <= NameWidth) return name;
  return "..." + name.substr(name.size() - (NameWidth - 3));
}

}  // namespace

void TProgressBar::Show(double percent, const std::string& name) {
  if (!enabled_) return;
  const int whole = std::clamp(static_cast<int>(std::floor(percent)), 0, 100);
  // A new percentage is drawn at once; a new name only now and then, so a
  // batch of small items does not wait on the terminal.
  const auto now = std::chrono::steady_clock::now();
  if (whole == shownPercent_ && (name == shownName_ || now - drawnAt_ < NameInterval)) return;
  drawnAt_ = now;
  shownPercent_ = whole;
  shownName_ = name;
  const int filled = whole * BarWidth / 100;
  std::string line = std::to_string(whole) + "%";
  line.insert(0, 4 - std::min<std::size_t>(line.size(), 4), ' ');
  line += " [" + std::string(static_cast<std::size_t>(filled), '#') +
          std::string(static_cast<std::size_t>(BarWidth - filled), ' ') + "] " + Shortened(name);
  const std::size_t width = line.size();
  if (width < drawnWidth_) line.append(drawnWidth_ - width, ' ');
  out_ << '\r' << line << std::flush;
  drawnWidth_ = width;
}

void TProgressBar::Clear() {
  if (!enabled_ || drawnWidth_ == 0) return;
  out_ << '\r' << std::string(drawnWidth_, ' ') << '\r' << std::flush;
  drawnWidth_ = 0;
  shownPercent_ = -1;
  shownName_.clear();
}

}  // namespace kdt::cli
