#include "host/hotsync/preview_command.h"

#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>
#include <utility>

#include "host/device/device_control.h"
#include "host/hotsync/hotsync_home.h"
#include "host/hotsync/hotsync_platform.h"
#include "host/hotsync/preview_output.h"
#include "host/hotsync/sync_lock.h"
#include "host/hotsync/sync_summary.h"
#include "host/settings/settings_host.h"
#include "sdk/data_folder.h"

namespace fs = std::filesystem;

namespace {

// The journal that the device library's database keeps beside the image while a change is
// unfinished; a copy of the image needs it to see what a killed writer left.
constexpr char kDeviceJournalSuffix[] = "-journal";
// The conduit reads HLLPath into 50 bytes, its terminator included.
constexpr size_t kHllPathLimit = 49;
constexpr char kIcalDriverName[] = "ical_driver";
constexpr char kCaldavDriverName[] = "caldav_driver";
// The line that makes the CalDAV driver's update of a copied configuration send nothing.
constexpr char kRehearsalLine[] = "\nrehearsal = yes\n";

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

// The CalDAV driver keeps its files (its state of the collection, its lock) beside its
// configuration, under the configuration's name and a suffix: they are copied with it, and the
// copy of the configuration gets the line that makes the driver's update send nothing.
bool CopyCaldavFiles(const std::string& config, const std::string& hll, std::string* error) {
  const fs::path from(config);
  const std::string prefix = from.filename().string() + ".";
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(from.parent_path(), ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) != 0 || !entry.is_regular_file(ec)) continue;
    if (!CopyIfPresent(entry.path(), fs::path(hll) / name, error)) return false;
  }
  if (ec) {
    *error = "cannot read the folder of " + config + ": " + ec.message();
    return false;
  }
  const std::string copy = (fs::path(hll) / from.filename()).string();
  std::FILE* f = std::fopen(copy.c_str(), "ab");
  const bool written = f != nullptr && std::fputs(kRehearsalLine, f) >= 0;
  if (f != nullptr && std::fclose(f) != 0) f = nullptr;
  if (!written || f == nullptr) {
    *error = "cannot write the copy of the CalDAV driver's configuration " + copy;
    return false;
  }
  return true;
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
  const bool caldav = ok && IsDriverNamed(driver, kCaldavDriverName);
  if (!ok || !(caldav || IsDriverNamed(driver, kIcalDriverName))) {
    *error = "sync --dry-run: the host driver " + (ok ? driver : std::string("(none set)")) +
             " is not the iCalendar driver or the CalDAV driver; a preview rehearses the sync on a "
             "copy of the host calendar (or of the CalDAV driver's configuration and state, with "
             "the server only read), which only those drivers allow. Nothing was run.";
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
    if (ok && caldav) ok = CopyCaldavFiles(calendar, hll, error);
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

}  // namespace

std::string HostCalendarPath(const std::string& hll_path, const std::string& hll_name) {
  if (fs::path(hll_name).is_absolute()) return hll_name;
  return (fs::path(hll_path) / hll_name).string();
}

bool IsDriverNamed(const std::string& driver_path, const std::string& driver_name) {
  std::string name = driver_path.substr(driver_path.find_last_of("/\\") + 1);
  const std::string exe = ".exe";
  if (name.size() > exe.size()) {
    std::string tail = name.substr(name.size() - exe.size());
    for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (tail == exe) name.resize(name.size() - exe.size());
  }
  return name == driver_name;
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
  PrintPreview(user, rehearsal, handheld_known ? &record_changes : nullptr,
               host_known ? &host_changes : nullptr, request.json);
  return rehearsal.failed ? kExitFailed : kExitOk;
}
