#include "conduit/format/exchange_record.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "conduit/format/alarm_fit.h"
#include "conduit/format/profs_record.h"
#include "conduit/format/profs_schema.h"
#include "tablelib/fields.h"
#include "tablelib/local_time.h"
#include "tablelib/repeat.h"
#include "tablelib/table.h"
#include "tablelib/table_errors.h"
#include "tablelib/table_stream.h"

namespace {

namespace line_codec = exchange_line;

constexpr std::string_view kPrivatePrefix = "PERS: ";
constexpr std::string_view kPersonalMark = "PERS:";
constexpr std::string_view kConfidentialMark = "CONF:";
constexpr size_t kMarkLength = 5;

// The daily repetition that a repeat flag "1" stands for.
constexpr int32_t kExtractDayIndex = 1;
constexpr int32_t kExtractInterval = 1;
constexpr int32_t kExtractNoEnd = -1;
constexpr int32_t kExtractFirstDayOfWeek = 0;

// Copies a field of a line into a terminated buffer of its width + 1 bytes.
void CopyField(std::string_view field, char* out) {
  std::memcpy(out, field.data(), field.size());
  out[field.size()] = '\0';
}

bool IsBlank(const char* field) {
  for (; *field != '\0'; ++field) {
    if (*field != ' ') return false;
  }
  return true;
}

bool HasMark(std::string_view text) {
  const std::string_view head = text.substr(0, kMarkLength);
  return head == kPersonalMark || head == kConfidentialMark;
}

// Whether the line's start and end, on its date, fit a time value. One that does not would be
// read as the nearest end of the range, another day than the line says.
bool TimesFit(const CExchangeLine& line) {
  int year = 1970;
  int month = 1;
  int day = 1;
  std::sscanf(line.date, "%4d%2d%2d", &year, &month, &day);
  int32_t time = 0;
  int hour = 0;
  int minute = 0;
  if (std::sscanf(line.start, "%2d:%2d", &hour, &minute) == 2 &&
      !tablelib::MakeLocalTime(year, month, day, hour, minute, 0, &time)) {
    return false;
  }
  std::sscanf(line.end, "%2d:%2d", &hour, &minute);
  return tablelib::MakeLocalTime(year, month, day, 0, 0, 0, &time) &&
         tablelib::MakeLocalTime(year, month, day, hour, minute, 0, &time);
}

void ApplyTimes(const CExchangeLine& line, CProfsRecord& record) {
  int year = 1970;
  int month = 1;
  int day = 1;
  std::sscanf(line.date, "%4d%2d%2d", &year, &month, &day);
  if (std::strcmp(line.start, "     ") == 0) {
    int32_t start = 0;
    tablelib::MakeLocalTime(year, month, day, 0, 0, 0, &start);
    record.SetStartTime(start);
    // An untimed event ends on its start day at 00:00, as one converted from the handheld does,
    // so that the two compare equal.
    record.SetEndTime(start);
    record.SetUnTimedFlag(1);
    return;
  }
  record.SetUnTimedFlag(0);
  int hour = 0;
  int minute = 0;
  std::sscanf(line.start, "%2d:%2d", &hour, &minute);
  int32_t time = 0;
  tablelib::MakeLocalTime(year, month, day, hour, minute, 0, &time);
  record.SetStartTime(time);
  // A blank or unparsable end keeps the start's hour and minute: the event ends when it starts.
  std::sscanf(line.end, "%2d:%2d", &hour, &minute);
  tablelib::MakeLocalTime(year, month, day, hour, minute, 0, &time);
  record.SetEndTime(time);
}

void ApplyAlarm(const CExchangeLine& line, CProfsRecord& record) {
  int advance = -1;
  if (std::strcmp(line.alarm_advance, line_codec::kNoAlarm) == 0 ||
      std::sscanf(line.alarm_advance, "%2d", &advance) != 1 || advance <= 0) {
    record.SetAlarmFlag(0);
    record.SetAlarmAdvTime(-1);
    record.SetAlarmAdvUnit(kAlarmUnitMinutes);
    return;
  }
  record.SetAlarmFlag(1);
  record.SetAlarmAdvTime(advance);
  if (line.alarm_unit >= line_codec::kMinutes && line.alarm_unit <= line_codec::kDays)
    record.SetAlarmAdvUnit(line.alarm_unit - line_codec::kMinutes);
}

// The description, note and private mark that a folded text is read as: the description is the
// bytes before the first ";" (at most 60) without a leading "PERS:" mark, the note the rest
// unfolded.
struct CReadText {
  bool marked = false;
  std::string_view description;
  std::string note;
};

CReadText ReadText(std::string_view text) {
  CReadText out;
  out.marked = HasMark(text);
  std::string_view note;
  line_codec::SplitFolded(text, &out.description, &note);
  if (!note.empty()) line_codec::Unfold(note, &out.note);
  // "PERS:" only marks the record private, which the private flag carries: the description goes
  // to the handheld without it, and writing the record puts it back. "CONF:" stays, since the
  // flag cannot tell it from "PERS:", and so does a mark after which another follows, which
  // writing would not put back.
  if (out.marked && out.description.substr(0, kMarkLength) == kPersonalMark) {
    std::string_view rest = out.description.substr(kMarkLength);
    if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    if (!HasMark(rest)) out.description = rest;
  }
  return out;
}

void ApplyText(const CExchangeLine& line, CProfsRecord& record) {
  record.SetReadText(line.text_length > 0 ? std::string_view(line.text) : std::string_view());
  if (line.text_length <= 0) return;
  const CReadText read = ReadText(line.text);
  if (read.marked) record.SetPrivate(1);
  record.SetDescription(read.description);
  if (!read.note.empty()) record.SetNote(read.note);
}

// The record text (description, CR LF, note) folded, with the private mark.
std::string FoldTexts(bool is_private, std::string_view description, std::string_view note) {
  std::string text;
  if (is_private && !HasMark(description)) text.assign(kPrivatePrefix);
  text += description;
  if (!note.empty()) {
    text += line_codec::kLineEnd;
    text += note;
  }
  std::string folded;
  line_codec::Fold(text, line_codec::kMaxText, &folded);
  return folded;
}

char StatusByte(const CProfsRecord& record) {
  if (record.IsDeleted()) return line_codec::kDeleted;
  if (record.IsAdded()) return line_codec::kAdded;
  if (record.IsModified()) return line_codec::kModified;
  return line_codec::kUnchanged;
}

void SetAlarm(const CProfsRecord& record, line_codec::CLineValues* values) {
  if (!record.IsAlarmSet()) return;  // "00", minutes
  int32_t advance = 0;
  int32_t unit = kAlarmUnitMinutes;
  record.GetAlarmAdvTime(advance);
  record.GetAlarmAdvUnit(unit);
  FitAlarmAdvance(line_codec::kMaxAlarmAdvance, &advance, &unit);
  values->alarm_advance = advance;
  values->alarm_unit = unit == kAlarmUnitHours  ? line_codec::kHours
                       : unit == kAlarmUnitDays ? line_codec::kDays
                                                : line_codec::kMinutes;
}

}  // namespace

