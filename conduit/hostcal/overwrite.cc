// The sync types in which one side overwrites the other: "handheld overwrites desktop" (2) and
// "desktop overwrites handheld" (3).
//
// Inside the date window both sides end with the winning side's entries: the winner's records
// are paired with the loser's by record ID, the loser's version is replaced, the loser's entries
// that the winner does not hold are deleted, and the winner's entries that the loser does not hold
// are added. No backup is compared: which side changed what does not matter. What lies outside
// the window stays as it is on each side. Every replaced or deleted version is named in the log;
// the handheld's also go to the archive files, so that nothing the person made is lost for good.
//
// Repeating handheld events: the extract's occurrence entries are deleted on the host and the
// event is expanded anew, as in every sync. When the desktop wins, the host's occurrences are
// first compared with the event's own: a missing one becomes an exception, a changed or extra one
// a single event, so that the handheld ends with what the host showed.
#include <vector>

#include "conduit/format/profs_record.h"
#include "conduit/format/profs_table.h"
#include "conduit/hostcal/host_changes.h"
#include "conduit/hostcal/host_entry_index.h"
#include "conduit/hostcal/local_days.h"
#include "conduit/hostcal/overwrite_rules.h"
#include "conduit/hostcal/profs_monitor.h"
#include "conduit/hostcal/sync_pass.h"
#include "conduit/resources/string_table.h"
#include "conduit/result_codes.h"
#include "tablelib/iterator.h"
#include "tablelib/local_time.h"
#include "tablelib/schema.h"
#include "tablelib/table_errors.h"

namespace {

bool IsGone(const CDateBkRecord& record) {
  return record.IsDeleted() || record.IsArchived();
}

// Whether a host occurrence shows what the handheld event's occurrence shows: every content field
// but the category (the host has none) and the repeat kind (the host keeps only a mark).
bool SameOccurrence(const CBaseRecord& host, const CBaseRecord& expected) {
  for (int32_t i = CDateBkSchema::kStart; i < CDateBkSchema::kRepeatKind; ++i) {
    if (i == CDateBkSchema::kCategory) continue;
    const CBaseField* mine = host.GetField(i);
    const CBaseField* theirs = expected.GetField(i);
    if (mine == nullptr || theirs == nullptr || mine->Compare(*theirs) != 0) return false;
  }
  return true;
}

}  // namespace

bool CProfsMonitor::Overwrites() const {
  const uint32_t sync_type = static_cast<uint32_t>(props_.sync_type);
  return sync_type == kSyncHandheldOverwrites || sync_type == kSyncDesktopOverwrites;
}

bool CProfsMonitor::DesktopOverwrites() const {
  return static_cast<uint32_t>(props_.sync_type) == kSyncDesktopOverwrites;
}

bool CProfsMonitor::FindLiveEntry(uint32_t id, CProfsRecord& desktop) {
  if (desktop_table_->GetRecordCount() == 0) return false;
  CBaseIterator it(*desktop_table_);
  if (it.SortByRecordId() != kTblOk) return false;
  for (int32_t found = it.FindByRecordId(id, desktop, 0); found == kTblOk;
       found = it.FindNext(desktop, 0)) {
    uint32_t found_id = 0;
    desktop.GetRecordId(found_id);
    if (found_id != id) return false;
    if (!desktop.IsDeleted()) return true;
  }
  return false;
}

int32_t CProfsMonitor::GroupToSingles(int32_t index) {
  COccurrenceGroup* group = extract_groups_.At(index);
  if (group == nullptr) return kOk;
  int32_t result = kOk;
  if (group->table != nullptr) {
    CProfsRecord occurrence(*group->table, 0);
    CBaseIterator it(*group->table);
    for (int32_t found = it.FindFirst(occurrence, 0); found == kTblOk && result == kOk;
         found = it.FindNext(occurrence, 0)) {
      result = AppendSingleFromOccurrence(occurrence);
    }
  }
  extract_groups_.Remove(index);
  return result;
}

