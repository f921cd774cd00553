// A handheld that refuses single records, and events that change between single and repeating,
// through the real hotsync program, the conduit, the handheld program and the iCalendar driver.
//
// The runs use a fixed clock (Monday 9 March 2026, 12:00) so that the weekdays of the events and
// of the window's days are known.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/ical_home.h"

namespace {

using test_support::CIcalHome;
using test_support::Count;
using test_support::ProgramResult;

constexpr char kClock[] = "2026-03-09 12:00:00";  // a Monday
constexpr char kClosingOk[] = "  20  Date Book\n";
constexpr char kClosingProblem[] = "  21  Date Book\n";

class IcalRefusalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_.Create();
    home_.SetClock(kClock);
    ASSERT_EQ(0, home_.Run("hotsync", "settings set NumDays 7").status);
  }

  // A HotSync with the handheld answering the given fault; it must end with the closing line
  // that says not everything was applied, and hotsync must not call it a success.
  std::string SyncRefusing(const std::string& fault) {
    ProgramResult r = home_.Run("hotsync", "sync --fail " + fault);
    EXPECT_NE(0, r.status) << r.out;
    EXPECT_EQ(1u, Count(r.out, kClosingProblem)) << r.out;
    EXPECT_EQ(0u, Count(r.out, kClosingOk)) << r.out;
    // The update reached the host, so the summary counts the host's side.
    EXPECT_EQ(0u, Count(r.out, "host: not known")) << r.out;
    return r.out;
  }
  // A HotSync that must end as a plain success.
  std::string SyncOk() {
    const std::string log = home_.Sync();
    EXPECT_EQ(1u, Count(log, kClosingOk)) << log;
    return log;
  }
  size_t OnHost(const std::string& summary) {
    return Count(home_.Calendar(), "SUMMARY:" + summary + "\r\n");
  }
  size_t OnHandheld(const std::string& description) {
    return home_.RecordsNamed(description).size();
  }

  CIcalHome home_{"icalrefusals"};
};

// The host's change that the handheld refuses stays to be done: the next HotSync writes it,
// instead of the handheld keeping the old version for good.
TEST_F(IcalRefusalsTest, ARefusedChangeIsWrittenByTheNextSync) {
  home_.Handheld("add --date " + home_.Day(1, true) +
                 " --start 09:00 --end 10:00 --description Dentist");
  SyncOk();
  home_.EditCalendar("SUMMARY:Dentist\r\n", "SUMMARY:Dentist at three\r\n");

  const std::string log = SyncRefusing("write:1:16403");
  EXPECT_EQ(1u, Count(log, "  11     - Could not modify the following record on Rizez:\n")) << log;
  EXPECT_EQ(1u, Count(log, "         Dentist at three, ")) << log;
  EXPECT_EQ(1u, OnHandheld("Dentist"));

  SyncOk();
  EXPECT_EQ(0u, OnHandheld("Dentist"));
  EXPECT_EQ(1u, OnHandheld("Dentist at three"));
  EXPECT_EQ(1u, OnHost("Dentist at three"));
  EXPECT_EQ(0u, OnHost("Dentist"));
}

// A refused new entry is logged, the other new entries and the host's changes still reach the
// handheld in the same run, and the refused one arrives with the next HotSync, once.
TEST_F(IcalRefusalsTest, ARefusedAddLetsTheRestOfTheRunThrough) {
  home_.Handheld("add --date " + home_.Day(1, true) +
                 " --start 09:00 --end 10:00 --description Meeting");
  SyncOk();
  const std::string day = home_.Day(2, false);
  home_.AddToCalendar("BEGIN:VEVENT\nUID:lunch-a@test\nDTSTAMP:20260101T000000Z\nDTSTART:" + day +
                      "T120000\nDTEND:" + day +
                      "T130000\nSUMMARY:Lunch A\nEND:VEVENT\n"
                      "BEGIN:VEVENT\nUID:lunch-b@test\nDTSTAMP:20260101T000000Z\nDTSTART:" +
                      day + "T180000\nDTEND:" + day + "T190000\nSUMMARY:Lunch B\nEND:VEVENT\n");
  home_.EditCalendar("SUMMARY:Meeting\r\n", "SUMMARY:Meeting moved\r\n");

  const std::string log = SyncRefusing("write:1:16404");
  EXPECT_EQ(1u, Count(log, "   9     - Could not copy the following record to Rizez:\n")) << log;
  EXPECT_EQ(1u, OnHandheld("Lunch A") + OnHandheld("Lunch B")) << home_.Records();
  EXPECT_EQ(1u, OnHandheld("Meeting moved")) << home_.Records();

  for (int run = 0; run < 2; ++run) {
    SyncOk();
    for (const char* summary : {"Lunch A", "Lunch B", "Meeting moved"}) {
      EXPECT_EQ(1u, OnHandheld(summary)) << summary << "\n" << home_.Records();
      EXPECT_EQ(1u, OnHost(summary)) << summary << "\n" << home_.Calendar();
    }
  }
}

