// The sync types in which one side overwrites the other, and a handheld that was reset or is not
// the one the desktop last synchronised with: the real hotsync program, the conduit, the handheld
// program and the iCalendar driver on one home.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/device/device_control.h"
#include "sdk/records.h"
#include "tests/support/ical_home.h"
#include "tests/support/test_files.h"

namespace {

using test_support::CIcalHome;
using test_support::Count;
using test_support::ProgramResult;
using test_support::ReadFile;
using test_support::WriteFile;

// The calendar without the driver's entry numbers, which an entry added to the host gets at the
// sync after the one that added it.
std::string WithoutEntryNumbers(const std::string& calendar) {
  std::string kept;
  for (const std::string& line : test_support::Lines(calendar)) {
    if (line.rfind("X-DATEBOOK-ENTRY:", 0) != 0 && line.rfind("X-DATEBOOK-NEXT-ENTRY:", 0) != 0) {
      kept += line + "\n";
    }
  }
  return kept;
}

// A timed VEVENT of the host calendar on the day `days` from today.
std::string HostEvent(CIcalHome& home, const std::string& uid, int days, const std::string& hour,
                      const std::string& summary) {
  const std::string day = home.Day(days, false);
  return "BEGIN:VEVENT\nUID:" + uid + "@test\nDTSTAMP:20240101T000000Z\nDTSTART:" + day + "T" +
         hour + "0000\nDTEND:" + day + "T" + hour + "3000\nSUMMARY:" + summary + "\nEND:VEVENT\n";
}

std::string AddOnHandheld(CIcalHome& home, int days, const std::string& description,
                          const std::string& more = "") {
  std::string id =
      home.Handheld("add --date " + home.Day(days, true) +
                    " --start 10:00 --end 10:30 --description '" + description + "' " + more);
  while (!id.empty() && id.back() == '\n') id.pop_back();
  return id;
}

// Both sides after a first sync: on the host Review (day 2), Lunch (day 3) and Conference (day 60,
// outside the 30-day window); on the handheld Dentist (day 4), Piano (day 5), a weekly Swim from
// tomorrow and Holiday (day 60). Then each side edits, adds and deletes one event of the other's.
class OverwriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_.Create();
    home_.AddToCalendar(HostEvent(home_, "review", 2, "11", "Review") +
                        HostEvent(home_, "lunch", 3, "12", "Lunch") +
                        HostEvent(home_, "conference", 60, "09", "Conference"));
    AddOnHandheld(home_, 4, "Dentist");
    AddOnHandheld(home_, 5, "Piano");
    AddOnHandheld(home_, 1, "Swim", "--repeat weekly");
    AddOnHandheld(home_, 60, "Holiday");
    home_.Sync();
    swims_ = Count(home_.Calendar(), "SUMMARY:Swim\r\n");
    ASSERT_GE(swims_, 4u) << home_.Calendar();

    home_.Handheld("edit " + home_.IdOf("Review") + " --description 'Review (handheld)'");
    AddOnHandheld(home_, 6, "Yoga");
    home_.Handheld("delete " + home_.IdOf("Lunch"));
    home_.EditCalendar("SUMMARY:Dentist", "SUMMARY:Dentist (host)");
    home_.AddToCalendar(HostEvent(home_, "dinner", 7, "19", "Dinner"));
    home_.RemoveEvent("Piano");
  }

  // One sync of the given type; answers its log.
  std::string SyncOfType(int type) {
    ProgramResult r = home_.Run("hotsync", "sync --type " + std::to_string(type));
    EXPECT_EQ(0, r.status) << r.out << home_.Errors();
    return r.out;
  }

  // Each description once on the handheld and once in the calendar, or on neither side.
  void ExpectOnBothSides(const std::vector<std::string>& present,
                         const std::vector<std::string>& absent) {
    const std::string calendar = home_.Calendar();
    for (const std::string& d : present) {
      EXPECT_EQ(1u, home_.RecordsNamed(d).size()) << d << "\n" << home_.Records();
      EXPECT_EQ(1u, Count(calendar, "SUMMARY:" + d + "\r\n")) << d << "\n" << calendar;
    }
    for (const std::string& d : absent) {
      EXPECT_EQ(0u, home_.RecordsNamed(d).size()) << d << "\n" << home_.Records();
      EXPECT_EQ(0u, Count(calendar, "SUMMARY:" + d + "\r\n")) << d << "\n" << calendar;
    }
    // The weekly event stays one record, and its occurrences are not doubled on the host.
    EXPECT_EQ(1u, home_.RecordsNamed("Swim").size()) << home_.Records();
    EXPECT_EQ(swims_, Count(calendar, "SUMMARY:Swim\r\n")) << calendar;
  }

  // A normal sync after the overwrite finds nothing to do.
  void ExpectSettled() {
    const std::string records = home_.Records();
    const std::string calendar = home_.Calendar();
    const std::string log = home_.Sync();
    EXPECT_EQ(records, home_.Records());
    EXPECT_EQ(WithoutEntryNumbers(calendar), WithoutEntryNumbers(home_.Calendar()));
    EXPECT_NE(std::string::npos, log.find("handheld: 0 added, 0 changed, 0 deleted")) << log;
  }

  CIcalHome home_{"overwrite"};
  size_t swims_ = 0;
};

