#include "drivers/ical/handheld_charset.h"

#include <errno.h>
#include <iconv.h>

#include <cstdio>
#include <cstdlib>

namespace ical_driver {
namespace {

constexpr char kHandheldCharset[] = "WINDOWS-1252";
constexpr char kCalendarCharset[] = "UTF-8";
constexpr char kReplacementCharacter[] = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// A converter for the life of the program. The driver cannot mis-convert a person's texts, so a
// system without the code page stops it at once with a message rather than passing bytes on.
iconv_t Converter(const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    std::fprintf(stderr, "iCalendar host driver: iconv cannot convert from %s to %s\n", from, to);
    std::abort();
  }
  return cd;
}

// The length of the well-formed UTF-8 sequence at the start of text, or 0 when it is not one.
size_t Utf8SequenceLength(std::string_view text) {
  if (text.empty()) return 0;
  const unsigned char lead = static_cast<unsigned char>(text[0]);
  size_t length = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((static_cast<unsigned char>(text[k]) & 0xC0) != 0x80) return 0;
  }
  return length;
}

// Runs iconv over the whole input. At a sequence it refuses (EILSEQ, or EINVAL for one cut off at
// the end), on_refused is called with the rest of the input; it appends what stands for the
// sequence and answers how many input bytes that consumed (at least 1).
template <typename OnRefused>
std::string Convert(iconv_t cd, std::string_view in, size_t growth, OnRefused on_refused) {
  std::string out;
  std::string buffer(in.size() * growth + 4, '\0');
  size_t pos = 0;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  while (pos < in.size()) {
    char* in_ptr = const_cast<char*>(in.data() + pos);
    size_t in_left = in.size() - pos;
    char* out_ptr = buffer.data();
    size_t out_left = buffer.size();
    const size_t result = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
    out.append(buffer.data(), buffer.size() - out_left);
    pos = in.size() - in_left;
    if (result != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    pos += on_refused(in.substr(pos), &out);
  }
  return out;
}

}  // namespace

std::string ToHandheld(std::string_view utf8, size_t* replaced) {
  static const iconv_t cd = Converter(kHandheldCharset, kCalendarCharset);
  size_t count = 0;
  std::string out = Convert(cd, utf8, 1, [&count](std::string_view rest, std::string* to) {
    const size_t length = Utf8SequenceLength(rest);
    if (length == 0) {
      *to += rest[0];
      return size_t{1};
    }
    *to += kHandheldReplacement;
    ++count;
    return length;
  });
  if (replaced != nullptr) *replaced = count;
  return out;
}

std::string FromHandheld(std::string_view bytes) {
  static const iconv_t cd = Converter(kCalendarCharset, kHandheldCharset);
  return Convert(cd, bytes, 3, [](std::string_view, std::string* to) {
    *to += kReplacementCharacter;
    return size_t{1};
  });
}

}  // namespace ical_driver
