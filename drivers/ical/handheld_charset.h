// The handheld's character set. Handheld records hold single-byte texts in Windows-1252, the code
// page of the desktops the handheld was made for; the calendar holds UTF-8. Every text crosses
// between the two here, through glibc's iconv, and only here.
#ifndef DBC_DRIVERS_ICAL_HANDHELD_CHARSET_H_
#define DBC_DRIVERS_ICAL_HANDHELD_CHARSET_H_

#include <stddef.h>

#include <string>
#include <string_view>

namespace ical_driver {

// What a character that Windows-1252 cannot hold (a CJK character, an emoji, a Cyrillic letter)
// becomes on the handheld: one "?" per character.
constexpr char kHandheldReplacement = '?';

// A calendar text for the handheld. Each character Windows-1252 cannot hold becomes
// kHandheldReplacement and is counted in *replaced (when not null). A byte that is not part of
// well-formed UTF-8 is kept as it is: such a byte in a calendar file is almost always a
// single-byte code page character written by a program that did not convert, and the handheld
// shows it as that character.
std::string ToHandheld(std::string_view utf8, size_t* replaced = nullptr);

// A handheld text for the calendar, as UTF-8. The five byte values Windows-1252 leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) become U+FFFD; a caller that must give the exact bytes back keeps
// them elsewhere (event_text.h).
std::string FromHandheld(std::string_view bytes);

}  // namespace ical_driver

#endif  // DBC_DRIVERS_ICAL_HANDHELD_CHARSET_H_
