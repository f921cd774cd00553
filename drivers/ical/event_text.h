// The record text of an exchange-file entry (description and note, folded into one line) in a
// calendar event.
//
// The calendar gets the text as a person reads it: SUMMARY is the description, DESCRIPTION the
// note, CLASS the private mark. The folding is undone for it: a ";" that follows a run of 60 bytes
// is a fold and goes, every other ";" is a line break. What the conduit wrote must come back from
// the extract byte for byte, or the conduit takes the difference for a host edit. Where the
// event's own texts do not give the text back (a ";" that the conduit turned into ":" does; bytes
// that are not UTF-8, a mark without its space, a description that ends in a line break do not),
// the exact text is kept beside them in
//   X-DATEBOOK-TEXT:<digest> <text>
// with every byte outside "!" to "~" and every "%", ";", "," and "\" written as %XX. The digest
// is that of the text the event's own properties give; once a calendar program changes the
// summary, note or class, the digest no longer matches and the event's own texts count.
#ifndef DBC_DRIVERS_ICAL_EVENT_TEXT_H_
#define DBC_DRIVERS_ICAL_EVENT_TEXT_H_

#include <libical/ical.h>

#include <string>
#include <string_view>

namespace ical_driver {

constexpr char kTextProp[] = "X-DATEBOOK-TEXT";

// A folded text as a person reads it: texts with CR LF line breaks.
struct CNaturalText {
  icalproperty_class mark = ICAL_CLASS_NONE;  // PRIVATE for "PERS:", CONFIDENTIAL for "CONF:"
  std::string summary;                        // the first line, without the mark
  std::string note;                           // the lines after it
};

// A text of the calendar (LF line breaks, as libical gives them) with CR LF line breaks, as the
// exchange file's texts have them; null gives the empty text.
std::string WithCrLf(const char* text);

// Undoes the folding: see above. A leading "PERS:" or "CONF:" (and one blank after it) is the
// mark.
CNaturalText NaturalText(std::string_view folded);

// The folded text that the event's SUMMARY (with the mark of its CLASS) and DESCRIPTION give.
std::string OwnTextOf(icalcomponent* event);

// The folded text the extract gives for the event: the kept exact text while the event's own
// texts are those it was kept with, else OwnTextOf.
std::string ExchangeTextOf(icalcomponent* event);

// Makes the event carry the folded text: CLASS, SUMMARY and DESCRIPTION as NaturalText reads it,
// each written only when it reads differently (a CLASS:PUBLIC stays for a text without a mark),
// and X-DATEBOOK-TEXT when OwnTextOf does not give the text back. Answers whether the event
// changed.
bool WriteExchangeText(icalcomponent* event, const std::string& folded);

}  // namespace ical_driver

#endif  // DBC_DRIVERS_ICAL_EVENT_TEXT_H_
