// The update file as the iCalendar driver reads it (ParseExchangeFile, strict), on any bytes:
//  - a file it reads whole it writes back (FormatExchangeFile) as a file that reads as the same
//    entries and writes as the same bytes again;
//  - the written file differs from the one read only where the format allows two spellings of one
//    value (a blank end time, the unit of an alarm of advance 00).
#include <stddef.h>
#include <stdint.h>

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "drivers/ical/exchange_file.h"
#include "fuzz/exchange_entries.h"
#include "fuzz/fuzz_support.h"
#include "sdk/exchange_line.h"

namespace {

namespace codec = exchange_line;

// Whether written, the driver's own spelling of the file `read`, differs from it only in the case
// of the record ID's hex digits, a blank end time or an alarm unit of a 00 alarm.
bool SameButSpelling(std::string_view read, std::string_view written) {
  if (read.size() != written.size() ||
      read.substr(0, codec::kCountWidth) != written.substr(0, codec::kCountWidth)) {
    return false;
  }
  size_t at = codec::kCountWidth;
  while (at < read.size()) {
    codec::CRawLine line;
    const size_t end = codec::SplitRecordLine(read, at, &line);
    if (end == std::string_view::npos) return false;
    const std::string_view a = read.substr(at, codec::kFixedWidth);
    const std::string_view b = written.substr(at, codec::kFixedWidth);
    for (size_t i = 0; i < codec::kFixedWidth; ++i) {
      if (a[i] == b[i]) continue;
      const bool blank_end = i >= codec::kEnd.offset &&
                             i < codec::kEnd.offset + codec::kEnd.width &&
                             codec::kEnd.Of(a) == "     ";
      const bool silent_unit =
          i == codec::kAlarmUnit.offset && codec::kAlarmAdvance.Of(a) == codec::kNoAlarm;
      const bool hex_case =
          i < codec::kRecordId.width && std::toupper(static_cast<unsigned char>(a[i])) == b[i];
      if (!blank_end && !silent_unit && !hex_case) return false;
    }
    const size_t rest = end - at - codec::kFixedWidth + codec::kLineEndWidth;
    if (read.substr(at + codec::kFixedWidth, rest) !=
        written.substr(at + codec::kFixedWidth, rest)) {
      return false;
    }
    at = end + codec::kLineEndWidth;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<ical_driver::CExchangeEntry> entries;
  std::string error;
  if (!ical_driver::ParseExchangeFile(input, &entries, &error)) {
    FUZZ_CHECK(!error.empty(), "a refused file without a reason");
    return 0;
  }
  std::string written;
  FUZZ_CHECK(ical_driver::FormatExchangeFile(entries, &written, &error),
             "a file read whole cannot be written back");
  if (!SameButSpelling(input, written)) {
    fuzz_support::ShowBytes("read", input.data(), input.size());
    fuzz_support::ShowBytes("written", written.data(), written.size());
  }
  FUZZ_CHECK(SameButSpelling(input, written), "the file written back differs from the one read");
  std::vector<ical_driver::CExchangeEntry> back;
  FUZZ_CHECK(ical_driver::ParseExchangeFile(written, &back, &error),
             "the driver refuses the file it wrote");
  FUZZ_CHECK(fuzz_support::SameEntries(entries, back, false),
             "the file written back reads as other entries");
  std::string again;
  FUZZ_CHECK(ical_driver::FormatExchangeFile(back, &again, &error) && again == written,
             "a file written back writes as other bytes the second time");
  return 0;
}
