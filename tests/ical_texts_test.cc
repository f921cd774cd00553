// Texts that an exchange-file line folds (a description over 60 bytes, a long note, ";", a
// private mark) through the real iCalendar driver and the real programs: what the conduit hands
// the driver's update comes back from its extract byte for byte, so that syncs with no edit change
// nothing on either side, and a host edit leaves the handheld's texts as the person wrote them.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "conduit/format/profs_record.h"
#include "conduit/format/profs_table.h"
#include "sdk/exchange_line.h"
#include "tablelib/local_time.h"
#include "tablelib/repeat.h"
#include "tests/support/ical_home.h"
#include "tests/support/run_program.h"
#include "tests/support/test_files.h"
#include "tests/support/text_lines.h"

namespace {

using test_support::ShellQuoted;

using test_support::CIcalHome;
using test_support::Count;
using test_support::CScratchFolder;
using test_support::Lines;
using test_support::ReadFile;
using test_support::WriteFile;

constexpr char kBerlin[] = "Europe/Berlin";
constexpr char kToday[] = "20260310";
constexpr int kWindowDays = 30;

// ---------------------------------------------------------------------------------------------
// update then extract, on the driver alone

// A record as the conduit writes it from a handheld record: texts with CR LF line breaks.
struct CTextRecord {
  uint32_t id = 0;
  int day = 0;  // days after kToday
  bool untimed = false;
  int start_minute = 0;
  int end_minute = 0;
  int alarm_advance = 0;  // 0: none
  int alarm_unit = 0;
  bool is_private = false;
  bool repeat = false;
  std::string description;
  std::string note;
};

// Random handheld text: mostly words, with the bytes the exchange file treats specially (";" and
// line breaks), ":" that a ";" turns into, iCalendar's own special characters, Latin-1 and UTF-8
// bytes, control bytes and private marks.
std::string RandomText(std::mt19937& random, size_t length) {
  static const std::string kWord = "abcdefghijklmnopqrstuvwxyz ABCXYZ0123456789";
  static const std::string kSpecial = ";;;:,\\\"'.-";
  std::string text;
  if (length >= 6 && random() % 8 == 0) text = random() % 2 != 0 ? "PERS: " : "CONF:";
  while (text.size() < length) {
    const unsigned pick = random() % 100;
    if (pick < 70) {
      text += kWord[random() % kWord.size()];
    } else if (pick < 80) {
      text += kSpecial[random() % kSpecial.size()];
    } else if (pick < 86) {
      text += "\r\n";
    } else if (pick < 92) {
      text += static_cast<char>(0x80 + random() % 0x80);
    } else if (pick < 96) {
      text += "\xc3\xa9";  // é in UTF-8
    } else if (pick < 98) {
      // A tab or another control byte, which iCalendar text may not hold as it is.
      const char control = static_cast<char>(1 + random() % 31);
      text += control == '\r' || control == '\n' ? '\t' : control;
    } else {
      // A run of exactly 60 bytes before a line break, where a fold and a break meet.
      text += std::string(60, 'w') + "\r\n";
    }
  }
  // A line break is one handheld byte (LF) and cannot be cut in two.
  if (text.size() > length && text.back() == '\n') text.resize(text.size() - 2);
  if (text.size() > length) text.resize(length);
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return text;
}

CTextRecord RandomRecord(std::mt19937& random, uint32_t id) {
  CTextRecord r;
  r.id = id;
  r.day = static_cast<int>(random() % 21);  // in March
  r.untimed = random() % 5 == 0;
  r.start_minute = static_cast<int>(random() % (24 * 60));
  r.end_minute = r.start_minute + static_cast<int>(random() % (24 * 60 - r.start_minute));
  if (random() % 3 == 0) {
    r.alarm_advance = 1 + static_cast<int>(random() % 99);
    r.alarm_unit = static_cast<int>(random() % 3);
  }
  r.is_private = random() % 4 == 0;
  r.repeat = random() % 6 == 0;
  r.description = RandomText(random, random() % 256);
  switch (random() % 3) {
    case 0:
      break;
    case 1:
      r.note = RandomText(random, random() % 300);
      break;
    default:
      r.note = RandomText(random, random() % 4096);
      break;
  }
  return r;
}

// The cases where a fold and the text meet, written out.
std::vector<CTextRecord> EdgeRecords() {
  const std::string s60(60, 's');
  const std::vector<std::pair<std::string, std::string>> texts = {
      {s60, "a note after an exact line"},
      {s60 + "x", ""},
      {std::string(120, 'd'), std::string(60, 'n') + "\r\n" + std::string(60, 'm')},
      {"", std::string(4095, 'n')},
      {"Call A; then B", "first; second\r\n\r\nthird:"},
      {"PERS:no space", ""},
      {"PERS: PERS: twice", "x"},
      {"two\r\nlines", "and a note"},
      {"ends in a break\r\n", ""},
      {"Caf\xe9 cr\xe8me", "na\xefve"},
      {"", ""},
  };
  std::vector<CTextRecord> records;
  uint32_t id = 0x100;
  for (bool is_private : {false, true}) {
    for (const auto& text : texts) {
      CTextRecord r;
      r.id = ++id;
      r.day = 1;
      r.start_minute = 9 * 60;
      r.end_minute = 10 * 60;
      r.is_private = is_private;
      r.description = text.first;
      r.note = text.second;
      records.push_back(r);
    }
  }
  return records;
}

class IcalTextsDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", kBerlin, 1);
    tzset();
    std::filesystem::create_directories(scratch_.Path("hll"));
  }

  std::string CalendarPath() const { return scratch_.Path("hll") + "/cal.ics"; }

  // Runs the driver as the conduit does; answers its exit code.
  int Driver(const std::string& command, const std::string& file) const {
    const char* dir = std::getenv("DBC_BIN_DIR");
    const std::string program = std::string(dir != nullptr ? dir : "build/bin") + "/ical_driver";
    const std::vector<std::string> args = {program,  command,  scratch_.DataFolder(),
                                           file,     "Jane",   std::to_string(kWindowDays),
                                           "screen", "cal.ics"};
    const std::vector<std::string> env = {"PATH=" + scratch_.Path("hll") + ";",
                                          std::string("TZ=") + kBerlin,
                                          std::string("DATEBOOK_DRIVER_TODAY=") + kToday};
    return test_support::RunWithEnvironment(args, env);
  }

  // The update file the conduit's own writer makes of the records (all new to the host).
  std::string WriteUpdate(const std::vector<CTextRecord>& records) const {
    CProfsTable table;
    CProfsRecord r(table, 0);
    for (const CTextRecord& t : records) {
      EXPECT_EQ(0, table.AppendBlankRecord(static_cast<CDateBkRecord&>(r)));
      r.SetRecordId(t.id);
      int32_t start = 0, end = 0;
      tablelib::MakeLocalTime(2026, 3, 10 + t.day, t.untimed ? 0 : t.start_minute / 60,
                              t.untimed ? 0 : t.start_minute % 60, 0, &start);
      tablelib::MakeLocalTime(2026, 3, 10 + t.day, t.untimed ? 0 : t.end_minute / 60,
                              t.untimed ? 0 : t.end_minute % 60, 0, &end);
      r.SetStartTime(start);
      r.SetEndTime(end);
      r.SetUnTimedFlag(t.untimed ? 1 : 0);
      r.SetAlarmFlag(t.alarm_advance > 0 ? 1 : 0);
      r.SetAlarmAdvTime(t.alarm_advance > 0 ? t.alarm_advance : -1);
      r.SetAlarmAdvUnit(t.alarm_unit);
      r.SetPrivate(t.is_private ? 1 : 0);
      r.SetDescription(t.description);
      r.SetNote(t.note);
      if (t.repeat) r.SetRepWeekly(CWeekly(0x7f, 1, -1, 0));
      r.SetStatus(kStatusAdded);
    }
    const std::string path = scratch_.Data("update.dat");
    EXPECT_EQ(0, table.SaveTo(path));
    return ReadFile(path);
  }

  // The record lines of an exchange file, by record ID.
  static std::map<std::string, std::string> LinesById(const std::string& bytes) {
    std::map<std::string, std::string> lines;
    size_t at = exchange_line::kCountWidth;
    exchange_line::CRawLine raw;
    for (size_t end; (end = exchange_line::SplitRecordLine(bytes, at, &raw)) != std::string::npos;
         at = end + exchange_line::kLineEndWidth) {
      const std::string line = bytes.substr(at, end - at);
      EXPECT_TRUE(lines.emplace(raw.record_id, line).second) << line;
    }
    EXPECT_EQ(bytes.size(), at);
    return lines;
  }

  // The line without what the host gives it or takes from it: the entry number and the status.
  static std::string Content(const std::string& line) {
    namespace codec = exchange_line;
    return line.substr(0, codec::kEntryNumber.offset) +
           line.substr(codec::kDate.offset, codec::kStatus.offset - codec::kDate.offset) +
           line.substr(codec::kAlarmAdvance.offset);
  }

  // Applies the records as new host entries, then the extract as an update that changes every
  // entry to itself; both extracts must give every line back.
  void ExpectEveryLineBack(const std::vector<CTextRecord>& records) {
    WriteFile(CalendarPath(), test_support::CrLf("BEGIN:VCALENDAR\nVERSION:2.0\n"
                                                 "PRODID:-//tests//EN\nEND:VCALENDAR\n"));
    const std::map<std::string, std::string> sent = LinesById(WriteUpdate(records));
    ASSERT_EQ(records.size(), sent.size());
    ASSERT_EQ(0, Driver("update", "update.dat")) << ReadFile(scratch_.Data("conderr.txt"));
    ASSERT_EQ(0, Driver("extract", "desk.dat")) << ReadFile(scratch_.Data("conderr.txt"));
    const std::string first = ReadFile(scratch_.Data("desk.dat"));
    const std::map<std::string, std::string> back = LinesById(first);
    ASSERT_EQ(sent.size(), back.size());
    for (const auto& kv : sent) {
      ASSERT_EQ(1u, back.count(kv.first)) << kv.second;
      EXPECT_EQ(Content(kv.second), Content(back.at(kv.first)));
    }

    // Every entry sent back as changed to what it is: the calendar stays, the extract too.
    std::string again = first;
    for (const auto& kv : back) again[again.find(kv.second) + 30] = '3';
    WriteFile(scratch_.Data("update.dat"), again);
    const std::string calendar = ReadFile(CalendarPath());
    ASSERT_EQ(0, Driver("update", "update.dat")) << ReadFile(scratch_.Data("conderr.txt"));
    EXPECT_EQ(calendar, ReadFile(CalendarPath()));
    ASSERT_EQ(0, Driver("extract", "desk.dat")) << ReadFile(scratch_.Data("conderr.txt"));
    EXPECT_EQ(first, ReadFile(scratch_.Data("desk.dat")));
  }

  CScratchFolder scratch_{"texts"};
};

