#include "host/hotsync/sync_summary.h"

#include <set>
#include <utility>

#include "host/device/device_control.h"
#include "sdk/records.h"

namespace {

// Offsets of a record line of an exchange file.
constexpr size_t kCountWidth = 4;
constexpr size_t kIdEnd = 8;
constexpr size_t kEntryEnd = 12;
constexpr size_t kDateEnd = 20;
constexpr size_t kStart = 20;
constexpr size_t kEnd = 25;
constexpr size_t kTimeWidth = 5;
constexpr size_t kStatus = 30;
constexpr size_t kRepeat = 34;
constexpr size_t kLengthStart = 35;
constexpr size_t kFixedWidth = 39;

struct CLine {
  std::string record_id;  // 8 bytes as written
  CHostEntry shown;       // the entry number, day, times and text
  bool repeat = false;
  bool added = false;   // status "1": the update added it
  std::string content;  // everything the host holds of the entry: the line without ID and status
};

bool IsDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool ReadLines(const std::string& bytes, std::vector<CLine>* lines) {
  if (bytes.size() < kCountWidth || !IsDigits(bytes.substr(0, kCountWidth))) return false;
  const int count = std::stoi(bytes.substr(0, kCountWidth));
  size_t pos = kCountWidth;
  for (int i = 0; i < count; ++i) {
    if (bytes.size() < pos + kFixedWidth) return false;
    const std::string length = bytes.substr(pos + kLengthStart, 4);
    if (!IsDigits(length)) return false;
    const size_t end = pos + kFixedWidth + static_cast<size_t>(std::stoi(length));
    if (bytes.size() < end) return false;
    CLine line;
    line.record_id = bytes.substr(pos, kIdEnd);
    line.shown.entry = bytes.substr(pos + kIdEnd, kEntryEnd - kIdEnd);
    line.shown.day = bytes.substr(pos + kEntryEnd, kDateEnd - kEntryEnd);
    line.shown.start = bytes.substr(pos + kStart, kTimeWidth);
    line.shown.end = bytes.substr(pos + kEnd, kTimeWidth);
    line.shown.text = bytes.substr(pos + kFixedWidth, end - pos - kFixedWidth);
    line.repeat = bytes[pos + kRepeat] == '1';
    line.added = bytes[pos + kStatus] == '1';
    line.content = bytes.substr(pos + kEntryEnd, kStatus - kEntryEnd) +
                   bytes.substr(pos + kStatus + 1, end - pos - kStatus - 1);
    lines->push_back(std::move(line));
    pos = end + 2;  // CR LF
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

namespace {

template <typename Change>
CChangeCounts Count(const std::vector<Change>& changes) {
  CChangeCounts counts;
  for (const Change& c : changes) {
    if (c.kind == CChangeKind::kAdded) ++counts.added;
    if (c.kind == CChangeKind::kChanged) ++counts.changed;
    if (c.kind == CChangeKind::kDeleted) ++counts.deleted;
  }
  return counts;
}

}  // namespace

CChangeCounts CompareSnapshots(const CRecordSnapshot& before, const CRecordSnapshot& after) {
  return Count(ListRecordChanges(before, after));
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
  *counts = Count(changes);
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