// The host's entries win inside the window: the handheld's edit, add and delete are undone, the
// host's reach the handheld; what lies outside the window stays on each side.
TEST_F(OverwriteTest, DesktopOverwritesHandheld) {
  const std::string log = SyncOfType(kSyncDesktopOverwrites);
  ExpectOnBothSides({"Review", "Lunch", "Dentist (host)", "Dinner"},
                    {"Review (handheld)", "Yoga", "Piano", "Dentist"});
  EXPECT_EQ(1u, home_.RecordsNamed("Holiday").size()) << home_.Records();
  EXPECT_EQ(1u, Count(home_.Calendar(), "SUMMARY:Conference\r\n"));
  EXPECT_EQ(0u, home_.RecordsNamed("Conference").size());
  // What the handheld lost is named in the log.
  for (const char* lost : {"Review (handheld)", "Yoga", "Piano"}) {
    EXPECT_NE(std::string::npos, log.find(lost)) << lost << "\n" << log;
  }
  ExpectSettled();
}

// The handheld's records win inside the window: the host's edit, add and delete are undone, the
// handheld's reach the host; the host's entry outside the window stays.
TEST_F(OverwriteTest, HandheldOverwritesDesktop) {
  const std::string handheld_before = home_.Records();
  const std::string log = SyncOfType(kSyncHandheldOverwrites);
  ExpectOnBothSides({"Review (handheld)", "Yoga", "Piano", "Dentist"},
                    {"Review", "Lunch", "Dentist (host)", "Dinner"});
  EXPECT_EQ(1u, Count(home_.Calendar(), "SUMMARY:Conference\r\n")) << home_.Calendar();
  EXPECT_EQ(0u, Count(home_.Calendar(), "SUMMARY:Holiday\r\n"));
  // Nothing is written to the handheld: its records are as they were, the change marks cleared.
  std::string unmarked = handheld_before;
  for (size_t at = unmarked.find("\"dirty\":true"); at != std::string::npos;
       at = unmarked.find("\"dirty\":true", at)) {
    unmarked.replace(at, 12, "\"dirty\":false");
  }
  EXPECT_EQ(unmarked, home_.Records());
  for (const char* lost : {"Dentist (host)", "Dinner"}) {
    EXPECT_NE(std::string::npos, log.find(lost)) << lost << "\n" << log;
  }
  ExpectSettled();
}

// The handheld that the host knows is replaced: by the same one after a hard reset, or by another
// one (of the same user, synchronised elsewhere, with an old or a current ROM).
class NewHandheldTest : public ::testing::Test {
 protected:
  // The host holds Dentist, Lunch and the occurrences of a weekly Swim, all made on the handheld,
  // which also has the category Personal.
  void SetUp() override {
    home_.Create();
    AddOnHandheld(home_, 1, "Swim", "--repeat weekly");
    home_.Handheld("categories add Personal");
    AddOnHandheld(home_, 2, "Dentist", "--category Personal");
    home_.AddToCalendar(HostEvent(home_, "lunch", 3, "12", "Lunch"));
    home_.Sync();
    swims_ = Count(home_.Calendar(), "SUMMARY:Swim\r\n");
    ASSERT_GE(swims_, 4u) << home_.Calendar();
  }

  // The new handheld's own records: a weekly Run and Gym in the new category Travel, which take
  // the IDs (and Travel the category ID) that Swim, Dentist and Personal had.
  void AddNewRecords(CIcalHome& on) {
    on.Handheld("categories add Travel");
    AddOnHandheld(on, 1, "Run", "--repeat weekly");
    AddOnHandheld(on, 2, "Gym", "--category Travel");
  }

