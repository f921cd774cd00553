// Records the handheld refused. A refusal concerns one record: the run goes on with the others, and
// the backup is saved as if the refused write had not been asked for, so that the next run finds
// the same difference between the host and the backup and sends the record again. Saving it as
// done would leave the handheld's old version for good, or, for a deletion, make the next run take
// the record the host deleted for a new handheld record and put it back on the host.
#include <new>

#include "conduit/format/profs_record.h"
#include "conduit/format/profs_table.h"
#include "conduit/hostcal/profs_monitor.h"
#include "conduit/result_codes.h"
#include "tablelib/iterator.h"
#include "tablelib/table_errors.h"

namespace {

// Makes *table when it does not exist yet; false when it cannot be made.
bool EnsureTable(std::unique_ptr<CProfsTable>* table) {
  if (*table == nullptr) table->reset(new (std::nothrow) CProfsTable());
  return *table != nullptr;
}

}  // namespace

int32_t CProfsMonitor::KeepPreviousVersion(CProfsRecord& backup_record) {
  if (!EnsureTable(&previous_versions_)) return kErrCopyRecord;
  CProfsRecord copy(*previous_versions_, 0);
  if (previous_versions_->AppendDuplicateRecord(backup_record, copy, 1) != kTblOk) {
    return kErrCopyRecord;
  }
  return kOk;
}

// A new entry refused: one without a handheld ID stays pending by itself (the backup's entries
// without an ID take no part in the comparison). One with an ID (an entry that moved into the
// window, or one of the first synchronisation) is left out of the backup, so that the next run
// finds it new on the host again.
void CProfsMonitor::NoteRefusedAdd(CProfsRecord& desktop) {
  records_refused_ = true;
  uint32_t id = 0;
  desktop.GetRecordId(id);
  if (id != 0 && desktop.IsPending()) rows_left_out_of_backup_.push_back(desktop.GetRow());
}

void CProfsMonitor::NoteRefusedChange(CProfsRecord& remote) {
  records_refused_ = true;
  uint32_t id = 0;
  remote.GetRecordId(id);
  if (!EnsureTable(&rows_kept_in_backup_)) {
    rows_kept_in_backup_failed_ = true;
    return;
  }
  CProfsRecord kept(*rows_kept_in_backup_, 0);

  if (remote.IsRepeatingEvt()) {
    // An event written back with the days the host removed as exceptions: the backup keeps the
    // occurrences of those days, so that the next run finds them missing from the host again
    // instead of writing them back from the handheld's event.
    const COccurrenceGroup* group = backup_groups_.At(FindBackupGroup(id));
    if (group == nullptr || group->table == nullptr) return;
    CBaseIterator it(*group->table);
    CProfsRecord occurrence(*group->table, 0);
    for (int32_t found = it.FindFirst(occurrence, 0); found == kTblOk;
         found = it.FindNext(occurrence, 0)) {
      int32_t start = 0;
      occurrence.GetStartTime(start);
      if (!remote.IsException(start)) continue;
      if (rows_kept_in_backup_->AppendDuplicateRecord(occurrence, kept, 1) != kTblOk) {
        rows_kept_in_backup_failed_ = true;
        return;
      }
      kept.SetStatus(kStatusUnchanged);
    }
    return;
  }

  // The host's change of a single entry: the backup keeps the version the handheld still holds,
  // in place of the host's.
  if (previous_versions_ == nullptr || previous_versions_->GetRecordCount() == 0) return;
  CBaseIterator previous_it(*previous_versions_);
  CProfsRecord previous(*previous_versions_, 0);
  if (previous_it.SortByRecordId() != kTblOk ||
      previous_it.FindByRecordId(id, previous, 0) != kTblOk) {
    // Not a change the host made (the handheld's own version written back): nothing is lost.
    return;
  }
  CBaseIterator desktop_it(*desktop_table_);
  CProfsRecord entry(*desktop_table_, 0);
  if (desktop_table_->GetRecordCount() == 0 || desktop_it.SortByRecordId() != kTblOk) return;
  for (int32_t found = desktop_it.FindByRecordId(id, entry, 0); found == kTblOk;
       found = desktop_it.FindNext(entry, 0)) {
    uint32_t entry_id = 0;
    entry.GetRecordId(entry_id);
    if (entry_id != id) break;
    if (entry.IsRepeatingEvt() || !entry.Equals(remote)) continue;
    rows_left_out_of_backup_.push_back(entry.GetRow());
  }
  if (rows_kept_in_backup_->AppendDuplicateRecord(previous, kept, 1) != kTblOk) {
    rows_kept_in_backup_failed_ = true;
    return;
  }
  kept.SetStatus(kStatusUnchanged);
}

// The backup's version of the entry the host deleted stays in the backup, so that the next run
// finds it missing from the host again and deletes the handheld record then.
void CProfsMonitor::NoteRefusedDelete(CProfsRecord& remote) {
  records_refused_ = true;
  if (!EnsureTable(&rows_kept_in_backup_)) {
    rows_kept_in_backup_failed_ = true;
    return;
  }
  CProfsRecord kept(*rows_kept_in_backup_, 0);
  if (rows_kept_in_backup_->AppendDuplicateRecord(remote, kept, 1) != kTblOk) {
    rows_kept_in_backup_failed_ = true;
    return;
  }
  kept.SetStatus(kStatusUnchanged);
  kept.SetArchiveBit(false);
}

int32_t CProfsMonitor::KeepRefusedInBackup() {
  // Without the rows to keep, the backup would record refused writes as done.
  if (rows_kept_in_backup_failed_) return kErrCopyRecord;
  CProfsRecord entry(*desktop_table_, 0);
  for (CTableRow* row : rows_left_out_of_backup_) {
    entry.Bind(row);
    entry.SetStatus(kStatusDeleted);
  }
  entry.Bind(nullptr);
  rows_left_out_of_backup_.clear();
  if (rows_kept_in_backup_ == nullptr) return kOk;
  CBaseIterator it(*rows_kept_in_backup_);
  CProfsRecord kept(*rows_kept_in_backup_, 0);
  for (int32_t found = it.FindFirst(kept, 0); found == kTblOk; found = it.FindNext(kept, 0)) {
    if (desktop_table_->AppendDuplicateRecord(kept, entry, 1) != kTblOk) return kErrCopyRecord;
  }
  return kOk;
}
