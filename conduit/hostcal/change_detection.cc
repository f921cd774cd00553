// Loading the extract and the backup, and working out what the host changed since the previous
// synchronisation.
#include <string.h>

#include <memory>
#include <new>

#include "conduit/format/profs_record.h"
#include "conduit/format/profs_table.h"
#include "conduit/hostcal/host_changes.h"
#include "conduit/hostcal/host_entry_index.h"
#include "conduit/hostcal/profs_monitor.h"
#include "conduit/hostcal/sync_files.h"
#include "conduit/result_codes.h"
#include "sdk/sync_manager.h"
#include "tablelib/iterator.h"
#include "tablelib/table_errors.h"

int32_t CProfsMonitor::LoadLocalTables() {
  const std::string desktop_path = DesktopPath();
  // A local file name ending in "bak" or "cat" would make the saves at the end of the turn write
  // over the update; such a name cannot be synchronised.
  if (desktop_path == BackupPath() || desktop_path == CategoryListPath()) return kErrLoadDesktop;

  std::unique_ptr<CProfsTable> desktop(new (std::nothrow) CProfsTable());
  if (desktop == nullptr) return kErrLoadDesktop;
  const int32_t loaded = desktop->LoadFromFile(desktop_path);
  desktop_table_ = std::move(desktop);
  if (loaded != kTblOk && loaded != kTblErrFileNotFound) return kErrLoadDesktop;
  archive_table_.reset(new (std::nothrow) CDateBkTable());
  if (archive_table_ == nullptr) return kErrLoadDesktop;
  static_assert(sizeof kDateBookArchiveExtension <= sizeof archive_extension_,
                "the archive extension fits its field");
  memcpy(archive_extension_, kDateBookArchiveExtension, sizeof kDateBookArchiveExtension);

  // The host calendar holds no categories, so the desktop's list is the one both sides agreed on
  // at the end of the previous synchronisation.
  if (LoadCategoryList() != kOk) return kErrNoBackup;

  const uint32_t sync_type = static_cast<uint32_t>(props_.sync_type);
  // One side's entries replace the other's: nothing is compared with the backup.
  if (Overwrites()) return GroupExtractEntries();
  if (sync_type != kSyncFast && sync_type != kSyncSlow) return kOk;

  std::unique_ptr<CProfsTable> backup(new (std::nothrow) CProfsTable());
  if (backup == nullptr) return kErrLoadDesktop;
  backup_table_ = std::move(backup);
  int32_t result = kOk;
  const int32_t backup_loaded =
      static_cast<CProfsTable&>(*backup_table_).LoadFromFile(BackupPath());
  if (backup_loaded != kTblOk && backup_loaded != kTblErrFileNotFound) result = kErrNoBackup;
  host_changes_known_ = backup_loaded == kTblOk;
  ids_untrusted_ = result == kOk && RecordIdsUntrusted();
  if (ids_untrusted_) {
    // The backup describes the host against another handheld's record IDs: comparing by ID would
    // overwrite or delete this handheld's records of the same IDs.
    host_changes_known_ = false;
    ForgetRecordIds();
    LogMatchedByContent();
  } else {
    // A run whose backup could not be read neither synchronises nor saves, so what the detection
    // makes of a partly read backup reaches nobody. A detection that failed part way fails the
    // run too: the entries it did not reach would otherwise be saved in the backup as agreed (a
    // host deletion not yet found would be undone by the next run).
    const int32_t detected = DetectHostChanges();
    if (result == kOk) result = detected;
  }
  backup_table_->PurgeAllRecords();
  return result;
}

int32_t CProfsMonitor::LoadCategoryList() {
  category_list_loaded_ = false;
  CCategoryMgr saved;
  const int32_t loaded = LoadSavedCategories(CategoryListPath(), &saved);
  if (loaded == kTblErrFileNotFound) return kOk;
  if (loaded != kTblOk) return loaded;
  *desktop_table_->GetCategoryManager() = saved;
  category_list_loaded_ = true;
  return kOk;
}

