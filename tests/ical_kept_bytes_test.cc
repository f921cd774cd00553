// The calendar left as other programs wrote it: the real hotsync program, the conduit, the
// handheld program and the iCalendar driver on one home, under a fake clock. A HotSync writes the
// calendar file only when it changes something, and then changes only what it must: the
// driver's own properties and the events the handheld changed. Everything else (folding, blanks
// at the end of a value, empty properties, parameters libical does not keep, property order,
// components the driver does not know) stays byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/ical_home.h"
#include "tests/support/test_files.h"

namespace {

using test_support::CIcalHome;
using test_support::Count;
using test_support::WriteFile;

constexpr char kClock[] = "2026-06-01 09:00:00";

// A calendar as a web calendar exports it: calendar-level names, a time zone, long lines folded
// at 75 bytes, a description ending in blanks, an empty LOCATION, a reminder with an empty
// DESCRIPTION, a time-valued X- property, a to-do and a component of its own.
constexpr char kExported[] =
    "BEGIN:VCALENDAR\r\n"
    "PRODID:-//Example Corp//Web Calendar 70.9054//EN\r\n"
    "VERSION:2.0\r\n"
    "CALSCALE:GREGORIAN\r\n"
    "METHOD:PUBLISH\r\n"
    "X-WR-CALNAME:Family\r\n"
    "X-WR-TIMEZONE:Europe/Berlin\r\n"
    "BEGIN:VTIMEZONE\r\n"
    "TZID:Europe/Berlin\r\n"
    "X-LIC-LOCATION:Europe/Berlin\r\n"
    "BEGIN:DAYLIGHT\r\n"
    "TZOFFSETFROM:+0100\r\n"
    "TZOFFSETTO:+0200\r\n"
    "TZNAME:CEST\r\n"
    "DTSTART:19700329T020000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\n"
    "END:DAYLIGHT\r\n"
    "BEGIN:STANDARD\r\n"
    "TZOFFSETFROM:+0200\r\n"
    "TZOFFSETTO:+0100\r\n"
    "TZNAME:CET\r\n"
    "DTSTART:19701025T030000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\n"
    "END:STANDARD\r\n"
    "END:VTIMEZONE\r\n"
    "BEGIN:VEVENT\r\n"
    "DTSTART;TZID=Europe/Berlin:20260603T100000\r\n"
    "DTEND;TZID=Europe/Berlin:20260603T110000\r\n"
    "DTSTAMP:20260520T080000Z\r\n"
    "UID:team-sync-0001@example.com\r\n"
    "CREATED:20260501T080000Z\r\n"
    "DESCRIPTION:Join with the video link below. Bring the figures for the second qu\r\n"
    " arter and the plan for the summer.   \r\n"
    "LAST-MODIFIED:20260520T080000Z\r\n"
    "LOCATION:\r\n"
    "SEQUENCE:0\r\n"
    "STATUS:CONFIRMED\r\n"
    "SUMMARY:Team sync\r\n"
    "TRANSP:OPAQUE\r\n"
    "X-ORGANISER-REMIND-AT;VALUE=TIME:093000\r\n"
    "BEGIN:VALARM\r\n"
    "ACTION:DISPLAY\r\n"
    "DESCRIPTION:\r\n"
    "TRIGGER:-P0DT0H10M0S\r\n"
    "END:VALARM\r\n"
    "END:VEVENT\r\n"
    "BEGIN:VEVENT\r\n"
    "DTSTART;TZID=Europe/Berlin:20260604T083000\r\n"
    "DTEND;TZID=Europe/Berlin:20260604T090000\r\n"
    "DTSTAMP:20260520T080000Z\r\n"
    "UID:dentist-0002@example.com\r\n"
    "LAST-MODIFIED:20260510T080000Z\r\n"
    "LOCATION:\r\n"
    "SUMMARY:Dentist\r\n"
    "END:VEVENT\r\n"
    "BEGIN:VEVENT\r\n"
    "DTSTART;TZID=Europe/Berlin:20260602T180000\r\n"
    "DTEND;TZID=Europe/Berlin:20260602T190000\r\n"
    "RRULE:FREQ=WEEKLY;COUNT=4\r\n"
    "DTSTAMP:20260520T080000Z\r\n"
    "UID:yoga-0003@example.com\r\n"
    "LAST-MODIFIED:20260510T080000Z\r\n"
    "SUMMARY:Yoga  \r\n"
    "END:VEVENT\r\n"
    "BEGIN:VTODO\r\n"
    "DTSTAMP:20260520T080000Z\r\n"
    "UID:todo-0004@example.com\r\n"
    "SUMMARY:Buy paint\r\n"
    "END:VTODO\r\n"
    "BEGIN:X-ORGANISER-LAYOUT\r\n"
    "X-COLUMNS:3\r\n"
    "END:X-ORGANISER-LAYOUT\r\n"
    "END:VCALENDAR\r\n";

// The calendar without the driver's own properties (and their folded continuation lines).
std::string WithoutDriverLines(const std::string& calendar) {
  std::string kept;
  bool dropping = false;
  for (size_t at = 0; at < calendar.size();) {
    size_t end = calendar.find('\n', at);
    end = end == std::string::npos ? calendar.size() : end + 1;
    const std::string line = calendar.substr(at, end - at);
    at = end;
    if (line[0] != ' ') dropping = line.rfind("X-DATEBOOK-", 0) == 0;
    if (!dropping) kept += line;
  }
  return kept;
}

// The block "BEGIN:<kind>" ... "END:<kind>" of the calendar that holds `marker`.
std::string BlockWith(const std::string& calendar, const std::string& kind,
                      const std::string& marker) {
  const size_t at = calendar.find(marker);
  if (at == std::string::npos) return "";
  const size_t begin = calendar.rfind("BEGIN:" + kind + "\r\n", at);
  const size_t end = calendar.find("END:" + kind + "\r\n", at);
  if (begin == std::string::npos || end == std::string::npos) return "";
  return calendar.substr(begin, end + kind.size() + 6 - begin);
}

struct timespec ModifiedAt(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(0, stat(path.c_str(), &info)) << path;
  return info.st_mtim;
}

class KeptBytesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_.SetZone("Europe/Berlin");
    home_.Create();
    home_.SetClock(kClock);
  }
  CIcalHome home_{"keptbytes"};
};