int32_t CProfsMonitor::OverwriteHandheldRecord(CSyncPass* pass) {
  CProfsRecord& handheld = pass->handheld;
  uint32_t id = 0;
  handheld.GetRecordId(id);
  const bool gone = IsGone(handheld);
  if (handheld.IsRepeatingEvt() || (gone && FindExtractGroup(id) >= 0)) {
    return DesktopOverwrites() ? OverwriteRepeatingEvent(pass) : HandleRepeatingEvent(pass);
  }
  CProfsRecord& desktop = pass->desktop;
  CProfsRecord& remote = pass->remote;
  OverwriteFacts facts;
  facts.desktop_wins = DesktopOverwrites();
  facts.held = FindLiveEntry(id, desktop) && desktop.IsPending();
  facts.gone = gone;
  facts.archived = handheld.IsArchived();
  int32_t start = 0;
  handheld.GetStartTime(start);
  facts.in_window = InWindow(start);
  if (OverwriteComparesContent(facts)) facts.same_content = SameHostContent(handheld, desktop);
  const OverwritePlan plan = DecideOverwrite(facts);

  // The plan carried out: the remote table, the desktop table, the log line, the archive.
  switch (plan.remote) {
    case OverwriteRemote::kNone:
      break;
    case OverwriteRemote::kSendHostVersion:
      if (remote_table_->AppendDuplicateRecord(desktop, remote, 1) != kTblOk) {
        return kErrCopyRecord;
      }
      remote.SetStatus(kStatusModified);
      break;
    case OverwriteRemote::kDeleteUnlessPaired:
      if (PairWithNewHostEntry(handheld)) return kOk;
      if (remote_table_->AppendDuplicateRecord(handheld, remote, 1) != kTblOk) {
        return kErrCopyRecord;
      }
      remote.SetStatus(kStatusDeleted);
      remote.SetArchiveBit(false);
      break;
  }
  int32_t result = kOk;
  switch (plan.desktop) {
    case OverwriteDesktop::kNone:
      break;
    case OverwriteDesktop::kKeep:
      desktop.SetStatus(kStatusUnchanged);
      break;
    case OverwriteDesktop::kMarkDeleted:
      desktop.SetStatus(kStatusDeleted);
      break;
    case OverwriteDesktop::kTakeHandheld: {
      // The line names the host's version, before the handheld's replaces it.
      LogOverwritten(desktop, IDS_REPLACED_ON_DESKTOP);
      int32_t entry = 0;
      const bool has_entry = desktop.GetHostEntryNumber(entry) == kTblOk;
      result = desktop.Assign(handheld);
      if (has_entry) desktop.SetHostEntryNumber(entry);
      desktop.SetStatus(kStatusModified);
      break;
    }
    case OverwriteDesktop::kAppendHandheld:
      if (desktop_table_->AppendDuplicateRecord(handheld, desktop, 1) != kTblOk) {
        return kErrCopyRecord;
      }
      desktop.SetStatus(kStatusAdded);
      desktop.SetArchiveBit(false);
      break;
  }
  if (plan.line == OverwriteLine::kReplacedOnHandheld) {
    LogOverwritten(handheld, IDS_REPLACED_ON_HANDHELD);
  } else if (plan.line == OverwriteLine::kDeletedOnHandheld) {
    LogOverwritten(handheld, IDS_DELETED_ON_HANDHELD);
  }
  if (result == kOk && plan.archive) result = CopyToArchiveTable(handheld, archive_table_.get());
  return result;
}

