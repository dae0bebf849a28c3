#include "app/UpdatePage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/LocaleDate.h"

namespace kdt::app {
namespace {

using namespace std::string_literals;
using Lines = std::vector<std::string>;

TEST(UpdatePageTest, PageTextSplitsIntoLinesAsTheStringListDoes) {
  struct Row {
    const char* sentence;
    std::string text;
    Lines expected;
  };
  // CR, LF and CR LF each end one line, but LF followed by CR counts as two line ends. A line end
  // alone gives one empty line, and empty text gives none.
  const std::vector<Row> rows = {
      {"CR LF ends a line", "a\r\nb\r\n", {"a", "b"}},
      {"LF alone ends a line", "a\nb\n", {"a", "b"}},
      {"CR alone ends a line", "a\rb\r", {"a", "b"}},
      {"empty lines count as lines", "a\r\n\r\n\n\rb", {"a", "", "", "", "b"}},
      {"LF then CR are two line ends", "a\n\rb", {"a", "", "b"}},
      {"two CRs are two line ends", "a\r\rb", {"a", "", "b"}},
      {"the last line needs no line end", "a\r\nb", {"a", "b"}},
      {"a line end alone makes one empty line", "\r\n", {""}},
      {"empty text has no lines", "", {}},
      {"a NUL ends the page", "a\r\nb\0c\r\nd"s, {"a", "b"}},
      {"a NUL first leaves no lines", "\0a\r\n"s, {}},
      {"blanks and 8-bit bytes stay in a line",
       " \t\xc4\xe0\xf2\xe0 \r\n",
       {" \t\xc4\xe0\xf2\xe0 "}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.sentence);
    EXPECT_EQ(SplitPageLines(row.text), row.expected);
  }
}

TEST(UpdatePageTest, DateLineSplitsAtBracketsOutsideQuotes) {
  struct Row {
    const char* sentence;
    std::string line;
    Lines expected;
  };
  // Brackets only separate tokens, so runs of them make no empty tokens. A quote stops the
  // splitting until the same kind of quote comes again, or until the line ends.
  const std::vector<Row> rows = {
      {"a label and a bracketed date give two tokens",
       "Updated: [31.12.2024]",
       {"Updated: ", "31.12.2024"}},
      {"spaces and tabs stay inside tokens",
       "\tUpdated \t[ 31.12.2024 10:00 ]",
       {"\tUpdated \t", " 31.12.2024 10:00 "}},
      {"a line that begins with a bracket has the date first", "[31.12.2024]", {"31.12.2024"}},
      {"text after the closing bracket is a third token",
       "<p>Date: [31.12.2024]</p>",
       {"<p>Date: ", "31.12.2024", "</p>"}},
      {"runs of brackets make no empty tokens", "a[[]]b][", {"a", "b"}},
      {"CR and LF end tokens too", "a\rb\n[c]", {"a", "b", "c"}},
      {"a line of brackets alone has no tokens", "[][]", {}},
      {"an empty line has no tokens", "", {}},
      {"double quotes keep brackets in the token", "say \"[x]\" [d]", {"say \"[x]\" ", "d"}},
      {"single quotes keep brackets in the token", "say '[x]' [d]", {"say '[x]' ", "d"}},
      {"only the opening kind of quote closes the stretch",
       "a\"it's [x]\"[d]",
       {"a\"it's [x]\"", "d"}},
      {"the token goes on after the closing quote", "a\"b\"c[d]", {"a\"b\"c", "d"}},
      {"a quote may start a token", "\"x]y\"]z", {"\"x]y\"", "z"}},
      {"an unclosed quote runs to the end of the line", "a 'b [c] [d]", {"a 'b [c] [d]"}},
      {"a line end inside quotes does not end the token", "a\"\r\n\"[d]", {"a\"\r\n\"", "d"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.sentence);
    EXPECT_EQ(SplitDateLineTokens(row.line), row.expected);
  }
}

std::string FirstLines(const std::string& lineEnd = "\r\n") {
  std::string lines;
  for (int i = 1; i <= 24; ++i) lines += "<p>line " + std::to_string(i) + "</p>" + lineEnd;
  return lines;
}

// A page of the server's shape: 24 lines before the date line, a line after.
std::string Page(const std::string& dateLine, const std::string& lineEnd = "\r\n") {
  return FirstLines(lineEnd) + dateLine + lineEnd + "</html>" + lineEnd;
}

TEST(UpdatePageTest, DateTextIsTheSecondTokenOfLine25) {
  struct Row {
    const char* sentence;
    std::string page;
    std::optional<std::string> expected;  // nullopt: the page is refused
  };
  const std::vector<Row> rows = {
      {"the bracketed date of line 25 is taken", Page("Updated: [31.12.2024]"), "31.12.2024"},
      {"LF-only lines read the same", Page("Updated: [31.12.2024]", "\n"), "31.12.2024"},
      {"CR-only lines read the same", Page("Updated: [31.12.2024]", "\r"), "31.12.2024"},
      {"text after the bracket does not matter", Page("Updated: [31.12.2024] (final)"),
       "31.12.2024"},
      {"a time in the brackets comes along", Page("Updated: [31.12.2024 23:59]"),
       "31.12.2024 23:59"},
      {"line 25 that begins with a bracket lacks the second token", Page("[31.12.2024]"),
       std::nullopt},
      {"line 25 that begins with a bracket takes what follows the date",
       Page("[31.12.2024] (final)"), " (final)"},
      {"line 25 without brackets lacks the second token", Page("Updated: 31.12.2024"),
       std::nullopt},
      {"an empty line 25 lacks the second token", Page(""), std::nullopt},
      {"a page of 24 lines lacks line 25", FirstLines(), std::nullopt},
      {"a NUL before line 25 ends the page", "\0"s + Page("Updated: [31.12.2024]"), std::nullopt},
      {"a NUL inside line 25 cuts the date", Page("Updated: [31.12\0.2024]"s), "31.12"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.sentence);
    const Lines lines = SplitPageLines(row.page);
    if (row.expected) {
      EXPECT_EQ(PageDateText(lines), *row.expected);
    } else {
      EXPECT_THROW(PageDateText(lines), EUpdatePageError);
    }
  }
}

TEST(UpdatePageTest, RefusalsSayWhatThePageLacks) {
  try {
    // The three lines are passed straight as Lines, skipping SplitPageLines.
    PageDateText({"a", "b", "c"});
    FAIL() << "a page of three lines was accepted";
  } catch (const EUpdatePageError& error) {
    EXPECT_STREQ(error.what(), "The update page has 3 lines; its date belongs on line 25");
  }
  try {
    PageDateText(SplitPageLines(Page("[31.12.2024]")));
    FAIL() << "a date line without a label was accepted";
  } catch (const EUpdatePageError& error) {
    EXPECT_STREQ(error.what(),
                 "Line 25 of the update page holds no date in square brackets after its label");
  }
}

// The pure part of the update check, from the page to the decision.
TEST(UpdatePageTest, OnlyALaterDayThanTheStoredOneIsAnUpdate) {
  struct Row {
    const char* sentence;
    std::string dateLine;
    std::int32_t storedUpdateBase;
    bool newer;
  };
  // The stored values are day numbers; IsNewerDatabase needs a strictly later day, so the stored
  // day itself and base 1 against 31 December 1899 are both not newer.
  constexpr std::int32_t Dec31of2024 = 45657;
  constexpr std::int32_t NoUpdateBase = 1;  // the settings' default
  const std::vector<Row> rows = {
      {"the stored day is no update", "Updated: [31.12.2024]", Dec31of2024, false},
      {"the stored day at its last second is no update", "Updated: [31.12.2024 23:59:59]",
       Dec31of2024, false},
      {"the stored day at noon is no update", "Updated: [31.12.2024 12:00]", Dec31of2024, false},
      {"one day later is an update", "Updated: [01.01.2025 00:00]", Dec31of2024, true},
      {"an earlier day is no update", "Updated: [30.12.2024]", Dec31of2024, false},
      {"without a stored day any date after 31 December 1899 is newer", "Updated: [01.01.1900]",
       NoUpdateBase, true},
      {"without a stored day 31 December 1899 itself is not newer", "Updated: [31.12.1899]",
       NoUpdateBase, false},
  };
  // Default regional settings, given this name, must read the dd.mm.yyyy texts of the rows.
  const RegionalDateSettings russian;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.sentence);
    const std::string dateText = PageDateText(SplitPageLines(Page(row.dateLine)));
    // DayNumber keeps only the day, so any time on 31 December 2024 compares equal to the stored
    // day.
    const std::int32_t day = DayNumber(StrToDateTime(dateText, russian, 2025));
    EXPECT_EQ(IsNewerDatabase(day, row.storedUpdateBase), row.newer);
  }
}

TEST(UpdatePageTest, ABadDateInTheBracketsFailsTheConversion) {
  // PageDateText accepts "31.02.2024" as plain text; only the conversion rejects the date.
  const std::string dateText = PageDateText(SplitPageLines(Page("Updated: [31.02.2024]")));
  EXPECT_THROW(StrToDateTime(dateText, RegionalDateSettings{}, 2025), EConvertError);
}

}  // namespace
}  // namespace kdt::app
