// The exchange files that the conduit and the host drivers pass through the data folder (the
// desktop, extract, update and backup files): their layout and the one codec of a record line,
// used by the conduit, the drivers, the host's reports and the tests alike.
//
// A file is a four-digit record count followed by that many record lines. A record line is
// 39 + N bytes and CR LF:
//   0 record ID (8, "%08X")           30 status (1)              35 text length N (4, "%04d")
//   8 host entry number (4, "%04d")   31 alarm advance (2)       39 folded record text (N)
//  12 date (8, YYYYMMDD)              33 alarm unit (1)          39+N CR LF
//  20 start, 25 end (5 each, HH:MM)   34 repeat flag (1)
// Blank (space-filled) ID and host entry number fields mean "not set"; blank times mean untimed.
//
// The record text (the description, then CR LF and the note when there is one) is folded so that
// it holds no line break: every CR LF becomes ";", a ";" of the text ":", and a ";" follows every
// run of 60 bytes. It is read back as the description, the bytes before the first ";" (at most
// 60), and the note, the rest unfolded (every ";" a CR LF).
//
// What the fields mean, and how strictly each reader takes them, is the reader's: this header
// knows where they lie and how a line is put together.
#ifndef DBC_SDK_EXCHANGE_LINE_H_
#define DBC_SDK_EXCHANGE_LINE_H_

#include <stddef.h>
#include <stdint.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace exchange_line {

// Where a fixed-width field of a record line lies.
struct CField {
  size_t offset;
  size_t width;
  std::string_view Of(std::string_view line) const { return line.substr(offset, width); }
};

constexpr size_t kCountWidth = 4;  // the file's record count, "%04d"
constexpr CField kRecordId{0, 8};
constexpr CField kEntryNumber{8, 4};
constexpr CField kDate{12, 8};
constexpr CField kStart{20, 5};
constexpr CField kEnd{25, 5};
constexpr CField kStatus{30, 1};
constexpr CField kAlarmAdvance{31, 2};
constexpr CField kAlarmUnit{33, 1};
constexpr CField kRepeat{34, 1};
constexpr CField kTextLength{35, 4};
constexpr size_t kFixedWidth = 39;  // the fields before the text
constexpr char kLineEnd[] = "\r\n";
constexpr size_t kLineEndWidth = 2;

// Status bytes.
constexpr char kUnchanged = '0';
constexpr char kAdded = '1';
constexpr char kDeleted = '2';
constexpr char kModified = '3';
// Alarm unit bytes, and the advance of no alarm.
constexpr char kMinutes = '0';
constexpr char kHours = '1';
constexpr char kDays = '2';
constexpr char kNoAlarm[] = "00";
// Repeat flag bytes: "1" marks an occurrence of a repeating handheld event.
constexpr char kRepeating = '1';
constexpr char kNotRepeating = '0';

// The largest values the fields carry: records in a file, host entry number, bytes of folded
// text, alarm advance.
constexpr int kMaxRecords = 9999;
constexpr int kMaxEntryNumber = 9999;
constexpr size_t kMaxText = 9999;
constexpr int kMaxAlarmAdvance = 99;

// Folding.
constexpr size_t kFoldWidth = 60;  // bytes of a folded run; also the longest description read back
constexpr char kFoldMark = ';';
constexpr char kSemicolonStandIn = ':';

// Folds source into *destination (replacing its content). Folding stops before the folded text
// would grow past max_length bytes; answers true when all of source was folded.
//
// For each source byte: when 60 bytes have been emitted since the last ";", a ";" is emitted
// first (so a fold appears only when another byte follows the 60th). Then LF is dropped, CR emits
// ";", ";" emits ":" and any other byte is emitted unchanged.
inline bool Fold(std::string_view source, size_t max_length, std::string* destination) {
  destination->clear();
  size_t column = 0;
  for (char byte : source) {
    const bool fold = column == kFoldWidth;
    const size_t needed = (fold ? 1 : 0) + (byte == '\n' ? 0 : 1);
    if (destination->size() + needed > max_length) return false;
    if (fold) {
      destination->push_back(kFoldMark);
      column = 0;
    }
    if (byte == '\n') continue;
    if (byte == '\r') {
      destination->push_back(kFoldMark);
      column = 0;
    } else {
      destination->push_back(byte == kFoldMark ? kSemicolonStandIn : byte);
      ++column;
    }
  }
  return true;
}

// Copies source into *destination (replacing its content) with every ";" turned into CR LF.
inline void Unfold(std::string_view source, std::string* destination) {
  destination->clear();
  destination->reserve(source.size());
  for (char byte : source) {
    if (byte == kFoldMark) {
      destination->append(kLineEnd);
    } else {
      destination->push_back(byte);
    }
  }
}

