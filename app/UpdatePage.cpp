/*
 * Splits the downloaded update page into lines, splits the date line into bracket-delimited
 * tokens, and takes the token at the fixed line and token indices, throwing EUpdatePageError when
 * either is missing.
 */
#include "app/UpdatePage.h"

#include "platform/Format.h"

namespace kdt::app {
namespace {

bool EndsLine(char c) {
  return c == '\r' || c == '\n';
}
bool EndsToken(char c) {
  return c == '[' || c == ']' || EndsLine(c);
}
bool IsQuote(char c) {
  return c == '\'' || c == '"';
}

}  // namespace

std::vector<std::string> SplitPageLines(std::string_view text) {
  // find gives npos when there is no NUL, so substr keeps the whole text.
  text = text.substr(0, text.find('\0'));
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t start = at;
    while (at < text.size() && !EndsLine(text[at])) ++at;
    lines.emplace_back(text.substr(start, at - start));
    // CR then LF ends one line, so "a\r\n\nb" yields "a", "", "b"; a final line ending opens no
    // empty line.
    if (at < text.size() && text[at] == '\r') ++at;
    if (at < text.size() && text[at] == '\n') ++at;
  }
  return lines;
}

std::vector<std::string> SplitDateLineTokens(std::string_view line) {
  std::vector<std::string> tokens;
  std::size_t at = 0;
  while (true) {
    while (at < line.size() && EndsToken(line[at])) ++at;
    const std::size_t start = at;
    char openQuote = '\0';
    while (at < line.size()) {
      const char c = line[at];
      if (openQuote != '\0') {
        if (c == openQuote) openQuote = '\0';
      } else if (IsQuote(c)) {
        openQuote = c;
      } else if (EndsToken(c)) {
        break;
      }
      ++at;
    }
    if (at > start) tokens.emplace_back(line.substr(start, at - start));
    if (at >= line.size()) return tokens;
    ++at;
  }
}

std::string PageDateText(const std::vector<std::string>& pageLines) {
  if (pageLines.size() <= DateLineIndex) {
    throw EUpdatePageError(
        platform::Format("The update page has %d lines; its date belongs on line %d",
                         {static_cast<std::int64_t>(pageLines.size()),
                          static_cast<std::int64_t>(DateLineIndex + 1)}));
  }
  std::vector<std::string> tokens = SplitDateLineTokens(pageLines[DateLineIndex]);
  if (tokens.size() <= DateTokenIndex) {
    throw EUpdatePageError(platform::Format(
        "Line %d of the update page holds no date in square brackets after its label",
        {static_cast<std::int64_t>(DateLineIndex + 1)}));
  }
  return std::move(tokens[DateTokenIndex]);
}

}  // namespace kdt::app
