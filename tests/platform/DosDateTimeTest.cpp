/*
 * Tests packing calendar parts into the 16-bit DOS date and time words and unpacking them back,
 * clamping to the format's year range, and converting between DOS stamps and Unix seconds, with
 * stamps read as local time. The fixture saves TZ before each test and afterwards restores it, or
 * unsets it if it was unset. It then calls tzset so the C library re-reads the zone. UseZone sets
 * a zone for one test in the same way.
 */
#include "platform/DosDateTime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace kdt::platform {
namespace {

// Local time is what DOS stamps hold, so each test fixes the zone it means.
class DosDateTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saves TZ only when it is set, so TearDown can tell restoring from unsetting.
    if (const char* zone = std::getenv("TZ")) savedZone_ = zone;
  }
  void TearDown() override {
    if (savedZone_) {
      setenv("TZ", savedZone_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    // Without tzset, the C library could keep the zone of the test that just ran.
    tzset();
  }
  static void UseZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }

 private:
  std::optional<std::string> savedZone_;
};

// POSIX TZ rule: UTC+1, with summer time from the last Sunday of March to the last Sunday of
// October, ending at 03:00.
constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";

TEST_F(DosDateTimeTest, PacksFieldsIntoTheirBits) {
  // Date is (2017 − 1980) << 9 | 1 << 5 | 1 = 0x4A21. Time is 13 << 11 | 34 << 5 | 30 / 2 =
  // 0x6C4F, with seconds stored halved.
  const DosDateTime packed = PackDosDateTime({2017, 1, 1, 13, 34, 30});
  EXPECT_EQ(packed.Date, 0x4A21);
  EXPECT_EQ(packed.Time, 0x6C4F);
  // Joined puts the date in the high 16 bits.
  EXPECT_EQ(packed.Joined(), 0x4A216C4Fu);
  EXPECT_EQ(DosDateTime::Split(0x4A216C4F), packed);
  EXPECT_EQ(PackDosDateTime({2017, 1, 1, 13, 34, 31}), packed) << "odd seconds are lost";
}

TEST_F(DosDateTimeTest, UnpacksTheFormatsWholeRange) {
  for (const DateTimeParts& parts :
       {DateTimeParts{1980, 1, 1, 0, 0, 0}, DateTimeParts{2107, 12, 31, 23, 59, 58},
        DateTimeParts{2016, 2, 29, 12, 0, 2}}) {
    EXPECT_EQ(UnpackDosDateTime(PackDosDateTime(parts)), parts) << parts.Year;
  }
}

TEST_F(DosDateTimeTest, ClampsMomentsOutsideTheFormatsYears) {
  EXPECT_EQ(UnpackDosDateTime(PackDosDateTime({1979, 6, 15, 12, 0, 0})),
            (DateTimeParts{1980, 1, 1, 0, 0, 0}));
  EXPECT_EQ(UnpackDosDateTime(PackDosDateTime({2108, 1, 1, 0, 0, 0})),
            (DateTimeParts{2107, 12, 31, 23, 59, 58}));
}

TEST_F(DosDateTimeTest, ReadsStampsAsLocalTime) {
  UseZone("UTC0");
  // In UTC the clock parts equal the Unix time 1483277670 directly.
  EXPECT_EQ(DosDateTimeToUnix(PackDosDateTime({2017, 1, 1, 13, 34, 30})), 1483277670);
  // Second 71 packs to the same word as 70, because odd seconds are dropped.
  EXPECT_EQ(UnixToDosDateTime(1483277671), PackDosDateTime({2017, 1, 1, 13, 34, 30}));

  UseZone(kCentralEurope);
  // One hour ahead of UTC in winter, so the same clock reading is 3600 seconds earlier.
  EXPECT_EQ(DosDateTimeToUnix(PackDosDateTime({2017, 1, 1, 13, 34, 30})), 1483277670 - 3600);
  // Summer time: 2017-07-01 10:00:00 UTC.
  EXPECT_EQ(DosDateTimeToUnix(PackDosDateTime({2017, 7, 1, 12, 0, 0})), 1498903200);
  EXPECT_EQ(UnixToDosDateTime(1498903200), PackDosDateTime({2017, 7, 1, 12, 0, 0}));
}

TEST_F(DosDateTimeTest, ClampsPosixTimesBeforeTheFormatsFirstYear) {
  UseZone("UTC0");
  EXPECT_EQ(UnixToDosDateTime(0), PackDosDateTime({1980, 1, 1, 0, 0, 0}));
}

TEST_F(DosDateTimeTest, KeepsAClockTimeSkippedBySummerTime) {
  UseZone(kCentralEurope);
  // 02:30 on that day falls in the hour skipped by the change to summer time; only a value, not a
  // particular one, is expected.
  EXPECT_TRUE(DosDateTimeToUnix(PackDosDateTime({2017, 3, 26, 2, 30, 0})).has_value());
}

// Each row fits the bit fields but names no real moment, so the conversion must yield nullopt
// rather than normalise the parts.
TEST_F(DosDateTimeTest, RejectsStampsThatNameNoMoment) {
  UseZone("UTC0");
  struct Row {
    const char* Sentence;
    DateTimeParts Parts;
  };
  const std::vector<Row> rows = {
      {"month 0 does not exist", {2017, 0, 10, 12, 0, 0}},
      {"month 13 does not exist", {2017, 13, 10, 12, 0, 0}},
      {"day 0 does not exist", {2017, 5, 0, 12, 0, 0}},
      {"February has no 30th", {2016, 2, 30, 12, 0, 0}},
      {"February 29 needs a leap year", {2017, 2, 29, 12, 0, 0}},
      {"April has no 31st", {2017, 4, 31, 12, 0, 0}},
      {"hour 24 does not exist", {2017, 5, 10, 24, 0, 0}},
      {"minute 60 does not exist", {2017, 5, 10, 12, 60, 0}},
      {"second 60 does not exist", {2017, 5, 10, 12, 0, 60}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(DosDateTimeToUnix(PackDosDateTime(row.Parts)), std::nullopt) << row.Sentence;
  }
}

}  // namespace
}  // namespace kdt::platform
