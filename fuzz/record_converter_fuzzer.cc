// The Date Book record converter both ways. The first input byte chooses how the rest becomes a
// raw record: for an even byte the second byte is the record's attributes and the rest the
// record's bytes as they are; for an odd byte the rest is read as the choices of a well-formed
// record (every part in range, built here field by field), so that most inputs reach the round
// trip of every part and repeat kind. Properties:
//  - the conversion answers one of its documented codes and reads nothing past the record;
//  - a record it refuses leaves the desktop record as it was;
//  - a well-formed record (every part in its range, judged here field by field from the layout)
//    goes to the desktop and back to the handheld as the very bytes it came from;
//  - any record it converts comes back, converted again, as the same bytes: nothing of it is
//    lost on a second trip.
// Times are local times; the target runs in UTC so that every clock time exists exactly once.
#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <set>
#include <string>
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

// Reads the choices of a well-formed record from the fuzzer's bytes; 0 once they run out.
class CChoices {
 public:
  CChoices(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint32_t Next() { return at_ < size_ ? data_[at_++] : 0; }
  uint32_t Below(uint32_t n) { return Next() % n; }
  // A date word of a day that exists, 1970 to 2031.
  uint16_t Date() {
    const int year = 1970 + static_cast<int>(Below(62));
    const int month = 1 + static_cast<int>(Below(12));
    const int day = 1 + static_cast<int>(Below(static_cast<uint32_t>(DaysInMonth(year, month))));
    return MakeDateWord(year, month, day);
  }
  // A text without zero bytes or CR, of at most `longest` bytes.
  std::string Text(size_t longest) {
    const size_t length = std::min<size_t>(longest, Next() + 256 * Below(4));
    std::string text;
    for (size_t i = 0; i < length && at_ < size_; ++i) {
      const char c = static_cast<char>(Next());
      text += (c == '\0' || c == '\r') ? 'x' : c;
    }
    return text;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

Bytes WellFormedFromChoices(const uint8_t* data, size_t size) {
  CChoices c(data, size);
  CRawDateBkRecord r;
  r.date = c.Date();
  if (c.Below(4) == 0) {
    r.start_hour = r.start_minute = r.end_hour = r.end_minute = kRawUntimed;
  } else {
    const uint32_t start = c.Below(24 * 60);
    const uint32_t end = start + c.Below(24 * 60 - start);
    r.start_hour = static_cast<uint8_t>(start / 60);
    r.start_minute = static_cast<uint8_t>(start % 60);
    r.end_hour = static_cast<uint8_t>(end / 60);
    r.end_minute = static_cast<uint8_t>(end % 60);
  }
  const uint32_t parts = c.Next();
  r.flags = kRawFlagDescription;
  if (parts & 1) {
    r.flags |= kRawFlagAlarm;
    r.alarm_advance = static_cast<uint8_t>(c.Next());
    r.alarm_unit = static_cast<uint8_t>(c.Below(3));
  }
  if (parts & 2) {
    r.flags |= kRawFlagRepeat;
    r.repeat_kind = static_cast<int8_t>(1 + c.Below(5));
    r.repeat_end = kRawNoEndDate;
    if (c.Below(2) == 0) {
      const uint16_t end = c.Date();
      if (end != MakeDateWord(2031, 12, 31)) r.repeat_end = end;
    }
    r.interval = static_cast<uint8_t>(1 + c.Below(255));
    r.first_day_of_week = r.repeat_kind == kRawRepeatDaily ? 0 : static_cast<uint8_t>(c.Below(7));
    if (r.repeat_kind == kRawRepeatWeekly) r.repeat_on = static_cast<uint8_t>(c.Below(128));
    if (r.repeat_kind == kRawRepeatMonthlyByDay) {
      r.repeat_on = static_cast<uint8_t>(c.Below(5) * 7 + static_cast<uint32_t>(WeekDay(r.date)));
    }
  }
  if (parts & 4) {
    r.flags |= kRawFlagExceptions;
    const uint32_t count = 1 + c.Below(8);
    std::set<uint16_t> days;
    for (uint32_t i = 0; i < count; ++i) days.insert(c.Date());
    r.exceptions.assign(days.begin(), days.end());
  }
  r.description = c.Text(kRawMaxTextLength);
  if (parts & 8) {
    r.flags |= kRawFlagNote;
    r.note = c.Text(kRawMaxTextLength);
    if (r.note.empty()) r.note = "n";
  }
  return EncodeRawDateBkRecord(r);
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
  if (size < 2 || size > 8192) return 0;
  const uint8_t attributes = data[1];
  Bytes built;
  const uint8_t* raw = data + 2;
  size_t raw_size = size - 2;
  if (data[0] & 1) {
    built = WellFormedFromChoices(data + 2, size - 2);
    FUZZ_CHECK(built.size() > kRawMaxRecordSize || WellFormed(built.data(), built.size()),
               "a record built from choices is not well-formed");
    raw = built.data();
    raw_size = built.size();
  }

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