bool ReadExchangeLine(CTableStream& stream, CExchangeLine* line) {
  if (stream.Error() != 0) return false;
  char head[line_codec::kFixedWidth];
  if (stream.Read(head, sizeof head) != sizeof head) {
    stream.SetError(kTblErrEndOfFile);
    return false;
  }
  line_codec::CRawLine raw;
  line_codec::SplitFixedFields(std::string_view(head, sizeof head), &raw);
  CopyField(raw.record_id, line->id);
  CopyField(raw.entry_number, line->entry);
  CopyField(raw.date, line->date);
  CopyField(raw.start, line->start);
  CopyField(raw.end, line->end);
  line->status = static_cast<uint8_t>(raw.status);
  CopyField(raw.alarm_advance, line->alarm_advance);
  line->alarm_unit = static_cast<uint8_t>(raw.alarm_unit);
  line->repeat = static_cast<uint8_t>(raw.repeat);
  char length[line_codec::kTextLength.width + 1];
  CopyField(raw.text_length, length);
  int value = 0;
  line->text_length = std::sscanf(length, "%4d", &value) == 1 ? value : 0;
  line->text.clear();
  if (line->text_length > 0) {
    line->text.assign(static_cast<size_t>(line->text_length), ' ');
    if (stream.Read(&line->text[0], line->text.size()) != line->text.size()) {
      stream.SetError(kTblErrEndOfFile);
      return false;
    }
    // Texts end at a zero byte on the handheld and in the desktop record, which refuses one
    // inside a text: read on, the record would go on without its description or note.
    if (line->text.find('\0') != std::string::npos) {
      stream.SetError(kTblErrBadFormat);
      return false;
    }
  }
  if (!TimesFit(*line)) {
    stream.SetError(kTblErrBadFormat);
    return false;
  }
  // The line end is not examined; the last line of a file may lack it.
  char line_end[line_codec::kLineEndWidth];
  stream.Read(line_end, sizeof line_end);
  return true;
}