TEST_F(KeptBytesTest, HotSyncsChangeOnlyWhatTheyMust) {
  WriteFile(home_.calendar_path(), kExported);
  home_.Sync();
  const std::string first = home_.Calendar();
  ASSERT_EQ(1u, home_.RecordsNamed("Team sync").size()) << home_.Records();
  ASSERT_EQ(1u, home_.RecordsNamed("Dentist").size()) << home_.Records();
  // The first HotSync adds only the driver's entry numbers and record IDs; writing a record ID
  // back is bookkeeping and stamps no LAST-MODIFIED.
  EXPECT_NE(kExported, first);
  EXPECT_EQ(kExported, WithoutDriverLines(first));

  // A HotSync with no edit on either side leaves the file as it was, its time included.
  const struct timespec before = ModifiedAt(home_.calendar_path());
  home_.Sync();
  EXPECT_EQ(first, home_.Calendar());
  const struct timespec after = ModifiedAt(home_.calendar_path());
  EXPECT_EQ(before.tv_sec, after.tv_sec);
  EXPECT_EQ(before.tv_nsec, after.tv_nsec);

  // An edit on the handheld changes that event alone, and stamps it alone.
  home_.Handheld("edit " + home_.IdOf("Dentist") + " --description 'Dentist, Dr Weber'");
  home_.Sync();
  const std::string edited = home_.Calendar();
  const std::string dentist = BlockWith(edited, "VEVENT", "UID:dentist-0002");
  EXPECT_NE(std::string::npos, dentist.find("SUMMARY:Dentist\\, Dr Weber\r\n")) << dentist;
  EXPECT_EQ(std::string::npos, dentist.find("LAST-MODIFIED:20260510T080000Z")) << dentist;
  EXPECT_EQ(1u, Count(dentist, "LAST-MODIFIED:"));
  // Its lines that the edit did not reach keep their place and bytes.
  EXPECT_EQ(0u, dentist.find("BEGIN:VEVENT\r\n"
                             "DTSTART;TZID=Europe/Berlin:20260604T083000\r\n"
                             "DTEND;TZID=Europe/Berlin:20260604T090000\r\n"
                             "DTSTAMP:20260520T080000Z\r\n"
                             "UID:dentist-0002@example.com\r\n"))
      << dentist;
  EXPECT_NE(std::string::npos, dentist.find("\r\nLOCATION:\r\n")) << dentist;
  for (const char* other : {"UID:team-sync-0001", "UID:yoga-0003"}) {
    EXPECT_EQ(BlockWith(first, "VEVENT", other), BlockWith(edited, "VEVENT", other)) << other;
  }
  EXPECT_EQ(BlockWith(first, "VTODO", "UID:todo-0004"), BlockWith(edited, "VTODO", "UID:todo"));
  EXPECT_EQ(first.substr(0, first.find("BEGIN:VEVENT")),
            edited.substr(0, edited.find("BEGIN:VEVENT")));

  // And the next HotSync without an edit writes nothing again.
  home_.Sync();
  EXPECT_EQ(edited, home_.Calendar());
}

// A file with LF line ends, as some programs write: a handheld edit of one event's reminder
// changes its TRIGGER alone, with an LF, and keeps the reminder's empty DESCRIPTION.
TEST_F(KeptBytesTest, AnEditInAFileWithLfLineEndsKeepsItsStyle) {
  std::string lf = kExported;
  for (size_t at = lf.find("\r\n"); at != std::string::npos; at = lf.find("\r\n", at)) {
    lf.erase(at, 1);
  }
  WriteFile(home_.calendar_path(), lf);
  home_.Sync();
  const std::string first = home_.Calendar();
  ASSERT_EQ(std::string::npos, first.find('\r')) << first;
  home_.Handheld("edit " + home_.IdOf("Team sync") + " --alarm 2h");
  home_.Sync();
  const std::string edited = home_.Calendar();
  EXPECT_EQ(std::string::npos, edited.find('\r')) << edited;
  EXPECT_NE(std::string::npos, edited.find("BEGIN:VALARM\nACTION:DISPLAY\nDESCRIPTION:\n"
                                           "TRIGGER:-PT2H\nEND:VALARM\n"))
      << edited;
  EXPECT_NE(std::string::npos, edited.find("X-ORGANISER-REMIND-AT;VALUE=TIME:093000\n"));
  EXPECT_EQ(first.substr(first.find("BEGIN:VEVENT\nDTSTART;TZID=Europe/Berlin:20260604")),
            edited.substr(edited.find("BEGIN:VEVENT\nDTSTART;TZID=Europe/Berlin:20260604")));
}

