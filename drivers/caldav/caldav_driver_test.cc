// The CalDAV driver's pieces that decide without a server: the configuration it refuses, what
// counts as the same event on the server, and the multistatus answers of the two servers' kinds
// (prefixed and default namespaces). The driver against real servers is tested in tests/.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "drivers/caldav/caldav_config.h"
#include "drivers/caldav/dav_xml.h"
#include "drivers/caldav/local_state.h"
#include "drivers/ical/calendar_props.h"
#include "tests/support/test_files.h"

namespace caldav_driver {
namespace {

using test_support::CScratchFolder;
using test_support::WriteFile;

// Each refused configuration must fail with its own message. A complete one must be accepted, with
// its url normalised and its password read.
TEST(CaldavConfigTest, RefusesWhatItCannotUse) {
  CScratchFolder scratch("cdvcfg");
  const std::string secret = scratch.Path("pw");
  WriteFile(secret, "s3cret\nignored\n");
  chmod(secret.c_str(), 0600);
  struct Case {
    const char* text;
    const char* error;  // empty: accepted
  };
  const std::string pw = "password-file = " + secret + "\n";
  const Case kCases[] = {
      {"url = https://h/c\nuser = a\n", "names neither or both"},
      {"url = ftp://h/c/\n", "no http:// or https:// url"},
      {"url https://h/c/\n", "line 3 is not \"key = value\""},
      {"colour = blue\n", "unknown key \"colour\""},
      {"timeout = 0\n", "the timeout is 1 to 3600 seconds"},
      {"timeout = 5s\n", "the timeout is 1 to 3600 seconds"},
      {"url = https://h/c/\nnetrc = /n\n", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    std::string text = c.text;
    // A case without a url line is placed after a valid url and password-file line, so only its
    // own line can be at fault. This is why the malformed url line is reported as the third line.
    if (text.find("url =") == std::string::npos) text = "url = https://h/c/\n" + pw + text;
    WriteFile(scratch.Path("conf"), text);
    CConfig config;
    std::string error;
    const bool ok = ReadConfig(scratch.Path("conf"), &config, &error);
    // Acceptance is expected exactly when the case's error is empty. Since find("") returns 0, the
    // next check always holds for an accepted case.
    EXPECT_EQ(c.error[0] == '\0', ok) << error;
    EXPECT_NE(std::string::npos, error.find(c.error)) << error;
  }

  WriteFile(scratch.Path("conf"), "# mine\nurl = https://h/c\n" + pw + "timeout = 9\n");
  CConfig config;
  std::string error;
  ASSERT_TRUE(ReadConfig(scratch.Path("conf"), &config, &error)) << error;
  EXPECT_EQ("https://h/c/", config.url);
  EXPECT_EQ(9, config.timeout_seconds);
  std::string password;
  ASSERT_TRUE(ReadPassword(config, &password, &error)) << error;
  // Only the first line of the secret file counts: "s3cret\nignored\n" gives "s3cret".
  EXPECT_EQ("s3cret", password);
  // Mode 0640 lets the group read the file, so ReadPassword must refuse it. Its error must not
  // quote the password.
  chmod(secret.c_str(), 0640);
  EXPECT_FALSE(ReadPassword(config, &password, &error));
  EXPECT_NE(std::string::npos, error.find("only its owner may read")) << error;
  EXPECT_EQ(std::string::npos, error.find("s3cret"));
}

// Wraps VEVENT text in a minimal VCALENDAR and parses it strictly. On a parse error the EXPECT
// records a test failure and the null result is still returned.
ical_driver::ComponentPtr Parse(const std::string& text) {
  std::string error;
  ical_driver::ComponentPtr calendar = ical_driver::ParseCalendarText(
      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//EN\r\n" + text + "END:VCALENDAR\r\n", &error,
      ical_driver::ParseCheck::kStrict);
  EXPECT_NE(nullptr, calendar) << error;
  return calendar;
}

// Collects every VEVENT of the parsed text in document order and answers the NormalForm of that
// list.
std::string FormOf(const std::string& text) {
  ical_driver::ComponentPtr calendar = Parse(text);
  std::vector<icalcomponent*> events;
  for (icalcomponent* e = icalcomponent_get_first_component(calendar.get(), ICAL_VEVENT_COMPONENT);
       e; e = icalcomponent_get_next_component(calendar.get(), ICAL_VEVENT_COMPONENT)) {
    events.push_back(e);
  }
  return NormalForm(events);
}

// A server may store an event in another order, folding or stamp; the driver's own properties
// never reach it. None of that is a change; a changed value is.
TEST(CaldavStateTest, TheSameEventWrittenAnotherWayIsTheSame) {
  const std::string event =
      "BEGIN:VEVENT\r\nUID:a\r\nDTSTAMP:20240101T000000Z\r\nDTSTART:20240102T100000Z\r\n"
      "SUMMARY:Lunch with a title long enough to be folded by a server at seventy-five\r\n"
      "END:VEVENT\r\n";
  // The same event with reordered properties, a folded SUMMARY, a later DTSTAMP, a LAST-MODIFIED
  // and the driver's X-DATEBOOK properties. All of these must leave the normal form unchanged.
  const std::string same =
      "BEGIN:VEVENT\r\nSUMMARY:Lunch with a title long enough to be folded by a server at "
      "sevent\r\n"
      " y-five\r\nDTSTART:20240102T100000Z\r\nUID:a\r\nDTSTAMP:20250101T000000Z\r\n"
      "LAST-MODIFIED:20250101T000000Z\r\nX-DATEBOOK-ENTRY:4\r\nX-DATEBOOK-RECORD-ID:0000001A\r\n"
      "END:VEVENT\r\n";
  // Differs from event only in the DTSTART hour (10 to 11), which must change the form.
  const std::string other =
      "BEGIN:VEVENT\r\nUID:a\r\nDTSTAMP:20240101T000000Z\r\n"
      "DTSTART:20240102T110000Z\r\nSUMMARY:Lunch with a title long enough "
      "to be folded by a server at seventy-five\r\nEND:VEVENT\r\n";
  EXPECT_EQ(FormOf(event), FormOf(same));
  EXPECT_NE(FormOf(event), FormOf(other));
  // A second event in the list changes the form, so NormalForm covers every event given, not only
  // the first.
  EXPECT_NE(FormOf(event), FormOf(event + other));
}

// A changed resource keeps the handheld's view of its events (entry number, record ID) by UID and
// RECURRENCE-ID; an event the server added gets none.
TEST(CaldavStateTest, AResourceReadAgainKeepsTheHandheldsNumbers) {
  ical_driver::ComponentPtr state = NewState("https://h/c/");
  HrefIndex index;
  std::string error;
  const std::string first =
      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//EN\r\nBEGIN:VEVENT\r\nUID:a\r\n"
      "DTSTAMP:20240101T000000Z\r\nDTSTART:20240102T100000Z\r\nSUMMARY:One\r\nEND:VEVENT\r\n"
      "END:VCALENDAR\r\n";
  // The first store of the resource, with ETag "1". Its single event becomes the one entry of the
  // index for this href.
  ASSERT_TRUE(StoreResource(state.get(), &index, "/c/a.ics", "\"1\"", first, &error)) << error;
  icalcomponent* stored = index["/c/a.ics"].front();
  // Stands in for the handheld's entry number that a sync would have set on the stored event.
  ical_driver::SetX(stored, ical_driver::kEntryProp, "7");
  std::string second = first;
  // The length 11 is that of "SUMMARY:One", so exactly the summary's value is changed.
  second.replace(second.find("SUMMARY:One"), 11, "SUMMARY:Two");
  // Adds an overridden instance (RECURRENCE-ID) that the server would have added. No handheld
  // number belongs to it.
  second.insert(
      second.find("END:VCALENDAR"),
      "BEGIN:VEVENT\r\nUID:a\r\nDTSTAMP:20240101T000000Z\r\nRECURRENCE-ID:20240109T100000Z"
      "\r\nDTSTART:20240109T120000Z\r\nSUMMARY:Moved\r\nEND:VEVENT\r\n");
  ASSERT_TRUE(StoreResource(state.get(), &index, "/c/a.ics", "\"2\"", second, &error)) << error;
  ASSERT_EQ(2u, index["/c/a.ics"].size());
  for (icalcomponent* e : index["/c/a.ics"]) {
    const bool moved = std::string(icalcomponent_get_summary(e)) == "Moved";
    // The master keeps entry 7 because its UID matches and it has no RECURRENCE-ID. The new
    // instance has no entry number, which reads as -1.
    EXPECT_EQ(moved ? -1 : 7, ical_driver::EntryNumberOf(e));
    // Both events of the stored-again resource carry the new ETag "2".
    EXPECT_EQ("\"2\"", ical_driver::GetX(e, kEtagProp).value_or(""));
  }
  // A body that is not a calendar is refused, and the resource's two events stay in the index.
  EXPECT_FALSE(StoreResource(state.get(), &index, "/c/a.ics", "\"3\"", "not a calendar", &error));
  EXPECT_EQ(2u, index["/c/a.ics"].size());
}

TEST(DavXmlTest, ReadsTheAnswersOfBothNamespaceStyles) {
  // A server that prefixes both namespaces. Its href is percent-encoded, the 404 status of the
  // gone resource sits directly in its response, and the sync token is a child of multistatus.
  const std::string prefixed =
      "<ns0:multistatus xmlns:ns0=\"DAV:\" xmlns:ns1=\"urn:ietf:params:xml:ns:caldav\">"
      "<ns0:response><ns0:href>/c/a%20b.ics</ns0:href><ns0:propstat><ns0:status>HTTP/1.1 200 OK"
      "</ns0:status><ns0:prop><ns0:getetag>\"e1\"</ns0:getetag><ns1:calendar-data>BEGIN:VCALENDAR"
      "</ns1:calendar-data></ns0:prop></ns0:propstat></ns0:response>"
      "<ns0:response><ns0:href>/c/gone.ics</ns0:href><ns0:status>HTTP/1.1 404 Not Found"
      "</ns0:status></ns0:response><ns0:sync-token>tok-2</ns0:sync-token></ns0:multistatus>";
  CMultistatus ms;
  std::string error;
  ASSERT_TRUE(ParseMultistatus(prefixed, &ms, &error)) << error;
  ASSERT_EQ(2u, ms.responses.size());
  EXPECT_EQ("/c/a b.ics", DecodeHref(ms.responses[0].href));
  EXPECT_EQ("\"e1\"", ms.responses[0].etag);
  EXPECT_TRUE(ms.responses[0].has_data);
  EXPECT_EQ(404, ms.responses[1].status);
  EXPECT_EQ("tok-2", ms.sync_token);

  // A server that uses DAV: as the default namespace and lists only VTODO. The collection is a
  // calendar that does not hold events.
  const std::string plain =
      "<?xml version='1.0'?><multistatus xmlns=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\">"
      "<response><href>/c/</href><propstat><prop><resourcetype><collection/><C:calendar/>"
      "</resourcetype><C:supported-calendar-component-set><C:comp name=\"VTODO\"/>"
      "</C:supported-calendar-component-set></prop><status>HTTP/1.1 200 OK</status></propstat>"
      "</response></multistatus>";
  ASSERT_TRUE(ParseMultistatus(plain, &ms, &error)) << error;
  ASSERT_EQ(1u, ms.responses.size());
  EXPECT_TRUE(ms.responses[0].is_calendar);
  EXPECT_FALSE(ms.responses[0].supports_vevent);

  // An HTML login page and an empty body both fail, because neither has a DAV: multistatus root.
  EXPECT_FALSE(ParseMultistatus("<html>Login</html>", &ms, &error));
  EXPECT_FALSE(ParseMultistatus("", &ms, &error));
}

}  // namespace
}  // namespace caldav_driver
