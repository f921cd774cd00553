// The record text of an exchange-file entry (description and note, folded into one line) in a
// calendar event.
//
// The exchange file's texts are handheld bytes (Windows-1252, handheld_charset.h); the calendar
// gets the text as a person reads it, in UTF-8: SUMMARY is the description, DESCRIPTION the
// note, CLASS the private mark. The folding is undone for it: a ";" that follows a run of 60 bytes
// is a fold and goes, every other ";" is a line break. What the conduit wrote must come back from
// the extract byte for byte, or the conduit takes the difference for a host edit. Where the
// event's own texts do not give the text back (a ";" that the conduit turned into ":" does; bytes
// that Windows-1252 leaves undefined, a mark without its space, a description that ends in a line
// break do not), the exact text is kept beside them in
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
// Undoes the folding only: the text with CR LF line breaks, the mark left in it.
std::string Unfold(std::string_view folded);

// The folded text that the event's SUMMARY (with the mark of its CLASS) and DESCRIPTION give, in
// the handheld's character set (handheld_charset.h); *replaced (when not null) counts the
// characters that set cannot hold.
std::string OwnTextOf(icalcomponent* event, size_t* replaced = nullptr);

// The folded text the extract gives for the event: the kept exact text while the event's own
// texts are those it was kept with, else OwnTextOf (and its count of replaced characters, which
// is 0 for a kept text).
std::string ExchangeTextOf(icalcomponent* event, size_t* replaced = nullptr);

// Makes the event carry the folded text (handheld bytes): CLASS, SUMMARY and DESCRIPTION as
// NaturalText reads it, converted to UTF-8, each written only when it reads differently (a
// CLASS:PUBLIC stays for a text without a mark; a text that the calendar's own gives once
// converted for the handheld, "?" for "日本", reads the same and the calendar's own stays), and
// X-DATEBOOK-TEXT when OwnTextOf does not give the text back. Answers whether the event changed.
// A non-empty tail (handheld bytes, CR LF line breaks) is added to the end of the note: the part
// of the event's text that the handheld never held (CutOffTail).
bool WriteExchangeText(icalcomponent* event, const std::string& folded,
                       const std::string& tail = "");

// When `held` (a folded text the extract gave for the event) is the start of the event's whole
// text cut to fit a handheld record, the rest of that text, unfolded; else empty.
std::string CutOffTail(icalcomponent* event, const std::string& held);

}  // namespace ical_driver

#endif  // DBC_DRIVERS_ICAL_EVENT_TEXT_H_
