#pragma once

#include <cstdint>
#include <ctime>
#include <optional>

namespace kdt::platform {

// A moment in the broken-down local time that DOS date and time fields hold.
struct DateTimeParts {
  int Year = 1980;
  int Month = 1;
  int Day = 1;
  int Hour = 0;
  int Minute = 0;
  int Second = 0;

  bool operator==(const DateTimeParts&) const = default;
};

struct DosDateTime {
  std::uint16_t Date = 0;
  std::uint16_t Time = 0;

  // Date in the high half, time in the low half.
  std::uint32_t Joined() const { return static_cast<std::uint32_t>(Date) << 16 | Time; }
  static DosDateTime Split(std::uint32_t joined);

  bool operator==(const DosDateTime&) const = default;
};

// Odd seconds are lost; years outside 1980..2107 are clamped to the range.
DosDateTime PackDosDateTime(const DateTimeParts& parts);
DateTimeParts UnpackDosDateTime(DosDateTime value);

// Between DOS stamps (local time) and POSIX time; nullopt for a stamp that
// names no real moment (month 13, February 30 ...).
std::optional<std::time_t> DosDateTimeToUnix(DosDateTime value);
DosDateTime UnixToDosDateTime(std::time_t time);

}  // namespace kdt::platform
