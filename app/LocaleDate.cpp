/*
 * Turns short date and time text into date parts, following the order and separators of the user's
 * locale. SystemRegionalSettings picks the locale from the environment and reads its strftime date
 * and time patterns. RegionalSettingsFromPatterns expands these with PatternFields into fields and
 * takes the order from the numeric fields and the separators from the literal text between them.
 * TryStrToDateTime then runs a Scanner over the text: ScanDate first, ScanTime only after blanks.
 * FullYear widens short years around the current year. DayNumber counts whole days from 30
 * December 1899.
 */
#include "app/LocaleDate.h"

#include <langinfo.h>
#include <locale.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <type_traits>
#include <vector>

#include "platform/CodePage.h"
#include "platform/Utf8.h"

namespace kdt::app {
namespace {

// These are the only blanks the Scanner and TrimBlanks skip.
bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
// ASCII only, so bytes of another code page are never taken for letters or digits.
bool IsAsciiAlnum(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// A pattern of strftime as the fields it names, in order, and the literal text
// before each field; composite conversions are spelled out.
struct PatternField {
  // The text since the previous field; the text after the last field is dropped.
  std::string literalBefore;
  char conversion;
};

// literal is carried through the recursive calls, so text before a composite conversion goes to
// its first field. For example, "%d.%m.%Y" gives d, m and Y with "", "." and "." before them, and
// "%D" gives m, d and y with "/" before the last two.
void ExpandPattern(std::string_view pattern, std::string& literal,
                   std::vector<PatternField>& fields) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      literal += pattern[i];
      continue;
    }
    // Padding flags and the E/O modifiers do not change which field it is.
    while (i + 1 < pattern.size() &&
           std::string_view("-_0^#EO").find(pattern[i + 1]) != std::string_view::npos) {
      ++i;
    }
    // A '%' at the end, after any flags, ends the pattern.
    if (++i == pattern.size()) break;
    switch (const char conversion = pattern[i]) {
      case 'D':
        ExpandPattern("%m/%d/%y", literal, fields);
        break;
      case 'F':
        ExpandPattern("%Y-%m-%d", literal, fields);
        break;
      case 'T':
        ExpandPattern("%H:%M:%S", literal, fields);
        break;
      case 'R':
        ExpandPattern("%H:%M", literal, fields);
        break;
      case 'r':
        ExpandPattern("%I:%M:%S %p", literal, fields);
        break;
      // Counted as a blank, so SeparatorBetween trims it away.
      case 'n':
      case 't':
        literal += ' ';
        break;
      case '%':
        literal += '%';
        break;
      // Every other conversion becomes a field, including ones OrderOf rejects.
      default:
        fields.push_back({std::move(literal), conversion});
        literal.clear();
    }
  }
}

std::vector<PatternField> PatternFields(std::string_view pattern) {
  std::string literal;
  std::vector<PatternField> fields;
  ExpandPattern(pattern, literal, fields);
  return fields;
}

// The one punctuation character between two fields, blanks aside.
std::optional<char> SeparatorBetween(const PatternField& second) {
  // ". " gives '.', while "" (fields run together), "de" or a byte above 0x7F give none.
  const std::string_view text = TrimBlanks(second.literalBefore);
  if (text.size() != 1 || IsAsciiAlnum(text[0]) || static_cast<unsigned char>(text[0]) >= 0x80) {
    return std::nullopt;
  }
  return text[0];
}

// Succeeds only with exactly three numeric fields in one of the three orders, so a caller may then
// index fields 1 and 2; "YDM" or two fields give no order.
std::optional<DateOrder> OrderOf(const std::vector<PatternField>& fields) {
  std::string order;
  for (const PatternField& field : fields) {
    switch (field.conversion) {
      case 'd':
      case 'e':
        order += 'D';
        break;
      case 'm':
        order += 'M';
        break;
      case 'y':
      case 'Y':
        order += 'Y';
        break;
      default:
        return std::nullopt;  // month names, weekdays ...: not a numeric date
    }
  }
  if (order == "DMY") return DateOrder::DMY;
  if (order == "MDY") return DateOrder::MDY;
  if (order == "YMD") return DateOrder::YMD;
  return std::nullopt;
}

// Reads the text left to right; every step either consumes what it expects or
// reports that it is not there.
class Scanner {
public:
  explicit Scanner(std::string_view text) : text_(text) {}

  bool AtEnd() const { return at_ == text_.size(); }