TEST_F(IcalTextsDriverTest, TextsWhereAFoldMeetsTheTextComeBackByteForByte) {
  ExpectEveryLineBack(EdgeRecords());
  // The calendar reads as the person wrote the texts: the whole description is the summary, the
  // note is the description, without the breaks the exchange file folds in.
  const std::string calendar = ReadFile(CalendarPath());
  std::string unfolded;
  for (const std::string& line : Lines(calendar)) {
    if (!line.empty() && line[0] == ' ') {
      unfolded += line.substr(1);
    } else {
      unfolded += "\n" + line;
    }
  }
  EXPECT_NE(std::string::npos, unfolded.find("\nSUMMARY:" + std::string(120, 'd') + "\n"));
  EXPECT_NE(std::string::npos, unfolded.find("\nDESCRIPTION:" + std::string(60, 'n') + "\\n" +
                                             std::string(60, 'm') + "\n"));
  EXPECT_NE(std::string::npos, unfolded.find("\nDESCRIPTION:" + std::string(4095, 'n') + "\n"));
  EXPECT_NE(std::string::npos, unfolded.find("\nSUMMARY:Call A: then B\n"));
  // The private records and the two that begin with the mark.
  EXPECT_EQ(13u, Count(unfolded, "\nCLASS:PRIVATE\n"));
}

