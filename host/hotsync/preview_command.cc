#include "host/hotsync/preview_command.h"

#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>
#include <utility>

#include "host/device/device_control.h"
#include "host/hotsync/hotsync_home.h"
#include "host/hotsync/hotsync_platform.h"
#include "host/hotsync/log_output.h"
#include "host/hotsync/sync_lock.h"
#include "host/hotsync/sync_summary.h"
#include "host/settings/settings_host.h"
#include "host/support/json_text.h"
#include "sdk/data_folder.h"
#include "sdk/date_book_record.h"

namespace fs = std::filesystem;

namespace {

// The journal that the device library's database keeps beside the image while a change is
// unfinished; a copy of the image needs it to see what a killed writer left.
constexpr char kDeviceJournalSuffix[] = "-journal";
// The conduit reads HLLPath into 50 bytes, its terminator included.
constexpr size_t kHllPathLimit = 49;
constexpr char kIcalDriverName[] = "ical_driver";
// The log's headings of a record that both sides changed, or one changed and the other deleted.
constexpr const char* kConflictMarks[] = {"modified on both",
                                          "modified on one platform and deleted on the other"};

// A folder of its own under the system's temporary folder, removed with everything in it when
// this object goes.
class CTempHome {
 public:
  CTempHome() = default;
  ~CTempHome() {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  CTempHome(const CTempHome&) = delete;
  CTempHome& operator=(const CTempHome&) = delete;

  // A short name, so that HLLPath in the copy stays within what the conduit reads.
  bool Create(std::string* error) {
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    if (ec) {
      *error = "no temporary folder: " + ec.message();
      return false;
    }
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
      char name[32];
      std::snprintf(name, sizeof name, "hsprev-%08x", static_cast<unsigned>(random()));
      const fs::path dir = base / name;
      if (fs::create_directory(dir, ec)) {
        dir_ = dir.lexically_normal().string();
        return true;
      }
      if (ec) {
        *error = "cannot create a folder in " + base.string() + ": " + ec.message();
        return false;
      }
    }
    *error = "cannot find a free folder name in " + base.string();
    return false;
  }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

bool CopyIfPresent(const fs::path& from, const fs::path& to, std::string* error) {
  std::error_code ec;
  if (!fs::exists(from, ec)) return true;
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
  if (ec) *error = "cannot copy " + from.string() + " to " + to.string() + ": " + ec.message();
  return !ec;
}

bool QueryText(SettingsKey key, const char* name, std::string* text) {
  char buffer[4096];
  uint32_t size = sizeof buffer;
  uint32_t type = 0;
  if (SettingsQueryValue(key, name, buffer, &size, &type) != kSettingsOk ||
      type != kSettingsTypeText || size == 0) {
    return false;
  }
  text->assign(buffer, size - 1);
  return true;
}

bool SetText(SettingsKey key, const char* name, const std::string& text) {
  return SettingsSetText(key, name, text.c_str(), static_cast<uint32_t>(text.size())) ==
         kSettingsOk;
}

// Points the copied settings store at a copy of the host calendar in the temporary home, and
// notes in *paths which copy stands for which original. A store without the conduit's key gets
// the defaults of a new home there, pointing at that home already.
bool CopyHostCalendar(const std::string& temp,
                      std::vector<std::pair<std::string, std::string>>* paths, std::string* error) {
  SettingsKey root = nullptr;
  const std::string store = temp + "/" + kSettingsStoreName;
  std::error_code ec;
  if (!fs::exists(store, ec)) return true;
  if (SettingsOpenStoreFile(store, &root, error) != kSettingsOk) return false;
  SettingsKey key = nullptr;
  if (SettingsOpenKey(root, kConduitKeyPath, 0, &key) != kSettingsOk) {
    SettingsCloseStore(root);
    return true;
  }
  std::string driver, hll_path, hll_name;
  bool ok = QueryText(key, "DriverPath", &driver);
  if (!ok || !IsIcalDriver(driver)) {
    *error = "sync --dry-run: the host driver " + (ok ? driver : std::string("(none set)")) +
             " is not the iCalendar driver; a preview rehearses the sync on a copy of the host "
             "calendar, which only the iCalendar driver's calendar file allows. Nothing was run.";
    ok = false;
  } else if (!QueryText(key, "HLLPath", &hll_path) || !QueryText(key, "HLLName", &hll_name)) {
    *error = "sync --dry-run: HLLPath or HLLName is not set; nothing was run";
    ok = false;
  }
  const std::string calendar = ok ? HostCalendarPath(hll_path, hll_name) : std::string();
  const std::string name = fs::path(calendar).filename().string();
  const std::string hll = temp + kPathSeparator + "hll";
  if (ok && hll.size() > kHllPathLimit) {
    *error = "the temporary folder " + temp + " is too long for HLLPath (at most " +
             std::to_string(kHllPathLimit) + " bytes with \"hll\"); set TMPDIR to a shorter one";
    ok = false;
  }
  if (ok) {
    ok = MakeFolders(hll, error) && CopyIfPresent(calendar, hll + kPathSeparator + name, error);
    paths->emplace_back(hll + kPathSeparator + name, calendar);
  }
  if (ok && !(SetText(key, "HLLPath", hll) && SetText(key, "HLLName", name))) {
    *error = "cannot write the copied settings store: " + SettingsLastError(root);
    ok = false;
  }
  SettingsCloseKey(key);
  SettingsCloseStore(root);
  return ok;
}

// A data-folder file as it was before the rehearsal, to tell whether the rehearsal wrote it.
struct CFileState {
  bool exists = false;
  std::string bytes;
  fs::file_time_type time;
};

CFileState ReadState(const std::string& path) {
  CFileState state;
  std::error_code ec;
  state.time = fs::last_write_time(path, ec);
  if (ec) return state;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return state;
  char chunk[65536];
  size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) state.bytes.append(chunk, n);
  state.exists = std::ferror(f) == 0;
  std::fclose(f);
  return state;
}

bool WrittenSince(const CFileState& before, const CFileState& now) {
  return now.exists && (!before.exists || before.bytes != now.bytes || before.time != now.time);
}

const char* KindName(CChangeKind kind) {
  switch (kind) {
    case CChangeKind::kAdded:
      return "added";
    case CChangeKind::kChanged:
      return "changed";
    default:
      return "deleted";
  }
}

// What the preview shows of a record or an entry: date, times ("" for untimed), description.
struct CShown {
  bool parsed = true;
  std::string date;  // YYYY-MM-DD
  std::string start;
  std::string end;
  std::string description;
  bool repeat = false;
};

CShown ShowRecord(const std::vector<uint8_t>& data) {
  CShown shown;
  CRawDateBkRecord raw;
  if (!ParseRawDateBkRecord(data.data(), data.size(), &raw)) {
    shown.parsed = false;
    shown.description = "(malformed record, " + std::to_string(data.size()) + " bytes)";
    return shown;
  }
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", static_cast<int>(DateWordYear(raw.date)),
                static_cast<int>(DateWordMonth(raw.date)), static_cast<int>(DateWordDay(raw.date)));
  shown.date = text;
  if (!raw.IsUntimed()) {
    std::snprintf(text, sizeof text, "%02u:%02u", raw.start_hour, raw.start_minute);
    shown.start = text;
    std::snprintf(text, sizeof text, "%02u:%02u", raw.end_hour, raw.end_minute);
    shown.end = text;
  }
  shown.description = raw.description;
  shown.repeat = raw.repeat_kind != 0;
  return shown;
}

