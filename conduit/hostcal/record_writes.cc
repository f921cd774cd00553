// Record writes to the handheld and to desktop tables, and the pass that writes the host's
// changes and new entries to the handheld.
#include <string.h>

#include <string>
#include <string_view>

#include "conduit/format/exchange_record.h"
#include "conduit/format/profs_record.h"
#include "conduit/format/profs_table.h"
#include "conduit/hostcal/host_entry_index.h"
#include "conduit/hostcal/profs_monitor.h"
#include "conduit/result_codes.h"
#include "sdk/sync_manager.h"
#include "tablelib/iterator.h"
#include "tablelib/table_errors.h"

namespace {

constexpr uint8_t kChangedOrGone = kRecAttrDeleted | kRecAttrArchived | kRecAttrDirty;
constexpr std::string_view kPrivatePrefix = "PERS: ";
constexpr size_t kPrivateMarkLength = 5;

}  // namespace

int32_t CProfsMonitor::CopyRecordToTable(CBaseRecord& record, CBaseTable& table) {
  CDateBkRecord copy(table, 0);
  return table.AppendDuplicateRecord(record, copy, 1) == kTblOk ? kOk : kErrCopyRecord;
}

int32_t CProfsMonitor::ReadHandheldRecord(uint32_t id, RecordRequest* request) {
  request->db_handle = db_handle_;
  request->record_id = id;
  return DevReadRecordWithId(request);
}

bool CProfsMonitor::AnotherDesktopRecordHasId(CBaseRecord& record, uint32_t id) {
  if (desktop_table_ == nullptr) return false;
  CBaseIterator it(*desktop_table_);
  if (it.SortByRecordId() != kTblOk) return false;
  CDateBkRecord probe(*desktop_table_, 0);
  for (int32_t found = it.FindByRecordId(id, probe, 0); found == kTblOk;
       found = it.FindNext(probe, 0)) {
    uint32_t probe_id = 0;
    probe.GetRecordId(probe_id);
    if (probe_id != id) break;
    if (probe.GetRow() != record.GetRow()) return true;
  }
  return false;
}

// Decides under which ID a desktop record that already carries one is written: its own, over the
// handheld record of that ID, only when that record is the same entry and the handheld left it
// as it was; otherwise a new one, so that no handheld record is overwritten. On return the
// request holds the handheld record (when it was read) and request->record_id the target ID.
int32_t CProfsMonitor::ResolveAddTarget(CBaseRecord& record, RecordRequest* request) {
  uint32_t id = 0;
  record.GetRecordId(id);
  // Another desktop entry with this ID is the one the handheld record stands for; this one is a
  // copy the host user made.
  if (id == 0 || AnotherDesktopRecordHasId(record, id)) {
    request->record_id = 0;
    return kOk;
  }
  const int32_t read = ReadHandheldRecord(id, request);
  if (read == kSyncErrNotFound) {
    request->record_id = 0;
    return kOk;
  }
  if (read != kOk) return read;
  bool same_entry = (request->attributes & kChangedOrGone) == 0;
  if (same_entry) {
    CProfsTable scratch;
    CProfsRecord handheld(scratch, 0);
    same_entry = scratch.AppendBlankRecord(static_cast<CDateBkRecord&>(handheld)) == kTblOk &&
                 converter_->ConvertFromRemote(handheld, request) == kOk &&
                 !handheld.IsRepeatingEvt();
  }
  request->record_id = same_entry ? id : 0;
  return kOk;
}

int32_t CProfsMonitor::AddRemoteRecord(CBaseRecord& record) {
  RecordRequest request;
  memset(&request, 0, sizeof request);
  request.db_handle = db_handle_;
  if (AllocRecordBuffer(&request, kRecordBufferSize) != kOk) return kErrNoAddBuffer;
  int32_t result = ResolveAddTarget(record, &request);
  const uint32_t target = request.record_id;
  const int16_t category = request.category;
  // Written over the handheld's own record: its texts stay where the host's are what they fold
  // to (an entry that left the window and came back, or one new on the host since the backup).
  if (result == kOk && target != 0) KeepHandheldTexts(request, record);
  if (result == kOk) {
    memset(request.buffer, 0, request.buffer_size);
    result = converter_->ConvertToRemote(record, &request) == kOk ? kOk : kErrConvertToRemote;
  }
  if (result == kOk) {
    request.record_id = target;
    // An entry written over the handheld's record keeps that record's category.
    if (target != 0) request.category = category;
    // Marked changed, so that a run that fails after this write reads the record again and pairs
    // it with its host entry instead of adding the entry a second time.
    request.attributes |= kRecAttrDirty;
    result = DevWriteRecord(&request);
    if (result == kOk) record.SetRecordId(request.record_id);
  }
  FreeRecordBuffer(&request);
  return result;
}

