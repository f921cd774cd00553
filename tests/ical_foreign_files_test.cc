// Calendars as other calendar programs write them, through the real programs: hotsync, the
// conduit, the handheld program and the iCalendar driver on one home under a fake clock. Each
// fixture is small and written in the manner of the export that showed the fault; each runs two
// HotSyncs around an edit on the handheld, and what was right after the first must still be right
// after the second.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/ical_home.h"
#include "tests/support/text_lines.h"
#include "tests/support/zone_time.h"

namespace {

using test_support::CIcalHome;
using test_support::Count;
using test_support::CrLf;
using test_support::Lines;
using test_support::WriteFile;

constexpr char kZone[] = "Europe/Berlin";
constexpr char kClock[] = "2026-12-14 08:00:00";  // a Monday; Berlin is at UTC+1

// A home whose calendar is `calendar` (LF line ends), before the first HotSync.
void StartHome(CIcalHome* home, const std::string& calendar) {
  home->SetZone(kZone);
  home->Create();
  home->SetClock(kClock);
  ASSERT_EQ(0, home->Run("hotsync", "settings set NumDays 7").status);
  WriteFile(home->calendar_path(), CrLf(calendar));
}

// The value of the first line of `text` that begins with `name` followed by ":" or ";".
std::string Value(const std::string& text, const std::string& name) {
  for (const std::string& line : Lines(text)) {
    if (line.rfind(name, 0) == 0 && (line[name.size()] == ':' || line[name.size()] == ';')) {
      return line.substr(line.find(':') + 1);
    }
  }
  return "";
}

std::string Field(const std::string& record, const std::string& name) {
  const size_t at = record.find("\"" + name + "\":");
  if (at == std::string::npos) return "";
  const size_t from = at + name.size() + 3;
  return record.substr(from, record.find_first_of(",}", from) - from);
}

// The dates of the handheld records named `description`, in record order.
std::vector<std::string> DatesOf(CIcalHome& home, const std::string& description) {
  std::vector<std::string> dates;
  for (const std::string& record : home.RecordsNamed(description)) {
    dates.push_back(Field(record, "date"));
  }
  return dates;
}

// A recurring event without a UID, as older exports write them: editing one occurrence on the
// handheld makes the driver write an override, which must name its series by UID. The series gets
// a UID then, and keeps it.
TEST(IcalForeignFilesTest, RecurringEventWithoutUidGetsOneThatStays) {
  CIcalHome home("nouid");
  StartHome(&home,
            "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Example//Desktop Calendar 3.5//EN\n"
            "BEGIN:VEVENT\nDTSTART:20261214T100000\nDTEND:20261214T103000\n"
            "RRULE:FREQ=DAILY;COUNT=5\nSUMMARY:Stand-up\nEND:VEVENT\n"
            "BEGIN:VEVENT\nDTSTART:20261216T150000\nSUMMARY:Single without UID\nEND:VEVENT\n"
            "END:VCALENDAR\n");
  home.Sync();
  ASSERT_EQ(5u, home.RecordsNamed("Stand-up").size()) << home.Records();
  const std::string second_day = home.RecordsNamed("Stand-up")[1];
  EXPECT_EQ("\"2026-12-15\"", Field(second_day, "date"));
  home.Handheld("edit " + Field(second_day, "id") + " --description 'Stand-up, room 2'");
  home.Handheld("edit " + home.IdOf("Single without UID") + " --description 'Single, moved'");

  home.Sync();
  const std::string after = home.Calendar();
  const std::string uid = Value(after, "UID");
  ASSERT_FALSE(uid.empty()) << after;
  // The series and its new override share one UID; the changed single event has its own.
  EXPECT_EQ(2u, Count(after, "UID:" + uid + "\r\n")) << after;
  EXPECT_EQ(3u, Count(after, "UID:")) << after;
  EXPECT_EQ(1u, Count(after, "RECURRENCE-ID:20261215T100000")) << after;
  EXPECT_EQ(std::vector<std::string>{"\"2026-12-15\""}, DatesOf(home, "Stand-up, room 2"));
  EXPECT_EQ(4u, home.RecordsNamed("Stand-up").size()) << home.Records();

  // A later edit of another occurrence finds the series by the UID it was given.
  home.Handheld("edit " + Field(home.RecordsNamed("Stand-up")[2], "id") +
                " --start 11:00 --end 11:30");
  home.Sync();
  home.Sync();
  const std::string last = home.Calendar();
  EXPECT_EQ(3u, Count(last, "UID:" + uid + "\r\n")) << last;
  EXPECT_EQ(4u, Count(last, "UID:")) << last;
  EXPECT_EQ(1u, home.RecordsNamed("Stand-up, room 2").size()) << home.Records();
  EXPECT_EQ(4u, home.RecordsNamed("Stand-up").size()) << home.Records();
}

// A VTIMEZONE whose STANDARD and DAYLIGHT parts lack DTSTART cannot place a time (libical would
// take offset 0): the zone its TZID names is used instead, also where the TZID is an Outlook-style
// Windows zone name. A TZID that names no zone fails the HotSync with a message naming it.
TEST(IcalForeignFilesTest, UnusableTimeZoneFallsBackToTheZoneItsTzidNames) {
  struct Case {
    const char* tzid;
    const char* zone;  // the zone the event's 09:00 is in; null: the sync must fail
  };
  const Case kCases[] = {
      {"Europe/Berlin", "Europe/Berlin"},
      {"America/New_York", "America/New_York"},
      {"(GMT-08.00) Pacific Time (US & Canada)", "America/Los_Angeles"},
      {"(UTC+09:00) Osaka, Sapporo, Tokyo", "Asia/Tokyo"},
      {"Pacific Standard Time", "America/Los_Angeles"},
      {"Nowhere/Atlantis", nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.tzid);
    CIcalHome home("zonefallback");
    const std::string tzid = c.tzid;
    StartHome(
        &home,
        "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Example//Mac Calendar 4.0//EN\n"
        "BEGIN:VTIMEZONE\nTZID:" +
            tzid +
            "\nBEGIN:STANDARD\nTZOFFSETFROM:+0200\nTZOFFSETTO:+0100\nTZNAME:CET\nEND:STANDARD\n"
            "BEGIN:DAYLIGHT\nTZOFFSETFROM:+0100\nTZOFFSETTO:+0200\nTZNAME:CEST\nEND:DAYLIGHT\n"
            "END:VTIMEZONE\n"
            "BEGIN:VEVENT\nUID:zoned@example\nDTSTAMP:20261201T000000Z\nDTSTART;TZID=\"" +
            tzid + "\":20261215T090000\nDURATION:PT1H\nSUMMARY:Call\nEND:VEVENT\nEND:VCALENDAR\n");
    const std::string before = home.Calendar();
    if (c.zone == nullptr) {
      const test_support::ProgramResult r = home.Run("hotsync", "sync");
      EXPECT_NE(std::string::npos, home.Errors().find("\"" + tzid + "\""))
          << r.out << home.Errors();
      EXPECT_EQ(before, home.Calendar());
      EXPECT_TRUE(home.RecordsNamed("Call").empty()) << home.Records();
      continue;
    }
    // Where the event's 09:00 falls on the handheld's clock (Berlin).
    const time_t start = test_support::InstantIn(c.zone, "20261215", 9, 0);
    struct tm local {};
    setenv("TZ", kZone, 1);
    tzset();
    localtime_r(&start, &local);
    unsetenv("TZ");
    tzset();
    char expected[48];
    std::snprintf(expected, sizeof expected, "\"%02d:%02d\"", local.tm_hour, local.tm_min);
    char date[48];
    std::snprintf(date, sizeof date, "\"%04d-%02d-%02d\"", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday);

    home.Sync();
    ASSERT_EQ(1u, home.RecordsNamed("Call").size()) << home.Records() << home.Errors();
    EXPECT_EQ(expected, Field(home.RecordsNamed("Call")[0], "start"));
    EXPECT_EQ(date, Field(home.RecordsNamed("Call")[0], "date"));
    home.Handheld("edit " + home.IdOf("Call") + " --description 'Call, agenda sent'");
    home.Sync();
    home.Sync();
    const std::vector<std::string> records = home.RecordsNamed("Call, agenda sent");
    ASSERT_EQ(1u, records.size()) << home.Records();
    EXPECT_EQ(expected, Field(records[0], "start"));
    // The event keeps its TZID and wall time; only its text changed.
    std::vector<std::string> starts;
    for (const std::string& line : Lines(home.Calendar())) {
      if (line.rfind("DTSTART", 0) == 0) starts.push_back(line);
    }
    ASSERT_EQ(1u, starts.size()) << home.Calendar();
    EXPECT_NE(std::string::npos, starts[0].find("TZID=")) << starts[0];
    EXPECT_NE(std::string::npos, starts[0].find(tzid)) << starts[0];
    EXPECT_EQ(":20261215T090000", starts[0].substr(starts[0].size() - 16)) << starts[0];
  }
}

// Two VCALENDARs in one file, an alarm whose TRIGGER is a date-time without VALUE=DATE-TIME, and
// a property libical cannot read: the HotSync goes on, the events of both calendars reach the
// handheld, the alarm rings when it says, and only the unreadable property is lost, with a line
// on stderr naming the event and the property.
TEST(IcalForeignFilesTest, SeveralCalendarsAndUnreadablePropertiesDoNotStopTheSync) {
  CIcalHome home("tolerant");
  StartHome(&home,
            "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Example//Groupware 1.9//EN\n"
            "BEGIN:VEVENT\nUID:first@example\nDTSTAMP:20261201T000000Z\n"
            "DTSTART:20261215T080000Z\nDTEND:20261215T090000Z\nSUMMARY:Review\nGEO:near the lake\n"
            "END:VEVENT\nEND:VCALENDAR\n"
            "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Example//Groupware 1.9//EN\n"
            "X-WR-CALDESC:Team events\nBEGIN:VEVENT\nUID:second@example\nDTSTAMP:20261201T000000Z\n"
            "DTSTART:20261216T130000Z\nDTEND:20261216T140000Z\nSUMMARY:Dentist\n"
            "BEGIN:VALARM\nACTION:DISPLAY\nDESCRIPTION:Dentist\nTRIGGER:20261216T124500Z\n"
            "END:VALARM\nEND:VEVENT\nEND:VCALENDAR\n");
  home.Sync();
  ASSERT_EQ(1u, home.RecordsNamed("Review").size()) << home.Records() << home.Errors();
  const std::vector<std::string> dentist = home.RecordsNamed("Dentist");
  ASSERT_EQ(1u, dentist.size()) << home.Records();
  EXPECT_EQ("{\"advance\":15", Field(dentist[0], "alarm")) << dentist[0];
  const std::string errors = home.Errors();
  EXPECT_NE(std::string::npos, errors.find("first@example")) << errors;
  // Named once, by the extract, although it reads the file a second time, with its lines, before
  // it writes the calendar (without the property, so that the update has nothing to name).
  EXPECT_EQ(1u, Count(errors, "property GEO")) << errors;

  home.Handheld("edit " + home.IdOf("Review") + " --start 10:00 --end 11:00");
  home.Sync();
  home.Sync();
  const std::string after = home.Calendar();
  EXPECT_EQ(1u, Count(after, "BEGIN:VCALENDAR")) << after;
  EXPECT_EQ(1u, Count(after, "X-WR-CALDESC:Team events\r\n")) << after;
  EXPECT_EQ(1u, Count(after, "UID:second@example")) << after;
  EXPECT_EQ(1u, Count(after, "TRIGGER;VALUE=DATE-TIME:20261216T124500Z")) << after;
  EXPECT_EQ(0u, Count(after, "GEO")) << after;
  EXPECT_EQ(1u, Count(after, "DTSTART:20261215T090000Z")) << after;
  ASSERT_EQ(1u, home.RecordsNamed("Review").size()) << home.Records();
  EXPECT_EQ("\"10:00\"", Field(home.RecordsNamed("Review")[0], "start"));
  ASSERT_EQ(1u, home.RecordsNamed("Dentist").size()) << home.Records();
  EXPECT_EQ("{\"advance\":15", Field(home.RecordsNamed("Dentist")[0], "alarm"));
}

// A floating daily series with an EXDATE in UTC, as some services write it: the excluded day
// stays off the handheld. A cancelled single event never reaches the handheld and stays in the
// calendar, and so does a cancelled series.
TEST(IcalForeignFilesTest, UtcExdateOnFloatingSeriesAndCancelledEventsStayOffTheHandheld) {
  CIcalHome home("excluded");
  StartHome(&home,
            "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Example//Web Calendar//EN\n"
            "BEGIN:VEVENT\nUID:gym@example\nDTSTAMP:20261201T000000Z\n"
            "DTSTART:20261214T180000\nDTEND:20261214T190000\nRRULE:FREQ=DAILY;COUNT=4\n"
            "EXDATE:20261215T170000Z\nSUMMARY:Gym\nEND:VEVENT\n"
            "BEGIN:VEVENT\nUID:party@example\nDTSTAMP:20261201T000000Z\n"
            "DTSTART:20261217T190000Z\nSTATUS:CANCELLED\nSUMMARY:Party\nEND:VEVENT\n"
            "BEGIN:VEVENT\nUID:course@example\nDTSTAMP:20261201T000000Z\n"
            "DTSTART:20261214T120000Z\nRRULE:FREQ=DAILY;COUNT=3\nSTATUS:CANCELLED\n"
            "SUMMARY:Course\nEND:VEVENT\n"
            "END:VCALENDAR\n");
  const std::vector<std::string> expected = {"\"2026-12-14\"", "\"2026-12-16\"", "\"2026-12-17\""};
  home.Sync();
  ASSERT_EQ(expected, DatesOf(home, "Gym")) << home.Records();
  EXPECT_TRUE(home.RecordsNamed("Party").empty()) << home.Records();
  EXPECT_TRUE(home.RecordsNamed("Course").empty()) << home.Records();

  home.Handheld("edit " + Field(home.RecordsNamed("Gym")[0], "id") + " --description 'Gym, legs'");
  home.Sync();
  home.Sync();
  EXPECT_EQ(std::vector<std::string>(expected.begin() + 1, expected.end()), DatesOf(home, "Gym"))
      << home.Records();
  EXPECT_EQ(1u, home.RecordsNamed("Gym, legs").size()) << home.Records();
  EXPECT_TRUE(home.RecordsNamed("Party").empty()) << home.Records();
  const std::string after = home.Calendar();
  EXPECT_EQ(1u, Count(after, "SUMMARY:Party")) << after;
  EXPECT_EQ(1u, Count(after, "SUMMARY:Course")) << after;
  EXPECT_EQ(1u, Count(after, "EXDATE:20261215T170000Z")) << after;
}

// A private event's title reaches the handheld as it is, with the private flag; the flag comes
// back as CLASS:PRIVATE, and a title changed on either side carries no "PERS: ".
TEST(IcalForeignFilesTest, PrivateEventsKeepTheirTitleAndTheirFlag) {
  CIcalHome home("private");
  StartHome(&home,
            "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Example//Web Calendar//EN\n"
            "BEGIN:VEVENT\nUID:doctor@example\nDTSTAMP:20261201T000000Z\n"
            "DTSTART:20261215T080000Z\nDTEND:20261215T083000Z\nCLASS:PRIVATE\nSUMMARY:Doctor\n"
            "END:VEVENT\n"
            "BEGIN:VEVENT\nUID:board@example\nDTSTAMP:20261201T000000Z\n"
            "DTSTART:20261216T080000Z\nCLASS:CONFIDENTIAL\nSUMMARY:Board\nEND:VEVENT\n"
            "END:VCALENDAR\n");
  home.Sync();
  const std::vector<std::string> doctor = home.RecordsNamed("Doctor");
  ASSERT_EQ(1u, doctor.size()) << home.Records();
  EXPECT_EQ("true", Field(doctor[0], "private"));
  // The handheld has no flag of its own for a confidential event: its text keeps the mark.
  ASSERT_EQ(1u, home.RecordsNamed("CONF: Board").size()) << home.Records();
  EXPECT_EQ("true", Field(home.RecordsNamed("CONF: Board")[0], "private"));

  home.Handheld("edit " + home.IdOf("Doctor") + " --description 'Doctor, bring card'");
  home.Handheld("add --date 2026-12-17 --start 12:00 --end 13:00 --description Lunch --private");
  home.EditCalendar("SUMMARY:Board", "SUMMARY:Board meeting");
  home.Sync();
  home.Sync();
  const std::string after = home.Calendar();
  EXPECT_EQ(0u, Count(after, "PERS")) << after;
  EXPECT_EQ(1u, Count(after, "SUMMARY:Doctor\\, bring card")) << after;
  EXPECT_EQ(1u, Count(after, "SUMMARY:Lunch")) << after;
  EXPECT_EQ(2u, Count(after, "CLASS:PRIVATE")) << after;
  EXPECT_EQ(1u, Count(after, "CLASS:CONFIDENTIAL")) << after;
  for (const char* name : {"Doctor, bring card", "Lunch", "CONF: Board meeting"}) {
    SCOPED_TRACE(name);
    const std::vector<std::string> records = home.RecordsNamed(name);
    ASSERT_EQ(1u, records.size()) << home.Records();
    EXPECT_EQ("true", Field(records[0], "private"));
  }

  // Made public on the handheld, the event loses CLASS:PRIVATE; made private again, it gets it.
  home.Handheld("edit " + home.IdOf("Lunch") + " --public");
  home.Sync();
  EXPECT_EQ(1u, Count(home.Calendar(), "CLASS:PRIVATE")) << home.Calendar();
  home.Handheld("edit " + home.IdOf("Lunch") + " --private");
  home.Sync();
  EXPECT_EQ(2u, Count(home.Calendar(), "CLASS:PRIVATE")) << home.Calendar();
  ASSERT_EQ(1u, home.RecordsNamed("Lunch").size()) << home.Records();
  EXPECT_EQ("true", Field(home.RecordsNamed("Lunch")[0], "private"));
}

}  // namespace

