#include "platform/DosDateTime.h"

namespace kdt::platform {

namespace {

constexpr int kFirstYear = 1980;
constexpr int kLastYear = kFirstYear + 127;

constexpr DateTimeParts kEarliest{kFirstYear, 1, 1, 0, 0, 0};
constexpr DateTimeParts kLatest{kLastYear, 12, 31, 23, 59, 58};

// Keeps an out-of-range field inside its own bits instead of spilling into
// its neighbour.
std::uint16_t Field(int value, int bits, int shift) {
  const unsigned mask = (1U << static_cast<unsigned>(bits)) - 1;
  return static_cast<std::uint16_t>((static_cast<unsigned>(value) & mask)
                                    << static_cast<unsigned>(shift));
}

int Bits(std::uint16_t value, int bits, int shift) {
  return (value >> shift) & ((1 << bits) - 1);
}

DateTimeParts PartsOf(const std::tm& tm) {
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

}  // namespace

DosDateTime DosDateTime::Split(std::uint32_t joined) {
  return {static_cast<std::uint16_t>(joined >> 16), static_cast<std::uint16_t>(joined & 0xFFFF)};
}

DosDateTime PackDosDateTime(const DateTimeParts& parts) {
  // A moment outside the format's years becomes the nearest one it can hold.
  const DateTimeParts& p = parts.Year < kFirstYear  ? kEarliest
                           : parts.Year > kLastYear ? kLatest
                                                    : parts;
  return {static_cast<std::uint16_t>(Field(p.Year - kFirstYear, 7, 9) | Field(p.Month, 4, 5) |
                                     Field(p.Day, 5, 0)),
          static_cast<std::uint16_t>(Field(p.Hour, 5, 11) | Field(p.Minute, 6, 5) |
                                     Field(p.Second / 2, 5, 0))};
}

DateTimeParts UnpackDosDateTime(DosDateTime value) {
  return {Bits(value.Date, 7, 9) + kFirstYear,
          Bits(value.Date, 4, 5),
          Bits(value.Date, 5, 0),
          Bits(value.Time, 5, 11),
          Bits(value.Time, 6, 5),
          Bits(value.Time, 5, 0) * 2};
}

std::optional<std::time_t> DosDateTimeToUnix(DosDateTime value) {
  const DateTimeParts parts = UnpackDosDateTime(value);
  if (parts.Hour > 23 || parts.Minute > 59 || parts.Second > 59) return std::nullopt;
  std::tm tm{};
  tm.tm_year = parts.Year - 1900;
  tm.tm_mon = parts.Month - 1;
  tm.tm_mday = parts.Day;
  tm.tm_hour = parts.Hour;
  tm.tm_min = parts.Minute;
  tm.tm_sec = parts.Second;
  tm.tm_isdst = -1;
  const std::time_t time = std::mktime(&tm);
  if (time == -1) return std::nullopt;
  // mktime rolls an impossible date (February 30, month 13) into a real one.
  // The time of day is checked above instead: a clock time skipped by a
  // daylight-saving change is still a stamp worth keeping.
  const DateTimeParts normalised = PartsOf(tm);
  if (normalised.Year != parts.Year || normalised.Month != parts.Month ||
      normalised.Day != parts.Day) {
    return std::nullopt;
  }
  return time;
}

DosDateTime UnixToDosDateTime(std::time_t time) {
  std::tm tm{};
  if (localtime_r(&time, &tm) == nullptr) return PackDosDateTime(time < 0 ? kEarliest : kLatest);
  return PackDosDateTime(PartsOf(tm));
}

}  // namespace kdt::platform
