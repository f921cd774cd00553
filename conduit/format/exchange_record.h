// One record line of an exchange file (the desktop, extract, update and backup files) as the
// conduit reads it into a record and writes it from one. The line's layout and folding are
// sdk/exchange_line.h's.
#ifndef DBC_CONDUIT_FORMAT_EXCHANGE_RECORD_H_
#define DBC_CONDUIT_FORMAT_EXCHANGE_RECORD_H_

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "sdk/exchange_line.h"

class CDateBkRecord;
class CProfsRecord;
class CTableStream;

// The raw fields of one record line as read, before they are applied to a record, each
// terminated. Fields are space-filled where the line had spaces.
struct CExchangeLine {
  char id[exchange_line::kRecordId.width + 1] = {};
  char entry[exchange_line::kEntryNumber.width + 1] = {};
  char date[exchange_line::kDate.width + 1] = {};
  char start[exchange_line::kStart.width + 1] = {};
  char end[exchange_line::kEnd.width + 1] = {};
  uint8_t status = 0;
  char alarm_advance[exchange_line::kAlarmAdvance.width + 1] = {};
  uint8_t alarm_unit = 0;
  uint8_t repeat = 0;
  int32_t text_length = 0;  // N as read; 0 or less means no text
  std::string text;         // the N bytes of folded text
};

// Reads one record line. Answers false, with the stream's error set (kTblErrEndOfFile when the
// file ends inside the line before its text is complete, kTblErrBadFormat when the text holds a
// zero byte or the date and times do not fit a time value), when the line could not be read; a
// missing line end at the very end of the file is accepted.
bool ReadExchangeLine(CTableStream& stream, CExchangeLine* line);

// Sets the record (bound to a row, normally a fresh blank one) from a line: ID and host entry
// number unless blank, start and end time in local time, untimed flag, status, alarm, daily
// repetition for repeat flag "1", private flag for a text beginning "PERS:" or "CONF:",
// description (at most 60 bytes, cut at the first ";"; a leading "PERS:" and one blank after it
// are left out unless another mark follows them), the unfolded note, and the folded text
// as it stands in the line (field 16, kept for FoldedRecordText).
void ApplyExchangeLine(const CExchangeLine& line, CProfsRecord& record);

// The record's text as a record line carries it: "PERS: " before the description of a private
// record that has no mark, CR LF and the note, folded and cut at 9999 bytes. A record read from a
// record line whose description, note and private mark still read as that line's text gives that
// text back exactly, so that an entry written back unchanged reads at the next run as it did.
std::string FoldedRecordText(const CDateBkRecord& record);

// Writes the record as one record line. Values the line cannot carry are fitted: a host entry
// number outside 0 to 9999 is written blank (not set), an alarm advance above 99 is expressed in
// a coarser unit when exact and otherwise clamped to 99, and a folded text is cut at 9999 bytes.
void WriteExchangeLine(CProfsRecord& record, CTableStream& stream);

#endif  // DBC_CONDUIT_FORMAT_EXCHANGE_RECORD_H_
