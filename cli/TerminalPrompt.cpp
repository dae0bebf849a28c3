/*
 * Asks questions and passwords on the controlling terminal, which is opened afresh for each
 * question, so redirected standard streams do not matter. Confirm prints the question and the keys
 * of the button set, then repeats until a line matches a key or a label. Password reads one line
 * with echo turned off.
 */
#include "cli/TerminalPrompt.h"

#include <termios.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

namespace kdt::cli {
namespace {

using platform::PromptAnswer;
using platform::PromptButtons;

struct Choice {
  std::string_view key;
  std::string_view label;
  PromptAnswer answer;
};

// Keys are matched case-sensitively, so "n" means no and "N" means no to all.
std::vector<Choice> ChoicesOf(PromptButtons buttons) {
  switch (buttons) {
    case PromptButtons::YesNoNoToAllYesToAll:
      return {{"y", "yes", PromptAnswer::Yes},
              {"n", "no", PromptAnswer::No},
              {"N", "no to all", PromptAnswer::NoToAll},
              {"A", "yes to all", PromptAnswer::YesToAll}};
    case PromptButtons::AbortRetryIgnore:
      return {{"a", "abort", PromptAnswer::Abort},
              {"r", "retry", PromptAnswer::Retry},
              {"i", "ignore", PromptAnswer::Ignore}};
    case PromptButtons::AbortIgnore:
      return {{"a", "abort", PromptAnswer::Abort}, {"i", "ignore", PromptAnswer::Ignore}};
    case PromptButtons::OkCancel:
      return {{"o", "ok", PromptAnswer::Ok}, {"c", "cancel", PromptAnswer::Cancel}};
  }
  return {};
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

UniqueFile OpenTerminal() {
  return UniqueFile(std::fopen("/dev/tty", "r+"));
}

std::optional<std::string> ReadLine(std::FILE* terminal) {
  std::string line;
  // Reads up to the newline, which is dropped; end of file before a newline returns nothing, even
  // when some text came first.
  for (int c = std::fgetc(terminal); c != '\n'; c = std::fgetc(terminal)) {
    if (c == EOF) return std::nullopt;
    line.push_back(static_cast<char>(c));
  }
  return line;
}

// Turns echo off for as long as it lives.
class EchoOff {
public:
  // If the terminal settings cannot be read, nothing is changed and nothing is restored. TCSAFLUSH
  // also discards input that was typed but not yet read.
  explicit EchoOff(int fd) : fd_(fd), active_(tcgetattr(fd, &saved_) == 0) {
    if (!active_) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(fd_, TCSAFLUSH, &quiet);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;
  ~EchoOff() {
    if (active_) tcsetattr(fd_, TCSAFLUSH, &saved_);
  }

private:
  int fd_;
  termios saved_{};
  bool active_;
};

}  // namespace

PromptAnswer TTerminalPrompt::Confirm(const std::string& text, PromptButtons buttons) {
  const UniqueFile terminal = OpenTerminal();
  const std::vector<Choice> choices = ChoicesOf(buttons);
  // Without a terminal, the non-interactive prompt gives the answer.
  if (!terminal) return platform::TNonInteractivePrompt().Confirm(text, buttons);
  for (;;) {
    std::fprintf(terminal.get(), "%s\n", text.c_str());
    for (const Choice& choice : choices) {
      std::fprintf(terminal.get(), "[%.*s] %.*s  ", static_cast<int>(choice.key.size()),
                   choice.key.data(), static_cast<int>(choice.label.size()), choice.label.data());
    }
    std::fputs("? ", terminal.get());
    std::fflush(terminal.get());
    const std::optional<std::string> line = ReadLine(terminal.get());
    // End of file answers Closed instead of asking again.
    if (!line) return PromptAnswer::Closed;
    for (const Choice& choice : choices) {
      // Only an exact match of a whole line is accepted; anything else prints the question again.
      if (*line == choice.key || *line == choice.label) return choice.answer;
    }
  }
}

std::optional<std::string> TTerminalPrompt::Password(const std::string& title,
                                                     const std::string& prompt) {
  const UniqueFile terminal = OpenTerminal();
  if (!terminal) return std::nullopt;
  std::fprintf(terminal.get(), "%s\n%s", title.c_str(), prompt.c_str());
  std::fflush(terminal.get());
  std::optional<std::string> line;
  {
    const EchoOff echoOff(fileno(terminal.get()));
    line = ReadLine(terminal.get());
  }
  // Echo is back on by now; the newline stands in for the Enter that was not echoed.
  std::fputc('\n', terminal.get());
  return line;
}

}  // namespace kdt::cli