  // Returns how many blanks were passed, which TryStrToDateTime needs in order to tell whether a
  // time may follow.
  std::size_t SkipBlanks() {
    const std::size_t start = at_;
    while (!AtEnd() && IsBlank(text_[at_])) ++at_;
    return at_ - start;
  }

  bool Take(char expected) {
    if (AtEnd() || text_[at_] != expected) return false;
    ++at_;
    return true;
  }

  struct Number {
    int value = 0;
    std::size_t digits = 0;
  };

  // A run of at most maxDigits decimal digits.
  std::optional<Number> TakeNumber(std::size_t maxDigits) {
    Number number;
    while (!AtEnd() && IsDigit(text_[at_])) {
      if (++number.digits > maxDigits) return std::nullopt;
      number.value = number.value * 10 + (text_[at_++] - '0');
    }
    if (number.digits == 0) return std::nullopt;
    return number;
  }

private:
  std::string_view text_;
  std::size_t at_ = 0;
};

// Three or four digits are taken as they stand, so "024" is year 24. With the current year 2024
// and a window of 50, the base is 1974: "30" gives 1930, which is below the base, so it becomes
// 2030, and "80" gives 1980. A window of 0 or less never shifts the century.
int FullYear(Scanner::Number year, const RegionalDateSettings& settings, int currentYear) {
  if (year.digits > 2) return year.value;
  const int centuryBase = currentYear - settings.TwoDigitYearCenturyWindow;
  int full = centuryBase / 100 * 100 + year.value;
  if (settings.TwoDigitYearCenturyWindow > 0 && full < centuryBase) full += 100;
  return full;
}

// Every number may first have up to four digits, so a year can sit in any position; day and month
// are held to two digits afterwards.
bool ScanDate(Scanner& scanner, const RegionalDateSettings& settings, int currentYear,
              platform::DateTimeParts& moment) {
  constexpr std::size_t MaxYearDigits = 4;
  const auto first = scanner.TakeNumber(MaxYearDigits);
  if (!first || !scanner.Take(settings.DateSeparator)) return false;
  const auto second = scanner.TakeNumber(MaxYearDigits);
  if (!second) return false;
  std::optional<Scanner::Number> third;
  if (scanner.Take(settings.DateSeparator)) {
    third = scanner.TakeNumber(MaxYearDigits);
    if (!third) return false;
  }

  Scanner::Number day, month, year;
  if (!third) {
    // Day and month alone, in the order they keep in a full date.
    const bool dayFirst = settings.Order == DateOrder::DMY;
    day = dayFirst ? *first : *second;
    month = dayFirst ? *second : *first;
  } else {
    switch (settings.Order) {
      case DateOrder::DMY:
        day = *first;
        month = *second;
        year = *third;
        break;
      case DateOrder::MDY:
        month = *first;
        day = *second;
        year = *third;
        break;
      case DateOrder::YMD:
        year = *first;
        month = *second;
        day = *third;
        break;
    }
  }
  // Under DMY, "2024.05.01" fails here, because the four-digit day cannot be a day.
  if (day.digits > 2 || month.digits > 2) return false;

  // A two-number date takes the current year as it is, without FullYear.
  moment.Year = third ? FullYear(year, settings, currentYear) : currentYear;
  moment.Month = month.value;
  moment.Day = day.value;
  // ok() rejects days such as 31 April or 29 February in a common year, and the range check rules
  // out year 0.
  const std::chrono::year_month_day date{std::chrono::year{moment.Year},
                                         std::chrono::month{static_cast<unsigned>(moment.Month)},
                                         std::chrono::day{static_cast<unsigned>(moment.Day)}};
  return date.ok() && moment.Year >= 1 && moment.Year <= 9999;
}

// Hours and minutes are required and seconds are optional, each of one or two digits; 24:00 and
// 12:60 fail.
bool ScanTime(Scanner& scanner, const RegionalDateSettings& settings,
              platform::DateTimeParts& moment) {
  const auto hour = scanner.TakeNumber(2);
  if (!hour || !scanner.Take(settings.TimeSeparator)) return false;
  const auto minute = scanner.TakeNumber(2);
  if (!minute) return false;
  std::optional<Scanner::Number> second;
  if (scanner.Take(settings.TimeSeparator)) {
    second = scanner.TakeNumber(2);
    if (!second) return false;
  }
  moment.Hour = hour->value;
  moment.Minute = minute->value;
  moment.Second = second ? second->value : 0;
  return moment.Hour < 24 && moment.Minute < 60 && moment.Second < 60;
}