TEST_F(IcalTextsDriverTest, RandomRecordsComeBackByteForByte) {
  std::mt19937 random(20261212);
  uint32_t id = 0x1000;
  for (int batch = 0; batch < 4; ++batch) {
    SCOPED_TRACE(batch);
    std::vector<CTextRecord> records;
    for (int i = 0; i < 50; ++i) records.push_back(RandomRecord(random, ++id));
    ExpectEveryLineBack(records);
    if (HasFatalFailure()) return;
  }
}

// ---------------------------------------------------------------------------------------------
// hotsync, the handheld and the driver on one home

// `text` as the handheld program's JSON writes it (the texts here hold no other escapes).
std::string Json(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\\u000A") : std::string(1, c);
  return out;
}

constexpr char kNoChange[] =
    "handheld: 0 added, 0 changed, 0 deleted; host: 0 added, 0 changed, 0 deleted";

const std::string kLongDescription =
    "Quarterly planning with the regional managers and the board and the auditors";
const std::string kWeeklyDescription =
    "Weekly review of the open orders with the warehouse and the shipping desk";
const std::string kLongNote = "Bring the figures; the slides are on the share. " +
                              std::string(80, 'x') + "\nSecond line; with a semicolon";
const std::string kFullNote = std::string(4095, 'n');

class IcalTextsSyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_.SetZone(kBerlin);
    ASSERT_NO_FATAL_FAILURE(home_.Create());
    ASSERT_NO_FATAL_FAILURE(home_.SetClock("2026-03-10 10:00:00"));
  }

  void Add(int day, const std::string& start, const std::string& description,
           const std::string& more) {
    home_.Handheld("add --date " + home_.Day(day, true) + " --start " + start +
                   " --end 23:00 --description " + ShellQuoted(description) + " " + more);
  }

  // The last line of a HotSync's log: the summary of what it changed.
  std::string Summary() {
    const std::vector<std::string> lines = Lines(home_.Sync());
    return lines.empty() ? "" : lines.back();
  }

  // Moves the start of the event with this summary from HH:00 to HH:50, as a calendar program
  // would (whichever zone the calendar writes it in).
  void StartLater(const std::string& summary) {
    std::string text = home_.Calendar();
    const size_t at = text.find("SUMMARY:" + summary + "\r\n");
    ASSERT_NE(std::string::npos, at) << summary << "\n" << text;
    const size_t begin = text.rfind("BEGIN:VEVENT", at);
    const size_t start = text.find("\nDTSTART", begin);
    ASSERT_LT(start, text.find("END:VEVENT", begin));
    const size_t time = text.find('T', text.find(':', start)) + 3;
    ASSERT_EQ("00", text.substr(time, 2));
    text.replace(time, 2, "50");
    WriteFile(home_.calendar_path(), text);
  }

  // The calendar with its folded lines joined.
  std::string Calendar() {
    std::string unfolded;
    for (const std::string& line : Lines(home_.Calendar())) {
      if (!line.empty() && line[0] == ' ') {
        unfolded += line.substr(1);
      } else {
        unfolded += "\n" + line;
      }
    }
    return unfolded + "\n";
  }

  CIcalHome home_{"texts"};
};

