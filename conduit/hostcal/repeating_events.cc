// Repeating events: what the host did to the occurrence entries of the last synchronisation, and
// the expansion of a handheld event into one entry per occurrence inside the date window.
//
// Days are compared as local calendar dates, never as seconds, so that a day of 23 or 25 hours
// is one day like any other.
#include <utility>
#include <vector>

#include "conduit/format/profs_record.h"
#include "conduit/format/profs_table.h"
#include "conduit/hostcal/host_changes.h"
#include "conduit/hostcal/host_entry_index.h"
#include "conduit/hostcal/local_days.h"
#include "conduit/hostcal/profs_monitor.h"
#include "conduit/result_codes.h"
#include "sdk/sync_manager.h"
#include "tablelib/iterator.h"
#include "tablelib/table_errors.h"

namespace {

// A handheld record buffer released when it goes out of scope.
struct CRecordBuffer {
  RecordRequest request{};
  CRecordBuffer() = default;
  CRecordBuffer(const CRecordBuffer&) = delete;
  CRecordBuffer& operator=(const CRecordBuffer&) = delete;
  ~CRecordBuffer() { CSyncMonitor::FreeRecordBuffer(&request); }
};

}  // namespace

int32_t CProfsMonitor::CompareOccurrenceGroups() {
  for (int32_t i = extract_groups_.First(); i >= 0; i = extract_groups_.Next(i)) {
    const COccurrenceGroup* backup =
        backup_groups_.At(FindBackupGroup(extract_groups_.At(i)->record_id));
    if (backup == nullptr) continue;
    const int32_t compared = CompareGroupPair(extract_groups_.At(i), *backup);
    if (compared != kOk) return compared;
  }
  // When the host deleted every occurrence of an event inside the window, the extract has no group
  // for it: its backup occurrences are compared with an empty group, so that their days become
  // exceptions instead of being written back by the next expansion.
  for (int32_t i = backup_groups_.First(); i >= 0; i = backup_groups_.Next(i)) {
    const COccurrenceGroup& backup = *backup_groups_.At(i);
    if (FindExtractGroup(backup.record_id) >= 0) continue;
    COccurrenceGroup empty;
    const int32_t compared = CompareGroupPair(&empty, backup);
    if (compared != kOk) return compared;
    if (empty.exception_dates.empty()) continue;
    COccurrenceGroup* group = extract_groups_.At(extract_groups_.Append(backup.record_id));
    if (group != nullptr) group->exception_dates = std::move(empty.exception_dates);
  }
  return kOk;
}

// The pair's occurrences are gathered as days and rows, PlanOccurrenceGroup decides, and the plan
// is carried out: the occurrences the host changed, moved or copied become single events, and the
// days the host deleted or changed become exceptions of the event.
int32_t CProfsMonitor::CompareGroupPair(COccurrenceGroup* extract, const COccurrenceGroup& backup) {
  std::vector<CTableRow*> extract_rows;
  std::vector<int64_t> extract_days;
  CProfsRecord a(*desktop_table_, 0);
  if (extract->table != nullptr) {
    CBaseIterator it(*extract->table);
    for (int32_t found = it.FindFirst(a, 0); found == kTblOk; found = it.FindNext(a, 0)) {
      int32_t start = 0;
      a.GetStartTime(start);
      extract_rows.push_back(a.GetRow());
      extract_days.push_back(LocalDay(start));
    }
  }
  std::vector<CTableRow*> backup_rows;
  std::vector<int64_t> backup_days;
  std::vector<int32_t> backup_starts;
  CProfsRecord b(*desktop_table_, 0);
  CBaseIterator backup_it(*backup.table);
  for (int32_t found = backup_it.FindFirst(b, 0); found == kTblOk;
       found = backup_it.FindNext(b, 0)) {
    int32_t start = 0;
    b.GetStartTime(start);
    backup_rows.push_back(b.GetRow());
    backup_days.push_back(LocalDay(start));
    backup_starts.push_back(start);
  }

  const OccurrencePlan plan =
      PlanOccurrenceGroup(extract_days, backup_days, LocalDay(window_start_), LocalDay(window_end_),
                          [&](size_t e, size_t k) {
                            a.Bind(extract_rows[e]);
                            b.Bind(backup_rows[k]);
                            return a.Equals(b);
                          });
  // The handheld's event, for the texts of the occurrences that become single events: the host
  // holds them folded, and one that the host moved without touching its text keeps the event's
  // own. A read that fails fails the run (a later run does this again); an event the handheld no
  // longer holds leaves the host's texts.
  CRecordBuffer event;
  bool event_read = false;
  if (!plan.singles.empty()) {
    if (AllocRecordBuffer(&event.request, kRecordBufferSize) != kOk) return kErrNoAddBuffer;
    const int32_t read = ReadHandheldRecord(backup.record_id, &event.request);
    if (read != kOk && read != kSyncErrNotFound) return read;
    event_read = read == kOk;
  }
  for (size_t e : plan.singles) {
    a.Bind(extract_rows[e]);
    const int32_t kept = AppendSingleFromOccurrence(a, event_read ? &event.request : nullptr);
    if (kept != kOk) return kept;
  }
  for (size_t k : plan.exceptions) {
    int32_t date = 0;
    if (!DayStart(backup_days[k], &date)) date = backup_starts[k];
    extract->exception_dates.push_back(date);
  }
  return kOk;
}