std::string Trimmed(const std::string& text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The description is the record text up to its first ";" (a line break, or the fold after 60
// bytes, which is as much of it as the handheld takes).
CShown ShowEntry(const CHostEntry& entry) {
  CShown shown;
  if (entry.day.size() == 8) {
    shown.date = entry.day.substr(0, 4) + "-" + entry.day.substr(4, 2) + "-" + entry.day.substr(6);
  } else {
    shown.date = entry.day;
  }
  shown.start = Trimmed(entry.start);
  shown.end = Trimmed(entry.end);
  shown.description = entry.text.substr(0, entry.text.find(';'));
  return shown;
}

std::string ShownText(const CShown& s) {
  std::string description;
  for (char c : s.description) description += c == '\n' ? std::string("\\n") : std::string(1, c);
  if (!s.parsed) return description;
  std::string times = s.start.empty() ? "untimed    " : s.start + "-" + s.end;
  return s.date + "  " + times + "  " + TerminalText(description) + (s.repeat ? "  [repeat]" : "");
}

std::string ShownJson(const CShown& s) {
  if (!s.parsed) return "\"malformed\":true,\"description\":" + JsonQuote(s.description);
  auto time = [](const std::string& t) { return t.empty() ? std::string("null") : JsonQuote(t); };
  return "\"date\":" + JsonQuote(s.date) + ",\"start\":" + time(s.start) +
         ",\"end\":" + time(s.end) + ",\"description\":" + JsonQuote(s.description) +
         (s.repeat ? ",\"repeat\":true" : "");
}

// One change of either side: the key that names it, and what it showed before and after.
struct CListed {
  CChangeKind kind;
  std::string key_text;  // "ID 1003", "entry 7", "new entry"
  std::string key_json;  // "\"id\":1003", "\"entry\":7", "\"entry\":null"
  CShown before;
  CShown after;
};

void PrintSide(const char* side, const std::vector<CListed>& changes, bool json) {
  if (!json) std::printf("%s:%s\n", side, changes.empty() ? " nothing to do" : "");
  for (const CListed& c : changes) {
    const CShown& now = c.kind == CChangeKind::kDeleted ? c.before : c.after;
    if (json) {
      std::string line = "{\"side\":\"" + std::string(side) + "\",\"change\":\"" +
                         KindName(c.kind) + "\"," + c.key_json + "," + ShownJson(now);
      if (c.kind == CChangeKind::kChanged) line += ",\"was\":{" + ShownJson(c.before) + "}";
      std::printf("%s}\n", line.c_str());
      continue;
    }
    std::printf("  %-8s %-10s %s\n", KindName(c.kind), c.key_text.c_str(), ShownText(now).c_str());
    if (c.kind == CChangeKind::kChanged) {
      std::printf("  %-8s %-10s %s\n", "", "was", ShownText(c.before).c_str());
    }
  }
}

std::vector<CListed> ListHandheld(const std::vector<CRecordChange>& changes) {
  std::vector<CListed> listed;
  for (const CRecordChange& c : changes) {
    listed.push_back({c.kind, "ID " + std::to_string(c.id), "\"id\":" + std::to_string(c.id),
                      c.before.empty() ? CShown() : ShowRecord(c.before),
                      c.after.empty() ? CShown() : ShowRecord(c.after)});
  }
  return listed;
}

std::vector<CListed> ListHost(const std::vector<CHostChange>& changes) {
  std::vector<CListed> listed;
  for (const CHostChange& c : changes) {
    // An added entry gets its number from the host when the update is applied.
    const std::string number =
        Trimmed(c.kind == CChangeKind::kAdded ? std::string() : c.before.entry);
    const bool known =
        !number.empty() && number.find_first_not_of("0123456789") == std::string::npos;
    const std::string value = known ? std::to_string(std::stoi(number)) : std::string();
    listed.push_back({c.kind, known ? "entry " + value : "new entry",
                      "\"entry\":" + (known ? value : std::string("null")), ShowEntry(c.before),
                      ShowEntry(c.after)});
  }
  return listed;
}

bool IsConflictHeading(const HsLogEntry& entry) {
  for (const char* mark : kConflictMarks) {
    if (entry.text.find(mark) != std::string::npos) return true;
  }
  return false;
}

// Each conflict the log reports: its heading and the lines after it that explain it (those without
// an activity of their own), which name the record's version that the log keeps.
std::vector<std::vector<std::string>> Conflicts(const std::vector<HsLogEntry>& entries) {
  std::vector<std::vector<std::string>> conflicts;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!IsConflictHeading(entries[i])) continue;
    std::vector<std::string> lines{entries[i].text};
    for (size_t j = i + 1; j < entries.size() && entries[j].activity < 0 &&
                           !IsConflictHeading(entries[j]) && entries[j].text.rfind("--", 0) != 0;
         ++j) {
      lines.push_back(entries[j].text);
    }
    conflicts.push_back(lines);
  }
  return conflicts;
}