TEST_F(IcalTextsSyncTest, SyncsWithNoEditChangeNothing) {
  Add(1, "08:00", kLongDescription, "");
  Add(1, "09:00", kWeeklyDescription, "--repeat weekly");
  Add(2, "10:00", "Notes", "--note " + ShellQuoted(kLongNote));
  Add(2, "11:00", "Full note", "--note " + ShellQuoted(kFullNote));
  Add(3, "12:00", "Therapy", "--private");
  Add(3, "13:00", "Call A; then B", "");
  home_.Sync();
  const std::string records = home_.Records();
  EXPECT_EQ(kNoChange, Summary());
  // The second extract numbered the entries in the calendar; nothing changes after it.
  const std::string calendar = home_.Calendar();
  EXPECT_EQ(kNoChange, Summary());
  EXPECT_EQ(records, home_.Records());
  EXPECT_EQ(calendar, home_.Calendar());

  // Neither side lost or split a text, and no occurrence became an exception or a single event.
  EXPECT_EQ(1u, home_.RecordsNamed(kLongDescription).size()) << home_.Records();
  EXPECT_EQ(1u, home_.RecordsNamed(kWeeklyDescription).size()) << home_.Records();
  EXPECT_EQ(0u, Count(home_.Records(), "\"exceptions\":[\"")) << home_.Records();
  EXPECT_EQ(1u, Count(home_.Records(), "\"note\":\"" + Json(kLongNote) + "\""));
  EXPECT_EQ(1u, Count(home_.Records(), "\"note\":\"" + kFullNote + "\""));
  const std::string text = Calendar();
  EXPECT_EQ(1u, Count(text, "\nSUMMARY:" + kLongDescription + "\n")) << text;
  // One event per occurrence in the 30 days from tomorrow.
  EXPECT_EQ(5u, Count(text, "\nSUMMARY:" + kWeeklyDescription + "\n")) << text;
  EXPECT_EQ(1u, Count(text, "\nDESCRIPTION:" + kFullNote + "\n"));
  EXPECT_EQ(0u, Count(text, "RECURRENCE-ID")) << text;
  EXPECT_EQ(0u, Count(text, "EXDATE")) << text;
}

TEST_F(IcalTextsSyncTest, AHostEditKeepsTheHandheldTexts) {
  Add(1, "12:00", "Therapy", "--private");
  Add(1, "13:00", "Call A; then B", "--note " + ShellQuoted(kLongNote));
  Add(2, "14:00", "Full note", "--note " + ShellQuoted(kFullNote));
  home_.Sync();
  // The host starts each event 50 minutes later.
  for (const char* summary : {"Therapy", "Call A: then B", "Full note"}) StartLater(summary);
  EXPECT_EQ("handheld: 0 added, 3 changed, 0 deleted; host: 0 added, 0 changed, 0 deleted",
            Summary());
  const std::vector<std::string> therapy = home_.RecordsNamed("Therapy");
  ASSERT_EQ(1u, therapy.size()) << home_.Records();
  EXPECT_NE(std::string::npos, therapy[0].find("\"private\":true"));
  const std::vector<std::string> call = home_.RecordsNamed("Call A; then B");
  ASSERT_EQ(1u, call.size()) << home_.Records();
  EXPECT_NE(std::string::npos, call[0].find("\"note\":\"" + Json(kLongNote) + "\""));
  const std::vector<std::string> full = home_.RecordsNamed("Full note");
  ASSERT_EQ(1u, full.size()) << home_.Records();
  EXPECT_NE(std::string::npos, full[0].find("\"note\":\"" + kFullNote + "\""));
  EXPECT_NE(std::string::npos, full[0].find("\"start\":\"14:50\"")) << full[0];
  EXPECT_NE(std::string::npos, call[0].find("\"start\":\"13:50\"")) << call[0];
  EXPECT_EQ(kNoChange, Summary());

  // The host renames the private event: the new name arrives without a "PERS: " in it.
  home_.EditCalendar("SUMMARY:Therapy\r\n", "SUMMARY:Therapy session\r\n");
  EXPECT_EQ("handheld: 0 added, 1 changed, 0 deleted; host: 0 added, 0 changed, 0 deleted",
            Summary());
  const std::vector<std::string> renamed = home_.RecordsNamed("Therapy session");
  ASSERT_EQ(1u, renamed.size()) << home_.Records();
  EXPECT_NE(std::string::npos, renamed[0].find("\"private\":true"));
  EXPECT_EQ(kNoChange, Summary());
}