// The host's version of an occurrence as a single event of its own. A failed append fails the
// run: the occurrence's day would become an exception and its entry be deleted on the host, and
// the host's version would be on neither side.
int32_t CProfsMonitor::AppendSingleFromOccurrence(CProfsRecord& occurrence,
                                                  const RecordRequest* event) {
  occurrence.StopRepeatingEvt();
  CProfsRecord copy(*desktop_table_, 0);
  const int32_t appended = desktop_table_->AppendDuplicateRecord(occurrence, copy, 1);
  if (appended != kTblOk) return appended;
  copy.SetRecordId(0);
  copy.SetStatus(kStatusAdded);
  copy.SetArchiveBit(false);
  if (event != nullptr) KeepHandheldTexts(*event, copy);
  new_host_entries_.Note(copy);
  return kOk;
}

int32_t CProfsMonitor::ExpandRepeatingEvent(CProfsRecord& event, CProfsRecord& desktop,
                                            CProfsRecord& remote) {
  uint32_t id = 0;
  event.GetRecordId(id);
  const bool gone = event.IsDeleted() || event.IsArchived();
  const int32_t index = FindExtractGroup(id);
  if (index >= 0) {
    const COccurrenceGroup& group = *extract_groups_.At(index);
    if (!gone) {
      for (int32_t date : group.exception_dates) {
        if (!event.IsException(date)) event.AddException(date);
      }
      // The exceptions reach the handheld through the remote table. A copy that cannot be made
      // fails the run: the host's deletions would otherwise come back at the next expansion.
      if (!group.exception_dates.empty()) {
        if (remote_table_->AppendDuplicateRecord(event, remote, 1) != kTblOk) {
          return kErrCopyRecord;
        }
        remote.SetStatus(kStatusModified);
      }
    }
    extract_groups_.Remove(index);
  }
  expanded_events_.insert(id);
  const int32_t retired = RetireSingleEntries(event, gone);
  if (retired != kOk) return retired;
  if (gone) return kOk;

  const int64_t last_day = LocalDay(window_end_);
  int32_t search = window_start_;
  int64_t previous_day = LocalDay(window_start_) - 1;
  for (;;) {
    int32_t next = 0;
    if (event.CalcNextOccurrance(search, next) != kTblOk) return kOk;
    const int64_t day = LocalDay(next);
    // The search always moves on to a later day; a rule that answered an earlier one ends it.
    if (day > last_day || day <= previous_day) return kOk;
    previous_day = day;
    if (!DayStart(day + 1, &search)) return kOk;
    if (event.IsException(next)) continue;
    if (desktop_table_->AppendDuplicateRecord(event, desktop, 1) != kTblOk) return kErrCopyRecord;
    desktop.SetStatus(kStatusAdded);
    desktop.SetStartTime(next);
    desktop.SetArchiveBit(false);
  }
}

