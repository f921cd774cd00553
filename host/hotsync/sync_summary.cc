#include "host/hotsync/sync_summary.h"

#include <set>
#include <string_view>
#include <utility>

#include "host/device/device_control.h"
#include "sdk/exchange_line.h"
#include "sdk/records.h"

namespace {

struct CLine {
  std::string record_id;  // 8 bytes as written
  CHostEntry shown;       // the entry number, day, times and text
  bool repeat = false;
  bool added = false;   // status "1": the update added it
  std::string content;  // what the host holds of the entry: the line without ID, number, status
};

bool ReadLines(const std::string& bytes, std::vector<CLine>* lines) {
  namespace codec = exchange_line;
  const int count = codec::RecordCount(bytes);
  if (count < 0) return false;
  size_t pos = codec::kCountWidth;
  for (int i = 0; i < count; ++i) {
    codec::CRawLine raw;
    const size_t end = codec::SplitRecordLine(bytes, pos, &raw);
    if (end == std::string_view::npos) return false;
    CLine line;
    line.record_id = raw.record_id;
    line.shown.entry = raw.entry_number;
    line.shown.day = raw.date;
    line.shown.start = raw.start;
    line.shown.end = raw.end;
    line.shown.text = raw.text;
    line.repeat = raw.repeat == codec::kRepeating;
    line.added = raw.status == codec::kAdded;
    // Everything but the ID, the host entry number and the status byte.
    line.content =
        bytes.substr(pos + codec::kDate.offset, codec::kStatus.offset - codec::kDate.offset) +
        bytes.substr(pos + codec::kStatus.offset + 1, end - pos - codec::kStatus.offset - 1);
    lines->push_back(std::move(line));
    pos = end + codec::kLineEndWidth;
  }
  return true;
}

}  // namespace

bool SnapshotRecords(const std::string& database, CRecordSnapshot* snapshot) {
  snapshot->clear();
  std::vector<DeviceRecord> records;
  const int32_t listed = DeviceListRecords(database, &records);
  // A handheld that never had the database holds none of its records.
  if (listed == kDeviceErrNotFound) return true;
  if (listed != kDeviceOk) return false;
  for (const DeviceRecord& r : records) {
    if ((r.attributes & kRecAttrDeleted) == 0) (*snapshot)[r.id] = r.data;
  }
  return true;
}

std::vector<CRecordChange> ListRecordChanges(const CRecordSnapshot& before,
                                             const CRecordSnapshot& after) {
  std::vector<CRecordChange> changes;
  for (const auto& kv : after) {
    auto old = before.find(kv.first);
    if (old == before.end()) {
      changes.push_back({CChangeKind::kAdded, kv.first, {}, kv.second});
    } else if (old->second != kv.second) {
      changes.push_back({CChangeKind::kChanged, kv.first, old->second, kv.second});
    }
  }
  for (const auto& kv : before) {
    if (after.count(kv.first) == 0)
      changes.push_back({CChangeKind::kDeleted, kv.first, kv.second, {}});
  }
  return changes;
}

CChangeCounts CompareSnapshots(const CRecordSnapshot& before, const CRecordSnapshot& after) {
  return CountChanges(ListRecordChanges(before, after));
}

bool ListHostChanges(const std::string& extract, const std::string& backup,
                     std::vector<CHostChange>* changes) {
  std::vector<CLine> before, after;
  if (!ReadLines(extract, &before) || !ReadLines(backup, &after)) return false;
  changes->clear();
  std::map<std::string, const CLine*> by_entry;
  for (const CLine& line : before) by_entry.emplace(line.shown.entry, &line);
  // The entries of the extract that are still there, each with its line in the backup.
  std::set<const CLine*> kept;
  std::vector<std::pair<const CLine*, const CLine*>> pairs;
  std::vector<const CLine*> added;
  for (const CLine& line : after) {
    // An added entry carries no host entry number of the host's (the conduit writes a default).
    auto old = line.added ? by_entry.end() : by_entry.find(line.shown.entry);
    if (old == by_entry.end()) {
      added.push_back(&line);
      continue;
    }
    kept.insert(old->second);
    pairs.emplace_back(old->second, &line);
  }
  // Occurrences of a repeating handheld event written again: the deleted one of the same record
  // and day stands for the added one.
  std::map<std::pair<std::string, std::string>, const CLine*> rewritten;
  for (const CLine& line : before) {
    if (line.repeat && kept.count(&line) == 0)
      rewritten.emplace(std::make_pair(line.record_id, line.shown.day), &line);
  }
  std::vector<const CLine*> new_entries;
  for (const CLine* line : added) {
    auto old = line->repeat ? rewritten.find({line->record_id, line->shown.day}) : rewritten.end();
    if (old == rewritten.end()) {
      new_entries.push_back(line);
      continue;
    }
    kept.insert(old->second);
    pairs.emplace_back(old->second, line);
    rewritten.erase(old);
  }
  for (const auto& pair : pairs) {
    if (pair.first->content != pair.second->content)
      changes->push_back({CChangeKind::kChanged, pair.first->shown, pair.second->shown});
  }
  for (const CLine& line : before) {
    if (kept.count(&line) == 0) changes->push_back({CChangeKind::kDeleted, line.shown, {}});
  }
  for (const CLine* line : new_entries) changes->push_back({CChangeKind::kAdded, {}, line->shown});
  return true;
}

bool CountHostChanges(const std::string& extract, const std::string& backup,
                      CChangeCounts* counts) {
  std::vector<CHostChange> changes;
  if (!ListHostChanges(extract, backup, &changes)) return false;
  *counts = CountChanges(changes);
  return true;
}

std::string SummaryLine(const CChangeCounts* handheld, const CChangeCounts* host) {
  auto side = [](const char* name, const CChangeCounts* c) {
    if (c == nullptr) return std::string(name) + ": not known";
    return std::string(name) + ": " + std::to_string(c->added) + " added, " +
           std::to_string(c->changed) + " changed, " + std::to_string(c->deleted) + " deleted";
  };
  return side("handheld", handheld) + "; " + side("host", host);
}
