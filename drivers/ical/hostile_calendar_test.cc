// Calendars that other programs wrote, or that were made to harm: the built ical_driver run on
// them as the conduit runs it. What the driver does not understand survives an update, a file it
// must not read is refused at once, and nothing is made outside the calendar's own folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "drivers/ical/calendar_file.h"
#include "drivers/ical/commands.h"
#include "drivers/ical/exchange_file.h"
#include "tests/support/run_program.h"
#include "tests/support/test_files.h"
#include "tests/support/text_lines.h"

namespace ical_driver {
namespace {

using test_support::CrLf;
using test_support::CScratchFolder;
using test_support::ReadFile;
using test_support::WriteFile;

std::string Calendar(const std::string& components) {
  return CrLf("BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//tests//EN\n" + components +
              "END:VCALENDAR\n");
}

std::string Event(const std::string& uid, const std::string& lines) {
  return "BEGIN:VEVENT\nUID:" + uid + "\nDTSTAMP:20240101T000000Z\n" + lines + "END:VEVENT\n";
}

// The names in a folder, sorted.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class HostileCalendarTest : public ::testing::Test {
 protected:
  HostileCalendarTest() { std::filesystem::create_directories(Hll()); }

  std::string Hll() const { return scratch_.Path("hll"); }
  std::string CalendarPath() const { return Hll() + "/cal.ics"; }
  std::string CalendarText() const { return ReadFile(CalendarPath()); }
  void SetCalendar(const std::string& text) const { WriteFile(CalendarPath(), text); }
  std::string ErrorText() const { return ReadFile(scratch_.Data("conderr.txt")); }

  int Run(const std::string& command, const std::string& file, const std::string& calendar) const {
    const char* dir = std::getenv("DBC_BIN_DIR");
    const std::string program = std::string(dir != nullptr ? dir : "build/bin") + "/ical_driver";
    std::vector<std::string> env = {"PATH=" + Hll() + ";", "TZ=UTC",
                                    "DATEBOOK_DRIVER_TODAY=20240305"};
    env.insert(env.end(), extra_env_.begin(), extra_env_.end());
    const int status = test_support::RunWithEnvironment(
        {program, command, scratch_.DataFolder(), file, "Jane", "30", "screen", calendar}, env);
    if (status < 0) ADD_FAILURE() << "cannot run " << program;
    return status;
  }
  int Extract(const std::string& calendar = "cal.ics") const {
    return Run("extract", "desk.dat", calendar);
  }

  std::vector<CExchangeEntry> Entries() const {
    EXPECT_EQ(0, Extract()) << ErrorText();
    std::vector<CExchangeEntry> entries;
    std::string error;
    EXPECT_TRUE(ParseExchangeFile(ReadFile(scratch_.Data("desk.dat")), &entries, &error)) << error;
    return entries;
  }
  int ApplyUpdate(const std::vector<CExchangeEntry>& entries) const {
    std::string bytes, error;
    EXPECT_TRUE(FormatExchangeFile(entries, &bytes, &error)) << error;
    WriteFile(scratch_.Data("update.dat"), bytes);
    return Run("update", "update.dat", "cal.ics");
  }
  // Extracts the calendar's one event and applies an update that renames it.
  int RenameTheEvent(const std::string& name) const {
    std::vector<CExchangeEntry> entries = Entries();
    EXPECT_EQ(1u, entries.size());
    if (entries.size() != 1) return -1;
    entries[0].status = EntryStatus::kModified;
    entries[0].description = name;
    return ApplyUpdate(entries);
  }

