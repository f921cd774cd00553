// The Date Book record converter both ways on any raw record (the first input byte is the record's
// attributes, the rest its bytes):
//  - the conversion answers one of its documented codes and reads nothing past the record;
//  - a record it refuses leaves the desktop record as it was;
//  - a well-formed record (every part in its range, judged here field by field from the layout)
//    goes to the desktop and back to the handheld as the very bytes it came from;
//  - any record it converts comes back, converted again, as the same bytes: nothing of it is
//    lost on a second trip.
// Times are local times; the target runs in UTC so that every clock time exists exactly once.
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "conduit/format/date_bk_converter.h"
#include "conduit/format/profs_record.h"
#include "conduit/format/profs_table.h"
#include "conduit/result_codes.h"
#include "fuzz/fuzz_support.h"
#include "sdk/date_book_record.h"
#include "sdk/records.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kAttrDeleted = 0x80;
constexpr uint8_t kAttrArchived = 0x08;

int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// A date word of a day that exists, from 1970 (the desktop's first year) to 2031.
bool ValidDate(uint16_t word) {
  const int year = DateWordYear(word), month = DateWordMonth(word), day = DateWordDay(word);
  return year >= 1970 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

// 0 Sunday ... 6 Saturday.
int WeekDay(uint16_t word) {
  static const int kOffsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  int y = DateWordYear(word);
  const int m = DateWordMonth(word);
  if (m < 3) y -= 1;
  return (y + y / 4 - y / 100 + y / 400 + kOffsets[m - 1] + DateWordDay(word)) % 7;
}

// Whether the record is one the handheld writes: nothing after its parts, zero in the reserved
// bytes and the unused flags, a clock time or none (all four bytes 0xFF), a date that exists, an
// alarm unit of 0 to 2, a rule of a known kind with its fields in range and its repeat-on byte as
// the kind defines it (a monthly-by-day rule names the week and day of its start), exceptions
// that exist in ascending order, a description, and texts without CR that fit a record.
bool WellFormed(const uint8_t* data, size_t size) {
  CRawDateBkRecord r;
  if (!ParseRawDateBkRecord(data, size, &r) || EncodeRawDateBkRecord(r).size() != size) {
    return false;
  }
  if (data[7] != 0 || (r.flags & ~kRawFlagsKnown) != 0 || !(r.flags & kRawFlagDescription)) {
    return false;
  }
  if (r.IsUntimed()) {
    if (r.end_hour != 0xFF || r.end_minute != 0xFF) return false;
  } else if (r.start_hour > 23 || r.start_minute > 59 || r.end_hour > 23 || r.end_minute > 59 ||
             r.end_hour * 60 + r.end_minute < r.start_hour * 60 + r.start_minute) {
    return false;
  }
  if (!ValidDate(r.date)) return false;
  if ((r.flags & kRawFlagAlarm) && r.alarm_unit > kRawAlarmDays) return false;
  if (r.flags & kRawFlagRepeat) {
    const size_t at = 8 + ((r.flags & kRawFlagAlarm) ? 2 : 0);
    if (data[at + 1] != 0 || data[at + 7] != 0) return false;
    if (r.repeat_kind < kRawRepeatDaily || r.repeat_kind > kRawRepeatYearly) return false;
    if (r.interval == 0 || r.first_day_of_week > kRawLastWeekDay) return false;
    // The last day a date word holds stands for no end.
    if (r.repeat_end != kRawNoEndDate &&
        (!ValidDate(r.repeat_end) || r.repeat_end == MakeDateWord(2031, 12, 31))) {
      return false;
    }
    switch (r.repeat_kind) {
      case kRawRepeatDaily:
        if (r.first_day_of_week != 0 || r.repeat_on != 0) return false;
        break;
      case kRawRepeatWeekly:
        if (r.repeat_on & ~kRawWeekDayBits) return false;
        break;
      case kRawRepeatMonthlyByDay:
        if (r.repeat_on % 7 != WeekDay(r.date) || r.repeat_on / 7 > kRawLastWeek) return false;
        break;
      default:
        if (r.repeat_on != 0) return false;
        break;
    }
  }
  if (r.flags & kRawFlagExceptions) {
    if (r.exceptions.empty()) return false;
    for (size_t i = 0; i < r.exceptions.size(); ++i) {
      if (!ValidDate(r.exceptions[i])) return false;
      if (i > 0 && r.exceptions[i] <= r.exceptions[i - 1]) return false;
    }
  }
  if ((r.flags & kRawFlagNote) && r.note.empty()) return false;
  for (const std::string* text : {&r.description, &r.note}) {
    if (text->size() > kRawMaxTextLength || text->find('\r') != std::string::npos) return false;
  }
  return size <= kRawMaxRecordSize;
}

// Converts exactly these bytes (a copy on the heap, so that a read past them is caught).
int32_t FromRemote(CDateBkConverter& converter, CProfsRecord& record, const uint8_t* data,
                   size_t size, uint8_t attributes) {
  Bytes bytes(data, data + size);
  RecordRequest request{};
  request.attributes = attributes;
  request.buffer = bytes.empty() ? nullptr : bytes.data();
  request.buffer_size = static_cast<uint16_t>(bytes.size());
  request.data_size = static_cast<uint32_t>(bytes.size());
  return converter.ConvertFromRemote(record, &request);
}

// The record's raw bytes; *result is the conversion's answer (the bytes are empty unless 0).
Bytes ToRemote(CDateBkConverter& converter, CProfsRecord& record, int32_t* result) {
  Bytes bytes(kRawMaxRecordSize, 0);
  RecordRequest request{};
  request.buffer = bytes.data();
  request.buffer_size = static_cast<uint16_t>(bytes.size());
  *result = converter.ConvertToRemote(record, &request);
  bytes.resize(*result == 0 ? request.data_size : 0);
  return bytes;
}

// A record that the desktop record holds before each conversion, to tell a refusal that left
// the record alone from one that changed part of it.
const Bytes kSentinel = {9, 30, 10, 45, 0xC2, 0x21, 0x44, 0, 15, 1, 'x', 'y', 0};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::UseZone("UTC");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 8192) return 0;
  const uint8_t attributes = data[0];
  const uint8_t* raw = data + 1;
  const size_t raw_size = size - 1;

  CDateBkConverter converter;
  CProfsTable table;
  CProfsRecord record(table, 0);
  FUZZ_CHECK(table.AppendBlankRecord(static_cast<CDateBkRecord&>(record)) == 0, "no blank record");
  FUZZ_CHECK(FromRemote(converter, record, kSentinel.data(), kSentinel.size(), 0) == kOk,
             "the sentinel record was refused");
  int32_t sent = 0;
  const Bytes before = ToRemote(converter, record, &sent);
  FUZZ_CHECK(sent == 0 && before == kSentinel, "the sentinel record does not come back");

  const int32_t result = FromRemote(converter, record, raw, raw_size, attributes);
  FUZZ_CHECK(result == kOk || result == kErrMovedTo1970 || result == kErrConvertFromRemote,
             "ConvertFromRemote answered a code it does not document");
  if (result == kErrConvertFromRemote) {
    FUZZ_CHECK(ToRemote(converter, record, &sent) == kSentinel && sent == 0,
               "a refused record changed the desktop record");
    FUZZ_CHECK(!WellFormed(raw, raw_size), "a well-formed record was refused");
    return 0;
  }
  // A deleted record that is not archived carries only its ID, category and flags.
  if ((attributes & kAttrDeleted) && !(attributes & kAttrArchived)) return 0;

  const Bytes first = ToRemote(converter, record, &sent);
  if (WellFormed(raw, raw_size)) {
    FUZZ_CHECK(result == kOk, "a well-formed record was moved");
    FUZZ_CHECK(sent == 0, "a well-formed record cannot go back to the handheld");
    FUZZ_CHECK(first == Bytes(raw, raw + raw_size),
               "a well-formed record came back as other bytes");
  }
  if (sent != 0) return 0;  // too large for a record, or a date the date word cannot carry
  CDateBkConverter second_converter;
  CProfsTable second_table;
  CProfsRecord second(second_table, 0);
  FUZZ_CHECK(second_table.AppendBlankRecord(static_cast<CDateBkRecord&>(second)) == 0,
             "no blank record");
  const int32_t again = FromRemote(second_converter, second, first.data(), first.size(), 0);
  // A record moved to 1970 from a day 0 before it can land on 31 December 1969, which the second
  // trip moves again; that is the only change a second trip may make.
  if (again != kOk) fuzz_support::ShowBytes("sent back", first.data(), first.size());
  FUZZ_CHECK(again == kOk || (again == kErrMovedTo1970 && result == kErrMovedTo1970),
             "the converter refuses the bytes it wrote");
  if (again == kOk) {
    FUZZ_CHECK(ToRemote(second_converter, second, &sent) == first && sent == 0,
               "a converted record changed on its second trip");
  }
  return 0;
}