// The two versions of a record that both sides changed, where the rehearsal shows them: the log
// names the handheld's version, and the handheld record that held it took the host's version.
bool BothVersions(const std::vector<std::string>& conflict,
                  const std::vector<CRecordChange>& changes, CShown* handheld, CShown* host) {
  if (conflict[0].find(kConflictMarks[0]) == std::string::npos || conflict.size() < 2) {
    return false;
  }
  const std::string named = Trimmed(conflict[1]);
  for (const CRecordChange& c : changes) {
    if (c.kind != CChangeKind::kChanged) continue;
    const CShown before = ShowRecord(c.before);
    if (before.parsed && named.rfind(before.description + ", ", 0) == 0) {
      *handheld = before;
      *host = ShowRecord(c.after);
      return true;
    }
  }
  return false;
}

void PrintConflicts(const std::vector<std::vector<std::string>>& conflicts,
                    const std::vector<CRecordChange>& changes, bool json) {
  if (!json && !conflicts.empty()) std::printf("conflicts:\n");
  for (const auto& lines : conflicts) {
    CShown handheld, host;
    const bool both = BothVersions(lines, changes, &handheld, &host);
    if (json) {
      std::string list;
      for (size_t i = 1; i < lines.size(); ++i) list += (i > 1 ? "," : "") + JsonQuote(lines[i]);
      std::string versions;
      if (both) {
        versions = ",\"handheld\":{" + ShownJson(handheld) + "},\"host\":{" + ShownJson(host) + "}";
      }
      std::printf("{\"conflict\":%s,\"lines\":[%s]%s}\n", JsonQuote(lines[0]).c_str(), list.c_str(),
                  versions.c_str());
      continue;
    }
    for (const std::string& line : lines) std::printf("  %s\n", TerminalText(line).c_str());
    if (both) {
      std::printf("       the handheld's version: %s\n", ShownText(handheld).c_str());
      std::printf("       the host's version:     %s\n", ShownText(host).c_str());
    }
  }
}

