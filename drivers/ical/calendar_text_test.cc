#include "drivers/ical/calendar_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "drivers/ical/calendar_file.h"
#include "drivers/ical/calendar_props.h"

namespace ical_driver {
namespace {

icalcomponent* FirstEvent(icalcomponent* calendar) {
  return icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT);
}

void Replace(icalcomponent* c, icalproperty_kind kind, icalproperty* by) {
  icalproperty* old = icalcomponent_get_first_property(c, kind);
  icalcomponent_remove_property(c, old);
  icalproperty_free(old);
  icalcomponent_add_property(c, by);
}

constexpr char kEvent[] =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Example//EN\r\nBEGIN:VEVENT\r\nUID:a\r\n"
    "DTSTAMP:20260101T000000Z\r\nDTSTART:20260603T100000Z\r\nSUMMARY:Old  \r\nLOCATION:\r\n"
    "DESCRIPTION:A long note that its program folded earlier than libical\r\n  would\r\n"
    "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:\r\nTRIGGER:-PT5M\r\nEND:VALARM\r\n"
    "END:VEVENT\r\nEND:VCALENDAR\r\n";

// A change keeps every other line's bytes and place: a replaced property takes the place of the
// one it replaces, a new one goes before the first subcomponent, and lines libical left out stay
// until a property of their name is written.
TEST(CalendarTextTest, ChangesKeepTheOtherLines) {
  struct Case {
    const char* what;
    const char* text;
    std::function<void(icalcomponent*)> change;
    std::string written;
  };
  const std::string lf = [] {
    std::string text = kEvent;
    for (size_t at = text.find('\r'); at != std::string::npos; at = text.find('\r', at)) {
      text.erase(at, 1);
    }
    return text;
  }();
  const std::string event = kEvent;
  const std::string head = event.substr(0, event.find("SUMMARY:"));
  const std::string alarm = event.substr(event.find("BEGIN:VALARM"));
  const std::string note = event.substr(event.find("DESCRIPTION:A"),
                                        event.find("BEGIN:VALARM") - event.find("DESCRIPTION:A"));
  const Case kCases[] = {
      {"nothing", kEvent, [](icalcomponent*) {}, kEvent},
      {"summary replaced", kEvent,
       [](icalcomponent* c) {
         Replace(FirstEvent(c), ICAL_SUMMARY_PROPERTY, icalproperty_new_summary("New"));
       },
       head + "SUMMARY:New\r\nLOCATION:\r\n" + note + alarm},
      {"property added", kEvent, [](icalcomponent* c) { SetX(FirstEvent(c), "X-NEW", "1"); },
       event.substr(0, event.find("BEGIN:VALARM")) + "X-NEW:1\r\n" + alarm},
      {"empty location given a value", kEvent,
       [](icalcomponent* c) {
         icalcomponent_add_property(FirstEvent(c), icalproperty_new_location("Hall"));
       },
       head + "SUMMARY:Old  \r\nLOCATION:Hall\r\n" + note + alarm},
      {"alarm removed", kEvent,
       [](icalcomponent* c) {
         icalcomponent* a = icalcomponent_get_first_component(FirstEvent(c), ICAL_VALARM_COMPONENT);
         icalcomponent_remove_component(FirstEvent(c), a);
         icalcomponent_free(a);
       },
       head + "SUMMARY:Old  \r\nLOCATION:\r\n" + note + "END:VEVENT\r\nEND:VCALENDAR\r\n"},
      {"LF file, trigger replaced", lf.c_str(),
       [](icalcomponent* c) {
         icalcomponent* a = icalcomponent_get_first_component(FirstEvent(c), ICAL_VALARM_COMPONENT);
         icaltriggertype t = icaltriggertype_from_string("-PT1H");
         Replace(a, ICAL_TRIGGER_PROPERTY, icalproperty_new_trigger(t));
       },
       lf.substr(0, lf.find("TRIGGER")) + "TRIGGER:-PT1H\nEND:VALARM\nEND:VEVENT\nEND:VCALENDAR\n"},
  };
  for (const Case& c : kCases) {
    std::string error;
    ComponentPtr calendar = ParseCalendarText(c.text, &error, ParseCheck::kStrict);
    ASSERT_NE(nullptr, calendar) << c.what << ": " << error;
    CCalendarText text;
    text.Read(c.text, calendar.get());
    c.change(calendar.get());
    const std::string written = text.Write(calendar.get());
    EXPECT_EQ(c.written, written) << c.what;
    ComponentPtr back = ParseCalendarText(written, &error, ParseCheck::kStrict);
    ASSERT_NE(nullptr, back) << c.what << ": " << error;
    EXPECT_TRUE(SameCalendar(back.get(), calendar.get())) << c.what;
  }
}

// A write names what must be read back to show that the text means the calendar: every block
// but those of unchanged components whose lines are, folding aside, libical's own text of them.
TEST(CalendarTextTest, OnlyBlocksThatAreNotLibicalsTextAreReadBack) {
  auto event = [](const std::string& uid, const std::string& more) {
    return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20260101T000000Z\r\n" +
           "DTSTART:20260603T100000Z\r\n" + more + "END:VEVENT\r\n";
  };
  const std::string same = event("same", "SUMMARY:Kept\r\n");
  // libical's text but for folding: a fold elsewhere does not change the lines.
  const std::string refolded = event("refolded", "DESCRIPTION:A note fol\r\n ded early\r\n");
  const std::string changed = event("changed", "SUMMARY:Before\r\n");
  // Lines that libical writes otherwise (a lower-case name, a blank line): read back.
  const std::string foreign = event("foreign", "summary:Other form\r\n\r\n");
  const std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Example//EN\r\n" + same +
                           refolded + changed + foreign + "END:VCALENDAR\r\n";
  std::string error;
  ComponentPtr calendar = ParseCalendarText(text, &error, ParseCheck::kTolerant);
  ASSERT_NE(nullptr, calendar) << error;
  CCalendarText kept;
  kept.Read(text, calendar.get());
  icalcomponent* target = nullptr;
  for (icalcomponent* e = FirstEvent(calendar.get()); e != nullptr;
       e = icalcomponent_get_next_component(calendar.get(), ICAL_VEVENT_COMPONENT)) {
    if (std::string(icalcomponent_get_uid(e)) == "changed") target = e;
  }
  ASSERT_NE(nullptr, target);
  Replace(target, ICAL_SUMMARY_PROPERTY, icalproperty_new_summary("After"));
  icalcomponent* added = icalcomponent_new_vevent();
  icalcomponent_add_property(added, icalproperty_new_uid("added"));
  icalcomponent_add_property(added,
                             icalproperty_new_dtstamp(icaltime_from_string("20260101T000000Z")));
  icalcomponent_add_component(calendar.get(), added);

  const CCalendarText::CWritten written = kept.WriteChecked(calendar.get());
  EXPECT_EQ(kept.Write(calendar.get()), written.text);
  EXPECT_NE(std::string::npos, written.text.find(same + refolded)) << written.text;
  EXPECT_EQ(2u, written.exact.size());
  EXPECT_EQ(std::string::npos, written.checked.find("UID:same")) << written.checked;
  EXPECT_EQ(std::string::npos, written.checked.find("UID:refolded")) << written.checked;
  for (const char* read_back : {"SUMMARY:After", "UID:added", foreign.c_str(), "PRODID:"}) {
    EXPECT_NE(std::string::npos, written.checked.find(read_back)) << read_back;
  }
  ComponentPtr back = ParseCalendarText(written.checked, &error, ParseCheck::kTolerantQuiet);
  ASSERT_NE(nullptr, back) << error;
  EXPECT_TRUE(SameCalendar(back.get(), calendar.get(), written.exact));
  // The check is not blind to what it leaves out: without them the calendars differ.
  EXPECT_FALSE(SameCalendar(back.get(), calendar.get()));
}

// Text that is not one VCALENDAR block is not paired: it is written as libical writes it.
TEST(CalendarTextTest, TwoCalendarsAreWrittenAsLibicalWritesThem) {
  const std::string one = kEvent;
  std::string error;
  ComponentPtr calendar = ParseCalendarText(one, &error, ParseCheck::kStrict);
  ASSERT_NE(nullptr, calendar) << error;
  CCalendarText text;
  text.Read(one + one, calendar.get());
  EXPECT_EQ(text.WritePlain(calendar.get()), text.Write(calendar.get()));
  EXPECT_NE(one, text.Write(calendar.get()));
}

// A message quotes a calendar's text whole when it is short, and a summary of a megabyte by its
// start, cut at a character boundary, with its size.
TEST(CalendarTextTest, MessagesQuoteLongTextsByTheirStart) {
  EXPECT_EQ("Lunch", QuotedText("Lunch"));
  EXPECT_EQ("", QuotedText(nullptr));
  EXPECT_EQ(std::string(80, 'A'), QuotedText(std::string(80, 'A').c_str()));
  EXPECT_EQ(std::string(80, 'A') + "... (1000000 bytes)",
            QuotedText(std::string(1000000, 'A').c_str()));
  // "ä" is two bytes; a cut inside it goes back to before it.
  const std::string umlauts = std::string(79, 'x') + "\xC3\xA4\xC3\xA4";
  EXPECT_EQ(std::string(79, 'x') + "... (83 bytes)", QuotedText(umlauts.c_str()));
}

}  // namespace
}  // namespace ical_driver
