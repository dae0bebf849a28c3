#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Exception.h"

namespace kdt::app {

// The update page lacks the line or the token that carries the date.
class EUpdatePageError : public platform::Exception {
  using Exception::Exception;
};

// Where the server's date stands: the second token of the 25th line.
inline constexpr std::size_t DateLineIndex = 24;
inline constexpr std::size_t DateTokenIndex = 1;

// The page's 8-bit text as lines ended by CR LF, CR or LF; an empty line is a
// line, the end of the text ends the last line unless it is empty, and the
// text stops at its first NUL byte.
std::vector<std::string> SplitPageLines(std::string_view text);

// The tokens of the date line: runs of characters between "[" and "]", CR and
// LF. A single or double quote opens a stretch that only the same quote (or
// the end of the line) closes, in which brackets are ordinary; the quotes stay
// in the token. Empty tokens are dropped; spaces and tabs are ordinary.
std::vector<std::string> SplitDateLineTokens(std::string_view line);

// The date text of a page split into lines; throws EUpdatePageError when the
// page has fewer than 25 lines or the 25th yields fewer than two tokens.
std::string PageDateText(const std::vector<std::string>& pageLines);

// Only a later day is a newer database: another time on the stored day is not.
inline constexpr bool IsNewerDatabase(std::int32_t serverDayNumber, std::int32_t storedUpdateBase) {
  return serverDayNumber > storedUpdateBase;
}

}  // namespace kdt::app
