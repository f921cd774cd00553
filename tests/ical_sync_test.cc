// A person's iCalendar file and the emulated handheld kept in step: the real hotsync program, the
// conduit, the handheld program and the iCalendar host driver on one home (whose default driver
// and calendar these are), in the machine's time zone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/ical_home.h"
#include "tests/support/test_files.h"
#include "tests/support/text_lines.h"

namespace {

using test_support::Count;
using test_support::Lines;
using test_support::LocalDay;
using test_support::WriteFile;

using Result = test_support::ProgramResult;

class IcalSyncTest : public ::testing::Test {
 protected:
  void SetUp() override { home_.Create(); }

  test_support::CIcalHome home_{"icalsync"};
};

// An event added on each side reaches the other, an event deleted on each side disappears from
// the other, and what the handheld does not know of the calendar survives.
TEST_F(IcalSyncTest, AddsAndDeletesCrossOverAndUnrelatedPropertiesSurvive) {
  const std::string tomorrow = LocalDay(1, false);
  home_.AddToCalendar(
      "X-OTHER-APP-COLOR:blue\n"
      "BEGIN:VEVENT\nUID:review@test\nDTSTAMP:20240101T000000Z\nDTSTART:" +
      tomorrow + "T140000\nDTEND:" + tomorrow +
      "T150000\nSUMMARY:Design review\nLOCATION:Room 4\n"
      "ATTENDEE;CN=\"Doe, Ann\":mailto:ann@example.org\nCATEGORIES:work,design\n"
      "X-OTHER-APP-ID:77\nEND:VEVENT\n"
      "BEGIN:VEVENT\nUID:lunch@test\nDTSTAMP:20240101T000000Z\nDTSTART:" +
      tomorrow +
      "T120000\nSUMMARY:Host lunch\nEND:VEVENT\n"
      "BEGIN:VTODO\nUID:todo@test\nSUMMARY:Buy milk\nEND:VTODO\n");
  ASSERT_EQ(0,
            home_
                .Run("handheld", "add --date " + LocalDay(2, true) +
                                     " --start 09:00 --end 09:30 --description Dentist --private")
                .status);
  home_.Sync();
  const std::string handheld = home_.Records();
  EXPECT_NE(std::string::npos, handheld.find("\"description\":\"Design review\"")) << handheld;
  EXPECT_NE(std::string::npos, handheld.find("\"start\":\"14:00\"")) << handheld;
  std::string calendar = home_.Calendar();
  EXPECT_NE(std::string::npos, calendar.find("SUMMARY:Dentist\r\n")) << calendar;
  EXPECT_NE(std::string::npos, calendar.find("CLASS:PRIVATE\r\n")) << calendar;
  EXPECT_EQ(3u, Count(calendar, "X-DATEBOOK-RECORD-ID:")) << calendar;

  // Each side deletes one event the other side made.
  ASSERT_EQ(0, home_.Run("handheld", "delete " + home_.IdOf("Design review")).status);
  const size_t lunch = home_.Calendar().find("BEGIN:VEVENT\r\nUID:lunch@test");
  ASSERT_NE(std::string::npos, lunch);
  calendar = home_.Calendar();
  calendar.erase(lunch, calendar.find("END:VEVENT\r\n", lunch) + 12 - lunch);
  WriteFile(home_.calendar_path(), calendar);
  home_.Sync();
  EXPECT_EQ(std::string::npos, home_.Records().find("Host lunch")) << home_.Records();
  calendar = home_.Calendar();
  EXPECT_EQ(std::string::npos, calendar.find("Design review")) << calendar;
  EXPECT_NE(std::string::npos, calendar.find("SUMMARY:Dentist")) << calendar;
  for (const char* kept : {"X-OTHER-APP-COLOR:blue", "BEGIN:VTODO", "SUMMARY:Buy milk"}) {
    EXPECT_NE(std::string::npos, calendar.find(kept)) << kept;
  }

  // A third sync with no change changes neither side.
  const std::string before_handheld = home_.Records();
  const std::string before_calendar = home_.Calendar();
  home_.Sync();
  EXPECT_EQ(before_handheld, home_.Records());
  EXPECT_EQ(before_calendar, home_.Calendar());
}

// The same event changed on both sides: both versions are kept on both sides, and the conflict
// is logged.
TEST_F(IcalSyncTest, AConflictKeepsBothVersions) {
  const std::string day = LocalDay(3, false);
  home_.AddToCalendar("BEGIN:VEVENT\nUID:meeting@test\nDTSTAMP:20240101T000000Z\nDTSTART:" + day +
                      "T090000\nDTEND:" + day +
                      "T100000\nSUMMARY:Project meeting\n"
                      "LOCATION:Hall\nEND:VEVENT\n");
  // The new handheld has no Date Book database before this first sync.
  const std::string first = home_.Sync();
  EXPECT_NE(std::string::npos,
            first.find("handheld: 1 added, 0 changed, 0 deleted; host: 0 added, 0 changed"))
      << first;
  const std::string id = home_.IdOf("Project meeting");
  ASSERT_NE("", id) << home_.Records();
  ASSERT_EQ(0, home_.Run("handheld", "edit " + id + " --description 'Meeting (handheld)'").status);
  home_.EditCalendar("SUMMARY:Project meeting", "SUMMARY:Meeting (host)");
  const std::string log = home_.Sync();
  const std::string handheld = home_.Records();
  EXPECT_NE(std::string::npos, handheld.find("Meeting (handheld)")) << handheld;
  EXPECT_NE(std::string::npos, handheld.find("Meeting (host)")) << handheld;
  const std::string calendar = home_.Calendar();
  EXPECT_NE(std::string::npos, calendar.find("SUMMARY:Meeting (handheld)")) << calendar;
  EXPECT_NE(std::string::npos, calendar.find("SUMMARY:Meeting (host)")) << calendar;
  EXPECT_NE(std::string::npos, calendar.find("LOCATION:Hall")) << calendar;
  EXPECT_NE(std::string::npos, log.find("Meeting (handheld)")) << log;
}

// A host recurring event reaches the handheld as its occurrences; a repeating handheld event
// reaches the host as its occurrences, which stay the same events from one sync to the next.
TEST_F(IcalSyncTest, RepeatingEventsOnEachSide) {
  home_.AddToCalendar(
      "BEGIN:VEVENT\nUID:standup@test\nDTSTAMP:20240101T000000Z\nDTSTART:" + LocalDay(1, false) +
      "T083000\nRRULE:FREQ=WEEKLY;COUNT=3\nSUMMARY:Stand-up\n"
      "END:VEVENT\n");
  ASSERT_EQ(0, home_
                   .Run("handheld", "add --date " + LocalDay(2, true) +
                                        " --start 07:00 --end 07:45 --description Swimming"
                                        " --repeat weekly")
                   .status);
  home_.Sync();
  EXPECT_EQ(3u, Count(home_.Records(), "\"description\":\"Stand-up\"")) << home_.Records();
  const std::string first = home_.Calendar();
  EXPECT_GE(Count(first, "SUMMARY:Swimming"), 4u) << first;
  // The conduit deletes and adds the occurrences anew at every sync: the driver keeps their
  // events (the same UIDs), and once they have their entry numbers nothing changes.
  const auto uids = [](const std::string& text) {
    std::vector<std::string> found;
    for (const std::string& line : Lines(text)) {
      if (line.rfind("UID:", 0) == 0) found.push_back(line);
    }
    return found;
  };
  home_.Sync();
  const std::string second = home_.Calendar();
  EXPECT_EQ(uids(first), uids(second));
  home_.Sync();
  EXPECT_EQ(3u, Count(home_.Records(), "\"description\":\"Stand-up\"")) << home_.Records();
  EXPECT_EQ(second, home_.Calendar());
  // No occurrence became an exception of the event, nor a single event of its own.
  const std::vector<std::string> swimming = home_.RecordsNamed("Swimming");
  ASSERT_EQ(1u, swimming.size()) << home_.Records();
  EXPECT_NE(std::string::npos, swimming[0].find("\"exceptions\":[]")) << swimming[0];
  EXPECT_EQ(0u, Count(second, "EXDATE")) << second;
}

// A calendar in which an event's start cannot be read fails the HotSync, and nothing is deleted on
// the handheld.
TEST_F(IcalSyncTest, ACalendarThatFailsToParseDeletesNothing) {
  home_.AddToCalendar("BEGIN:VEVENT\nUID:a@test\nDTSTAMP:20240101T000000Z\nDTSTART:" +
                      LocalDay(1, false) + "T090000\nSUMMARY:Host event\nEND:VEVENT\n");
  ASSERT_EQ(
      0, home_.Run("handheld", "add --date " + LocalDay(1, true) + " --description Mine").status);
  home_.Sync();
  const std::string handheld = home_.Records();
  ASSERT_NE(std::string::npos, handheld.find("Host event"));
  // A start libical cannot read: the event's time is lost, so the whole calendar is refused.
  home_.EditCalendar("DTSTART:" + LocalDay(1, false) + "T090000", "DTSTART:tomorrow at nine");
  const std::string damaged = home_.Calendar();
  Result r = home_.Run("hotsync", "sync");
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.out.find("DTSTART cannot be read")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("Datebook Synchronization Failed")) << r.out;
  EXPECT_EQ(handheld, home_.Records());
  EXPECT_EQ(damaged, home_.Calendar());
}

}  // namespace
