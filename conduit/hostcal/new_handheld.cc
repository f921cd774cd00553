// A handheld that is not the one the backup was made with: reset, or another one of the same
// user. Record IDs identify records only on the handheld that gave them out, so a backup made with
// another handheld (or with this one before its reset) says nothing about the records that carry
// the same IDs now. The run then pairs records by content: nothing on the host is changed or
// deleted by ID, the host's entries that the handheld lacks are added to it, and the handheld's
// records that the host lacks are added to the host.
#include <string.h>

#include <set>
#include <unordered_set>

#include "conduit/format/profs_record.h"
#include "conduit/format/profs_table.h"
#include "conduit/hostcal/profs_monitor.h"
#include "conduit/result_codes.h"
#include "sdk/sync_manager.h"
#include "tablelib/category.h"
#include "tablelib/iterator.h"
#include "tablelib/table_errors.h"

namespace {

// Category IDs fit one byte on the handheld.
constexpr int32_t kLastCategoryId = 255;

}  // namespace

bool CProfsMonitor::RecordIdsUntrusted() {
  if (props_.first_sync == kFirstSyncNewDevice) return true;
  if (backup_table_ == nullptr) return false;
  std::unordered_set<uint32_t> backup_ids;
  CProfsRecord b(*backup_table_, 0);
  CBaseIterator it(*backup_table_);
  for (int32_t found = it.FindFirst(b, 0); found == kTblOk; found = it.FindNext(b, 0)) {
    uint32_t id = 0;
    b.GetRecordId(id);
    if (id != 0) backup_ids.insert(id);
  }
  if (backup_ids.empty()) return false;
  // A Date Book made anew while the backup lists records that the handheld received.
  if (database_created_) return true;
  // A slow sync of a handheld the host calls known reads every record anyway: one the backup
  // lists and the handheld does not hold at all (a deleted record stays marked until the sync
  // purges it) shows a handheld that was reset or replaced without the host saying so.
  if (props_.first_sync != kFirstSyncNone || static_cast<uint32_t>(props_.sync_type) != kSyncSlow) {
    return false;
  }
  RecordRequest request;
  memset(&request, 0, sizeof request);
  request.db_handle = db_handle_;
  if (AllocRecordBuffer(&request, kRecordBufferSize) != kOk) return false;
  std::unordered_set<uint32_t> handheld_ids;
  bool complete = false;
  for (uint32_t index = 0; index <= UINT16_MAX; ++index) {
    request.record_index = static_cast<uint16_t>(index);
    const int32_t read = DevReadRecordAt(&request);
    if (read != kOk) {
      // Any other failure leaves the question open; the reading pass meets it again.
      complete = read == kSyncErrNotFound;
      break;
    }
    handheld_ids.insert(request.record_id);
  }
  FreeRecordBuffer(&request);
  if (!complete) return false;
  for (uint32_t id : backup_ids) {
    if (handheld_ids.count(id) == 0) return true;
  }
  return false;
}

// Occurrence entries become single events: the event they came from is not known on this
// handheld, and the host keeps each of them as it is.
void CProfsMonitor::ForgetRecordIds() {
  CProfsRecord d(*desktop_table_, 0);
  CBaseIterator it(*desktop_table_);
  for (int32_t found = it.FindFirst(d, 0); found == kTblOk; found = it.FindNext(d, 0)) {
    if (d.IsRepeatingEvt()) d.StopRepeatingEvt();
    d.SetRecordId(0);
    d.SetStatus(kStatusPending);
  }
}

void CProfsMonitor::SeparateCategoryIds() {
  CCategoryMgr* desktop =
      desktop_table_ != nullptr ? desktop_table_->GetCategoryManager() : nullptr;
  CCategoryMgr* handheld = handheld_categories_.get();
  if (desktop == nullptr || handheld == nullptr) return;
  std::set<int32_t> used;
  for (CCategoryMgr* list : {desktop, handheld}) {
    for (int32_t i = 0; i < list->GetCount(); ++i) used.insert(list->At(i)->GetID());
  }
  CCategory* d = nullptr;
  for (int32_t found = desktop->FindFirst(d); found == kOk && d != nullptr;
       found = desktop->FindNext(d)) {
    if (d->GetIndex() == kUnfiledCategory || handheld->FindName(d->GetName()) != nullptr) continue;
    CCategory* same_id = nullptr;
    if (handheld->FindID(d->GetID(), same_id) == kCatErrNotFound || same_id == nullptr) continue;
    int32_t id = 1;
    while (id <= kLastCategoryId && used.count(id) != 0) ++id;
    if (id > kLastCategoryId) continue;
    used.insert(id);
    d->SetID(id);
  }
}
