// Texts outside ASCII and texts longer than a handheld record holds, through hotsync, the
// handheld program and the iCalendar driver on one home: the handheld holds Windows-1252, the
// calendar UTF-8; what the handheld cannot hold reaches it as "?" or cut, with a warning, and the
// calendar keeps its own text until the person changes that text on the handheld.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/ical_home.h"
#include "tests/support/run_program.h"
#include "tests/support/text_lines.h"

namespace {

using test_support::ShellQuoted;

using test_support::CIcalHome;
using test_support::Count;
using test_support::Lines;

constexpr char kBerlin[] = "Europe/Berlin";
constexpr char kNoChange[] =
    "handheld: 0 added, 0 changed, 0 deleted; host: 0 added, 0 changed, 0 deleted";

class IcalCharsetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_.SetZone(kBerlin);
    ASSERT_NO_FATAL_FAILURE(home_.Create());
    ASSERT_NO_FATAL_FAILURE(home_.SetClock("2026-03-10 10:00:00"));
  }

  // The last line of a HotSync's log: the summary of what it changed.
  std::string Summary() {
    const std::vector<std::string> lines = Lines(home_.Sync());
    return lines.empty() ? "" : lines.back();
  }

  // The calendar's VEVENT with this UID, as the file holds it.
  std::string Event(const std::string& uid) {
    const std::string text = home_.Calendar();
    const size_t at = text.find("UID:" + uid + "\r\n");
    if (at == std::string::npos) return "";
    const size_t begin = text.rfind("BEGIN:VEVENT\r\n", at);
    return text.substr(begin, text.find("END:VEVENT\r\n", at) + 12 - begin);
  }

  // The same with its folded lines joined, for finding a text ("" when there is none).
  std::string Unfolded(const std::string& uid) {
    std::string text;
    for (const std::string& line : Lines(home_.Calendar())) {
      text += !line.empty() && line[0] == ' ' ? line.substr(1) : "\n" + line;
    }
    const size_t at = text.find("\nUID:" + uid + "\n");
    if (at == std::string::npos) return "";
    const size_t begin = text.rfind("\nBEGIN:VEVENT\n", at);
    return text.substr(begin, text.find("\nEND:VEVENT\n", at) + 12 - begin);
  }

  // The `handheld list` line (texts in UTF-8) and JSON line of the one record whose line holds
  // `what`.
  std::string ListLine(const std::string& what) {
    std::string found;
    for (const std::string& line : Lines(home_.Handheld("list"))) {
      if (line.find(what) == std::string::npos) continue;
      EXPECT_EQ("", found) << "two records hold " << what;
      found = line;
    }
    return found;
  }
  std::string JsonLine(const std::string& id) {
    for (const std::string& line : Lines(home_.Records())) {
      if (line.find("{\"id\":" + id + ",") == 0) return line;
    }
    return "";
  }

  CIcalHome home_{"charsets"};
};

// A Google Calendar event with a German video-call note (umlauts, ß, "€", "–", a long URL, line
// breaks), and one whose title and note hold characters Windows-1252 does not have, as Google
// Calendar exports them.
std::string GoogleEvents(const std::string& day) {
  return "BEGIN:VEVENT\n"
         "DTSTART;TZID=Europe/Berlin:" +
         day +
         "T100000\n"
         "DTEND;TZID=Europe/Berlin:" +
         day +
         "T110000\n"
         "DTSTAMP:20260301T090000Z\n"
         "ORGANIZER;CN=J\xc3\xbcrgen Wei\xc3\x9f:mailto:juergen.weiss@example.com\n"
         "UID:3k9d0v2q8c1m5n7b4x6z1a2s3d@google.com\n"
         "CREATED:20260301T085900Z\n"
         "DESCRIPTION:Hallo zusammen\\,\\n\\nbitte vorab die \xc3\x9c"
         "bersicht zur Gr\xc3\xb6\xc3\x9f"
         "enpl\n"
         " anung lesen (Budget: 1.500 \xe2\x82\xac).\\n\\n-::~:~::~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~"
         ":~:~:~\n"
         " :~:~:~:~:~:~::~:~::-\\nPer Videoanruf teilnehmen: https://meet.google.com/ab\n"
         " c-defg-hij?authuser=0&hs=122\\nOder telefonisch: (DE) +49 30 12345678 PIN: 9\n"
         " 87654321#\\n\\nGr\xc3\xbc\xc3\x9f"
         "e\\, J\xc3\xbcrgen\n"
         "LAST-MODIFIED:20260301T090000Z\n"
         "LOCATION:Besprechungsraum S\xc3\xbc"
         "d\n"
         "SEQUENCE:0\n"
         "STATUS:CONFIRMED\n"
         "SUMMARY:Abstimmung Gr\xc3\xb6\xc3\x9f"
         "enplanung \xe2\x80\x93 K\xc3\xb6ln\n"
         "TRANSP:OPAQUE\n"
         "END:VEVENT\n"
         "BEGIN:VEVENT\n"
         "DTSTART;TZID=Europe/Berlin:" +
         day +
         "T123000\n"
         "DTEND;TZID=Europe/Berlin:" +
         day +
         "T133000\n"
         "DTSTAMP:20260301T090000Z\n"
         "UID:7f8g9h0j1k2l3m4n5b6v7c8x9z@google.com\n"
         "CREATED:20260301T085900Z\n"
         "DESCRIPTION:Treffpunkt: Lobby \xf0\x9f\x91\x8b\n"
         "LAST-MODIFIED:20260301T090000Z\n"
         "SEQUENCE:0\n"
         "STATUS:CONFIRMED\n"
         "SUMMARY:Team-Lunch \xf0\x9f\x8d\xa3 mit \xe6\x97\xa5\xe6\x9c\xac-Kollegen\n"
         "TRANSP:OPAQUE\n"
         "END:VEVENT\n";
}