// locale_t is a pointer type, so the unique_ptr holds its pointee type and this deleter frees the
// locale that newlocale returned.
struct LocaleDeleter {
  void operator()(std::remove_pointer_t<locale_t>* locale) const { freelocale(locale); }
};

}  // namespace

RegionalDateSettings RegionalSettingsFromPatterns(std::string_view datePattern,
                                                  std::string_view timePattern) {
  RegionalDateSettings settings;
  const std::vector<PatternField> dateFields = PatternFields(datePattern);
  const std::optional<DateOrder> order = OrderOf(dateFields);  // three fields when found
  // Order and separator are taken together or not at all.
  if (!order) return settings;
  // The literal before field 1 is what separates fields 0 and 1; "%Y-%m/%d" fails because its two
  // separators differ.
  const std::optional<char> dateSeparator = SeparatorBetween(dateFields[1]);
  if (!dateSeparator || SeparatorBetween(dateFields[2]) != dateSeparator) return settings;
  settings.Order = *order;
  settings.DateSeparator = *dateSeparator;

  const std::vector<PatternField> timeFields = PatternFields(timePattern);
  // Only the first two time fields matter; a separator that isn't a single punctuation character
  // leaves ':'.
  if (timeFields.size() >= 2) {
    settings.TimeSeparator = SeparatorBetween(timeFields[1]).value_or(settings.TimeSeparator);
  }
  return settings;
}

RegionalDateSettings SystemRegionalSettings() {
  // The variables the C library consults for LC_TIME, in its order.
  std::string_view name;
  // The first variable that is set and not empty wins.
  for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') {
      name = value;
      break;
    }
  }
  // Names like "C.UTF-8" also count as the C locale.
  if (name.empty() || name == "C" || name == "POSIX" || name.starts_with("C.")) return {};
  const std::unique_ptr<std::remove_pointer_t<locale_t>, LocaleDeleter> locale(
      newlocale(LC_TIME_MASK, std::string(name).c_str(), nullptr));
  if (!locale) return {};
  // The strings from nl_langinfo_l belong to the locale; they are used up inside this call, before
  // the locale is freed on return.
  return RegionalSettingsFromPatterns(nl_langinfo_l(D_FMT, locale.get()),
                                      nl_langinfo_l(T_FMT, locale.get()));
}

int CurrentYear() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_year counts from 1900.
  return local.tm_year + 1900;
}

// The text goes from the ANSI code page through UTF-16 to UTF-8, so its 8-bit characters appear as
// themselves in the message.
EConvertError::EConvertError(std::string_view text)
    : Exception("'" + platform::Utf16ToUtf8(platform::AnsiToUtf16(text)) +
                "' is not a valid date and time") {}

std::optional<platform::DateTimeParts> TryStrToDateTime(std::string_view text,
                                                        const RegionalDateSettings& settings,
                                                        int currentYear) {
  Scanner scanner(text);
  scanner.SkipBlanks();
  platform::DateTimeParts moment;
  if (!ScanDate(scanner, settings, currentYear, moment)) return std::nullopt;
  // A time needs blanks before it, so that no digit of the year runs into it.
  if (scanner.SkipBlanks() > 0 && !scanner.AtEnd()) {
    if (!ScanTime(scanner, settings, moment)) return std::nullopt;
    scanner.SkipBlanks();
  }
  // Anything left over, such as "01.02.2024x", makes the text invalid.
  if (!scanner.AtEnd()) return std::nullopt;
  return moment;
}

platform::DateTimeParts StrToDateTime(std::string_view text, const RegionalDateSettings& settings,
                                      int currentYear) {
  const std::optional<platform::DateTimeParts> moment =
      TryStrToDateTime(text, settings, currentYear);
  if (!moment) throw EConvertError(text);
  return *moment;
}

// 31 December 1899 gives 1, 1 January 1900 gives 2 and 29 December 1899 gives -1. Callers pass
// dates that exist, as TryStrToDateTime checks.
std::int32_t DayNumber(int year, int month, int day) {
  using namespace std::chrono;
  constexpr sys_days Origin{std::chrono::year{1899} / December / 30};
  const sys_days date{std::chrono::year{year} / std::chrono::month{static_cast<unsigned>(month)} /
                      std::chrono::day{static_cast<unsigned>(day)}};
  return static_cast<std::int32_t>((date - Origin).count());
}

}  // namespace kdt::app