// Events that the handheld postponed beyond the window come back into it days later, when the
// backup no longer holds them: the handheld keeps its own texts (a description over 60 bytes, a
// ";", a long note), which the host holds folded, and nothing is written either way.
TEST_F(IcalTextsSyncTest, AnEventPostponedBeyondTheWindowKeepsItsTextsWhenItComesBack) {
  Add(1, "08:00", kLongDescription + "; in room 4", "");
  Add(1, "09:00", "Call A; then B", "--note " + ShellQuoted(kLongNote));
  home_.Sync();
  const std::string later = home_.Day(40, true);
  for (const std::string& name :
       {kLongDescription + "; in room 4", std::string("Call A; then B")}) {
    const std::string id = home_.IdOf(name);
    ASSERT_NE("", id) << name << "\n" << home_.Records();
    home_.Handheld("edit " + id + " --date " + later);
  }
  EXPECT_EQ("handheld: 0 added, 0 changed, 0 deleted; host: 0 added, 2 changed, 0 deleted",
            Summary());
  const std::string records = home_.Records();
  ASSERT_NO_FATAL_FAILURE(home_.SetClock(home_.Day(1, true) + " 10:00:00"));
  EXPECT_EQ(kNoChange, Summary());
  ASSERT_NO_FATAL_FAILURE(home_.SetClock(home_.Day(11, true) + " 10:00:00"));
  EXPECT_EQ(kNoChange, Summary());
  EXPECT_EQ(records, home_.Records());
  EXPECT_EQ(kNoChange, Summary());
}

// The host moves one occurrence of a repeating handheld event with long texts: the occurrence
// becomes a record of its own with the event's texts, not the folded ones the host holds.
TEST_F(IcalTextsSyncTest, AnOccurrenceTheHostMovedKeepsTheEventsTexts) {
  const std::string description = kLongDescription + "; in room 4";
  Add(1, "08:00", description, "--repeat weekly --note " + ShellQuoted(kLongNote));
  home_.Sync();
  // 08:00 in Berlin in March, before the clocks change: 07:00 UTC.
  const std::string week2 = home_.Day(8, false);
  home_.EditCalendar("DTSTART:" + week2 + "T070000Z", "DTSTART:" + week2 + "T075000Z");
  EXPECT_EQ("handheld: 1 added, 1 changed, 0 deleted; host: 1 added, 0 changed, 1 deleted",
            Summary());
  const std::vector<std::string> records = home_.RecordsNamed(description);
  ASSERT_EQ(2u, records.size()) << home_.Records();
  for (const std::string& record : records) {
    EXPECT_NE(std::string::npos, record.find("\"note\":\"" + Json(kLongNote) + "\"")) << record;
  }
  EXPECT_NE(std::string::npos, records[1].find("\"start\":\"08:50\"")) << records[1];
  EXPECT_EQ(kNoChange, Summary());
}

// An edit on the handheld of an event the host made leaves the host's texts as they are, although
// the handheld holds them as the exchange file folds them (60 bytes of the summary, the rest in
// the note).
TEST_F(IcalTextsSyncTest, AHandheldEditKeepsTheHostTexts) {
  const std::string day = home_.Day(1, false);
  home_.AddToCalendar("BEGIN:VEVENT\nUID:host@test\nDTSTAMP:20260101T000000Z\nDTSTART:" + day +
                      "T090000\nDTEND:" + day + "T100000\nSUMMARY:" + kLongDescription +
                      "\nEND:VEVENT\n");
  home_.Sync();
  const std::string id = home_.IdOf(kLongDescription.substr(0, 60));
  ASSERT_NE("", id) << home_.Records();
  home_.Handheld("edit " + id + " --start 11:00 --end 12:00");
  home_.Sync();
  const std::string text = Calendar();
  EXPECT_EQ(1u, Count(text, "\nSUMMARY:" + kLongDescription + "\n")) << text;
  EXPECT_EQ(0u, Count(text, "\nDESCRIPTION:")) << text;
  EXPECT_EQ(kNoChange, Summary());
}

