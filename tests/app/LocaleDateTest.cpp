/*
 * Tests the date helpers: DayNumber's count of days, parsing date-and-time text under given
 * regional settings, the message of the throwing parser, deriving settings from strftime-style
 * date and time patterns, and reading settings from the process locale. Parsing takes the current
 * year as an argument, fixed here by ThisYear, so texts without a year or with a two-digit year
 * resolve the same on any day. The locale tests change the locale environment variables through
 * LocaleEnvironment, which puts them back when it goes out of scope.
 */
#include "app/LocaleDate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/support/ToolArchives.h"

namespace kdt::app {
namespace {

using platform::DateTimeParts;

// Passed as the current year to every parse; only texts with a missing or short year depend on it.
constexpr int ThisYear = 2025;

TEST(LocaleDateTest, DayNumbersCountFrom30December1899) {
  struct Row {
    const char* sentence;
    int year, month, day;
    std::int32_t expected;
  };
  // The counts follow the Gregorian leap rule: the origin is day 0 and the next day is 1, so the
  // first day of 1900 is 2, and adding 31 + 28 days gives 61, because 1900 is divisible by 100 but
  // not by 400; 2000 is divisible by 400 and so keeps its leap day.
  const std::vector<Row> rows = {
      {"the origin is day 0", 1899, 12, 30, 0},
      {"31 December 1899 is day 1", 1899, 12, 31, 1},
      {"1900 has no 29 February", 1900, 3, 1, 61},
      {"2000 has a 29 February", 2000, 3, 1, 36586},
      {"a recent day", 2024, 12, 31, 45657},
      {"a day before the origin is negative", 1899, 12, 29, -1},
      {"the first day of year 1", 1, 1, 1, -693593},
      {"the last day of year 9999", 9999, 12, 31, 2958465},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.sentence);
    EXPECT_EQ(DayNumber(row.year, row.month, row.day), row.expected);
  }
}

// The time fields default to 0, which is what a parse of a date with no time gives.
DateTimeParts At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  return {year, month, day, hour, minute, second};
}