// The exchange file carries a record's texts folded (a description of at most 60 bytes before the
// note, ":" for ";", "PERS: " for the private flag), so the host's version of a record reads with
// texts that differ from the handheld's although the host did not change them. The handheld
// record keeps its own texts when they fold to the host's text; otherwise a "PERS: " that only
// stands for the private flag of a private handheld record is not written into its description.
void CProfsMonitor::KeepHandheldTexts(const RecordRequest& request, CBaseRecord& record) {
  CProfsRecord* host = dynamic_cast<CProfsRecord*>(&record);
  if (host == nullptr) return;
  CProfsTable scratch;
  CProfsRecord handheld(scratch, 0);
  RecordRequest copy = request;
  if (scratch.AppendBlankRecord(static_cast<CDateBkRecord&>(handheld)) != kTblOk ||
      converter_->ConvertFromRemote(handheld, &copy) != kOk || handheld.IsDeleted()) {
    return;
  }
  std::string description;
  std::string note;
  if (FoldedRecordText(handheld) == FoldedRecordText(*host)) {
    handheld.GetDescription(description);
    handheld.GetNote(note);
    host->SetDescription(description);
    host->SetNote(note);
    host->SetPrivate(handheld.IsPrivate() ? 1 : 0);
    return;
  }
  host->GetDescription(description);
  if (!handheld.IsPrivate() || !host->IsPrivate() ||
      description.compare(0, kPrivatePrefix.size(), kPrivatePrefix) != 0) {
    return;
  }
  // Without the prefix the description must not begin with a mark, or it would be written back
  // without the prefix and read differently.
  const std::string_view rest = std::string_view(description).substr(kPrivatePrefix.size());
  const std::string_view head = rest.substr(0, kPrivateMarkLength);
  if (head != "PERS:" && head != "CONF:") host->SetDescription(rest);
}

int32_t CProfsMonitor::ChangeRemoteRecord(CBaseRecord& record) {
  RecordRequest request;
  memset(&request, 0, sizeof request);
  request.db_handle = db_handle_;
  if (AllocRecordBuffer(&request, kRecordBufferSize) != kOk) return kErrNoChangeBuffer;
  uint32_t id = 0;
  record.GetRecordId(id);
  // The host holds no categories: the handheld record keeps its own.
  int32_t result = ReadHandheldRecord(id, &request);
  bool keep_category = result == kOk;
  const int16_t category = request.category;
  if (keep_category) KeepHandheldTexts(request, record);
  if (result == kSyncErrNotFound) result = kOk;
  if (result == kOk) {
    memset(request.buffer, 0, request.buffer_size);
    result = converter_->ConvertToRemote(record, &request) == kOk ? kOk : kErrConvertToRemote;
  }
  if (result == kOk) {
    request.record_id = id;
    if (keep_category) request.category = category;
    result = DevWriteRecord(&request);
  }
  FreeRecordBuffer(&request);
  return result;
}

// The new records go to the handheld before the host's changes: the handheld's version of a
// record changed on both sides is added as a record of its own before its original is written
// over, so that a run that fails in between loses neither version.
int32_t CProfsMonitor::SendHostChanges(CProfsRecord& remote, CProfsRecord& desktop) {
  const int32_t result = SendNewRecords(desktop);
  return result == kOk ? SendRecordChanges(remote) : result;
}

// The desktop entries still to be added (pending, or added without an ID).
int32_t CProfsMonitor::SendNewRecords(CProfsRecord& desktop) {
  int32_t result = kOk;
  if (desktop_table_->GetRecordCount() == 0) return result;
  CBaseIterator it(*desktop_table_);
  if (it.SortByRecordStatus() != kTblOk) return kErrSortStatus;
  for (int32_t found = it.FindFirst(desktop, 0); found == kTblOk && result == kOk;
       found = it.FindNext(desktop, 0)) {
    uint32_t id = 0;
    desktop.GetRecordId(id);
    const bool pending = desktop.IsPending();
    if (!pending && !(desktop.IsAdded() && id == 0)) continue;
    const int32_t added = AddRemoteRecord(desktop);
    if (added != kOk) {
      LogAddRemoteFailed(desktop, added);
      // A record the handheld refuses concerns that record alone: the others still go, and it
      // stays to be added by the next run.
      if (IsNonFatalError(added)) {
        NoteRefusedAdd(desktop);
      } else {
        result = added;
      }
    } else if (pending) {
      desktop.SetStatus(kStatusModified);
    }
  }
  return result;
}

// The remote table's copies: deletions (archived ones copied to their archive first) and changes.
int32_t CProfsMonitor::SendRecordChanges(CProfsRecord& remote) {
  int32_t result = kOk;
  if (remote_table_->GetRecordCount() == 0) return result;
  CBaseIterator it(*remote_table_);
  if (it.SortByRecordStatus() != kTblOk) return kErrSortStatus;
  for (int32_t found = it.FindFirst(remote, 0); found == kTblOk && result == kOk;
       found = it.FindNext(remote, 0)) {
    uint32_t id = 0;
    remote.GetRecordId(id);
    if (remote.IsArchived() || remote.IsDeleted()) {
      // A record whose archive copy failed is not deleted: the run fails, and the record stays
      // on the handheld for the next run to archive.
      if (remote.IsArchived()) {
        result = CopyToArchiveTable(remote, archive_table_.get());
        if (result != kOk) break;
      }
      if (id == 0) continue;
      RecordRequest request{};
      request.db_handle = db_handle_;
      request.record_id = id;
      const int32_t deleted = DevDeleteRecord(&request);
      // A record that is not there any more is what the deletion asked for.
      if (deleted == kOk || deleted == kSyncErrNotFound) continue;
      LogDeleteRemoteFailed(remote, deleted);
      // The backup keeps the record (a refusal) or is not saved (the run fails), so that the
      // next run deletes it again.
      if (IsNonFatalError(deleted)) {
        NoteRefusedDelete(remote);
      } else {
        result = deleted;
      }
    } else if (remote.IsModified()) {
      const int32_t changed = ChangeRemoteRecord(remote);
      if (changed != kOk) {
        LogChangeRemoteFailed(remote, changed);
        if (IsNonFatalError(changed)) {
          NoteRefusedChange(remote);
        } else {
          result = changed;
        }
      }
    }
  }
  return result;
}