constexpr char kMeeting[] = "3k9d0v2q8c1m5n7b4x6z1a2s3d@google.com";
constexpr char kLunch[] = "7f8g9h0j1k2l3m4n5b6v7c8x9z@google.com";
const std::string kMeetingTitle =
    "Abstimmung Gr\xc3\xb6\xc3\x9f"
    "enplanung \xe2\x80\x93 K\xc3\xb6ln";
const std::string kLunchTitle = "Team-Lunch \xf0\x9f\x8d\xa3 mit \xe6\x97\xa5\xe6\x9c\xac-Kollegen";

TEST_F(IcalCharsetsTest, AGoogleEventArrivesReadableAndTheCalendarKeepsWhatTheHandheldLacks) {
  home_.AddToCalendar(GoogleEvents(home_.Day(1, false)));
  home_.Sync();
  // The handheld shows the German texts as they are, in its own character set.
  const std::string meeting = ListLine("Abstimmung");
  EXPECT_NE(std::string::npos, meeting.find("10:00-11:00  " + kMeetingTitle + "  [note]"))
      << meeting;
  const std::string meeting_id = meeting.substr(0, meeting.find(' '));
  const std::string json = JsonLine(meeting_id);
  for (const char* part :
       {"\"description\":\"Abstimmung Gr\\u00F6\\u00DFenplanung \\u2013 K\\u00F6ln\"",
        "\\u00DCbersicht zur Gr\\u00F6\\u00DFenplanung", ".500 \\u20AC).",
        "https://meet.google.com/abc-defg-", "hij?authuser=0&hs=122\\u000AOder telefonisch",
        "Gr\\u00FC\\u00DFe, J\\u00FCrgen\""}) {
    EXPECT_NE(std::string::npos, json.find(part)) << part << "\n" << json;
  }
  // The lunch reaches the handheld with one "?" per character it cannot hold, said once.
  const std::string lunch = ListLine("Team-Lunch");
  EXPECT_NE(std::string::npos, lunch.find("12:30-13:30  Team-Lunch ? mit ?"
                                          "?-Kollegen  [note]"))
      << lunch;
  const std::string lunch_id = lunch.substr(0, lunch.find(' '));
  EXPECT_NE(std::string::npos, JsonLine(lunch_id).find("\"note\":\"Treffpunkt: Lobby ?\""));
  const std::string warning = "the event \"" + kLunchTitle + "\" on " + home_.Day(1, true) +
                              ": 4 characters the handheld cannot hold (Windows-1252) read \"?\"";
  EXPECT_EQ(1u, Count(home_.Errors(), warning)) << home_.Errors();
  EXPECT_EQ(0u, Count(home_.Errors(), "Abstimmung")) << home_.Errors();

  // Syncs with no edit change nothing on either side.
  EXPECT_EQ(kNoChange, Summary());
  const std::string calendar = home_.Calendar();
  const std::string records = home_.Records();
  EXPECT_EQ(kNoChange, Summary());
  EXPECT_EQ(calendar, home_.Calendar());
  EXPECT_EQ(records, home_.Records());
  EXPECT_NE(std::string::npos, Unfolded(kLunch).find("\nSUMMARY:" + kLunchTitle + "\n"));
  EXPECT_NE(std::string::npos,
            Unfolded(kLunch).find("\nDESCRIPTION:Treffpunkt: Lobby \xf0\x9f\x91\x8b\n"));

  // The lunch moves on the handheld: it keeps its title and note in the calendar, and the meeting
  // is left as it was.
  const std::string meeting_event = Event(kMeeting);
  home_.Handheld("edit " + lunch_id + " --start 13:00 --end 14:00");
  EXPECT_EQ("handheld: 0 added, 0 changed, 0 deleted; host: 0 added, 1 changed, 0 deleted",
            Summary());
  const std::string moved = Unfolded(kLunch);
  EXPECT_NE(std::string::npos,
            moved.find("\nDTSTART;TZID=Europe/Berlin:" + home_.Day(1, false) + "T130000\n"))
      << moved;
  EXPECT_NE(std::string::npos, moved.find("\nSUMMARY:" + kLunchTitle + "\n")) << moved;
  EXPECT_NE(std::string::npos, moved.find("\nDESCRIPTION:Treffpunkt: Lobby \xf0\x9f\x91\x8b\n"));
  EXPECT_EQ(0u, Count(moved, "X-DATEBOOK-TEXT")) << moved;
  EXPECT_EQ(meeting_event, Event(kMeeting));
  EXPECT_EQ(kNoChange, Summary());

  // A title changed on the handheld replaces the calendar's: what the person typed is what the
  // calendar gets, the note the handheld did not touch stays.
  home_.Handheld("edit " + lunch_id + " --description " +
                 ShellQuoted("Team-Lunch f\xc3\xa4llt aus \xe2\x80\x93 sorry"));
  home_.Sync();
  const std::string renamed = Unfolded(kLunch);
  EXPECT_NE(std::string::npos,
            renamed.find("\nSUMMARY:Team-Lunch f\xc3\xa4llt aus \xe2\x80\x93 sorry\n"))
      << renamed;
  EXPECT_NE(std::string::npos, renamed.find("\nDESCRIPTION:Treffpunkt: Lobby \xf0\x9f\x91\x8b\n"));
  EXPECT_EQ(kNoChange, Summary());
}