TEST(LocaleDateTest, DatesAndTimesFollowTheRegionalSettings) {
  struct Row {
    const char* sentence;
    std::string text;
    RegionalDateSettings settings;
    std::optional<DateTimeParts> expected;  // nullopt: not a valid date and time
  };
  // A default-built RegionalDateSettings is day, month, year with dots and ':' in times, as the
  // rows using dmy show.
  const RegionalDateSettings dmy;
  const RegionalDateSettings mdy{DateOrder::MDY, '/', ':'};
  const RegionalDateSettings ymd{DateOrder::YMD, '-', ':'};
  const RegionalDateSettings finnish{DateOrder::DMY, '.', '.'};
  // The fourth field 0 turns off the two-digit-year window, so 99 stays in the current century and
  // becomes 2099.
  const RegionalDateSettings fixedCentury{DateOrder::DMY, '.', ':', 0};
  // With the current year 2025, the default window runs up to 2074: 74 becomes 2074, and 75 would
  // be 2075, past the window, so it becomes 1975. Only the order and separator of the settings are
  // accepted, a time needs a blank before it and at least hours and minutes, every field is
  // range-checked, and anything left over refuses the whole text.
  const std::vector<Row> rows = {
      {"day, month and year with dots", "31.12.2024", dmy, At(2024, 12, 31)},
      {"one-digit day and month", "1.2.2024", dmy, At(2024, 2, 1)},
      {"leading zeros", "01.02.2024", dmy, At(2024, 2, 1)},
      {"hours, minutes and seconds after a blank", "31.12.2024 23:59:59", dmy,
       At(2024, 12, 31, 23, 59, 59)},
      {"hours and minutes alone", "31.12.2024 7:05", dmy, At(2024, 12, 31, 7, 5)},
      {"blanks around the whole and before the time", " \t31.12.2024 \t 10:00\t ", dmy,
       At(2024, 12, 31, 10, 0)},
      {"day and month alone take the current year", "31.12", dmy, At(ThisYear, 12, 31)},
      {"a two-digit year in the coming half century", "31.12.74", dmy, At(2074, 12, 31)},
      {"a two-digit year fifty years back", "31.12.75", dmy, At(1975, 12, 31)},
      {"a one-digit year is a two-digit year", "1.1.5", dmy, At(2005, 1, 1)},
      {"a two-digit year without a window is in the current century", "31.12.99", fixedCentury,
       At(2099, 12, 31)},
      {"a three-digit year is taken as written", "1.1.100", dmy, At(100, 1, 1)},
      {"month first with slashes", "12/31/2024 1:02", mdy, At(2024, 12, 31, 1, 2)},
      {"month and day alone in month-first order", "12/31", mdy, At(ThisYear, 12, 31)},
      {"year first with dashes", "2024-12-31", ymd, At(2024, 12, 31)},
      {"month and day alone in year-first order", "12-31", ymd, At(ThisYear, 12, 31)},
      {"the time separator of the settings", "31.12.2024 10.30", finnish, At(2024, 12, 31, 10, 30)},
      {"29 February of a leap year", "29.02.2024", dmy, At(2024, 2, 29)},
      {"no 29 February in 2023", "29.02.2023", dmy, std::nullopt},
      {"no 29 February in 1900", "29.02.1900", dmy, std::nullopt},
      {"no 31 February", "31.02.2024", dmy, std::nullopt},
      {"no month 13", "31.13.2024", dmy, std::nullopt},
      {"no day 0", "00.12.2024", dmy, std::nullopt},
      {"no year 0", "31.12.0000", dmy, std::nullopt},
      {"no five-digit year", "31.12.20245", dmy, std::nullopt},
      {"no three-digit day", "031.12.2024", dmy, std::nullopt},
      {"the order of the settings decides", "12/31/2024", RegionalDateSettings{}, std::nullopt},
      {"another date separator is refused", "31/12/2024", dmy, std::nullopt},
      {"a year first is refused in day-first order", "2024.12.31", dmy, std::nullopt},
      {"a separator after the year is refused", "31.12.2024.", dmy, std::nullopt},
      {"a lone number is no date", "2024", dmy, std::nullopt},
      {"a time alone is no date", "10:00", dmy, std::nullopt},
      {"a time must follow a blank", "31.12.2024T10:00", dmy, std::nullopt},
      {"an hour alone is no time", "31.12.2024 10", dmy, std::nullopt},
      {"no hour 24", "31.12.2024 24:00", dmy, std::nullopt},
      {"no minute 60", "31.12.2024 10:60", dmy, std::nullopt},
      {"no second 60", "31.12.2024 10:00:60", dmy, std::nullopt},
      {"a separator after the seconds is refused", "31.12.2024 10:00:00:00", dmy, std::nullopt},
      {"text after the time is refused", "31.12.2024 10:00 MSK", dmy, std::nullopt},
      {"the empty text is no date", "", dmy, std::nullopt},
      {"blanks alone are no date", "  ", dmy, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.sentence);
    // nullopt matches only a refused text, so a text that is wrongly accepted fails just as a
    // wrong date does.
    EXPECT_EQ(TryStrToDateTime(row.text, row.settings, ThisYear), row.expected);
  }
}

TEST(LocaleDateTest, ARefusedTextIsNamedInTheMessageAsUtf8) {
  try {
    // Non-ASCII bytes that form no date; the EConvertError text must quote them converted to
    // UTF-8.
    StrToDateTime("\xe2\xf7\xe5\xf0\xe0", RegionalDateSettings{}, ThisYear);
    FAIL() << "a word was taken for a date";
  } catch (const EConvertError& error) {
    EXPECT_STREQ(error.what(), "'вчера' is not a valid date and time");
  }
}

