// CProfsMonitor: construction, opening the handheld database, the paths of the data folder's
// files, the sync loop and the saves that end a turn.
#include "conduit/hostcal/profs_monitor.h"

#include <string.h>

#include <new>

#include "conduit/format/date_bk_converter.h"
#include "conduit/format/profs_table.h"
#include "conduit/hostcal/host_entry_index.h"
#include "conduit/hostcal/local_days.h"
#include "conduit/hostcal/sync_files.h"
#include "conduit/resources/string_table.h"
#include "conduit/result_codes.h"
#include "sdk/hotsync_log.h"
#include "sdk/sync_manager.h"
#include "tablelib/category.h"
#include "tablelib/table.h"

namespace {

constexpr int32_t kLogFlag = 0;
// The most entries an exchange file holds: its record count has four digits.
constexpr int32_t kMaxExchangeEntries = 9999;
// The closing line is built in a buffer of this size.
constexpr int32_t kClosingLineSize = 40;

}  // namespace

CProfsMonitor::CProfsMonitor(const HotSyncProps& props, ModuleInstance module, COsServices& os)
    : CSyncMonitor(props, module, os) {
  converter_.reset(new (std::nothrow) CDateBkConverter());
  static_assert(sizeof kDateBookArchiveExtension <= sizeof archive_extension_,
                "the archive extension fits its field");
  memcpy(archive_extension_, kDateBookArchiveExtension, sizeof kDateBookArchiveExtension);
  db_count_ = 1;
  db_index_ = 0;
}

// The groups go first (backup, then extract), then what CSyncMonitor owns.
CProfsMonitor::~CProfsMonitor() {
  backup_groups_.Clear();
  extract_groups_.Clear();
  new_host_entries_.Forget();
}

int32_t CProfsMonitor::OpenRemoteDatabase() {
  const char* name = RemoteDatabaseName();
  int32_t result = DevOpenDatabase(name, 0, &db_handle_, kSyncOpenModeReadWrite);
  database_created_ = result == kSyncErrNotFound;
  if (result == kSyncErrNotFound) {
    CreateRequest request;
    memset(&request, 0, sizeof request);
    request.creator = props_.creator;
    request.card_number = props_.card_number;
    strncpy(request.database_name, name, sizeof request.database_name - 1);
    request.database_type = props_.database_type;
    result = DevCreateDatabase(&request);
    if (result != kOk) return result;
    db_handle_ = request.db_handle;
  } else if (result != kOk) {
    return result;
  }
  remote_table_.reset(new (std::nothrow) CProfsTable());
  if (remote_table_ == nullptr) {
    DevCloseDatabase(db_handle_);
    return kErrNoTable;
  }
  return kOk;
}

int32_t CProfsMonitor::CreateLocalTable(std::unique_ptr<CBaseTable>& table) {
  table.reset(new (std::nothrow) CDateBkTable());
  return table != nullptr ? kOk : kErrNotProvided;
}

std::string CProfsMonitor::DataFolder() const {
  return std::string(props_.data_folder, strnlen(props_.data_folder, sizeof props_.data_folder));
}

std::string CProfsMonitor::LocalFileName() const {
  return std::string(props_.local_file_name,
                     strnlen(props_.local_file_name, sizeof props_.local_file_name));
}

std::string CProfsMonitor::DesktopPath() const {
  return DataFolder() + LocalFileName();
}

std::string CProfsMonitor::BackupPath() const {
  return SideFilePath(props_, kBackupSuffix);
}

std::string CProfsMonitor::UpdatePath() const {
  return DataFolder() + kUpdateFileName;
}

std::string CProfsMonitor::CategoryListPath() const {
  return SideFilePath(props_, kCategoryListSuffix);
}

void CProfsMonitor::SetWindow(int32_t window_start, int32_t window_end) {
  window_start_ = window_start;
  window_end_ = window_end;
}

bool CProfsMonitor::InWindow(int32_t time) const {
  return time >= window_start_ && LocalDay(time) <= LocalDay(window_end_);
}

