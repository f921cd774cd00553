/*
 * Names the backup and category-list files kept beside the desktop file, settles their pending
 * copies after a run, and saves or loads the category list as a table without rows.
 * SettlePendingBackup decides from the update file's presence whether pending copies are moved
 * into place or removed.
 */
#include "conduit/hostcal/sync_files.h"

#include <string.h>

#include "conduit/platform/os_services.h"
#include "tablelib/category.h"
#include "tablelib/table.h"
#include "tablelib/table_errors.h"

namespace {
constexpr size_t kSuffixLength = 3;
}  // namespace

std::string SideFileName(const std::string& local_file_name, const char* suffix) {
  // With three or more characters the last three give way to suffix, so "datebook.dat" becomes
  // "datebook.bak".
  if (local_file_name.size() >= kSuffixLength) {
    return local_file_name.substr(0, local_file_name.size() - kSuffixLength) + suffix;
  }
  // A shorter name without a dot stays whole because rfind gives npos, so "ab" becomes "ab.bak",
  // while "a." becomes "a.bak".
  return local_file_name.substr(0, local_file_name.rfind('.')) + "." + suffix;
}

std::string BackupFileName(const std::string& local_file_name) {
  return SideFileName(local_file_name, kBackupSuffix);
}

std::string CategoryListFileName(const std::string& local_file_name) {
  return SideFileName(local_file_name, kCategoryListSuffix);
}

std::string SideFilePath(const HotSyncProps& props, const char* suffix) {
  // strnlen keeps the read inside the fixed-size fields when they hold no terminator.
  const std::string folder(props.data_folder, strnlen(props.data_folder, sizeof props.data_folder));
  const std::string name(props.local_file_name,
                         strnlen(props.local_file_name, sizeof props.local_file_name));
  return folder + SideFileName(name, suffix);
}

std::string PendingFileName(const std::string& file_name) {
  return file_name + ".new";
}

bool SettlePendingBackup(COsServices& os, const std::string& data_folder,
                         const std::string& local_file_name) {
  // Checked once before the loop, so both pending files are settled the same way.
  const bool committed = os.FileExists((data_folder + kUpdateFileName).c_str());
  for (const std::string& name :
       {CategoryListFileName(local_file_name), BackupFileName(local_file_name)}) {
    const std::string target = data_folder + name;
    const std::string pending = data_folder + PendingFileName(name);
    if (!os.FileExists(pending.c_str())) continue;
    if (!committed) {
      // A failure returns at once, and files the loop has not reached keep their pending copies.
      if (!os.DeleteFile(pending.c_str())) return false;
      continue;
    }
    // The pending file stays until it has replaced the target: a cut between the two steps
    // leaves it for the next call.
    if (os.FileExists(target.c_str()) && !os.DeleteFile(target.c_str())) return false;
    // The target is deleted first because a move onto an existing name is refused.
    if (!os.MoveFile(pending.c_str(), target.c_str())) return false;
  }
  return true;
}

int32_t SaveCategoryList(COsServices& os, const std::string& path, const CCategoryMgr& list) {
  CDateBkTable table;
  *table.GetCategoryManager() = list;
  return os.SaveTable(table, path);
}

int32_t LoadSavedCategories(const std::string& path, CCategoryMgr* list) {
  CDateBkTable table;
  const int32_t opened = table.OpenFrom(path, 0);
  // A missing or unreadable file returns the library's code and leaves *list untouched.
  if (opened != kTblOk) return opened;
  // The list is saved without rows; a table file with rows is some other file.
  if (table.GetRecordCount() != 0) return kTblErrBadFormat;
  *list = *table.GetCategoryManager();
  return kTblOk;
}