// What a person types on the handheld reaches the calendar as the same characters in UTF-8, and
// comes back unchanged.
TEST_F(IcalCharsetsTest, TextsTypedOnTheHandheldReachTheCalendarAsUtf8) {
  const std::string title = "K\xc3\xa4se-Seminar in K\xc3\xb6ln";
  const std::string note =
      "Eintritt 12 \xe2\x80\x9e"
      "frei\xe2\x80\x9c, Gr\xc3\xbc\xc3\x9f"
      "e\n"
      "\xc2\xa9 \xc2\xbd \xe2\x84\xa2 \xe2\x80\xa6";
  home_.Handheld("add --date " + home_.Day(2, true) + " --start 18:00 --end 20:00 --description " +
                 ShellQuoted(title) + " --note " + ShellQuoted(note));
  home_.Sync();
  const std::string calendar = home_.Calendar();
  std::string unfolded;
  for (const std::string& line : Lines(calendar)) {
    unfolded += !line.empty() && line[0] == ' ' ? line.substr(1) : "\n" + line;
  }
  EXPECT_NE(std::string::npos, unfolded.find("\nSUMMARY:" + title + "\n")) << unfolded;
  EXPECT_NE(std::string::npos, unfolded.find("\nDESCRIPTION:Eintritt 12 \xe2\x80\x9e"
                                             "frei\xe2\x80\x9c\\, "
                                             "Gr\xc3\xbc\xc3\x9f"
                                             "e\\n\xc2\xa9 \xc2\xbd \xe2\x84\xa2 \xe2\x80\xa6\n"))
      << unfolded;
  // No double conversion ("Ã¤") and no exact copy beside the texts: they say it all.
  EXPECT_EQ(0u, Count(calendar, "\xc3\x83")) << calendar;
  EXPECT_EQ(0u, Count(calendar, "X-DATEBOOK-TEXT")) << calendar;
  const std::string records = home_.Records();
  EXPECT_EQ(kNoChange, Summary());
  EXPECT_EQ(kNoChange, Summary());
  EXPECT_EQ(records, home_.Records());
}

