/*
 * Maps iconv-style names onto Windows code pages or onto two big-endian Unicode targets, and
 * converts through UTF-16. MultiByteToWideChar decodes the input, and the result goes to
 * WideCharToMultiByte or is packed byte by byte. When the whole text fails, ConvertAll converts it
 * again one character at a time to find the offset of the first character that fails alone.
 */
#include <string.h>
#include <windows.h>

#include "host/handheld/charset_convert.h"

const char kTerminalCharset[] = "the ANSI code page";

namespace {

// Only kCodePage uses the `to` code page; the two Unicode targets pack the UTF-16 units directly.
enum class CTarget { kCodePage, kUtf16Be, kUtf32Be };

// Accepts exactly three names; kTerminalCharset maps to CP_ACP. Any other name makes ConvertAll
// answer false with npos.
bool CodePageOf(const char* name, UINT* code_page) {
  if (strcmp(name, "UTF-8") == 0) {
    *code_page = CP_UTF8;
  } else if (strcmp(name, "WINDOWS-1252") == 0) {
    *code_page = 1252;
  } else if (strcmp(name, kTerminalCharset) == 0) {
    *code_page = CP_ACP;
  } else {
    return false;
  }
  return true;
}

// The length of the character that starts at `at`: by its lead byte in UTF-8 and in a double-byte
// code page, one byte in a single-byte one.
size_t CharacterLength(UINT code_page, const std::string& in, size_t at) {
  const unsigned char lead = static_cast<unsigned char>(in[at]);
  if (code_page != CP_UTF8) {
    // A lead byte counts as two bytes only when a second byte follows it.
    return IsDBCSLeadByteEx(code_page, lead) && at + 1 < in.size() ? 2 : 1;
  }
  // Bytes below 0xC0 are ASCII or stray continuation bytes and count as one; 0xE2, for example,
  // starts three.
  size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  // A character cut off at the end is clamped to the bytes left; lead 0xF0 with two bytes
  // remaining gives 2.
  return length <= in.size() - at ? length : in.size() - at;
}

// One piece of text, converted whole; false for a byte sequence the code pages refuse.
bool ConvertPiece(UINT from, CTarget target, UINT to, const char* in, int in_size,
                  std::string* out) {
  out->clear();
  if (in_size == 0) return true;
  // The first call only sizes the result. MB_ERR_INVALID_CHARS makes invalid input fail with 0
  // instead of being replaced.
  const int units = MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, in, in_size, nullptr, 0);
  if (units <= 0) return false;
  std::wstring wide(static_cast<size_t>(units), L'\0');
  if (MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, in, in_size, &wide[0], units) != units) {
    return false;
  }
  // Each UTF-16 unit is written high byte first; a surrogate pair passes through as its two units.
  if (target == CTarget::kUtf16Be) {
    for (wchar_t unit : wide) {
      out->push_back(static_cast<char>((unit >> 8) & 0xFF));
      out->push_back(static_cast<char>(unit & 0xFF));
    }
    return true;
  }
  if (target == CTarget::kUtf32Be) {
    for (size_t i = 0; i < wide.size(); ++i) {
      unsigned long code = static_cast<unsigned long>(wide[i]) & 0xFFFF;
      // Joins a high surrogate with the following unit; for D83D DE00: 0x10000 + (0x3D << 10) +
      // 0x200 = 0x1F600.
      if (code >= 0xD800 && code < 0xDC00 && i + 1 < wide.size()) {
        code = 0x10000 + ((code - 0xD800) << 10) +
               ((static_cast<unsigned long>(wide[++i]) & 0xFFFF) - 0xDC00);
      }
      // Four bytes, most significant first.
      for (int shift = 24; shift >= 0; shift -= 8) {
        out->push_back(static_cast<char>((code >> shift) & 0xFF));
      }
    }
    return true;
  }
  // No best-fit replacements: a character the target lacks is refused, not approximated.
  BOOL used_default = FALSE;
  // UTF-8 gets neither the used-default pointer nor WC_NO_BEST_FIT_CHARS; WideCharToMultiByte
  // takes neither for that code page.
  BOOL* used = to == CP_UTF8 ? nullptr : &used_default;
  const DWORD flags = to == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const int bytes = WideCharToMultiByte(to, flags, wide.data(), units, nullptr, 0, nullptr, used);
  // A set used_default means some character had no match in the target, so the text is refused.
  if (bytes <= 0 || used_default) return false;
  out->assign(static_cast<size_t>(bytes), '\0');
  return WideCharToMultiByte(to, flags, wide.data(), units, &(*out)[0], bytes, nullptr, used) ==
             bytes &&
         !used_default;
}

}  // namespace

bool ConvertAll(const char* to, const char* from, const std::string& in, std::string* out,
                size_t* refused_at) {
  UINT from_page = 0;
  UINT to_page = 0;
  CTarget target = CTarget::kCodePage;
  if (strcmp(to, "UTF-16BE") == 0) {
    target = CTarget::kUtf16Be;
  } else if (strcmp(to, "UTF-32") == 0) {
    target = CTarget::kUtf32Be;
  } else if (!CodePageOf(to, &to_page)) {
    *refused_at = std::string::npos;
    return false;
  }
  if (!CodePageOf(from, &from_page)) {
    *refused_at = std::string::npos;
    return false;
  }
  std::string converted;
  // The whole text is tried first; the per-character scan below runs only when this fails.
  if (ConvertPiece(from_page, target, to_page, in.data(), static_cast<int>(in.size()),
                   &converted)) {
    *out = converted;
    return true;
  }
  // The first character that is refused on its own.
  std::string piece;
  // Each character goes through ConvertPiece alone; the first one refused gives the offset.
  for (size_t at = 0; at < in.size();) {
    const size_t length = CharacterLength(from_page, in, at);
    if (!ConvertPiece(from_page, target, to_page, in.data() + at, static_cast<int>(length),
                      &piece)) {
      *refused_at = at;
      return false;
    }
    at += length;
  }
  *refused_at = 0;
  // When every character converts alone but the whole did not, the offset reported is 0.
  return false;
}
