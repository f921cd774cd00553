/*
 * Checks that CCalendarFile::Save, given a list of events to check, saves only when every listed
 * event passes and otherwise reports the first failing event's UID. Each case starts from the same
 * file text, loads it, edits one event in memory, and then compares the saved file and the error
 * text with what the case expects.
 */
#include "drivers/ical/calendar_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_files.h"
#include "tests/support/text_lines.h"

namespace ical_driver {
namespace {

using test_support::CrLf;
using test_support::CScratchFolder;
using test_support::ReadFile;
using test_support::WriteFile;

// Walks the calendar's VEVENTs in order and returns the first one whose UID equals uid, or nullptr
// when none matches.
icalcomponent* EventWithUid(icalcomponent* calendar, const std::string& uid) {
  for (icalcomponent* e = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); e;
       e = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
    if (uid == icalcomponent_get_uid(e)) return e;
  }
  return nullptr;
}

// The events a save checks pass libical's restriction check together; when one fails, the save
// names the first that fails, in the order given, and writes nothing.
TEST(CalendarFileTest, ASaveNamesTheFirstCheckedEventThatFailsLibicalsRestrictions) {
  // One event is meant to pass and three carry one flaw each: "twice" repeats SUMMARY, "both" has
  // both DTEND and DURATION, and "timeless" has no DTSTART.
  const std::string kOriginal = CrLf(
      "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//tests//EN\n"
      "BEGIN:VEVENT\nUID:good\nDTSTAMP:20240101T000000Z\nDTSTART:20240301T090000Z\n"
      "SUMMARY:Fine\nEND:VEVENT\n"
      "BEGIN:VEVENT\nUID:twice\nDTSTAMP:20240101T000000Z\nDTSTART:20240301T090000Z\n"
      "SUMMARY:One\nSUMMARY:Two\nEND:VEVENT\n"
      "BEGIN:VEVENT\nUID:both\nDTSTAMP:20240101T000000Z\nDTSTART:20240301T090000Z\n"
      "DTEND:20240301T100000Z\nDURATION:PT1H\nEND:VEVENT\n"
      "BEGIN:VEVENT\nUID:timeless\nDTSTAMP:20240101T000000Z\nSUMMARY:No start\nEND:VEVENT\n"
      "END:VCALENDAR\n");
  struct Case {
    std::vector<std::string> checked;
    std::string named;  // "" when the save succeeds
  };
  // The third and fourth cases show that order decides which event is named: "both" is listed
  // first and is named, even though "twice" also fails. An empty list saves with nothing checked.
  const Case kCases[] = {
      {{}, ""},
      {{"good"}, ""},
      {{"good", "twice"}, "twice"},
      {{"both", "good", "twice"}, "both"},
      {{"good", "timeless", "twice"}, "timeless"},
  };
  CScratchFolder scratch;
  // Each case rewrites the file and opens a fresh CCalendarFile, so an earlier case's save cannot
  // carry over into the next.
  for (const Case& c : kCases) {
    const std::string path = scratch.Path("cal.ics");
    WriteFile(path, kOriginal);
    CCalendarFile file(path, 1 << 20);
    std::string error;
    ASSERT_TRUE(file.Lock(&error)) << error;
    ASSERT_EQ(CCalendarFile::LoadResult::kLoaded, file.Load(&error)) << error;
    std::vector<icalcomponent*> checked;
    for (const std::string& uid : c.checked) {
      // These pointers point into the loaded calendar. The assert stops the case if a UID is
      // missing, rather than passing a null to Save.
      checked.push_back(EventWithUid(file.Calendar(), uid));
      ASSERT_NE(nullptr, checked.back()) << uid;
    }
    // A change, so that a save that passes writes.
    icalcomponent_set_summary(EventWithUid(file.Calendar(), "good"), "Changed");
    error.clear();
    const bool saved = file.Save(checked, &error);
    // Save is expected to succeed exactly when the case names no event.
    EXPECT_EQ(c.named.empty(), saved) << c.named << ": " << error;
    if (c.named.empty()) {
      EXPECT_NE(std::string::npos, ReadFile(path).find("SUMMARY:Changed")) << error;
    } else {
      EXPECT_NE(std::string::npos, error.find("UID " + c.named)) << c.named << ": " << error;
      // A failed save leaves the file byte for byte as written, even though "good" was changed in
      // memory.
      EXPECT_EQ(kOriginal, ReadFile(path));
    }
  }
}

}  // namespace
}  // namespace ical_driver