// Calendars made to harm, through the real programs: a calendar nested 100,000 deep fails the
// HotSync with the driver's own reason in the log (not a crash's exit status) and changes nothing;
// a calendar that the settings name outside the calendar folder gets no file made beside it.
TEST(IcalForeignFilesTest, HostileCalendarsFailWithTheDriversReasonAndMakeNothingBesideThem) {
  CIcalHome home("hostile");
  StartHome(&home,
            "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Example//EN\n"
            "BEGIN:VEVENT\nUID:review@example\nDTSTAMP:20261201T000000Z\n"
            "DTSTART:20261215T080000Z\nSUMMARY:Review\nEND:VEVENT\nEND:VCALENDAR\n");
  home.Sync();
  ASSERT_EQ(1u, home.RecordsNamed("Review").size()) << home.Records() << home.Errors();
  const std::string handheld = home.Records();
  const std::string good = home.Calendar();

  std::string nested;
  for (int i = 0; i < 100000; ++i) nested += "BEGIN:X-N\r\n";
  for (int i = 0; i < 100000; ++i) nested += "END:X-N\r\n";
  const std::string hostile = std::string(good).insert(good.rfind("END:VCALENDAR"), nested);
  WriteFile(home.calendar_path(), hostile);
  const test_support::ProgramResult r = home.Run("hotsync", "sync");
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.out.find("nest more than 64 deep")) << r.out;
  EXPECT_EQ(handheld, home.Records());
  EXPECT_EQ(hostile, home.Calendar());

  // A calendar two folders above the calendar folder.
  const std::string outside = home.scratch().Path("outside.ics");
  WriteFile(outside, good);
  ASSERT_EQ(0, home.Run("hotsync", "settings set HLLName ../../outside.ics").status)
      << home.Errors();
  home.Sync();
  EXPECT_EQ(test_support::kMissing, test_support::ReadFile(outside + ".lock"));
  EXPECT_EQ(1u, home.RecordsNamed("Review").size()) << home.Records();
}