std::string CountsJson(const CChangeCounts* counts) {
  if (counts == nullptr) return "null";
  return "{\"added\":" + std::to_string(counts->added) +
         ",\"changed\":" + std::to_string(counts->changed) +
         ",\"deleted\":" + std::to_string(counts->deleted) + "}";
}

template <typename Change>
CChangeCounts CountListed(const std::vector<Change>& changes) {
  CChangeCounts counts;
  for (const Change& c : changes) {
    if (c.kind == CChangeKind::kAdded) ++counts.added;
    if (c.kind == CChangeKind::kChanged) ++counts.changed;
    if (c.kind == CChangeKind::kDeleted) ++counts.deleted;
  }
  return counts;
}

}  // namespace

std::string HostCalendarPath(const std::string& hll_path, const std::string& hll_name) {
  if (fs::path(hll_name).is_absolute()) return hll_name;
  return (fs::path(hll_path) / hll_name).string();
}

bool IsIcalDriver(const std::string& driver_path) {
  std::string name = driver_path.substr(driver_path.find_last_of("/\\") + 1);
  const std::string exe = ".exe";
  if (name.size() > exe.size()) {
    std::string tail = name.substr(name.size() - exe.size());
    for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (tail == exe) name.resize(name.size() - exe.size());
  }
  return name == kIcalDriverName;
}

