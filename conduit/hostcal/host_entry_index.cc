/*
 * Matches handheld records with desktop entries still waiting to be added to the handheld without
 * an ID, by content that ignores the category and accepts either exact or folded texts. Every such
 * row is filed under two string keys: a fields key holding the exact texts and private flag, and a
 * text key holding the folded record text, both prefixed by the same head of other content fields.
 * Because one row sits under both keys, Take rechecks each candidate before returning it.
 * CNewHostEntries builds the index from the desktop table only at the first Take; Note adds rows
 * made after that build.
 */
#include "conduit/hostcal/host_entry_index.h"

#include <stdio.h>

#include <new>

#include "conduit/format/exchange_record.h"
#include "tablelib/iterator.h"
#include "tablelib/record.h"
#include "tablelib/schema.h"
#include "tablelib/table.h"
#include "tablelib/table_errors.h"

namespace {

constexpr int32_t kFirstContentField = CDateBkSchema::kStart;
constexpr int32_t kLastContentField = CDateBkSchema::kRepeatKind;

int32_t IntegerField(const CBaseRecord& record, int32_t index) {
  const CBaseField* field = record.GetField(index);
  int32_t value = 0;
  // A missing or non-integer field reads as 0.
  if (field != nullptr && field->GetType() == kFieldInteger) {
    static_cast<const CIntegerField*>(field)->GetValue(value);
  }
  return value;
}

// The fields that hold a record's texts and its private flag.
bool IsTextField(int32_t index) {
  return index == CDateBkSchema::kDescription || index == CDateBkSchema::kNote ||
         index == CDateBkSchema::kPrivate;
}

// The content fields other than the texts, as a key.
std::string HeadKey(const CDateBkRecord& record) {
  int32_t start = 0;
  int32_t end = 0;
  int32_t advance = -1;
  int32_t unit = 0;
  record.GetStartTime(start);
  record.GetEndTime(end);
  record.GetAlarmAdvTime(advance);
  record.GetAlarmAdvUnit(unit);
  // Seven integers of at most 11 characters each, six spaces, the bar and the terminator need at
  // most 85 bytes, within 128.
  char head[128];
  snprintf(head, sizeof head, "%d %d %d %d %d %d %d|", static_cast<int>(start),
           static_cast<int>(end), record.IsUnTimed() ? 1 : 0, record.IsAlarmSet() ? 1 : 0,
           static_cast<int>(advance), static_cast<int>(unit),
           static_cast<int>(IntegerField(record, CDateBkSchema::kRepeatKind)));
  return head;
}

// Two texts that two records share exactly when SameHostContent holds for them through the one
// or the other way of comparing their texts.
std::string FieldsKey(const CDateBkRecord& record) {
  std::string description;
  std::string note;
  record.GetDescription(description);
  record.GetNote(note);
  // The "f" and "t" prefixes keep the two kinds of key apart in one map; the '\0' between
  // description and note keeps "ab" + "c" apart from "a" + "bc".
  std::string key = "f" + HeadKey(record) + (record.IsPrivate() ? "1|" : "0|");
  key += description;
  key += '\0';
  key += note;
  return key;
}

std::string TextKey(const CDateBkRecord& record) {
  // The folded text stands for description, note and private flag together.
  return "t" + HeadKey(record) + FoldedRecordText(record);
}

bool SameTextFields(const CBaseRecord& a, const CBaseRecord& b) {
  for (int32_t i = kFirstContentField; i <= kLastContentField; ++i) {
    if (!IsTextField(i)) continue;
    const CBaseField* mine = a.GetField(i);
    const CBaseField* theirs = b.GetField(i);
    if (mine == nullptr || theirs == nullptr || mine->Compare(*theirs) != 0) return false;
  }
  return true;
}

// An entry that the desktop pass would add to the handheld as a new record.
bool IsNewEntry(const CBaseRecord& record) {
  uint32_t id = 0;
  record.GetRecordId(id);
  return id == 0 && (record.IsPending() || record.IsAdded());
}

}  // namespace

bool SameHostContent(const CBaseRecord& a, const CBaseRecord& b) {
  for (int32_t i = kFirstContentField; i <= kLastContentField; ++i) {
    // The category is skipped and the text fields are left to the checks after the loop.
    if (i == CDateBkSchema::kCategory || IsTextField(i)) continue;
    const CBaseField* mine = a.GetField(i);
    const CBaseField* theirs = b.GetField(i);
    if (mine == nullptr || theirs == nullptr || mine->Compare(*theirs) != 0) return false;
  }
  // Exact texts are tried first; the folded comparison needs both records to be Date Book records,
  // otherwise the result is false.
  if (SameTextFields(a, b)) return true;
  const CDateBkRecord* mine = dynamic_cast<const CDateBkRecord*>(&a);
  const CDateBkRecord* theirs = dynamic_cast<const CDateBkRecord*>(&b);
  return mine != nullptr && theirs != nullptr &&
         FoldedRecordText(*mine) == FoldedRecordText(*theirs);
}

void CHostEntryIndex::Build(CBaseTable& desktop) {
  // Clears earlier rows so a rebuild does not file a row twice.
  rows_.clear();
  // One record object is bound in turn to each row the iterator finds.
  CDateBkRecord record(desktop, 0);
  CBaseIterator iterator(desktop);
  for (int32_t found = iterator.FindFirst(record, 0); found == kTblOk;
       found = iterator.FindNext(record, 0)) {
    Add(record);
  }
}

void CHostEntryIndex::Add(const CDateBkRecord& record) {
  // Rows without a row pointer or not new are not filed; a filed row goes under both keys.
  if (record.GetRow() == nullptr || !IsNewEntry(record)) return;
  rows_[FieldsKey(record)].push_back(record.GetRow());
  rows_[TextKey(record)].push_back(record.GetRow());
}

CTableRow* CHostEntryIndex::Take(const CDateBkRecord& record) {
  // The probe is bound to each candidate row to read its current ID and status.
  CDateBkRecord probe(record.GetTable(), 0);
  for (const std::string& key : {FieldsKey(record), TextKey(record)}) {
    auto it = rows_.find(key);
    if (it == rows_.end()) continue;
    std::vector<CTableRow*>& rows = it->second;
    while (!rows.empty()) {
      CTableRow* row = rows.front();
      // Rows leave from the front, so the first filed is the first returned; a row that fails the
      // check is dropped for good.
      rows.erase(rows.begin());
      probe.Bind(row);
      // The entry may have been given an ID or a status since it was taken in (or been taken
      // through its other key).
      if (IsNewEntry(probe)) return row;
    }
  }
  return nullptr;
}

CNewHostEntries::CNewHostEntries() = default;
CNewHostEntries::~CNewHostEntries() = default;

void CNewHostEntries::Forget() {
  // The next Take rebuilds the index from the table.
  index_.reset();
}

CTableRow* CNewHostEntries::Take(CBaseTable& desktop, const CDateBkRecord& record) {
  if (index_ == nullptr) {
    index_.reset(new (std::nothrow) CHostEntryIndex());
    // On failed allocation index_ stays null, so the next Take tries to build again.
    if (index_ == nullptr) return nullptr;
    index_->Build(desktop);
  }
  return index_->Take(record);
}

void CNewHostEntries::Note(const CDateBkRecord& entry) {
  // Before the build a note is dropped: the build finds that entry in the table itself.
  if (index_ != nullptr) index_->Add(entry);
}