// A failed or cut-off save, then clean syncs: a new record with a long note, made on either side,
// stays one record on each side.
TEST_F(IcalTextsSyncTest, AFailedOrCutOffSaveThenCleanSyncsDoublesNothing) {
  for (const char* fault :
       {"--fail file-save:2:28", "--crash-after file-save:3", "--crash-after file-delete:1"}) {
    SCOPED_TRACE(fault);
    CIcalHome home("textsfail");
    home.SetZone(kBerlin);
    ASSERT_NO_FATAL_FAILURE(home.Create());
    ASSERT_NO_FATAL_FAILURE(home.SetClock("2026-03-10 10:00:00"));
    home.Sync();
    home.Handheld("add --date " + home.Day(1, true) +
                  " --start 09:00 --end 10:00 --description 'From the handheld' --note " +
                  ShellQuoted(kLongNote));
    const std::string day = home.Day(2, false);
    home.AddToCalendar("BEGIN:VEVENT\nUID:host@test\nDTSTAMP:20260101T000000Z\nDTSTART:" + day +
                       "T090000\nDTEND:" + day + "T100000\nSUMMARY:From the host\nDESCRIPTION:" +
                       std::string(70, 'h') + "\\; and more\nEND:VEVENT\n");
    EXPECT_NE(0, home.Run("hotsync", std::string("sync ") + fault).status);
    for (int i = 0; i < 3; ++i) home.Sync();
    EXPECT_EQ(1u, home.RecordsNamed("From the handheld").size()) << home.Records();
    EXPECT_EQ(1u, home.RecordsNamed("From the host").size()) << home.Records();
    const std::string calendar = home.Calendar();
    EXPECT_EQ(1u, Count(calendar, "SUMMARY:From the handheld")) << calendar;
    EXPECT_EQ(1u, Count(calendar, "SUMMARY:From the host")) << calendar;
  }
}

}  // namespace

namespace {

// An exchange file holds at most 9,999 entries: a window of exactly 10,000 events fails the extract
// with a message that names the count and the days and says what to change; 9,999 go through.
TEST_F(IcalTextsDriverTest, AWindowOfMoreEventsThanAnExchangeFileHoldsIsNamed) {
  for (int count : {9999, 10000}) {
    SCOPED_TRACE(count);
    std::string calendar = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n";
    for (int i = 0; i < count; ++i) {
      char day[16];
      snprintf(day, sizeof day, "202603%02d", 10 + i % 20);
      calendar += "BEGIN:VEVENT\r\nUID:e" + std::to_string(i) + "\r\nDTSTAMP:20260101T000000Z\r\n" +
                  "DTSTART:" + day + "T080000Z\r\nDTEND:" + day + "T090000Z\r\nSUMMARY:E" +
                  std::to_string(i) + "\r\nEND:VEVENT\r\n";
    }
    test_support::WriteFile(CalendarPath(), calendar + "END:VCALENDAR\r\n");
    std::filesystem::remove(scratch_.Data("conderr.txt"));
    const int status = Driver("extract", "desk.dat");
    if (count == 9999) {
      EXPECT_EQ(0, status) << ReadFile(scratch_.Data("conderr.txt"));
      continue;
    }
    EXPECT_NE(0, status);
    EXPECT_NE(
        std::string::npos,
        ReadFile(scratch_.Data("conderr.txt"))
            .find("the calendar has 10000 events in the 31 days from today (NumDays 30), more "
                  "than the 9999 that an exchange file holds; set a smaller NumDays"))
        << ReadFile(scratch_.Data("conderr.txt"));
  }
}

}  // namespace
