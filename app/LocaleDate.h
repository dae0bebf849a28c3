#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/DosDateTime.h"
#include "platform/Exception.h"

namespace kdt::app {

enum class DateOrder { DMY, MDY, YMD };

// How the user writes a short date and a time. The defaults are those of
// Russian Windows, which the update server's pages are written for.
struct RegionalDateSettings {
  DateOrder Order = DateOrder::DMY;
  char DateSeparator = '.';
  char TimeSeparator = ':';
  // A year of one or two digits lands in the hundred years that start this
  // many years before the current year.
  int TwoDigitYearCenturyWindow = 50;

  bool operator==(const RegionalDateSettings&) const = default;
};

// From the C library's date and time patterns (D_FMT and T_FMT of a locale);
// a date pattern whose order or separator cannot be told gives the defaults.
RegionalDateSettings RegionalSettingsFromPatterns(std::string_view datePattern,
                                                  std::string_view timePattern);

// The settings of the environment's LC_TIME locale. The C and POSIX locales,
// and a locale that is not installed, give the defaults: they say nothing
// about the user's habits.
RegionalDateSettings SystemRegionalSettings();

// The year of today's local date.
int CurrentYear();

// Text that is no valid date and time: "'%s' is not a valid date and time".
class EConvertError : public platform::Exception {
public:
  // text is 8-bit text in the ANSI code page.
  explicit EConvertError(std::string_view text);
};

// A date in the settings' order and separator (two numbers: day and month of
// the current year), optionally followed after blanks by hours and minutes,
// and maybe seconds, with the time separator. Blanks around the whole are
// allowed. The date must exist in the calendar, in the years 1 to 9999.
std::optional<platform::DateTimeParts> TryStrToDateTime(std::string_view text,
                                                        const RegionalDateSettings& settings,
                                                        int currentYear);
// As above; throws EConvertError.
platform::DateTimeParts StrToDateTime(std::string_view text, const RegionalDateSettings& settings,
                                      int currentYear);

// Whole days from 30 December 1899, negative before it. It is the integer part,
// truncated toward zero, of the date-time value counted from that day with the
// time of day as the fraction, whatever the time.
std::int32_t DayNumber(int year, int month, int day);
inline std::int32_t DayNumber(const platform::DateTimeParts& moment) {
  return DayNumber(moment.Year, moment.Month, moment.Day);
}

}  // namespace kdt::app
