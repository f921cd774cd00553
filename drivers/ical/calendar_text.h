// The calendar file's text as it was read, so that the driver writes back what it did not change
// byte for byte: other programs' folding, blanks, empty properties, parameters libical would drop,
// property order and unknown components stay as they were.
//
// The text is cut into content lines and BEGIN/END blocks (libical alone reads what they mean),
// and each line and block is paired with the property or component libical made of it. When the
// calendar is written, a component whose libical text is what it was when read is written as its
// original block; in a changed one, each property whose libical text is unchanged keeps its
// original lines and place, a property the driver replaced takes the place of the one it
// replaced, and lines libical left out (a property without a value) stay unless the component
// now has a property of that name. New properties go before the component's first
// subcomponent, new subcomponents at its end. New lines take the file's line ending.
#ifndef DBC_DRIVERS_ICAL_CALENDAR_TEXT_H_
#define DBC_DRIVERS_ICAL_CALENDAR_TEXT_H_

#include <libical/ical.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ical_driver {

class CCalendarText {
 public:
  CCalendarText();
  ~CCalendarText();
  CCalendarText(const CCalendarText&) = delete;
  CCalendarText& operator=(const CCalendarText&) = delete;

  // Keeps `text` and pairs it with `calendar`, which libical parsed from it. Text that is not
  // exactly one VCALENDAR block is kept unpaired: Write then answers libical's own text.
  void Read(const std::string& text, icalcomponent* calendar);

  // The original text, as Read got it ("" before Read).
  const std::string& Original() const { return original_; }
  // Whether Write keeps the original's lines: false for text that is not exactly one VCALENDAR
  // block, which Write answers in libical's own text.
  bool KeepsLines() const { return root_ != nullptr; }

  // The text of `calendar` (the one given to Read, as the driver changed it since).
  std::string Write(icalcomponent* calendar) const;

  // What a write needs read back to know that the text means the calendar: `text` less the
  // blocks of the calendar's components that were written as read because their lines are,
  // but for folding, libical's own text of the component (`exact`). Such a block reads back as
  // the component without being parsed again, so that a run which changed a few events parses
  // only those.
  struct CWritten {
    std::string text;
    std::string checked;
    std::set<const icalcomponent*> exact;
  };
  CWritten WriteChecked(icalcomponent* calendar) const;

  // Takes over the blocks of another text (that of a file whose components are moved into this
  // calendar): a component moved over is written as its block there while it is as it was read.
  void Adopt(CCalendarText* other);

  // libical's own text of `calendar`, in the file's line ending.
  std::string WritePlain(icalcomponent* calendar) const;

  // Hands the lines read over to a holder that is never freed, for a process that ends with its
  // run (CCalendarFile::KeepCalendarsUntilExit); the text is then as before Read.
  void KeepUntilExit();

 private:
  struct CNode;
  struct CItem;
  struct CPaired {
    const CNode* node;  // the block of the component the item belongs to
    const CItem* item;
    // libical's text of the component's block, made when first needed ("" for the calendar
    // itself, which is always written through its lines).
    mutable bool fingerprinted;
    mutable std::string fingerprint;
  };

  void Pair(icalcomponent* c, const CNode* node);
  // Answers whether c was written as its block because the block's lines are libical's text of
  // it (the block then needs no reading back). At the calendar's own level, `result` (when not
  // null) gets the components written so, and the text without their blocks.
  bool WriteComponent(icalcomponent* c, const CNode* node, std::string* out,
                      CWritten* result = nullptr) const;
  static void AppendOriginal(const CNode* node, std::string* out);
  // Whether c has a property of a name that no line of its block has: then the block cannot
  // read as c, and no parse of it is needed to know (a run that numbers events adds such
  // properties to each).
  static bool HasUnreadName(icalcomponent* c, const CNode* node);
  static const std::string& FingerprintOf(const CItem& item);
  static const std::string& FingerprintOf(const CNode* node, const CPaired& paired);
  std::string Lines(const std::string& libical_text) const;

  std::string original_;
  std::string prefix_, suffix_;  // bytes before and after the VCALENDAR block
  std::unique_ptr<CNode> root_;
  std::vector<std::unique_ptr<CNode>> adopted_;     // blocks of Adopt's texts
  bool lf_only_ = false;                            // the file ends its lines with LF alone
  std::map<const icalcomponent*, CPaired> paired_;  // components, by their address when read
};

// Whether two calendars say the same: the same properties (in any order) and, recursively, the
// same components (in any order). Used to check that a written text reads back as the calendar.
// The components of b in `left_out` (components of b itself) are not compared: a holds only the
// others.
bool SameCalendar(icalcomponent* a, icalcomponent* b,
                  const std::set<const icalcomponent*>& left_out = {});

// The name of a component's kind ("VEVENT", "X" for an X- component), or "unknown component" for
// one that libical reads without knowing it (VLOCATION, for example), for which libical has no
// name.
std::string KindName(icalcomponent* c);

// A text of the calendar (a SUMMARY, a UID) as a message quotes it: whole up to `limit` bytes;
// longer, its first bytes up to a character boundary and "... (N bytes)", so that a message about
// an event whose summary is a megabyte stays a line.
std::string QuotedText(const char* text, size_t limit = 80);

// Bytes as a message shows them: printable ASCII as it is, every other byte as "\xNN", so that a
// control character or a stray byte of a broken line is seen and the message stays one line.
std::string EscapedBytes(std::string_view bytes);

}  // namespace ical_driver

#endif  // DBC_DRIVERS_ICAL_CALENDAR_TEXT_H_
