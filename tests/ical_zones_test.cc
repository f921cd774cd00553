// A person's HotSyncs in a time zone and at the ends of the day: the real hotsync program, the
// conduit, the handheld program and the iCalendar driver on one home, under a fake clock.
//
// The conduit and the driver must read the exchange file's local times in one zone, and agree on
// which days the window holds: otherwise an event moves by the zone's offset, a late event is
// deleted because the driver's today is already tomorrow, and an occurrence that one side counts
// in the window and the other does not becomes an exception.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "tests/support/ical_home.h"
#include "tests/support/zone_time.h"

namespace {

using test_support::CIcalHome;
using test_support::Count;
using test_support::InstantIn;
using test_support::StartsOf;
using test_support::Utc;

struct ZoneCase {
  const char* zone;
  const char* clock;  // the local wall time of both HotSyncs
};

// Each zone at 00:05 and 23:55, and Berlin on both of its clock-change days.
const ZoneCase kZoneCases[] = {
    {"UTC", "2026-12-14 00:05:00"},
    {"UTC", "2026-12-14 23:55:00"},
    {"Europe/Berlin", "2026-03-29 00:05:00"},
    {"Europe/Berlin", "2026-03-29 23:55:00"},
    {"Europe/Berlin", "2026-10-25 00:05:00"},
    {"Europe/Berlin", "2026-10-25 23:55:00"},
    {"America/New_York", "2026-12-14 00:05:00"},
    {"America/New_York", "2026-12-14 23:55:00"},
    {"Asia/Tokyo", "2026-12-14 00:05:00"},
    {"Asia/Tokyo", "2026-12-14 23:55:00"},
    {"Pacific/Kiritimati", "2026-12-14 00:05:00"},
    {"Pacific/Kiritimati", "2026-12-14 23:55:00"},
    {"Pacific/Pago_Pago", "2026-12-14 00:05:00"},
    {"Pacific/Pago_Pago", "2026-12-14 23:55:00"},
};

class IcalZonesTest : public ::testing::TestWithParam<ZoneCase> {};

// Times agree as instants on both sides, an event late tonight and one on the window's last day
// stay on both sides, and a daily event gains no exception.
TEST_P(IcalZonesTest, TimesAgreeAsInstantsAndNothingIsDeleted) {
  const ZoneCase c = GetParam();
  CIcalHome home("zones");
  home.SetZone(c.zone);
  home.Create();
  home.SetClock(c.clock);
  ASSERT_EQ(0, home.Run("hotsync", "settings set NumDays 7").status);
  const std::string today = home.Day(0, false);
  home.Handheld("add --date " + home.Day(0, true) +
                " --start 21:30 --end 22:00 --description Tonight");
  home.Handheld("add --date " + home.Day(1, true) +
                " --start 09:00 --end 10:00 --description Nine");
  home.Handheld("add --date " + home.Day(0, true) +
                " --start 08:00 --end 08:15 --description Daily --repeat daily");
  // Written as another program would: in UTC, at 14:00 local tomorrow and 10:00 local on the
  // window's last day.
  home.AddToCalendar("BEGIN:VEVENT\nUID:two@test\nDTSTAMP:20240101T000000Z\nDTSTART:" +
                     Utc(InstantIn(c.zone, home.Day(1, false), 14, 0)) +
                     "\nDURATION:PT1H\nSUMMARY:Host two\nEND:VEVENT\n"
                     "BEGIN:VEVENT\nUID:last@test\nDTSTAMP:20240101T000000Z\nDTSTART:" +
                     Utc(InstantIn(c.zone, home.Day(7, false), 10, 0)) +
                     "\nDURATION:PT1H\nSUMMARY:Last day\nEND:VEVENT\n");

  for (int sync = 1; sync <= 3; ++sync) {
    SCOPED_TRACE("sync " + std::to_string(sync));
    home.Sync();
    const std::vector<std::string> two = home.RecordsNamed("Host two");
    ASSERT_EQ(1u, two.size()) << home.Records();
    EXPECT_NE(std::string::npos, two[0].find("\"date\":\"" + home.Day(1, true) + "\""));
    EXPECT_NE(std::string::npos, two[0].find("\"start\":\"14:00\"")) << two[0];
    const std::vector<std::string> last = home.RecordsNamed("Last day");
    ASSERT_EQ(1u, last.size()) << home.Records();
    EXPECT_NE(std::string::npos, last[0].find("\"start\":\"10:00\"")) << last[0];
    EXPECT_EQ(1u, home.RecordsNamed("Tonight").size()) << home.Records();
    const std::vector<std::string> daily = home.RecordsNamed("Daily");
    ASSERT_EQ(1u, daily.size()) << home.Records();
    EXPECT_NE(std::string::npos, daily[0].find("\"exceptions\":[]")) << daily[0];

    const std::string calendar = home.Calendar();
    EXPECT_EQ(std::vector<time_t>{InstantIn(c.zone, home.Day(1, false), 9, 0)},
              StartsOf(calendar, "Nine", c.zone))
        << calendar;
    EXPECT_EQ(std::vector<time_t>{InstantIn(c.zone, today, 21, 30)},
              StartsOf(calendar, "Tonight", c.zone))
        << calendar;
    // The daily event's occurrences: one a day, from today to the window's last day, at 08:00.
    std::vector<time_t> expected;
    for (int day = 0; day <= 7; ++day)
      expected.push_back(InstantIn(c.zone, home.Day(day, false), 8, 0));
    std::vector<time_t> occurrences = StartsOf(calendar, "Daily", c.zone);
    std::sort(occurrences.begin(), occurrences.end());
    EXPECT_EQ(expected, occurrences) << calendar;
    EXPECT_EQ(1u, Count(calendar, "SUMMARY:Host two")) << calendar;
    EXPECT_EQ(1u, Count(calendar, "SUMMARY:Last day")) << calendar;
  }
}

INSTANTIATE_TEST_SUITE_P(Zones, IcalZonesTest, ::testing::ValuesIn(kZoneCases),
                         [](const ::testing::TestParamInfo<ZoneCase>& param) {
                           std::string name = std::string(param.param.zone) + "_" +
                                              std::string(param.param.clock).substr(5, 5) + "_" +
                                              std::string(param.param.clock).substr(11, 2);
                           for (char& ch : name) {
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

}  // namespace

// A week of daily HotSyncs across a clock change: a daily and a weekly handheld event and a weekly
// host series gain no exception, and no occurrence becomes a single event of its own.
TEST(IcalWindowTest, AWeekOfDailySyncsMakesNoExceptions) {
  CIcalHome home("window");
  home.SetZone("Europe/Berlin");
  home.Create();
  home.SetClock("2026-03-24 19:00:00");
  ASSERT_EQ(0, home.Run("hotsync", "settings set NumDays 7").status);
  home.Handheld("add --date " + home.Day(0, true) +
                " --start 09:00 --end 09:30 --description Daily --repeat daily");
  home.Handheld("add --date " + home.Day(2, true) +
                " --start 18:00 --end 19:00 --description Weekly --repeat weekly");
  home.AddToCalendar(
      "BEGIN:VEVENT\nUID:choir@test\nDTSTAMP:20240101T000000Z\nDTSTART;TZID=Europe/Berlin:" +
      home.Day(1, false) +
      "T200000\nDURATION:PT2H\nRRULE:FREQ=WEEKLY\nSUMMARY:Choir\nEND:VEVENT\n");
  for (int day = 0; day < 8; ++day) {
    home.SetClock(home.Day(day == 0 ? 0 : 1, true) + " 19:00:00");
    SCOPED_TRACE("day " + std::to_string(day));
    home.Sync();
    for (const char* name : {"Daily", "Weekly"}) {
      const std::vector<std::string> records = home.RecordsNamed(name);
      ASSERT_EQ(1u, records.size()) << home.Records();
      EXPECT_NE(std::string::npos, records[0].find("\"exceptions\":[]")) << records[0];
    }
    const std::string calendar = home.Calendar();
    EXPECT_EQ(0u, Count(calendar, "EXDATE")) << calendar;
    EXPECT_EQ(1u, Count(calendar, "SUMMARY:Choir")) << calendar;
    // The series' occurrences that entered the window so far, one record each: the first
    // (day 1 of the week) and, from the second day on, the one a week later.
    std::vector<std::string> dates;
    for (const std::string& record : home.RecordsNamed("Choir")) {
      const size_t at = record.find("\"date\":\"") + 8;
      dates.push_back(record.substr(at, 10));
    }
    std::sort(dates.begin(), dates.end());
    std::vector<std::string> expected{home.Day(1 - day, true)};
    if (day >= 1) expected.push_back(home.Day(8 - day, true));
    EXPECT_EQ(expected, dates) << home.Records();
  }
}