int32_t CProfsMonitor::DetectHostChanges() {
  CProfsTable& backup = static_cast<CProfsTable&>(*backup_table_);
  CBaseIterator backup_it(backup);
  CProfsRecord b(backup, 0);
  for (int32_t found = backup_it.FindFirst(b, 0); found == kTblOk;
       found = backup_it.FindNext(b, 0)) {
    if (!b.IsRepeatingEvt()) continue;
    std::unique_ptr<CProfsRecord> added;
    const int32_t grouped = AddToBackupGroup(b, added);
    // A backup occurrence left out of its group would read as deleted by the host.
    if (grouped != kOk) return grouped;
  }
  int32_t result = GroupExtractEntries();
  if (result == kOk) result = CompareSingleEntries();
  if (result == kOk) result = CompareOccurrenceGroups();
  return result;
}

// Each single entry of the backup inside the window that reached the handheld, against the
// extract's entry of its ID: the extract's entry is marked unchanged (the host's part of it is
// known), and a change or a deletion goes to the handheld as a copy in the remote table.
int32_t CProfsMonitor::CompareSingleEntries() {
  CProfsTable& desktop = static_cast<CProfsTable&>(*desktop_table_);
  CProfsTable& backup = static_cast<CProfsTable&>(*backup_table_);
  CBaseIterator desktop_it(desktop);
  CBaseIterator backup_it(backup);
  if (desktop.GetRecordCount() > 0) {
    const int32_t sorted = desktop_it.SortByRecordId();
    if (sorted != kTblOk) return sorted;
  }
  if (backup.GetRecordCount() > 0) {
    const int32_t sorted = backup_it.SortByRecordId();
    if (sorted != kTblOk) return sorted;
  }
  CProfsRecord d(desktop, 0);
  CProfsRecord b(backup, 0);
  CProfsRecord copy(*remote_table_, 0);
  int32_t result = kOk;
  for (int32_t found = backup_it.FindFirst(b, 0); found == kTblOk && result == kOk;
       found = backup_it.FindNext(b, 0)) {
    int32_t start = 0;
    uint32_t id = 0;
    b.GetStartTime(start);
    b.GetRecordId(id);
    // A backup entry with ID 0 never reached the handheld, so no handheld record stands for it.
    if (!InWindow(start) || b.IsRepeatingEvt() || id == 0) continue;
    const bool in_extract =
        desktop.GetRecordCount() > 0 && desktop_it.FindByRecordId(id, d, 0) == kTblOk;
    switch (DecideHostChange(in_extract, in_extract && d.Equals(b))) {
      case HostChange::kUnchanged:
        d.SetStatus(kStatusUnchanged);
        break;
      case HostChange::kChanged:
        d.SetStatus(kStatusUnchanged);
        if (remote_table_->AppendDuplicateRecord(d, copy, 1) != kTblOk) {
          result = kErrCopyRecord;
        } else {
          copy.SetStatus(kStatusModified);
          result = KeepPreviousVersion(b);
        }
        break;
      case HostChange::kDeleted:
        if (remote_table_->AppendDuplicateRecord(b, copy, 1) != kTblOk) {
          result = kErrCopyRecord;
        } else {
          copy.SetStatus(kStatusDeleted);
        }
        break;
    }
  }
  return result;
}

int32_t CProfsMonitor::GroupExtractEntries() {
  CProfsRecord d(*desktop_table_, 0);
  CBaseIterator it(*desktop_table_);
  for (int32_t found = it.FindFirst(d, 0); found == kTblOk; found = it.FindNext(d, 0)) {
    if (!d.IsRepeatingEvt()) {
      d.SetStatus(kStatusPending);
      continue;
    }
    // Every occurrence the host returned is deleted on the host by the update; the handheld event
    // is expanded anew for the current window.
    d.SetStatus(kStatusUnchanged);
    std::unique_ptr<CProfsRecord> added;
    const int32_t grouped = AddToExtractGroup(d, added);
    if (grouped != kOk) return grouped;
    d.SetStatus(kStatusDeleted);
  }
  return kOk;
}

int32_t CProfsMonitor::AddToExtractGroup(CBaseRecord& record, std::unique_ptr<CProfsRecord>& out) {
  return extract_groups_.Add(record, out);
}

int32_t CProfsMonitor::AddToBackupGroup(CBaseRecord& record, std::unique_ptr<CProfsRecord>& out) {
  return backup_groups_.Add(record, out);
}