int32_t CProfsMonitor::RunSync() {
  int32_t end_code = kActivitySyncOk;
  uint32_t session = 0;
  int32_t result = DevBeginSession(&session);
  if (result != kOk) return result;
  HsLogAddEntry("", kActivityRunStart, kLogFlag);
  memset(&app_info_request_, 0, sizeof app_info_request_);

  while (db_index_ < db_count_) {
    if (result != kOk) {
      end_code = kActivitySyncFailed;
      break;
    }
    result = RunTurn(&end_code);
    ++db_index_;
  }
  // After a lost link the handheld cannot take the end of the session. The session ends before
  // the closing line, so that a handheld that refuses to end it makes the closing line a failed
  // one. The run's files stay those of a completed run: its result is saved, and the handheld's
  // flags are cleared, so the next run goes on from it (failing the result here would leave the
  // update file for the next run to apply, and that run would do nothing else).
  if (!IsCommsError(result)) {
    const int32_t ended = DevEndSession(session);
    if (ended != kOk && result == kOk) {
      LogHandheldEndFailed(false, ended);
      end_code = kActivitySyncFailed;
    }
  }
  if (result != kOk) end_code = kActivitySyncFailed;

  char title[kClosingLineSize];
  memset(title, 0, sizeof title);
  GetConduitTitle(title, sizeof title);
  HsLogAddEntry(title, end_code, kLogFlag);
  return result;
}

int32_t CProfsMonitor::RunTurn(int32_t* end_code) {
  // Every step below converts records; without a converter nothing can be synchronised.
  if (converter_ == nullptr) return kErrNoConverter;
  int32_t result = OpenRemoteDatabase();
  if (result != kOk) return result;
  result = LoadLocalTables();
  if (result == kOk) {
    result = ResetLocalRecordIds();
    if (result == kOk) result = ReadRemoteCategories();
    if (result == kOk) result = SynchronizeCategories();
  }
  if (result == kOk) {
    const bool has_backup = os_.FileExists(BackupPath().c_str());
    // A handheld whose record IDs are not trusted is read whole: its unchanged records are not
    // known to the host either.
    result = has_backup && !ids_untrusted_ && static_cast<uint32_t>(props_.sync_type) == kSyncFast
                 ? FastSync()
                 : SlowSync();
  }
  if (result == kOk || IsNonFatalError(result)) result = SaveTurn(end_code);
  // A handheld that refuses to close the database fails the closing line, as a refused end of the
  // session does (see RunSync), without undoing the turn's saves.
  const int32_t closed = DevCloseDatabase(db_handle_);
  if (closed != kOk && (result == kOk || IsNonFatalError(result))) {
    LogHandheldEndFailed(true, closed);
    *end_code = kActivitySyncFailed;
  }
  return result;
}

void CProfsMonitor::LogTooManyEntries(int32_t count) {
  const tablelib::CCivilDate first = tablelib::CivilFromDays(LocalDay(window_start_));
  const tablelib::CCivilDate last = tablelib::CivilFromDays(LocalDay(window_end_));
  char line[kLogLineSize];
  snprintf(line, sizeof line,
           "     It would hold %d entries for %04d-%02d-%02d to %04d-%02d-%02d; the file holds at "
           "most %d.",
           static_cast<int>(count), static_cast<int>(first.year), static_cast<int>(first.month),
           static_cast<int>(first.day), static_cast<int>(last.year), static_cast<int>(last.month),
           static_cast<int>(last.day), static_cast<int>(kMaxExchangeEntries));
  HsLogAddEntry(line, kActivityText, kLogFlag);
  HsLogAddEntry("     Set a smaller NumDays (hotsync settings set NumDays N) and HotSync again.",
                kActivityText, kLogFlag);
}