namespace {

// Calls visit with each record of the ID in table (the cursor bound to it), in table order after a
// sort by ID. 0, or the sort's code when the table cannot be sorted.
template <typename Visit>
int32_t ForEachOfId(CBaseTable& table, uint32_t id, Visit visit) {
  if (table.GetRecordCount() == 0) return kTblOk;
  CBaseIterator it(table);
  CProfsRecord record(table, 0);
  const int32_t sorted = it.SortByRecordId();
  if (sorted != kTblOk) return sorted;
  for (int32_t found = it.FindByRecordId(id, record, 0); found == kTblOk;
       found = it.FindNext(record, 0)) {
    uint32_t record_id = 0;
    record.GetRecordId(record_id);
    if (record_id != id) break;
    visit(record);
  }
  return kTblOk;
}

// The remote table's copies of the ID that are not repeating, and what each sends to the handheld.
// 0, or the sort's code when the table cannot be sorted.
int32_t GatherHostCopies(CBaseTable& table, uint32_t id, std::vector<CTableRow*>* rows,
                         std::vector<HostCopy>* copies) {
  return ForEachOfId(table, id, [&](CProfsRecord& remote) {
    if (remote.IsRepeatingEvt()) return;
    rows->push_back(remote.GetRow());
    if (remote.IsDeleted()) {
      copies->push_back(HostCopy::kDeleted);
    } else if (remote.IsModified()) {
      copies->push_back(HostCopy::kChanged);
    } else {
      copies->push_back(HostCopy::kOther);
    }
  });
}

// The desktop entries of the ID, each with whether it is a single entry the host left as it was
// and whether it is the host's new version (the content of a kChanged copy). 0, or the sort's code
// when the table cannot be sorted.
int32_t GatherSingleEntries(CBaseTable& table, uint32_t id, CBaseTable& remote_table,
                            const std::vector<CTableRow*>& copy_rows,
                            const std::vector<HostCopy>& copies, std::vector<CTableRow*>* rows,
                            std::vector<SingleEntryFacts>* entries) {
  CProfsRecord host_version(remote_table, 0);
  return ForEachOfId(table, id, [&](CProfsRecord& entry) {
    // Pending entries are new on the host (or there is no backup to tell): they are sent to the
    // handheld as records of their own.
    int32_t status = kStatusPending;
    entry.GetStatus(status);
    SingleEntryFacts facts;
    facts.single_unchanged = !entry.IsRepeatingEvt() && status == kStatusUnchanged;
    for (size_t i = 0; facts.single_unchanged && i < copies.size(); ++i) {
      if (copies[i] != HostCopy::kChanged) continue;
      host_version.Bind(copy_rows[i]);
      if (entry.Equals(host_version)) facts.host_version = true;
    }
    rows->push_back(entry.GetRow());
    entries->push_back(facts);
  });
}

}  // namespace

// The host's single entries of the event's ID and the remote table's copies of it are gathered,
// PlanRetiredSingles decides (host_changes.cc), and the plan is carried out. The host's own change
// to the old version is a conflict: the host's version is kept as a record of its own on both
// sides (sent to the handheld under a new ID) instead of being written over the repeating event. A
// deletion of it on the host does not delete the repeating event. Without a backup nothing tells
// the old single entry from a new one (and an overwriting sync type decides by its own rule), so
// nothing is retired then. 0, or a sort's code when a table cannot be sorted.
int32_t CProfsMonitor::RetireSingleEntries(CProfsRecord& event, bool gone) {
  uint32_t id = 0;
  event.GetRecordId(id);
  if (id == 0 || !host_changes_known_) return kOk;
  std::vector<CTableRow*> copy_rows;
  std::vector<HostCopy> copies;
  std::vector<CTableRow*> entry_rows;
  std::vector<SingleEntryFacts> entries;
  // A table that cannot be sorted fails the run: the host's change of the old version would
  // otherwise be written over the repeating event, or the old version stay beside it.
  int32_t gathered = GatherHostCopies(*remote_table_, id, &copy_rows, &copies);
  if (gathered == kTblOk) {
    gathered = GatherSingleEntries(*desktop_table_, id, *remote_table_, copy_rows, copies,
                                   &entry_rows, &entries);
  }
  if (gathered != kTblOk) return gathered;

  const RetirePlan plan = PlanRetiredSingles(gone, event.IsModified(), copies, entries);
  CProfsRecord remote(*remote_table_, 0);
  for (size_t i : plan.copies_withdrawn) {
    remote.Bind(copy_rows[i]);
    remote.SetStatus(kStatusUnchanged);
  }
  for (size_t i = 0; i < plan.modified_deleted_lines; ++i) LogModifiedDeleted(event);
  // The IDs change only after the walk over the table in ID order.
  CProfsRecord entry(*desktop_table_, 0);
  for (size_t i : plan.entries_deleted) {
    entry.Bind(entry_rows[i]);
    entry.SetStatus(kStatusDeleted);
  }
  for (size_t i : plan.entries_kept) {
    entry.Bind(entry_rows[i]);
    entry.SetRecordId(0);
    entry.SetStatus(kStatusPending);
    new_host_entries_.Note(entry);
    LogModifiedBothArchived(entry);
  }
  return kOk;
}
