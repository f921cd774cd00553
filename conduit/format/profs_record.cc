/*
 * Gives CProfsRecord its reach into fields 15 and 16 and its two comparisons. Two lookup helpers
 * return a typed pointer to the host entry number or the text-as-read field only when the row has
 * that field with the expected type. The getters and setters therefore report every other case as
 * kTblErrBadRecord and touch nothing. Equals walks a fixed range of field indices. GetStartDay
 * turns a start time into the time value of that day's 00:00 in local time, and CompareStartDays
 * orders two records by that value alone.
 */
#include "conduit/format/profs_record.h"

#include <limits>

#include "conduit/format/profs_schema.h"
#include "tablelib/fields.h"
#include "tablelib/local_time.h"
#include "tablelib/table_errors.h"

namespace {

// The content fields that Equals compares.
constexpr int32_t kFirstComparedField = CDateBkSchema::kStart;
// Equals compares every index from kStart through kRepeatKind inclusive, so a field placed between
// them in the Date Book layout is compared as well.
constexpr int32_t kLastComparedField = CDateBkSchema::kRepeatKind;

CIntegerField* HostEntryField(const CBaseRecord& record) {
  CBaseField* field = record.GetField(kHostEntryNumberField);
  // The type check is what makes the static_cast below sound; an unbound record or a row without
  // field 15 gives nullptr the same way.
  if (field == nullptr || field->GetType() != kFieldInteger) return nullptr;
  return static_cast<CIntegerField*>(field);
}

CStringField* ReadTextField(const CBaseRecord& record) {
  CBaseField* field = record.GetField(kReadTextField);
  if (field == nullptr || field->GetType() != kFieldString) return nullptr;
  return static_cast<CStringField*>(field);
}

}  // namespace

int32_t CProfsRecord::Equals(const CBaseRecord& other) const {
  for (int32_t i = kFirstComparedField; i <= kLastComparedField; ++i) {
    const CBaseField* mine = GetField(i);
    const CBaseField* theirs = other.GetField(i);
    // A missing field on either side ends the walk with 0, so two records that both lack the same
    // field are still unequal.
    if (mine == nullptr || theirs == nullptr || mine->Compare(*theirs) != 0) return 0;
  }
  return 1;
}

int32_t CProfsRecord::GetHostEntryNumber(int32_t& number) const {
  CIntegerField* field = HostEntryField(*this);
  if (field == nullptr) return kTblErrBadRecord;
  int32_t value = 0;
  // Returning before the assignment keeps the caller's number as it was on a failed read.
  if (field->GetValue(value) != 0) return kTblErrBadRecord;
  number = value;
  return kTblOk;
}

int32_t CProfsRecord::SetHostEntryNumber(int32_t number) {
  CIntegerField* field = HostEntryField(*this);
  if (field == nullptr || field->SetValue(number) != 0) return kTblErrBadRecord;
  return kTblOk;
}

int32_t CProfsRecord::SetReadText(std::string_view text) {
  CStringField* field = ReadTextField(*this);
  if (field == nullptr) return kTblErrBadRecord;
  field->SetText(text);
  return kTblOk;
}

int32_t CProfsRecord::GetStartDay(int32_t& day) const {
  int32_t start = 0;
  GetStartTime(start);
  tablelib::CLocalTime local;
  int64_t value = start;
  // Example: a start at 09:30 local time loses 9 * 3600 + 30 * 60 = 34200 seconds. When the time
  // cannot be broken down, the start is used unchanged.
  if (tablelib::BreakDownLocalTime(start, &local)) value -= local.hour * 3600 + local.minute * 60;
  // A start in the first hours of the 32-bit range would move below it.
  if (value < std::numeric_limits<int32_t>::min()) value = std::numeric_limits<int32_t>::min();
  day = static_cast<int32_t>(value);
  return day;
}

int32_t CProfsRecord::CompareStartDays(const CProfsRecord& other) const {
  int32_t mine = 0;
  int32_t theirs = 0;
  GetStartDay(mine);
  other.GetStartDay(theirs);
  // Only the day counts: starts at 09:00 and 17:00 on the same local day give kSameStartDay.
  if (mine < theirs) return kEarlierStartDay;
  if (mine > theirs) return kLaterStartDay;
  return kSameStartDay;
}