void ApplyExchangeLine(const CExchangeLine& line, CProfsRecord& record) {
  unsigned int id = 0;
  if (!IsBlank(line.id) && std::sscanf(line.id, "%8X", &id) == 1) record.SetRecordId(id);
  // Host entry numbers run from 0 to 9999; a field that reads as a negative number ("-012") is
  // not set, like a blank one, so that the entry is written back as a blank one is.
  int entry = 0;
  if (!IsBlank(line.entry) && std::sscanf(line.entry, "%4d", &entry) == 1 && entry >= 0) {
    record.SetHostEntryNumber(entry);
  }
  ApplyTimes(line, record);
  switch (line.status) {
    case line_codec::kAdded:
      record.SetStatus(kStatusAdded);
      break;
    case line_codec::kDeleted:
      record.SetStatus(kStatusDeleted);
      break;
    case line_codec::kModified:
      record.SetStatus(kStatusModified);
      break;
    default:
      record.SetStatus(kStatusUnchanged);
      break;
  }
  ApplyAlarm(line, record);
  if (line.repeat == line_codec::kRepeating) {
    record.SetRepDaily(
        CDayName(kExtractDayIndex, kExtractInterval, kExtractNoEnd, kExtractFirstDayOfWeek));
  }
  ApplyText(line, record);
}

void WriteExchangeLine(CProfsRecord& record, CTableStream& stream) {
  line_codec::CLineValues values;
  values.has_record_id = true;
  record.GetRecordId(values.record_id);
  int32_t entry = -1;
  if (record.GetHostEntryNumber(entry) == kTblOk) values.entry_number = entry;  // blank outside
  int32_t start = 0;
  int32_t end = 0;
  record.GetStartTime(start);
  record.GetEndTime(end);
  tablelib::CLocalTime from;
  tablelib::CLocalTime to;
  tablelib::BreakDownLocalTime(start, &from);
  tablelib::BreakDownLocalTime(end, &to);
  values.year = from.year;
  values.month = from.month;
  values.day = from.day;
  values.untimed = record.IsUnTimed();
  values.start_hour = from.hour;
  values.start_minute = from.minute;
  values.end_hour = to.hour;
  values.end_minute = to.minute;
  values.status = StatusByte(record);
  SetAlarm(record, &values);
  values.repeat = record.IsRepeatingEvt();
  std::string line;
  line_codec::AppendRecordLine(values, FoldedRecordText(record), &line);
  stream.WriteText(line);
}

std::string FoldedRecordText(const CDateBkRecord& record) {
  std::string description;
  std::string note;
  record.GetDescription(description);
  record.GetNote(note);
  const std::string folded = FoldTexts(record.IsPrivate(), description, note);
  // The text as read goes back as it was while the record still says what it was read as: folded
  // anew, a description of 60 bytes or more, or one followed by an empty line, would read back
  // differently at the next run, which would take that for a change on the host.
  const CBaseField* field = record.GetField(kReadTextField);
  if (field == nullptr || field->GetType() != kFieldString) return folded;
  const std::string& read = static_cast<const CStringField*>(field)->GetText();
  if (read.empty() || read == folded) return folded;
  const CReadText as_read = ReadText(read);
  return FoldTexts(as_read.marked, as_read.description, as_read.note) == folded ? read : folded;
}

void CProfsRecord::SerializeText(CTableStream& stream) {
  if (stream.IsLoading()) {
    CExchangeLine line;
    if (ReadExchangeLine(stream, &line)) ApplyExchangeLine(line, *this);
  } else {
    WriteExchangeLine(*this, stream);
  }
}
