/*
 * Reads and writes the exchange files the conduit and this driver pass each other.
 * ParseExchangeFile reads the four-digit count and then hands each record line to ParseLine, which
 * checks every fixed-width field strictly and keeps the record text twice: as the folded bytes the
 * line held, and as the description and note the conduit reads from them. FormatExchangeFile
 * checks ranges and writes each entry through the line codec, using FoldedTextOf to reuse the read
 * bytes while they still read as the entry's texts. The two functions at the end measure the note
 * the conduit reads and shorten a folded text until that note fits a handheld record.
 */
#include "drivers/ical/exchange_file.h"

namespace ical_driver {
namespace {

namespace line_codec = exchange_line;

constexpr char kCrLf[] = "\r\n";

std::string Unfold(std::string_view folded) {
  std::string out;
  line_codec::Unfold(folded, &out);
  return out;
}

// The CR LF is added only for a non-empty note, so an empty note leaves no trailing break: "Lunch"
// and "" give "Lunch", "Lunch" and "Room 4" give "Lunch\r\nRoom 4".
std::string RecordText(std::string_view description, std::string_view note) {
  std::string text(description);
  if (!note.empty()) {
    text += kCrLf;
    text += note;
  }
  return text;
}

bool AllOf(std::string_view field, bool (*test)(char)) {
  for (char c : field) {
    if (!test(c)) return false;
  }
  return true;
}
bool IsSpace(char c) {
  return c == ' ';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsUpperHex(char c) {
  // Accepts a-f as well as A-F; std::stoul in base 16 reads both alike.
  return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Callers check that every byte is a digit first; an empty view gives 0.
int Number(std::string_view digits) {
  int value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

// Only the exact form HH:MM passes: "09:30" gives 570 minutes, while "24:00" and "9:30" are
// refused.
bool ParseClock(std::string_view field, int* minutes) {
  if (field.size() != 5 || !IsDigit(field[0]) || !IsDigit(field[1]) || field[2] != ':' ||
      !IsDigit(field[3]) || !IsDigit(field[4])) {
    return false;
  }
  const int hour = Number(field.substr(0, 2));
  const int minute = Number(field.substr(3, 2));
  if (hour > 23 || minute > 59) return false;
  *minutes = hour * 60 + minute;
  return true;
}

// The table lets February 29 through for any year and the leap rule then decides: 2000-02-29
// passes, 1900-02-29 does not (divisible by 100 but not by 400).
bool ValidDate(int year, int month, int day) {
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1900 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return !(month == 2 && day == 29 && !leap);
}

// Parses one record line starting at *pos; advances *pos past its CR LF.
bool ParseLine(std::string_view bytes, size_t* pos, CExchangeEntry* e, std::string* error) {
  if (bytes.size() - *pos < line_codec::kFixedWidth) {
    *error = "the file ends inside the record";
    return false;
  }
  line_codec::CRawLine line;
  line_codec::SplitFixedFields(bytes.substr(*pos, line_codec::kFixedWidth), &line);
  // An all-blank record ID means the entry has none; any other byte that is not hexadecimal
  // refuses the record.
  if (AllOf(line.record_id, IsSpace)) {
    e->has_record_id = false;
  } else if (AllOf(line.record_id, IsUpperHex)) {
    e->has_record_id = true;
    e->record_id = static_cast<uint32_t>(std::stoul(std::string(line.record_id), nullptr, 16));
  } else {
    *error = "the record ID is not hexadecimal";
    return false;
  }
  if (AllOf(line.entry_number, IsSpace)) {
    e->entry_number = -1;
  } else if (AllOf(line.entry_number, IsDigit)) {
    e->entry_number = Number(line.entry_number);
  } else {
    *error = "the host entry number is not a number";
    return false;
  }
  const std::string_view date = line.date;
  if (!AllOf(date, IsDigit)) {
    *error = "the date is not YYYYMMDD";
    return false;
  }
  e->year = Number(date.substr(0, 4));
  e->month = Number(date.substr(4, 2));
  e->day = Number(date.substr(6, 2));
  if (!ValidDate(e->year, e->month, e->day)) {
    *error = "the date " + std::string(date) + " does not exist";
    return false;
  }
  // A blank start marks an untimed entry, whose end must then be blank too; start_minute and
  // end_minute keep their defaults.
  e->untimed = AllOf(line.start, IsSpace);
  if (e->untimed && !AllOf(line.end, IsSpace)) {
    *error = "the end time of an untimed record is not blank";
    return false;
  }
  if (!e->untimed) {
    if (!ParseClock(line.start, &e->start_minute)) {
      *error = "the start time is not HH:MM";
      return false;
    }
    // A blank end means an event that ends when it starts, as the conduit reads it.
    if (AllOf(line.end, IsSpace)) {
      e->end_minute = e->start_minute;
    } else if (!ParseClock(line.end, &e->end_minute)) {
      *error = "the end time is not HH:MM";
      return false;
    }
  }
  switch (line.status) {
    case line_codec::kUnchanged:
      e->status = EntryStatus::kUnchanged;
      break;
    case line_codec::kAdded:
      e->status = EntryStatus::kAdded;
      break;
    case line_codec::kDeleted:
      e->status = EntryStatus::kDeleted;
      break;
    case line_codec::kModified:
      e->status = EntryStatus::kModified;
      break;
    default:
      *error = "the status is not 0, 1, 2 or 3";
      return false;
  }
  // The unit is read as its offset from kMinutes, so the units 0, 1 and 2 map to the AlarmUnit
  // values of the same number.
  if (!AllOf(line.alarm_advance, IsDigit) || line.alarm_unit < line_codec::kMinutes ||
      line.alarm_unit > line_codec::kDays) {
    *error = "the alarm is not two digits and a unit 0, 1 or 2";
    return false;
  }
  e->alarm_advance = Number(line.alarm_advance);
  e->alarm_unit = static_cast<AlarmUnit>(line.alarm_unit - line_codec::kMinutes);
  // An entry without an alarm always carries kMinutes, as FormatExchangeFile writes it, so two
  // such entries compare alike field by field.
  if (e->alarm_advance == 0) e->alarm_unit = AlarmUnit::kMinutes;
  if (line.repeat != line_codec::kNotRepeating && line.repeat != line_codec::kRepeating) {
    *error = "the repeat flag is not 0 or 1";
    return false;
  }
  e->repeat = line.repeat == line_codec::kRepeating;
  // The length field must be a number before the variable-length part of the line is split off.
  if (line_codec::FourDigits(line.text_length) < 0) {
    *error = "the text length is not a number";
    return false;
  }
  // end is the offset just past the text; npos, or too few bytes left for the line end, means the
  // file was cut short.
  const size_t end = line_codec::SplitRecordLine(bytes, *pos, &line);
  if (end == std::string_view::npos || bytes.size() - end < line_codec::kLineEndWidth) {
    *error = "the file ends inside the record";
    return false;
  }
  const std::string_view text = line.text;
  if (bytes.substr(end, line_codec::kLineEndWidth) != line_codec::kLineEnd) {
    *error = "the record does not end in CR LF after its text";
    return false;
  }
  if (text.find('\r') != std::string_view::npos || text.find('\n') != std::string_view::npos) {
    *error = "the text holds a line break";
    return false;
  }
  // The conduit refuses a text with a zero byte (a handheld text ends at one).
  if (text.find('\0') != std::string_view::npos) {
    *error = "the text holds a zero byte";
    return false;
  }
  // The exact bytes are kept so that FoldedTextOf writes them back unchanged while description and
  // note still read as they do now.
  e->folded = std::string(text);
  SplitAsConduitReads(text, &e->description, &e->note);
  *pos = end + line_codec::kLineEndWidth;
  return true;
}

}  // namespace

std::string FoldText(std::string_view text, size_t limit) {
  std::string out;
  line_codec::Fold(text, limit, &out);
  return out;
}

// A refolded text need not match the bytes that were read, so the read bytes win whenever they
// still give the same description and note; once either is edited, the two are folded afresh.
std::string FoldedTextOf(const CExchangeEntry& entry) {
  if (entry.folded) {
    std::string description, note;
    SplitAsConduitReads(*entry.folded, &description, &note);
    if (description == entry.description && note == entry.note) return *entry.folded;
  }
  return FoldText(RecordText(entry.description, entry.note));
}

void SplitAsConduitReads(std::string_view folded, std::string* description, std::string* note) {
  std::string_view desc, rest;
  line_codec::SplitFolded(folded, &desc, &rest);
  description->assign(desc);
  *note = Unfold(rest);
}

// After this the entry holds only what the conduit would see, and a later FoldedTextOf folds those
// texts anew because folded is reset.
void ReadBackText(CExchangeEntry* entry) {
  std::string description, note;
  SplitAsConduitReads(FoldedTextOf(*entry), &description, &note);
  entry->description = description;
  entry->note = note;
  entry->folded.reset();
}

bool FormatExchangeFile(const std::vector<CExchangeEntry>& entries, std::string* bytes,
                        std::string* error) {
  if (entries.size() > static_cast<size_t>(kMaxRecords)) {
    *error = std::to_string(entries.size()) +
             " entries lie in the window; an exchange file holds " + "at most " +
             std::to_string(kMaxRecords);
    return false;
  }
  // A failure inside the loop leaves the records before it in *bytes.
  bytes->clear();
  line_codec::AppendCount(static_cast<int>(entries.size()), bytes);
  for (const CExchangeEntry& e : entries) {
    if (e.entry_number > kMaxEntryNumber || e.alarm_advance < 0 ||
        e.alarm_advance > kMaxAlarmAdvance) {
      *error = "an entry number or alarm advance does not fit the exchange file";
      return false;
    }
    const std::string folded = FoldedTextOf(e);
    if (folded.size() > kMaxFoldedText || folded.find_first_of(kCrLf) != std::string::npos) {
      *error = "an entry's text does not fit the exchange file";
      return false;
    }
    // Indexed by EntryStatus, whose order kUnchanged, kAdded, kDeleted, kModified this array
    // follows.
    static const char kStatus[] = {line_codec::kUnchanged, line_codec::kAdded, line_codec::kDeleted,
                                   line_codec::kModified};
    line_codec::CLineValues values;
    values.has_record_id = e.has_record_id;
    values.record_id = e.record_id;
    values.entry_number = e.entry_number;
    values.year = e.year;
    values.month = e.month;
    values.day = e.day;
    values.untimed = e.untimed;
    // Minutes after midnight split into clock fields: 570 gives hour 9 and minute 30.
    values.start_hour = e.start_minute / 60;
    values.start_minute = e.start_minute % 60;
    values.end_hour = e.end_minute / 60;
    values.end_minute = e.end_minute % 60;
    values.status = kStatus[static_cast<int>(e.status)];
    values.alarm_advance = e.alarm_advance;
    // No alarm always writes the minutes unit, matching what ParseLine sets for an advance of 0.
    values.alarm_unit =
        e.alarm_advance == 0
            ? line_codec::kMinutes
            : static_cast<char>(line_codec::kMinutes + static_cast<int>(e.alarm_unit));
    values.repeat = e.repeat;
    line_codec::AppendRecordLine(values, folded, bytes);
  }
  return true;
}

bool ParseExchangeFile(std::string_view bytes, std::vector<CExchangeEntry>* entries,
                       std::string* error) {
  entries->clear();
  const int count = line_codec::RecordCount(bytes);
  if (count < 0) {
    *error = "it does not begin with a four-digit record count";
    return false;
  }
  size_t pos = line_codec::kCountWidth;
  for (int i = 0; i < count; ++i) {
    CExchangeEntry entry;
    std::string what;
    if (!ParseLine(bytes, &pos, &entry, &what)) {
      *error = "record " + std::to_string(i + 1) + " of " + std::to_string(count) + ": " + what;
      return false;
    }
    entries->push_back(std::move(entry));
  }
  // Bytes after the last counted record refuse the file rather than being ignored.
  if (pos != bytes.size()) {
    *error = std::to_string(bytes.size() - pos) + " bytes follow the last of its " +
             std::to_string(count) + " records";
    return false;
  }
  return true;
}

}  // namespace ical_driver

namespace ical_driver {

// Each CR LF is one byte on the handheld, so one byte comes off per break: a note "ab\r\ncd" is 6
// bytes here and 5 there.
size_t HandheldNoteBytes(std::string_view folded) {
  std::string description, note;
  SplitAsConduitReads(folded, &description, &note);
  size_t breaks = 0;
  for (size_t at = note.find(kCrLf); at != std::string::npos; at = note.find(kCrLf, at + 2)) {
    ++breaks;
  }
  return note.size() - breaks;
}

size_t CutToHandheldNote(std::string* folded) {
  const size_t before = folded->size();
  // Cutting k bytes of the folded text takes at most k bytes off the note (a fold mark is none),
  // so this ends after a few rounds, and cuts no more than it must.
  for (size_t bytes = HandheldNoteBytes(*folded); bytes > kMaxHandheldNote;
       bytes = HandheldNoteBytes(*folded)) {
    // The text shrinks by exactly the excess: a note of 4,170 handheld bytes against the 4,163
    // allowed loses 7 bytes, then the note is measured again.
    folded->resize(folded->size() - (bytes - kMaxHandheldNote));
  }
  return before - folded->size();
}

}  // namespace ical_driver