// An Exchange meeting whose body is longer than a handheld record holds, beside a short one: the
// sync goes on, the handheld gets the start of the body, and the calendar keeps all of it, also
// when the handheld changes the time or the note.
TEST_F(IcalCharsetsTest, ATextLongerThanARecordHoldsIsCutForTheHandheldOnly) {
  const std::string day = home_.Day(1, false);
  std::string body = "Agenda:\\n";
  for (int i = 1; i <= 100; ++i) {
    char line[80];
    std::snprintf(line, sizeof line,
                  "Punkt %03d: Umsatzzahlen pr\xc3\xbc"
                  "fen und erl\xc3\xa4utern.\\n",
                  i);
    body += line;
  }
  body += "ENDE";
  const std::string uid =
      "040000008200E00074C5B7101A82E0080000000010D4C0F2B3A9DC01000000000000000010000000";
  home_.AddToCalendar("BEGIN:VEVENT\nCLASS:PUBLIC\nCREATED:20260301T080000Z\nDESCRIPTION:" + body +
                      "\nDTEND:" + day + "T090000Z\nDTSTAMP:20260301T080000Z\nDTSTART:" + day +
                      "T080000Z\nLAST-MODIFIED:20260301T080000Z\nPRIORITY:5\nSEQUENCE:0\n"
                      "SUMMARY;LANGUAGE=de-DE:Quartalsbericht\nTRANSP:OPAQUE\nUID:" +
                      uid +
                      "\nX-MICROSOFT-CDO-BUSYSTATUS:BUSY\nEND:VEVENT\n"
                      "BEGIN:VEVENT\nDTSTART:" +
                      day + "T120000Z\nDTEND:" + day +
                      "T123000Z\nDTSTAMP:20260301T080000Z\nSUMMARY:Kurz\nUID:short@example.com\n"
                      "END:VEVENT\n");
  const std::string full = "\nDESCRIPTION:" + body + "\n";
  EXPECT_EQ("handheld: 2 added, 0 changed, 0 deleted; host: 0 added, 0 changed, 0 deleted",
            Summary());
  ASSERT_NE("", ListLine("Kurz"));
  const std::string report = ListLine("Quartalsbericht");
  const std::string id = report.substr(0, report.find(' '));
  const std::string json = JsonLine(id);
  EXPECT_NE(std::string::npos, json.find("\"note\":\"Agenda:\\u000APunkt 001")) << json;
  EXPECT_EQ(std::string::npos, json.find("ENDE"));
  EXPECT_NE(std::string::npos, home_.Errors().find("the event \"Quartalsbericht\" on " +
                                                   home_.Day(1, true) + ": its note of "))
      << home_.Errors();
  EXPECT_NE(std::string::npos, home_.Errors().find("is cut to the 4163 a handheld record holds"));

  EXPECT_EQ(kNoChange, Summary());
  EXPECT_NE(std::string::npos, Unfolded(uid).find(full));
  // The time changes on the handheld: the calendar keeps the whole body.
  home_.Handheld("edit " + id + " --start 10:30 --end 11:30");
  EXPECT_EQ("handheld: 0 added, 0 changed, 0 deleted; host: 0 added, 1 changed, 0 deleted",
            Summary());
  EXPECT_NE(std::string::npos, Unfolded(uid).find(full)) << Unfolded(uid);
  EXPECT_NE(std::string::npos, Unfolded(uid).find("\nDTSTART:" + day + "T093000Z\n"));
  EXPECT_EQ(kNoChange, Summary());

  // The note changes on the handheld: the new note replaces the part the handheld held, and the
  // rest, which it never held, stays after it.
  home_.Handheld("edit " + id + " --note " + ShellQuoted("Neue Agenda folgt."));
  home_.Sync();
  const std::string changed = Unfolded(uid);
  const size_t at = changed.find("\nDESCRIPTION:Neue Agenda folgt.");
  ASSERT_NE(std::string::npos, at) << changed;
  EXPECT_EQ(at + 13, changed.find("Neue Agenda folgt.")) << changed;
  EXPECT_NE(std::string::npos, changed.find("Punkt 100: Umsatzzahlen pr\xc3\xbc"
                                            "fen und "
                                            "erl\xc3\xa4utern.\\nENDE\n"));
  EXPECT_EQ(std::string::npos, changed.find("Punkt 001")) << changed;
  EXPECT_NE(std::string::npos, home_.Errors().find("are kept after the change")) << home_.Errors();
  // The handheld then gets the calendar's new text, cut, and the syncs settle.
  home_.Sync();
  EXPECT_NE(std::string::npos, JsonLine(id).find("\"note\":\"Neue Agenda folgt.")) << JsonLine(id);
  EXPECT_EQ(kNoChange, Summary());
  EXPECT_EQ(changed, Unfolded(uid));
}

}  // namespace
