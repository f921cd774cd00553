#include "host/handheld/text_charset.h"

#include <cstdio>

#include "host/handheld/charset_convert.h"
#include "host/support/json_text.h"

namespace {

constexpr char kHandheldCharset[] = "WINDOWS-1252";

// The Windows-1252 characters of the bytes 0x80 to 0xFF, asked of the system once: as UTF-8 (empty
// for a byte the code page leaves undefined) and as a code point (0 for one; every Windows-1252
// character lies in the Basic Multilingual Plane, so UTF-16 gives it in one unit).
struct CUpperHalf {
  std::string utf8[128];
  unsigned code_point[128] = {};
};

const CUpperHalf& UpperHalf() {
  static const CUpperHalf table = [] {
    CUpperHalf t;
    for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
      const std::string in(1, static_cast<char>(byte));
      std::string utf16;
      size_t ignored = 0;
      if (!ConvertAll(kTerminalCharset, kHandheldCharset, in, &t.utf8[byte - 0x80], &ignored))
        continue;
      if (ConvertAll("UTF-16BE", kHandheldCharset, in, &utf16, &ignored) && utf16.size() == 2) {
        t.code_point[byte - 0x80] =
            (static_cast<unsigned char>(utf16[0]) << 8) | static_cast<unsigned char>(utf16[1]);
      }
    }
    return t;
  }();
  return table;
}

}  // namespace

bool TerminalToHandheld(const std::string& utf8, std::string* bytes, std::string* error) {
  size_t at = 0;
  if (ConvertAll(kHandheldCharset, kTerminalCharset, utf8, bytes, &at)) return true;
  if (at == std::string::npos) {
    *error = "this system cannot convert to Windows-1252";
    return false;
  }
  // The character that was refused, for the message: up to the next byte that starts one.
  size_t end = at + 1;
  while (end < utf8.size() && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) ++end;
  const std::string character = utf8.substr(at, end - at);
  std::string check;
  size_t ignored = 0;
  if (ConvertAll("UTF-32", kTerminalCharset, character, &check, &ignored)) {
    *error = "\"" + character + "\" (at byte " + std::to_string(at + 1) +
             ") is not a character of Windows-1252, the handheld's character set";
  } else {
    *error = "the text is not " + std::string(kTerminalCharset) + " (byte " +
             std::to_string(at + 1) + ")";
  }
  return false;
}

std::string HandheldToTerminal(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    const std::string& character = UpperHalf().utf8[c - 0x80];
    if (!character.empty()) {
      out += character;
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      out += escape;
    }
  }
  return out;
}

std::string HandheldJsonQuote(const std::string& bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      const std::string quoted = JsonQuote(std::string(1, static_cast<char>(c)));
      out += quoted.substr(1, quoted.size() - 2);
      continue;
    }
    const unsigned code = UpperHalf().code_point[c - 0x80];
    char escape[16];
    std::snprintf(escape, sizeof escape, "\\u%04X", code != 0 ? code : c);
    out += escape;
  }
  return out + "\"";
}
