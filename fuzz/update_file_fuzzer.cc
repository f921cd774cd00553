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

namespace {

// The offsets in a record line of the fields that have a second spelling.
constexpr size_t kIdWidth = 8;
constexpr size_t kEndOffset = 25;
constexpr size_t kEndWidth = 5;
constexpr size_t kAlarmUnitOffset = 33;
constexpr size_t kTextOffset = 39;

// Whether written, the driver's own spelling of the file `read`, differs from it only in the case
// of the record ID's hex digits, a blank end time or an alarm unit of a 00 alarm.
bool SameButSpelling(std::string_view read, std::string_view written) {
  if (read.size() != written.size() || read.substr(0, 4) != written.substr(0, 4)) return false;
  size_t at = 4;
  while (at < read.size()) {
    if (read.size() - at < kTextOffset) return false;
    const std::string_view a = read.substr(at, kTextOffset);
    const std::string_view b = written.substr(at, kTextOffset);
    for (size_t i = 0; i < kTextOffset; ++i) {
      if (a[i] == b[i]) continue;
      const bool blank_end = i >= kEndOffset && i < kEndOffset + kEndWidth &&
                             a.substr(kEndOffset, kEndWidth) == "     ";
      const bool silent_unit = i == kAlarmUnitOffset && a.substr(31, 2) == "00";
      const bool hex_case = i < kIdWidth && std::toupper(static_cast<unsigned char>(a[i])) == b[i];
      if (!blank_end && !silent_unit && !hex_case) return false;
    }
    const size_t length = static_cast<size_t>(std::stoi(std::string(a.substr(35, 4))));
    if (read.substr(at + kTextOffset, length + 2) != written.substr(at + kTextOffset, length + 2)) {
      return false;
    }
    at += kTextOffset + length + 2;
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