int RunPreview(const HotSyncOptions& options, const CPreviewRequest& request,
               OpenConduitFn linked_open) {
  std::string dir, error;
  if (!ResolveHomeDir(options.home, &dir, &error)) return UsageError(error);
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    return UsageError("sync --dry-run: there is no home at " + dir + "; nothing to preview");
  }
  CSyncLock lock;
  if (!lock.Acquire(dir + "/" + kSyncLockName, static_cast<uint32_t>(request.wait_seconds) * 1000,
                    &error)) {
    return UsageError(error);
  }
  CTempHome temp;
  // The copies' paths with the originals they stand for, longest first, for the log's texts.
  std::vector<std::pair<std::string, std::string>> paths;
  if (!temp.Create(&error) ||
      !CopyIfPresent(dir + "/" + kSettingsStoreName, temp.dir() + "/" + kSettingsStoreName,
                     &error) ||
      !CopyIfPresent(dir + "/" + kDeviceImageName, temp.dir() + "/" + kDeviceImageName, &error) ||
      !CopyIfPresent(dir + "/" + kDeviceImageName + kDeviceJournalSuffix,
                     temp.dir() + "/" + kDeviceImageName + kDeviceJournalSuffix, &error) ||
      !CopyHostCalendar(temp.dir(), &paths, &error)) {
    return UsageError(error);
  }

  HotSyncOptions rehearse;
  rehearse.home = temp.dir();
  rehearse.user = options.user;
  rehearse.conduit = options.conduit;
  rehearse.command = "sync";
  rehearse.args = {"--wait", "0"};
  if (request.has_type)
    rehearse.args.insert(rehearse.args.end(), {"--type", std::to_string(request.type)});
  if (request.has_first_sync) {
    rehearse.args.insert(rehearse.args.end(), {"--first-sync", std::to_string(request.first_sync)});
  }

  // The user's data folder, and the state before the rehearsal of what it will change.
  CRecordSnapshot before;
  bool before_known = false;
  std::string folder, user;
  {
    CHotSyncHome probe;
    if (!OpenHome(rehearse, &probe)) return kExitUsage;
    folder = probe.DataFolder();
    user = probe.user();
    const std::string real_folder = dir + folder.substr(temp.dir().size());
    if (!MakeFolders(folder, &error) || !CopyIfPresent(real_folder, folder, &error)) {
      return UsageError(error);
    }
    before_known = SnapshotRecords(kRemoteDatabaseName, &before);
  }
  const std::string desktop = folder + kLocalFileName;
  const std::string extract_path = folder + DBC_EXTRACT_FILE_NAME;
  const std::string backup_path = desktop.substr(0, desktop.size() - 3) + DBC_BACKUP_SUFFIX;
  const CFileState extract_before = ReadState(extract_path);
  const CFileState backup_before = ReadState(backup_path);

  CSyncRehearsal rehearsal;
  const int status = RunSync(rehearse, linked_open, &rehearsal);
  if (status == kExitUsage && rehearsal.entries.empty()) return status;
  // The log names the files a person knows, not their copies that are about to go.
  paths.emplace_back(temp.dir(), dir);
  for (HsLogEntry& entry : rehearsal.entries) {
    for (const auto& copy : paths) {
      for (size_t at = entry.text.find(copy.first); at != std::string::npos;
           at = entry.text.find(copy.first, at + copy.second.size())) {
        entry.text.replace(at, copy.first.size(), copy.second);
      }
    }
  }

  CRecordSnapshot after;
  bool handheld_known = false;
  if (before_known && DeviceOpenImage(temp.dir() + "/" + kDeviceImageName, &error) == kDeviceOk) {
    handheld_known = SnapshotRecords(kRemoteDatabaseName, &after);
    DeviceCloseImage();
  }
  // As for a real sync: the host's side is known when the update was applied after this run's
  // extract, so that no update file is left and both files are this run's.
  std::vector<CHostChange> host_changes;
  const CFileState extract_now = ReadState(extract_path);
  const CFileState backup_now = ReadState(backup_path);
  const bool host_known = !fs::exists(folder + DBC_UPDATE_FILE_NAME, ec) &&
                          WrittenSince(extract_before, extract_now) &&
                          WrittenSince(backup_before, backup_now) &&
                          ListHostChanges(extract_now.bytes, backup_now.bytes, &host_changes);
  const std::vector<CRecordChange> record_changes =
      handheld_known ? ListRecordChanges(before, after) : std::vector<CRecordChange>();
  const CChangeCounts handheld_counts = CountListed(record_changes);
  const CChangeCounts host_counts = CountListed(host_changes);
  const std::string summary =
      SummaryLine(handheld_known ? &handheld_counts : nullptr, host_known ? &host_counts : nullptr);

  const bool json = request.json;
  if (!json) {
    std::printf("Preview of a HotSync of %s, rehearsed on copies: nothing was changed.\n",
                TerminalText(user).c_str());
  }
  if (rehearsal.failed) {
    if (!json) std::printf("The sync would fail; the log of the rehearsal:\n");
    PrintLogEntries(rehearsal.entries, json, false);
  }
  if (handheld_known) PrintSide("handheld", ListHandheld(record_changes), json);
  if (host_known) PrintSide("host", ListHost(host_changes), json);
  PrintConflicts(Conflicts(rehearsal.entries), record_changes, json);
  if (json) {
    std::printf("{\"summary\":%s,\"failed\":%s,\"handheld\":%s,\"host\":%s}\n",
                JsonQuote(summary).c_str(), rehearsal.failed ? "true" : "false",
                CountsJson(handheld_known ? &handheld_counts : nullptr).c_str(),
                CountsJson(host_known ? &host_counts : nullptr).c_str());
  } else {
    std::printf("%s\n", summary.c_str());
  }
  return rehearsal.failed ? kExitFailed : kExitOk;
}
