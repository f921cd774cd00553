// Whole-text conversion between character sets for the handheld program, through the system's
// own converter: iconv on POSIX, the code page functions on Windows. Names are iconv's:
// "WINDOWS-1252", "UTF-8" and the terminal's character set both ways, and "UTF-16BE" and
// "UTF-32" (big-endian, no byte-order mark) as targets.
#ifndef DBC_HOST_HANDHELD_CHARSET_CONVERT_H_
#define DBC_HOST_HANDHELD_CHARSET_CONVERT_H_

#include <stddef.h>

#include <string>

// Converts the whole of `in` from `from` to `to` into *out. False when a byte sequence is not a
// character of `from` or has none in `to` (*refused_at: its offset in `in`; *out is left as it
// was), or when the system cannot convert between the two (*refused_at: npos).
bool ConvertAll(const char* to, const char* from, const std::string& in, std::string* out,
                size_t* refused_at);

// The terminal's character set, as ConvertAll names it: "UTF-8" on POSIX; on Windows "the ANSI
// code page", in which a program's arguments arrive and its output is read.
extern const char kTerminalCharset[];

#endif  // DBC_HOST_HANDHELD_CHARSET_CONVERT_H_