// A calendar of one event on 5 June in Berlin time, with the zone as `zone` defines it.
std::string ZonedCalendar(const std::string& zone, const std::string& summary) {
  return test_support::CrLf(
      "BEGIN:VCALENDAR\nPRODID:-//Example//Desktop Calendar 2.1//EN\nVERSION:2.0\n"
      "X-WR-CALNAME:Work\nBEGIN:VTIMEZONE\nTZID:Europe/Berlin\n" +
      zone + "END:VTIMEZONE\nBEGIN:VEVENT\nUID:" + summary +
      "@example.org\nDTSTAMP:20260520T080000Z\n"
      "DTSTART;TZID=Europe/Berlin:20260605T190000\nDTEND;TZID=Europe/Berlin:20260605T200000\n"
      "SUMMARY:" +
      summary + "\nEND:VEVENT\nEND:VCALENDAR\n");
}

// Berlin's rules as another program writes them: other names, a URL, no location.
constexpr char kBerlinRewritten[] =
    "TZURL:http://tzurl.example/zoneinfo/Europe/Berlin\n"
    "BEGIN:STANDARD\nTZNAME:MEZ\nTZOFFSETFROM:+0200\nTZOFFSETTO:+0100\n"
    "DTSTART:19961027T030000\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\nEND:STANDARD\n"
    "BEGIN:DAYLIGHT\nTZNAME:MESZ\nTZOFFSETFROM:+0100\nTZOFFSETTO:+0200\n"
    "DTSTART:19810329T020000\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\nEND:DAYLIGHT\n";
// A zone of that name that gives other times: three hours ahead all year.
constexpr char kBerlinWrong[] =
    "BEGIN:STANDARD\nTZNAME:X\nTZOFFSETFROM:+0300\nTZOFFSETTO:+0300\n"
    "DTSTART:19700101T000000\nEND:STANDARD\n";

// Install imports a file with its calendar-level properties, takes a time zone the calendar
// already has only when it gives the same times, and refuses one that would move events.
TEST_F(KeptBytesTest, InstallKeepsTheFilesPropertiesAndRefusesAZoneOfTheSameNameThatDiffers) {
  const std::string file = home_.scratch().Root() + "/import.ics";
  auto install = [&](const std::string& text) {
    WriteFile(file, text);
    EXPECT_EQ(0, home_.Run("hotsync", "settings set Install " + file).status);
    return home_.Run("hotsync", "sync");
  };
  ASSERT_EQ(0, install(kExported).status) << home_.Errors();
  std::string calendar = home_.Calendar();
  for (const char* line :
       {"CALSCALE:GREGORIAN\r\n", "METHOD:PUBLISH\r\n", "X-WR-CALNAME:Family\r\n",
        "X-WR-TIMEZONE:Europe/Berlin\r\n", "BEGIN:VTIMEZONE\r\n", "VERSION:2.0\r\n"}) {
    EXPECT_EQ(1u, Count(calendar, line)) << line << calendar;
  }
  EXPECT_EQ(1u, home_.RecordsNamed("Team sync").size()) << home_.Records();

  // The same zone as another program writes it: one definition stays, the calendar's name too.
  ASSERT_EQ(0, install(ZonedCalendar(kBerlinRewritten, "Choir")).status) << home_.Errors();
  calendar = home_.Calendar();
  EXPECT_EQ(1u, Count(calendar, "BEGIN:VTIMEZONE\r\n")) << calendar;
  EXPECT_EQ(1u, Count(calendar, "X-WR-CALNAME:")) << calendar;
  EXPECT_EQ(1u, Count(calendar, "X-WR-CALNAME:Family\r\n")) << calendar;
  const std::vector<std::string> choir = home_.RecordsNamed("Choir");
  ASSERT_EQ(1u, choir.size()) << home_.Records();
  EXPECT_NE(std::string::npos, choir[0].find("19:00")) << choir[0];

  // A zone of that name with other times is refused, naming it; nothing is imported.
  const test_support::ProgramResult refused = install(ZonedCalendar(kBerlinWrong, "Flight"));
  EXPECT_NE(0, refused.status);
  EXPECT_NE(std::string::npos, refused.out.find("time zone \"Europe/Berlin\" differently"))
      << refused.out;
  EXPECT_EQ(calendar, home_.Calendar());
  EXPECT_TRUE(home_.RecordsNamed("Flight").empty()) << home_.Records();
}

}  // namespace