  // Nothing of the host is lost or overwritten, the host's events are back on the handheld, the
  // new handheld's reach the host, and the categories keep their names.
  void ExpectBothKept(const std::string& log) {
    const std::string calendar = home_.Calendar();
    for (const char* d : {"Dentist", "Lunch", "Gym"}) {
      EXPECT_EQ(1u, Count(calendar, std::string("SUMMARY:") + d + "\r\n")) << d << "\n" << calendar;
      EXPECT_EQ(1u, home_.RecordsNamed(d).size()) << d << "\n" << home_.Records();
    }
    EXPECT_EQ(swims_, Count(calendar, "SUMMARY:Swim\r\n")) << calendar;
    EXPECT_EQ(swims_, home_.RecordsNamed("Swim").size()) << home_.Records();
    EXPECT_EQ(1u, home_.RecordsNamed("Run").size()) << home_.Records();
    EXPECT_EQ(swims_, Count(calendar, "SUMMARY:Run\r\n")) << calendar;
    const std::string categories = home_.Handheld("categories");
    EXPECT_NE(std::string::npos, categories.find("Travel")) << categories;
    EXPECT_NE(std::string::npos, categories.find("Personal")) << categories;
    EXPECT_NE(std::string::npos, home_.RecordsNamed("Gym")[0].find("\"category\":\"Travel\""))
        << home_.Records();
    EXPECT_EQ(std::string::npos, log.find("modified on both")) << log;
    // The next sync finds nothing to do.
    const std::string records = home_.Records();
    home_.Sync();
    EXPECT_EQ(records, home_.Records());
    EXPECT_EQ(WithoutEntryNumbers(calendar), WithoutEntryNumbers(home_.Calendar()));
  }

  CIcalHome home_{"newhandheld"};
  size_t swims_ = 0;
};

TEST_F(NewHandheldTest, AResetHandheld) {
  home_.Handheld("reset");
  AddNewRecords(home_);
  const std::string log = home_.Sync();
  EXPECT_NE(std::string::npos, log.find("were matched by their contents")) << log;
  ExpectBothKept(log);
}

// A host that does not say that the handheld was reset: its Date Book, made anew by this sync
// while the backup lists records, tells the conduit as much, and the host's events return.
TEST_F(NewHandheldTest, AResetThatTheHostDoesNotReport) {
  home_.Handheld("reset");
  const std::string calendar = home_.Calendar();
  const std::string log = home_.Run("hotsync", "sync --first-sync 0").out;
  EXPECT_NE(std::string::npos, log.find("were matched by their contents")) << log;
  for (const char* d : {"Dentist", "Lunch"}) {
    EXPECT_EQ(1u, home_.RecordsNamed(d).size()) << d << "\n" << home_.Records();
  }
  EXPECT_EQ(swims_, home_.RecordsNamed("Swim").size()) << home_.Records();
  EXPECT_NE(std::string::npos, home_.Handheld("categories").find("Personal"));
  EXPECT_EQ(swims_, Count(home_.Calendar(), "SUMMARY:Swim\r\n")) << home_.Calendar();
  EXPECT_EQ(1u, Count(home_.Calendar(), "SUMMARY:Dentist\r\n")) << home_.Calendar();
}

// The same user's other handheld, synchronised with another desktop, takes the place of the
// first; with a current ROM and with an old one (major version 1).
class DifferentHandheldTest : public NewHandheldTest,
                              public ::testing::WithParamInterface<uint8_t> {};

TEST_P(DifferentHandheldTest, TakesThePlaceOfTheFirst) {
  CIcalHome other("otherdesktop");
  other.Create();
  AddNewRecords(other);
  other.Sync();
  const std::string device = other.home() + "/device.db";
  std::string error;
  ASSERT_EQ(kDeviceOk, DeviceOpenImage(device, &error)) << error;
  ASSERT_EQ(kDeviceOk, DeviceSetRomMajor(GetParam()));
  DeviceCloseImage();
  WriteFile(home_.home() + "/device.db", ReadFile(device));
  ExpectBothKept(home_.Sync());
}

INSTANTIATE_TEST_SUITE_P(RomMajor, DifferentHandheldTest, ::testing::Values(3, 1));

}  // namespace
