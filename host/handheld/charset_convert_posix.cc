/*
 * Converts the whole text in one iconv call into a scratch buffer and copies out only the bytes
 * iconv wrote. On failure the offset is how much input iconv consumed before it stopped.
 */
#include <iconv.h>

#include "host/handheld/charset_convert.h"

const char kTerminalCharset[] = "UTF-8";

bool ConvertAll(const char* to, const char* from, const std::string& in, std::string* out,
                size_t* refused_at) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    *refused_at = std::string::npos;
    return false;
  }
  // Four output bytes for each input byte, plus four; for example, 10 input bytes give a 44-byte
  // buffer.
  std::string buffer(in.size() * 4 + 4, '\0');
  char* in_ptr = const_cast<char*>(in.data());
  size_t in_left = in.size();
  char* out_ptr = buffer.data();
  size_t out_left = buffer.size();
  const size_t result = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
  iconv_close(cd);
  // iconv advances in_ptr and lowers in_left as it converts, so size minus in_left is where it
  // stopped.
  if (result == static_cast<size_t>(-1)) {
    *refused_at = in.size() - in_left;
    return false;
  }
  out->assign(buffer.data(), buffer.size() - out_left);
  return true;
}