// The host's occurrences of the event against the event's own occurrences in the window, day by
// day: what the host lacks becomes an exception, what it shows differently or in addition a
// single event. The event is then expanded as in every sync.
int32_t CProfsMonitor::OverwriteRepeatingEvent(CSyncPass* pass) {
  CProfsRecord& event = pass->handheld;
  uint32_t id = 0;
  event.GetRecordId(id);
  int32_t index = FindExtractGroup(id);
  if (IsGone(event) || !event.IsRepeatingEvt()) {
    // The handheld removed the event (or made it a single one): the host's occurrences return
    // to it as single events.
    if (index >= 0) {
      const int32_t kept = GroupToSingles(index);
      if (kept != kOk) return kept;
    }
    if (!IsGone(event)) return kOk;
    return HandleRepeatingEvent(pass);
  }

  std::vector<CTableRow*> host_rows;
  std::vector<int64_t> host_days;
  COccurrenceGroup* group = extract_groups_.At(index);
  CProfsRecord occurrence(*desktop_table_, 0);
  if (group != nullptr && group->table != nullptr) {
    CBaseIterator it(*group->table);
    for (int32_t found = it.FindFirst(occurrence, 0); found == kTblOk;
         found = it.FindNext(occurrence, 0)) {
      int32_t start = 0;
      occurrence.GetStartTime(start);
      host_rows.push_back(occurrence.GetRow());
      host_days.push_back(LocalDay(start));
    }
  }
  CProfsTable expected_table;
  std::vector<CTableRow*> expected_rows;
  std::vector<int64_t> expected_days;
  std::vector<int32_t> expected_starts;
  const int32_t made =
      ExpectedOccurrences(event, expected_table, &expected_rows, &expected_days, &expected_starts);
  if (made != kOk) return made;

  CProfsRecord expected(expected_table, 0);
  const OverwrittenOccurrences plan =
      PlanOverwrittenOccurrences(host_days, expected_days, [&](size_t h, size_t e) {
        occurrence.Bind(host_rows[h]);
        expected.Bind(expected_rows[e]);
        return SameOccurrence(occurrence, expected);
      });
  for (size_t h : plan.singles) {
    occurrence.Bind(host_rows[h]);
    const int32_t kept = AppendSingleFromOccurrence(occurrence);
    if (kept != kOk) return kept;
  }
  std::vector<int32_t> exceptions;
  for (size_t e : plan.exceptions) {
    int32_t date = 0;
    if (!DayStart(expected_days[e], &date)) date = expected_starts[e];
    exceptions.push_back(date);
  }
  if (!exceptions.empty()) {
    LogOverwritten(event, IDS_REPLACED_ON_HANDHELD);
    if (index < 0) index = extract_groups_.Append(id);
    group = extract_groups_.At(index);
    if (group == nullptr) return kErrCopyRecord;
    group->exception_dates = std::move(exceptions);
  } else if (group != nullptr) {
    group->exception_dates.clear();
  }
  return HandleRepeatingEvent(pass);
}

// The event's occurrences in the window, made as ExpandRepeatingEvent makes them, as records of
// table, with their days and start times.
int32_t CProfsMonitor::ExpectedOccurrences(CProfsRecord& event, CProfsTable& table,
                                           std::vector<CTableRow*>* rows,
                                           std::vector<int64_t>* days,
                                           std::vector<int32_t>* starts) {
  CProfsRecord expected(table, 0);
  const int64_t last_day = LocalDay(window_end_);
  int64_t previous_day = LocalDay(window_start_) - 1;
  for (int32_t search = window_start_;;) {
    int32_t next = 0;
    if (event.CalcNextOccurrance(search, next) != kTblOk) break;
    const int64_t day = LocalDay(next);
    if (day > last_day || day <= previous_day) break;
    previous_day = day;
    if (!DayStart(day + 1, &search)) break;
    if (event.IsException(next)) continue;
    if (table.AppendDuplicateRecord(event, expected, 1) != kTblOk) return kErrCopyRecord;
    expected.SetStartTime(next);
    // The host keeps an entry's end as a time of its start's day.
    int32_t end = 0;
    tablelib::CLocalTime end_parts;
    tablelib::CLocalTime day_parts;
    if (event.GetEndTime(end) == kTblOk && tablelib::BreakDownLocalTime(end, &end_parts) &&
        tablelib::BreakDownLocalTime(next, &day_parts) &&
        tablelib::MakeLocalTime(day_parts.year, day_parts.month, day_parts.day, end_parts.hour,
                                end_parts.minute, 0, &end)) {
      expected.SetEndTime(end);
    }
    rows->push_back(expected.GetRow());
    days->push_back(day);
    starts->push_back(next);
  }
  return kOk;
}

int32_t CProfsMonitor::SettleOverwrite() {
  if (DesktopOverwrites()) {
    // Events whose handheld record the pass did not meet as a repeating event.
    for (int32_t index = extract_groups_.First(); index >= 0; index = extract_groups_.First()) {
      const int32_t kept = GroupToSingles(index);
      if (kept != kOk) return kept;
    }
    return kOk;
  }
  CProfsRecord d(*desktop_table_, 0);
  CBaseIterator it(*desktop_table_);
  for (int32_t found = it.FindFirst(d, 0); found == kTblOk; found = it.FindNext(d, 0)) {
    if (!d.IsPending()) continue;
    int32_t start = 0;
    d.GetStartTime(start);
    if (!InWindow(start)) {
      d.SetStatus(kStatusUnchanged);
      continue;
    }
    LogOverwritten(d, IDS_DELETED_ON_DESKTOP);
    d.SetStatus(kStatusDeleted);
  }
  return kOk;
}