// Splits a folded text where a reader splits it: the description is the bytes before the first
// ";" when it comes within 60 bytes, otherwise the first 60; the rest (after that ";") is the
// folded note.
inline void SplitFolded(std::string_view folded, std::string_view* description,
                        std::string_view* folded_note) {
  *description = folded;
  *folded_note = std::string_view();
  const size_t mark = folded.find(kFoldMark);
  if (mark != std::string_view::npos && mark <= kFoldWidth) {
    *description = folded.substr(0, mark);
    *folded_note = folded.substr(mark + 1);
  } else if (folded.size() > kFoldWidth) {
    *description = folded.substr(0, kFoldWidth);
    *folded_note = folded.substr(kFoldWidth);
  }
}

// The fields of a record line as it stands, each a view into the line.
struct CRawLine {
  std::string_view record_id, entry_number, date, start, end;
  char status = 0, alarm_unit = 0, repeat = 0;
  std::string_view alarm_advance, text_length;
  std::string_view text;  // the N bytes after the fixed fields
};

// Splits the fixed fields of a record line (head holds at least kFixedWidth bytes); the text is
// left empty.
inline void SplitFixedFields(std::string_view head, CRawLine* line) {
  line->record_id = kRecordId.Of(head);
  line->entry_number = kEntryNumber.Of(head);
  line->date = kDate.Of(head);
  line->start = kStart.Of(head);
  line->end = kEnd.Of(head);
  line->status = head[kStatus.offset];
  line->alarm_advance = kAlarmAdvance.Of(head);
  line->alarm_unit = head[kAlarmUnit.offset];
  line->repeat = head[kRepeat.offset];
  line->text_length = kTextLength.Of(head);
  line->text = std::string_view();
}

// The number a four-digit field gives (the record count, a text length), or -1 when the field is
// not four digits.
inline int FourDigits(std::string_view field) {
  if (field.size() != 4) return -1;
  int value = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Splits the record line that starts at bytes[at]: its fields and its text. Answers the offset
// just past the line and its text (where its CR LF should stand), or std::string_view::npos when
// the bytes end inside the line or its text length is not four digits. The line end is the
// caller's to check.
inline size_t SplitRecordLine(std::string_view bytes, size_t at, CRawLine* line) {
  if (at > bytes.size() || bytes.size() - at < kFixedWidth) return std::string_view::npos;
  SplitFixedFields(bytes.substr(at, kFixedWidth), line);
  const int length = FourDigits(line->text_length);
  if (length < 0 || bytes.size() - at - kFixedWidth < static_cast<size_t>(length)) {
    return std::string_view::npos;
  }
  line->text = bytes.substr(at + kFixedWidth, static_cast<size_t>(length));
  return at + kFixedWidth + static_cast<size_t>(length);
}

// The record count at the start of a file, or -1 when it does not begin with four digits.
inline int RecordCount(std::string_view bytes) {
  return bytes.size() < kCountWidth ? -1 : FourDigits(bytes.substr(0, kCountWidth));
}

// The values of a record line, to be written.
struct CLineValues {
  bool has_record_id = false;  // blank when not
  uint32_t record_id = 0;
  int entry_number = -1;  // blank when outside 0 to kMaxEntryNumber
  int year = 1970, month = 1, day = 1;
  bool untimed = false;  // blank times
  int start_hour = 0, start_minute = 0, end_hour = 0, end_minute = 0;
  char status = kUnchanged;
  int alarm_advance = 0;  // no alarm: 0, and the unit kMinutes
  char alarm_unit = kMinutes;
  bool repeat = false;
};

// Appends a record count to *out.
inline void AppendCount(int count, std::string* out) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d", count);
  *out += text;
}

// Appends a record line (the values, the folded text and CR LF) to *out. The caller fits the
// values first: an alarm advance of 0 to 99, a folded text of at most kMaxText bytes without a
// line break.
inline void AppendRecordLine(const CLineValues& v, std::string_view folded_text, std::string* out) {
  char text[64];
  if (v.has_record_id) {
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned int>(v.record_id));
    *out += text;
  } else {
    out->append(kRecordId.width, ' ');
  }
  if (v.entry_number >= 0 && v.entry_number <= kMaxEntryNumber) {
    std::snprintf(text, sizeof text, "%04d", v.entry_number);
    *out += text;
  } else {
    out->append(kEntryNumber.width, ' ');
  }
  std::snprintf(text, sizeof text, "%04d%02d%02d", v.year, v.month, v.day);
  *out += text;
  if (v.untimed) {
    out->append(kStart.width + kEnd.width, ' ');
  } else {
    std::snprintf(text, sizeof text, "%02d:%02d%02d:%02d", v.start_hour, v.start_minute, v.end_hour,
                  v.end_minute);
    *out += text;
  }
  *out += v.status;
  std::snprintf(text, sizeof text, "%02d", v.alarm_advance);
  *out += text;
  *out += v.alarm_unit;
  *out += v.repeat ? kRepeating : kNotRepeating;
  AppendCount(static_cast<int>(folded_text.size()), out);
  *out += folded_text;
  *out += kLineEnd;
}

}  // namespace exchange_line

#endif  // DBC_SDK_EXCHANGE_LINE_H_