  CScratchFolder scratch_{"hostile"};
  std::vector<std::string> extra_env_;
};

// Components of other programs (X- components at every level, VLOCATION, which libical neither
// knows nor writes) keep their bytes when the event that holds them is changed, its alarm too.
TEST_F(HostileCalendarTest, OtherProgramsComponentsSurviveAnUpdate) {
  const std::string top = "BEGIN:X-TOP\nX-A:1\nBEGIN:X-INNER\nX-B:2\nEND:X-INNER\nEND:X-TOP\n";
  const std::string in_event = "BEGIN:X-FOO\nX-C;P=1:three\nEND:X-FOO\n";
  const std::string location = "BEGIN:VLOCATION\nUID:room-4\nNAME:Room 4\nEND:VLOCATION\n";
  const std::string in_alarm = "BEGIN:X-SNOOZE\nX-D:4\nEND:X-SNOOZE\n";
  SetCalendar(
      Calendar(top + Event("a", "DTSTART:20240306T080000Z\nSUMMARY:A\n" + in_event + location +
                                    "BEGIN:VALARM\nACTION:DISPLAY\nDESCRIPTION:x\n"
                                    "TRIGGER:-PT5M\n" +
                                    in_alarm + "END:VALARM\n")));
  struct Case {
    const char* name;
    void (*change)(CExchangeEntry*);
  };
  const Case kCases[] = {
      {"summary", [](CExchangeEntry* e) { e->description = "Renamed"; }},
      {"alarm", [](CExchangeEntry* e) { e->alarm_advance = 15; }},
      {"time", [](CExchangeEntry* e) { e->start_minute = e->end_minute = 600; }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<CExchangeEntry> entries = Entries();
    ASSERT_EQ(1u, entries.size());
    entries[0].status = EntryStatus::kModified;
    c.change(&entries[0]);
    ASSERT_EQ(0, ApplyUpdate(entries)) << ErrorText();
    const std::string text = CalendarText();
    for (const std::string& kept : {top, in_event, location, in_alarm}) {
      EXPECT_NE(std::string::npos, text.find(CrLf(kept))) << kept << "\n" << text;
    }
  }
  EXPECT_EQ("Renamed", Entries()[0].description);

  // Blocks the driver cannot pair with what libical read (here two VCALENDARs) would be written
  // in libical's own form, which leaves such components out: the driver writes nothing instead.
  const std::string two =
      Calendar(Event("b", "DTSTART:20240306T080000Z\nSUMMARY:B\n")) + Calendar(CrLf(in_event));
  SetCalendar(two);
  EXPECT_EQ(5, Extract());
  EXPECT_NE(std::string::npos, ErrorText().find("components of other programs (X)")) << ErrorText();
  EXPECT_EQ(two, CalendarText());
  // So would a control character of a text, which libical drops when it reads it.
  const std::string control = Calendar(Event("c",
                                             "DTSTART:20240306T080000Z\nSUMMARY:C\x08"
                                             "D\n")) +
                              Calendar(Event("d", "DTSTART:20240307T080000Z\nSUMMARY:D\n"));
  SetCalendar(control);
  EXPECT_EQ(5, Extract());
  EXPECT_NE(std::string::npos, ErrorText().find("control character (\\x08")) << ErrorText();
  EXPECT_EQ(control, CalendarText());
}

// Files that are not a calendar a person keeps are refused before they are read: no wait on a
// FIFO, no endless read of a device, no huge file taken into memory. Nothing is extracted or
// written, and the error file says why.
TEST_F(HostileCalendarTest, FilesThatAreNoCalendarAreRefusedAtOnce) {
  const std::string fifo = scratch_.Path("fifo");
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  const std::string sparse = scratch_.Path("sparse.ics");
  const int fd = open(sparse.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(0, ftruncate(fd, (1 << 20) + 1));  // one byte over the limit the test sets
  close(fd);
  std::filesystem::create_directory(scratch_.Path("folder"));
  struct Case {
    const char* name;
    std::string calendar;
    const char* explanation;
  };
  const Case kCases[] = {
      {"FIFO", fifo, "is a FIFO, not a regular file"},
      {"link to a device", "/dev/zero", "is a device, not a regular file"},
      {"over the limit", sparse,
       "holds 1048577 bytes, more than the limit of 1 MB (DATEBOOK_DRIVER_MAX_CALENDAR_MB)"},
      {"folder", scratch_.Path("folder"), "is a folder"},
  };
  extra_env_ = {"DATEBOOK_DRIVER_MAX_CALENDAR_MB=1"};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(CalendarPath());
    std::filesystem::create_symlink(c.calendar, CalendarPath());
    for (const char* command : {"extract", "update"}) {
      WriteFile(scratch_.Data("update.dat"), "0000");
      std::filesystem::remove(scratch_.Data("desk.dat"));
      EXPECT_EQ(3, Run(command, std::string(command) == "extract" ? "desk.dat" : "update.dat",
                       "cal.ics"));
      EXPECT_NE(std::string::npos, ErrorText().find(c.explanation)) << ErrorText();
      EXPECT_EQ(test_support::kMissing, ReadFile(scratch_.Data("desk.dat")));
    }
  }
  EXPECT_EQ(std::filesystem::file_size(sparse), (1u << 20) + 1);
  extra_env_ = {"DATEBOOK_DRIVER_MAX_CALENDAR_MB=lots"};
  EXPECT_EQ(2, Extract());
  EXPECT_NE(std::string::npos, ErrorText().find("DATEBOOK_DRIVER_MAX_CALENDAR_MB=\"lots\""));
}

// Calendars whose expansion would take unbounded time, memory or stack are refused with a line
// naming what, never extracted in part.
TEST_F(HostileCalendarTest, CalendarsThatCannotBeExpandedInBoundedTimeAreRefused) {
  auto zone = [](const std::string& offset, const std::string& rule,
                 const std::string& start = "1970") {
    return "BEGIN:VTIMEZONE\nTZID:Odd\nBEGIN:STANDARD\nDTSTART:" + start +
           "0101T000000\nTZOFFSETFROM:+0100\nTZOFFSETTO:" + offset + "\n" + rule +
           "END:STANDARD\nEND:VTIMEZONE\n" +
           Event("z", "DTSTART;TZID=Odd:20240306T080000\nSUMMARY:Zoned\n");
  };
  std::string nested;
  for (int i = 0; i < 100000; ++i) nested += "BEGIN:X-N\r\n";
  for (int i = 0; i < 100000; ++i) nested += "END:X-N\r\n";
  struct Case {
    const char* name;
    std::string text;
    const char* explanation;
  };
  const Case kCases[] = {
      {"nested 100,000 deep", Calendar("") + nested, "nest more than 64 deep"},
      {"nested 65 deep, folded",
       Calendar(Event("a", "DTSTART:20240306T080000Z\n") +
                [] {
                  std::string deep;
                  for (int i = 0; i < 64; ++i) deep = "BEG\n IN:X-N\n" + deep + "END:X-N\n";
                  return deep;
                }()),
       "nest more than 64 deep"},
      {"zone changing every minute", Calendar(zone("+0200", "RRULE:FREQ=MINUTELY\n")),
       "\"Odd\" has a rule that repeats within a day (FREQ=MINUTELY)"},
      {"zone changing every second", Calendar(zone("+0200", "RRULE:FREQ=SECONDLY\n")),
       "repeats within a day (FREQ=SECONDLY)"},
      {"zone changing every week since 1900",
       Calendar(zone("+0200", "RRULE:FREQ=WEEKLY\n", "1900")),
       "changes its offset more than 5000 times (FREQ=WEEKLY)"},
      // libical steps through every minute looking for a 30 February.
      {"zone never changing, minute by minute",
       Calendar(zone("+0200", "RRULE:FREQ=MINUTELY;BYMONTH=2;BYMONTHDAY=30\n")),
       "repeats within a day (FREQ=MINUTELY;BYMONTHDAY=30;BYMONTH=2)"},
      {"event never repeating, hour by hour",
       Calendar(Event("s",
                      "DTSTART:20240301T000000Z\nRRULE:FREQ=HOURLY;BYMONTH=2;BYMONTHDAY=30\n"
                      "SUMMARY:Never\n")),
       "event \"Never\" (UID s): its rule FREQ=HOURLY;BYMONTHDAY=30;BYMONTH=2 repeats within the "
       "day but only on some days"},
      {"offset that does not exist", Calendar(zone("+9959", "")),
       "\"Odd\" has the UTC offset +9959, which does not exist"},
      // libical reads these as 20 and 2 minutes, and would write that back.
      {"offset of three digits", Calendar(zone("+020", "")),
       "line \"TZOFFSETTO:+020\" holds no UTC offset"},
      {"offset with a stray byte after a line end", Calendar(zone("+0200\r\x93", "")),
       "line \"TZOFFSETTO:+0200\\x0D\\x93\" holds no UTC offset"},
      {"hourly from 1990",
       Calendar(Event("h",
                      "DTSTART:19900101T000000Z\nRRULE:FREQ=HOURLY;COUNT=1000000\n"
                      "SUMMARY:Every hour\n")),
       "event \"Every hour\" (UID h): its rule FREQ=HOURLY;COUNT=1000000 gives more than 200000 "
       "occurrences"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SetCalendar(c.text);
    std::filesystem::remove(scratch_.Data("desk.dat"));
    EXPECT_EQ(3, Extract());
    EXPECT_NE(std::string::npos, ErrorText().find(c.explanation)) << ErrorText();
    EXPECT_EQ(test_support::kMissing, ReadFile(scratch_.Data("desk.dat")));
    EXPECT_EQ(c.text, CalendarText());
  }
  // The bounds leave room for what calendars hold: 64 levels, a zone that changes monthly.
  std::string deep;
  for (int i = 0; i < 63; ++i) deep = "BEGIN:X-N\n" + deep + "END:X-N\n";
  SetCalendar(Calendar(zone("+0200", "RRULE:FREQ=MONTHLY\n") + deep));
  EXPECT_EQ(1u, Entries().size()) << ErrorText();
}

// The calendar is written through a symbolic link to its target, and the driver makes no file
// beside a calendar that the settings name outside the calendar folder (it locks the calendar
// itself), so that a folder it may only read still allows an extract.
TEST_F(HostileCalendarTest, LinksAndPathsOutsideTheFolder) {
  const std::string real_folder = scratch_.Path("real");
  std::filesystem::create_directory(real_folder);
  WriteFile(real_folder + "/cal.ics",
            Calendar(Event("a", "DTSTART:20240306T080000Z\nSUMMARY:A\n")));
  std::filesystem::create_symlink("../real/cal.ics", CalendarPath());
  ASSERT_EQ(0, RenameTheEvent("Renamed")) << ErrorText();
  EXPECT_TRUE(std::filesystem::is_symlink(CalendarPath()));
  EXPECT_NE(std::string::npos, ReadFile(real_folder + "/cal.ics").find("SUMMARY:Renamed"));
  EXPECT_EQ(std::vector<std::string>{"cal.ics"}, Names(real_folder));
  EXPECT_EQ(std::vector<std::string>{"cal.ics"}, Names(Hll()));

  // An absolute path into a folder the driver may only read.
  std::filesystem::remove(CalendarPath());
  const std::string locked = scratch_.Path("locked");
  std::filesystem::create_directory(locked);
  WriteFile(locked + "/cal.ics", ReadFile(real_folder + "/cal.ics"));
  chmod(locked.c_str(), 0555);
  EXPECT_EQ(0, Extract(locked + "/cal.ics")) << ErrorText();
  EXPECT_NE(std::string::npos, ReadFile(scratch_.Data("desk.dat")).find("Renamed"));
  chmod(locked.c_str(), 0755);
  EXPECT_EQ(std::vector<std::string>{"cal.ics"}, Names(locked));
}

// A calendar program's save (write a new file, rename it over the calendar) while the update
// works is not lost: the driver sees that the calendar is no longer the file it read, and applies
// the update again to the saved one; a calendar that is saved at every attempt is left as saved,
// and the update fails so that the next synchronisation applies it.
TEST_F(HostileCalendarTest, ASaveDuringTheUpdateIsKept) {
  setenv("TZ", "UTC", 1);
  tzset();
  const std::string first = Calendar(Event("a", "DTSTART:20240306T080000Z\nSUMMARY:A\n"));
  SetCalendar(first);
  std::vector<CExchangeEntry> entries = Entries();
  ASSERT_EQ(1u, entries.size());
  entries[0].status = EntryStatus::kModified;
  entries[0].description = "Renamed";
  std::string bytes, error;
  ASSERT_TRUE(FormatExchangeFile(entries, &bytes, &error)) << error;
  WriteFile(scratch_.Data("update.dat"), bytes);

  int saves = 0;
  int saves_wanted = 1;
  CDriverRequest request;
  request.folder = scratch_.DataFolder();
  request.file = "update.dat";
  request.calendar_path = CalendarPath();
  request.before_replace = [&] {
    if (saves == saves_wanted) return;
    ++saves;
    // What a calendar program does: the whole calendar, with its new event, renamed into place.
    const std::string text = CalendarText();
    const std::string added =
        CrLf(Event("new" + std::to_string(saves), "DTSTART:20240307T080000Z\nSUMMARY:Added\n"));
    WriteFile(Hll() + "/saving",
              text.substr(0, text.rfind("END:VCALENDAR")) + added + "END:VCALENDAR\r\n");
    std::filesystem::rename(Hll() + "/saving", CalendarPath());
  };
  CDriverFailure failure;
  ASSERT_TRUE(RunUpdate(request, &failure)) << failure.message;
  EXPECT_NE(std::string::npos, CalendarText().find("UID:new1\r\n"));
  EXPECT_NE(std::string::npos, CalendarText().find("SUMMARY:Renamed"));

  saves = 0;
  saves_wanted = kAttemptsWhenReplaced;
  entries[0].description = "Again";
  ASSERT_TRUE(FormatExchangeFile(entries, &bytes, &error)) << error;
  WriteFile(scratch_.Data("update.dat"), bytes);
  EXPECT_FALSE(RunUpdate(request, &failure));
  EXPECT_EQ(kExitCalendar, failure.exit_code);
  EXPECT_NE(std::string::npos, failure.message.find("saved by another program")) << failure.message;
  const std::string text = CalendarText();
  EXPECT_NE(std::string::npos, text.find("UID:new3\r\n"));
  EXPECT_EQ(std::string::npos, text.find("SUMMARY:Again"));
  EXPECT_EQ(bytes, ReadFile(scratch_.Data("update.dat")));
}

// The lock is on the calendar itself, which each write replaces: a run that waited for it reads
// the calendar that the run before it wrote, not the file it opened before that run's rename.
TEST_F(HostileCalendarTest, ARunThatWaitedReadsTheCalendarWrittenMeanwhile) {
  SetCalendar(Calendar(Event("a", "DTSTART:20240306T080000Z\nSUMMARY:Old\n")));
  const int fd = open(CalendarPath().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(0, flock(fd, LOCK_EX));
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    WriteFile(Hll() + "/saving", Calendar(Event("a", "DTSTART:20240306T080000Z\nSUMMARY:New\n")));
    std::filesystem::rename(Hll() + "/saving", CalendarPath());
    close(fd);
  });
  EXPECT_EQ(0, Extract()) << ErrorText();
  writer.join();
  EXPECT_NE(std::string::npos, ReadFile(scratch_.Data("desk.dat")).find("New"));
}

}  // namespace
}  // namespace ical_driver
