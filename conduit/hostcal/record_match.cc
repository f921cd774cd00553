// The conflict rules (conflict_rules.cc) carried out for one handheld record: its host entry
// found, the rules' plan applied to the desktop and remote tables.
#include "conduit/format/profs_record.h"
#include "conduit/format/profs_table.h"
#include "conduit/hostcal/conflict_rules.h"
#include "conduit/hostcal/host_entry_index.h"
#include "conduit/hostcal/profs_monitor.h"
#include "conduit/result_codes.h"
#include "sdk/sync_manager.h"
#include "tablelib/iterator.h"
#include "tablelib/table_errors.h"

namespace {

bool IsGone(const CDateBkRecord& record) {
  return record.IsDeleted() || record.IsArchived();
}

// Copies of a handheld record that go to the host as new entries: with the record's ID for a
// record new on the handheld, with ID 0 for the handheld's version in a conflict (the handheld
// gives it a new ID when it is written back). Never archived: it is to stay on both sides.
int32_t AppendHandheldCopy(CBaseTable& desktop_table, CProfsRecord& handheld, CProfsRecord& desktop,
                           bool new_id) {
  if (desktop_table.AppendDuplicateRecord(handheld, desktop, 1) != kTblOk) return kErrCopyRecord;
  if (new_id) desktop.SetRecordId(0);
  desktop.SetStatus(kStatusAdded);
  desktop.SetArchiveBit(false);
  return kOk;
}

}  // namespace

bool CProfsMonitor::PairWithNewHostEntry(CProfsRecord& handheld) {
  CTableRow* row = new_host_entries_.Take(*desktop_table_, handheld);
  if (row == nullptr) return false;
  CProfsRecord entry(*desktop_table_, 0);
  entry.Bind(row);
  uint32_t id = 0;
  handheld.GetRecordId(id);
  entry.SetRecordId(id);
  // A new host entry is reported to the host as modified, with the ID it has on the handheld.
  if (entry.IsPending()) entry.SetStatus(kStatusModified);
  return true;
}

int32_t CProfsMonitor::MatchHandheldRecord(CProfsRecord& handheld, CProfsRecord& desktop,
                                           CProfsRecord& remote) {
  ConflictFacts facts;
  const int32_t gathered = GatherConflictFacts(handheld, desktop, remote, &facts);
  if (gathered != kOk) return gathered;
  return CarryOutConflictPlan(DecideConflict(facts), facts, handheld, desktop, remote);
}

// Where the host's tables hold the record's ID (the desktop cursor or the remote cursor is left
// on that record) and what the handheld did.
int32_t CProfsMonitor::GatherConflictFacts(CProfsRecord& handheld, CProfsRecord& desktop,
                                           CProfsRecord& remote, ConflictFacts* facts) {
  CBaseIterator desktop_it(*desktop_table_);
  CBaseIterator remote_it(*remote_table_);
  // The tables keep their sorted orders, so this costs O(log n) plus the rows appended since the
  // last record.
  if (desktop_table_->GetRecordCount() > 0) {
    const int32_t sorted = desktop_it.SortByRecordId();
    if (sorted != kTblOk) return sorted;
  }
  if (remote_table_->GetRecordCount() > 0) {
    const int32_t sorted = remote_it.SortByRecordId();
    if (sorted != kTblOk) return sorted;
  }
  uint32_t id = 0;
  handheld.GetRecordId(id);
  facts->gone = IsGone(handheld);
  facts->modified = handheld.IsModified();
  if (remote_table_->GetRecordCount() > 0 && remote_it.FindByRecordId(id, remote, 0) == kTblOk) {
    facts->host = remote.IsDeleted() ? HostSide::kDeleted : HostSide::kChanged;
  } else if (desktop_table_->GetRecordCount() == 0 ||
             desktop_it.FindByRecordId(id, desktop, 0) != kTblOk) {
    facts->host = HostSide::kNone;
  } else {
    facts->host =
        host_changes_known_ && desktop.IsPending() ? HostSide::kHeldNewEntry : HostSide::kHeld;
  }
  if (ComparesContent(facts->host)) {
    facts->same_content =
        SameHostContent(handheld, facts->host == HostSide::kChanged ? remote : desktop);
  }
  return kOk;
}

// The remote table first, then the desktop table, then the log line, then the archive.
int32_t CProfsMonitor::CarryOutConflictPlan(const ConflictPlan& plan, const ConflictFacts& facts,
                                            CProfsRecord& handheld, CProfsRecord& desktop,
                                            CProfsRecord& remote) {
  if (plan.remote == RemoteStep::kTakeHandheld) {
    const int32_t assigned = remote.Assign(handheld);
    if (assigned != kTblOk) return assigned;
    remote.SetStatus(kStatusModified);
  }
  int32_t result = kOk;
  switch (plan.desktop) {
    case DesktopStep::kNone:
      break;
    case DesktopStep::kAddNew:
      if (!PairWithNewHostEntry(handheld)) {
        result = AppendHandheldCopy(*desktop_table_, handheld, desktop, false);
      }
      break;
    case DesktopStep::kAppendCopy:
      if (AppendHandheldCopy(*desktop_table_, handheld, desktop, false) != kOk) {
        return kErrCopyRecord;
      }
      break;
    case DesktopStep::kAppendNewCopy:
      if (AppendHandheldCopy(*desktop_table_, handheld, desktop, true) != kOk) {
        return kErrCopyRecord;
      }
      new_host_entries_.Note(desktop);
      break;
    case DesktopStep::kTakeHandheld: {
      int32_t entry = 0;
      const bool has_entry = desktop.GetHostEntryNumber(entry) == kTblOk;
      result = desktop.Assign(handheld);
      if (has_entry) desktop.SetHostEntryNumber(entry);
      desktop.SetStatus(kStatusModified);
      break;
    }
    case DesktopStep::kMarkDeleted:
      if (facts.host == HostSide::kHeld) {
        desktop.SetStatus(kStatusDeleted);
      } else {
        // The cursor is on the remote table's copy: the host's entry of the ID is looked up.
        uint32_t id = 0;
        handheld.GetRecordId(id);
        CBaseIterator desktop_it(*desktop_table_);
        CProfsRecord entry(*desktop_table_, 0);
        if (desktop_table_->GetRecordCount() > 0 && desktop_it.SortByRecordId() == kTblOk &&
            desktop_it.FindByRecordId(id, entry, 0) == kTblOk) {
          entry.SetStatus(kStatusDeleted);
        }
      }
      break;
  }
  if (plan.remote == RemoteStep::kMarkDeleted) remote.SetStatus(kStatusDeleted);
  CProfsRecord& named = plan.line_record == LineRecord::kRemote ? remote : desktop;
  if (plan.line == ConflictLine::kModifiedBoth) LogModifiedBothArchived(named);
  if (plan.line == ConflictLine::kModifiedDeleted) LogModifiedDeleted(named);

  if (handheld.IsArchived() && plan.may_archive) {
    result = CopyToArchiveTable(handheld, archive_table_.get());
  }
  return result;
}
