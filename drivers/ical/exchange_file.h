// The exchange files that the conduit and this driver pass through the data folder, as the
// driver reads and writes them: their layout and folding are sdk/exchange_line.h's, read here
// strictly (a field that is not what the layout says refuses the file). The texts are the
// handheld's bytes, Windows-1252 (handheld_charset.h).
#ifndef DBC_DRIVERS_ICAL_EXCHANGE_FILE_H_
#define DBC_DRIVERS_ICAL_EXCHANGE_FILE_H_

#include <stdint.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/exchange_line.h"

namespace ical_driver {

// Largest record count, host entry number, folded text length and alarm advance the fixed-width
// fields carry.
constexpr int kMaxRecords = exchange_line::kMaxRecords;
constexpr int kMaxEntryNumber = exchange_line::kMaxEntryNumber;
constexpr size_t kMaxFoldedText = exchange_line::kMaxText;
constexpr int kMaxAlarmAdvance = exchange_line::kMaxAlarmAdvance;
// Bytes of a folded run before a ";" is inserted; also the longest description read back.
constexpr size_t kFoldWidth = exchange_line::kFoldWidth;

enum class EntryStatus { kUnchanged, kAdded, kDeleted, kModified };
enum class AlarmUnit { kMinutes = 0, kHours = 1, kDays = 2 };

// One record line. Read from a file, `folded` is the record text exactly as the line holds it and
// description and note are that text split and unfolded as the conduit reads it. Written to a file,
// `folded` is written as it is while description and note still read as it; otherwise (unset, or
// description or note changed since) description and note are folded.
struct CExchangeEntry {
  bool has_record_id = false;
  uint32_t record_id = 0;
  int entry_number = -1;  // -1: not set
  int year = 1970, month = 1, day = 1;
  bool untimed = false;
  int start_minute = 0;  // minutes after 00:00, timed entries only
  int end_minute = 0;
  EntryStatus status = EntryStatus::kUnchanged;
  int alarm_advance = 0;  // 0: no alarm
  AlarmUnit alarm_unit = AlarmUnit::kMinutes;
  bool repeat = false;
  // The description (private mark included) and the note, with CR LF line breaks. As read from a
  // file, the description is at most 60 bytes and holds no ";".
  std::string description;
  std::string note;
  std::optional<std::string> folded;
};

// The longest note, in handheld bytes (a line break is one byte there), that the extract hands the
// conduit. A note written on the handheld holds at most 4,095 bytes, and the conduit reads every
// ";" of the exchange file, fold marks included, as a line break, so such a note comes back with
// up to one more byte per 60: 4,163. A record with a note that long still fits the conduit's
// 4,480-byte record buffer with its description (at most kFoldWidth bytes), alarm, repeat and up
// to 117 exceptions; a longer note is what made the conduit refuse the record.
constexpr size_t kMaxHandheldNote = 4095 + 4095 / kFoldWidth;

// Folds a record text (see above), cut at `limit` bytes.
std::string FoldText(std::string_view text, size_t limit = kMaxFoldedText);

// The length in handheld bytes of the note the conduit reads from a folded text.
size_t HandheldNoteBytes(std::string_view folded);

// Cuts the end off a folded text until the note the conduit reads from it fits a handheld record
// (kMaxHandheldNote). The texts are handheld bytes, so any byte is a character boundary; a line
// break is one ";". Answers the number of bytes cut, 0 when the text fits.
size_t CutToHandheldNote(std::string* folded);

// The folded record text of the entry (see CExchangeEntry).
std::string FoldedTextOf(const CExchangeEntry& entry);

// Splits a folded text into the description and note that the conduit reads from it.
void SplitAsConduitReads(std::string_view folded, std::string* description, std::string* note);

// Replaces the entry's description and note by what the conduit reads back from its folded text,
// which is then no longer set.
void ReadBackText(CExchangeEntry* entry);

// Serialises entries as an exchange file. Answers false, with *error set, when there are more
// than kMaxRecords entries, an entry number or alarm advance does not fit its field, or a folded
// text is longer than kMaxFoldedText bytes or holds a line break.
bool FormatExchangeFile(const std::vector<CExchangeEntry>& entries, std::string* bytes,
                        std::string* error);

// Parses an exchange file strictly: a count, exactly that many well-formed record lines and
// nothing after them. Answers false, with *error naming the record and the field, for anything
// else; *entries is then unspecified.
bool ParseExchangeFile(std::string_view bytes, std::vector<CExchangeEntry>* entries,
                       std::string* error);

}  // namespace ical_driver

#endif  // DBC_DRIVERS_ICAL_EXCHANGE_FILE_H_