TEST(LocaleDateTest, SettingsComeFromTheLocalesPatterns) {
  struct Row {
    const char* sentence;
    const char* datePattern;
    const char* timePattern;
    RegionalDateSettings expected;
  };
  // The default settings are the fallback for any pattern that cannot be reduced to three numeric
  // fields, in one of the three orders, with a single separator character.
  const RegionalDateSettings russian;
  // %D and %F stand for month-first and year-first dates; flags such as '-' and the O and E
  // modifiers are skipped; a time pattern only gives its separator, and ':' is kept when it has
  // none.
  const std::vector<Row> rows = {
      {"Russian: day first with dots", "%d.%m.%Y", "%T", russian},
      {"United States: month first with slashes", "%m/%d/%Y", "%r", {DateOrder::MDY, '/', ':'}},
      {"the composite %D is month first", "%D", "%H:%M:%S", {DateOrder::MDY, '/', ':'}},
      {"the composite %F is year first", "%F", "%T", {DateOrder::YMD, '-', ':'}},
      {"British: day first with slashes and a two-digit year",
       "%d/%m/%y",
       "%T",
       {DateOrder::DMY, '/', ':'}},
      {"padding flags and modifiers name the same fields", "%-d.%Om.%EY", "%T", russian},
      {"Finnish times use a dot", "%d.%m.%Y", "%H.%M.%S", {DateOrder::DMY, '.', '.'}},
      {"blanks beside a separator are ignored",
       "%Y. %m. %d.",
       "%H:%M:%S",
       {DateOrder::YMD, '.', ':'}},
      {"a time pattern without a separator keeps the colon",
       "%d/%m/%Y",
       "%Hh%M",
       {DateOrder::DMY, '/', ':'}},
      {"separators that are not one character give the defaults", "%Y\xe5\xb9\xb4%m\xe6\x9c\x88%d",
       "%T", russian},
      {"differing separators give the defaults", "%d.%m/%Y", "%T", russian},
      {"a month name gives the defaults", "%d %b %Y", "%T", russian},
      {"an order outside the three gives the defaults", "%Y/%d/%m", "%T", russian},
      {"an empty pattern gives the defaults", "", "", russian},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.sentence);
    EXPECT_EQ(RegionalSettingsFromPatterns(row.datePattern, row.timePattern), row.expected);
  }
}

// Sets the locale variables for one test and restores them after it.
class LocaleEnvironment {
public:
  // Saves and unsets all four variables first, because LC_TIME or LANG would otherwise still
  // affect the time locale. It then sets LC_ALL, and LOCPATH only when a folder is given, so a
  // locale compiled into a test folder can be found.
  explicit LocaleEnvironment(const char* lcAll, const std::string& localePath = {}) {
    for (Saved& saved : saved_) {
      if (const char* value = std::getenv(saved.name)) saved.value = value;
      unsetenv(saved.name);
    }
    setenv("LC_ALL", lcAll, 1);
    if (!localePath.empty()) setenv("LOCPATH", localePath.c_str(), 1);
  }
  // Not copyable, so the saved values are put back exactly once.
  LocaleEnvironment(const LocaleEnvironment&) = delete;
  LocaleEnvironment& operator=(const LocaleEnvironment&) = delete;
  // Sets again each variable that had a value and unsets each that had none, which also undoes the
  // LC_ALL and LOCPATH set by the constructor.
  ~LocaleEnvironment() {
    for (const Saved& saved : saved_) {
      if (saved.value) {
        setenv(saved.name, saved.value->c_str(), 1);
      } else {
        unsetenv(saved.name);
      }
    }
  }

private:
  struct Saved {
    const char* name;
    // Stays empty when the variable was unset, which the destructor treats differently from a set
    // but empty value.
    std::optional<std::string> value;
  };
  Saved saved_[4] = {{"LC_ALL", {}}, {"LC_TIME", {}}, {"LANG", {}}, {"LOCPATH", {}}};
};

TEST(LocaleDateTest, LocalesThatSayNothingOfTheUserGiveTheRussianDefaults) {
  // Each of these names must give the default settings from SystemRegionalSettings.
  for (const char* name : {"C", "POSIX", "C.UTF-8", "xx_XX.UTF-8"}) {
    SCOPED_TRACE(name);
    const LocaleEnvironment environment(name);
    EXPECT_EQ(SystemRegionalSettings(), RegionalDateSettings{});
  }
}

TEST(LocaleDateTest, AnInstalledLocaleGivesItsOwnSettings) {
  // Compiled here, since a machine need not have it installed.
  KDT_SKIP_WITHOUT_TOOL("localedef");
  const test::TempDir dir;
  // localedef compiles the en_US source into the temporary folder; where no such source exists the
  // test is skipped instead of failing.
  const test::ToolResult compiled =
      test::RunTool(dir.Path(), "localedef -i en_US -f UTF-8 " +
                                    test::ShellQuote((dir.Path() / "en_US.UTF-8").string()));
  if (compiled.status != 0) GTEST_SKIP() << "no en_US locale source here: " << compiled.output;

  // LOCPATH points the C library at the freshly compiled locale, so en_US.UTF-8 is found even
  // where it is not installed.
  const LocaleEnvironment environment("en_US.UTF-8", dir.Path().string());
  // Matches the United States row of the pattern table: month first, slashes, colon.
  EXPECT_EQ(SystemRegionalSettings(), (RegionalDateSettings{DateOrder::MDY, '/', ':'}));
}

}  // namespace
}  // namespace kdt::app