// The saves come in the order that keeps a failure or a crash at any point safe. The desktop file,
// the category list and the backup are saved first, the last two under their pending names. The
// move of the desktop file to the update file's name commits them together: from then on the
// synchronisation's result is on disk under the name that the next run applies before anything
// else, so the next extract cannot overwrite it, and the pending backup and category list belong
// to it (a run cut off before the move leaves them to be removed, one cut off after it leaves
// them to be put in place, by SettlePendingBackup). The handheld's sync flags are cleared and its
// removed records purged only once the backup is in place: until then a failed run leaves the
// handheld's changes marked, so that the next run reads them again, and the backup as it was,
// which still describes what the host holds.
int32_t CProfsMonitor::SaveTurn(int32_t* end_code) {
  // Records whose archive file could not be written stay on the handheld, marked archived, so
  // that the next run archives them again.
  const bool archived = ArchiveRecords() == kOk;
  if (!archived) LogArchiveFailed();
  // The exchange file's count has four digits. Saying so, with the count and the window, tells the
  // person what to change; the save would only fail, at every sync, without a reason.
  if (desktop_table_->GetRecordCount() > kMaxExchangeEntries) {
    LogSaveLocalFailed();
    LogTooManyEntries(desktop_table_->GetRecordCount());
    *end_code = kActivitySyncFailed;
    return kErrLoadDesktop;
  }
  int32_t result = os_.SaveTable(*desktop_table_, DesktopPath());
  // The backup keeps what the handheld refused, as the host's version still stands for it.
  if (result == kOk) result = KeepRefusedInBackup();
  if (result == kOk) {
    desktop_table_->PurgeDeletedRecords();
    if (desktop_categories_ != nullptr) {
      result = SaveCategoryList(os_, PendingFileName(CategoryListPath()), *desktop_categories_);
    }
    if (result == kOk) result = os_.SaveTable(*desktop_table_, PendingFileName(BackupPath()));
  }
  if (result == kOk && !os_.MoveFile(DesktopPath().c_str(), UpdatePath().c_str())) {
    result = kErrLoadDesktop;
  }
  if (result == kOk && !SettlePendingBackup(os_, DataFolder(), LocalFileName())) {
    result = kErrLoadDesktop;
  }
  if (result != kOk) {
    LogSaveLocalFailed();
    *end_code = kActivitySyncFailed;
    return result;
  }
  // The refused records are sent again by the next run; this one did not apply everything.
  if (records_refused_) *end_code = kActivitySyncFailed;
  if (DevClearSyncFlags(db_handle_) != kOk) {
    LogClearFlagsFailed();
    *end_code = kActivitySyncFailed;
  }
  if (!archived) return kOk;
  const int32_t purged = DevPurgeRemoved(db_handle_);
  if (purged != kOk) {
    LogPurgeRemoteFailed(purged);
    *end_code = kActivitySyncFailed;
  }
  return kOk;
}

int32_t CProfsMonitor::SynchronizeCategories() {
  if (ids_untrusted_ && handheld_categories_ != nullptr) {
    // Category IDs, like record IDs, came from another handheld (or from this one before its
    // reset): categories are paired by name only, and none counts as deleted on either side.
    MarkCategoriesDirty(handheld_categories_.get());
    if (category_list_loaded_) {
      SeparateCategoryIds();
      MarkCategoriesDirty(desktop_table_->GetCategoryManager());
    }
  }
  if (!category_list_loaded_ && handheld_categories_ != nullptr) {
    if (static_cast<uint32_t>(props_.sync_type) == kSyncDesktopOverwrites) {
      // The host calendar has no categories to give; an empty list would erase the handheld's.
      if (desktop_table_ != nullptr) desktop_categories_ = desktop_table_->GetCategoryManager();
      return CopyCategoriesToLocal(handheld_categories_.get());
    }
    // Nothing was agreed yet, so nothing can have been deleted on the desktop.
    MarkCategoriesDirty(handheld_categories_.get());
  }
  return CSyncMonitor::SynchronizeCategories();
}

void CProfsMonitor::GetConduitTitle(char* buffer, int32_t size) {
  if (buffer == nullptr || size <= 0) return;
  // Only the low 16 bits of the size count.
  const int32_t usable = size & 0xFFFF;
  if (usable == 0) return;
  os_.LoadString(module_, IDS_CONDUIT_NAME, buffer, usable);
}