// The host's deletion that the handheld refuses stays to be done: the next HotSync deletes the
// record, instead of taking it for a new handheld record and putting it back on the host.
TEST_F(IcalRefusalsTest, ARefusedDeletionIsDoneByTheNextSync) {
  home_.Handheld("add --date " + home_.Day(1, true) +
                 " --start 18:00 --end 19:00 --description Gym");
  home_.Handheld("add --date " + home_.Day(2, true) +
                 " --start 08:00 --end 09:00 --description Swim");
  SyncOk();
  home_.RemoveEvent("Gym");

  const std::string log = SyncRefusing("delete:1:16403");
  EXPECT_EQ(1u, Count(log, "  12     - Could not delete the following record on Rizez:\n")) << log;
  EXPECT_EQ(1u, OnHandheld("Gym"));

  for (int run = 0; run < 2; ++run) {
    SyncOk();
    EXPECT_EQ(0u, OnHandheld("Gym")) << home_.Records();
    EXPECT_EQ(0u, OnHost("Gym")) << home_.Calendar();
    EXPECT_EQ(1u, OnHandheld("Swim"));
    EXPECT_EQ(1u, OnHost("Swim"));
  }
}

// An occurrence the host deleted becomes an exception of the handheld's event; when the handheld
// refuses the event written back, the next HotSync writes it, instead of putting the occurrence
// back on the host from the event that lacks the exception.
TEST_F(IcalRefusalsTest, ARefusedExceptionIsWrittenByTheNextSync) {
  home_.Handheld("add --date " + home_.Day(1, true) +
                 " --start 07:00 --end 08:00 --description Yoga --repeat weekly --days tue,thu");
  SyncOk();
  ASSERT_EQ(2u, OnHost("Yoga"));
  home_.RemoveEvent("Yoga");  // Tuesday's occurrence, the first in the file

  const std::string log = SyncRefusing("write:1:16403");
  EXPECT_EQ(1u, Count(log, "  11     - Could not modify the following record on Rizez:\n")) << log;
  EXPECT_NE(std::string::npos, home_.Records().find("\"exceptions\":[]")) << home_.Records();
  EXPECT_EQ(1u, OnHost("Yoga"));

  for (int run = 0; run < 2; ++run) {
    SyncOk();
    EXPECT_NE(std::string::npos,
              home_.Records().find("\"exceptions\":[\"" + home_.Day(1, true) + "\"]"))
        << home_.Records();
    EXPECT_EQ(1u, OnHost("Yoga")) << home_.Calendar();
  }
}

// A single event made weekly on the handheld: its single entry leaves the host, which holds the
// occurrences alone, whatever the host did to the single meanwhile.
TEST_F(IcalRefusalsTest, ASingleEventMadeRepeatingLeavesNoSingleOnTheHost) {
  struct Case {
    const char* name;
    const char* host_edit;            // what the host does to the single, "" nothing
    size_t host_version_on_handheld;  // "Yoga (host)" records on the handheld afterwards
  };
  const Case kCases[] = {
      {"host unchanged", "", 0},
      {"host changed it too", "edit", 1},
      {"host deleted it", "delete", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CIcalHome home("icalrepeat");
    home.Create();
    home.SetClock(kClock);
    ASSERT_EQ(0, home.Run("hotsync", "settings set NumDays 7").status);
    std::string id = home.Handheld("add --date " + home.Day(1, true) +
                                   " --start 07:00 --end 08:00 --description Yoga");
    id.erase(id.find_last_not_of('\n') + 1);
    home.Sync();
    // Tuesdays and Thursdays: 10 and 12 March lie in the window, its last day (16 March) not.
    home.Handheld("edit " + id + " --repeat weekly --days tue,thu");
    if (std::string(c.host_edit) == "edit") {
      home.EditCalendar("SUMMARY:Yoga\r\n", "SUMMARY:Yoga (host)\r\n");
    } else if (std::string(c.host_edit) == "delete") {
      home.RemoveEvent("Yoga");
    }
    for (int run = 0; run < 3; ++run) {
      SCOPED_TRACE("sync " + std::to_string(run + 1));
      home.Sync();
      const std::string calendar = home.Calendar();
      EXPECT_EQ(2u, Count(calendar, "SUMMARY:Yoga\r\n")) << calendar;
      EXPECT_EQ(2u, Count(calendar, "X-DATEBOOK-REPEAT")) << calendar;
      EXPECT_EQ(c.host_version_on_handheld, Count(calendar, "SUMMARY:Yoga (host)\r\n"));
      const std::vector<std::string> yoga = home.RecordsNamed("Yoga");
      ASSERT_EQ(1u, yoga.size()) << home.Records();
      EXPECT_NE(std::string::npos, yoga[0].find("\"repeat\":{")) << yoga[0];
      EXPECT_EQ(c.host_version_on_handheld, home.RecordsNamed("Yoga (host)").size());
    }
  }
}

// The reverse: a weekly event made single leaves only the single on the host.
TEST_F(IcalRefusalsTest, ARepeatingEventMadeSingleLeavesNoOccurrencesOnTheHost) {
  std::string id = home_.Handheld("add --date " + home_.Day(1, true) +
                                  " --start 07:00 --end 08:00 --description Yoga"
                                  " --repeat weekly --days tue,thu");
  id.erase(id.find_last_not_of('\n') + 1);
  SyncOk();
  ASSERT_EQ(2u, OnHost("Yoga"));
  home_.Handheld("edit " + id + " --no-repeat");
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE("sync " + std::to_string(run + 1));
    SyncOk();
    const std::string calendar = home_.Calendar();
    EXPECT_EQ(1u, OnHost("Yoga")) << calendar;
    EXPECT_EQ(0u, Count(calendar, "X-DATEBOOK-REPEAT")) << calendar;
    EXPECT_EQ(1u, OnHandheld("Yoga"));
  }
}

}  // namespace
