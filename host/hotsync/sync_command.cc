// hotsync sync: one HotSync of the Date Book conduit with the emulated handheld.
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "host/device/device_control.h"
#include "host/hotsync/hotsync_options.h"
#include "host/hotsync/hotsync_platform.h"
#include "host/hotsync/log_output.h"
#include "host/hotsync/preview_command.h"
#include "host/hotsync/sync_lock.h"
#include "host/hotsync/sync_summary.h"
#include "host/log/log_control.h"
#include "host/settings/settings_host.h"
#include "sdk/conduit_exports.h"
#include "sdk/data_folder.h"
#include "sdk/hotsync_log.h"
#include "sdk/records.h"

namespace {

// Removes the copies that a killed sync left in the data folder: a file is copied under the name
// "<target>.tmp-<letters and digits>" and renamed over its target, so a run killed in between
// leaves the copy for ever. Called with the sync lock held, when no other sync, conduit or host
// driver works in the folder, so every such file is a leftover.
void RemoveLeftoverCopies(const std::string& folder) {
  constexpr char kCopyMark[] = ".tmp-";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    const size_t mark = name.rfind(kCopyMark);
    // rfind takes the last mark, so "a.tmp-1.tmp-x" has the suffix "x". A name that starts with
    // the mark names no target and is skipped.
    if (mark == std::string::npos || mark == 0) continue;
    const std::string suffix = name.substr(mark + std::strlen(kCopyMark));
    bool plain = !suffix.empty();
    // For example, "f.tmp-a1B2" has the plain suffix "a1B2" and is removed. "f.tmp-12.bak" has the
    // suffix "12.bak", which holds a dot, so it is kept.
    for (char c : suffix) plain = plain && (std::isalnum(static_cast<unsigned char>(c)) != 0);
    std::error_code not_regular;
    // Symbolic links and anything that is not a regular file are kept. When the check itself
    // fails, is_regular_file answers false, so the entry is kept.
    if (!plain || !entry.is_regular_file(not_regular) || entry.is_symlink(not_regular)) continue;
    std::error_code ignored;
    // A copy that cannot be removed is left; so is the whole folder when it cannot be listed,
    // since the iterator then starts at its end.
    std::filesystem::remove(entry.path(), ignored);
  }
}

// The sync types that a host passes: 0 to 3 are synchronised, 4 to 7 are types that the conduit
// answers without synchronising.
constexpr int32_t kLastSyncType = kSyncType7;
constexpr int32_t kDefaultWaitSeconds = 5;
// One day. In milliseconds that is 86,400,000, which fits the uint32_t passed to
// CSyncLock::Acquire.
constexpr int32_t kMaxWaitSeconds = 24 * 3600;

constexpr char kSyncUsage[] =
    "usage: hotsync [OPTIONS] sync [--type N] [--first-sync N] [--json] [--wait SECONDS]\n"
    "                              [--dry-run] [--fail OP:N:CODE]... [--lose-link-after N]\n"
    "                              [--crash-after OP:N]...\n"
    "\n"
    "Runs one HotSync and prints its log; every entry also goes to <home>/log.jsonl as it is\n"
    "made. One sync runs in a home at a time.\n"
    "\n"
    "  --type N         the sync type, 0 to 7; default: what configure chose, else 0 (fast) when\n"
    "                   the handheld was last synchronised from this home, else 1 (slow)\n"
    "  --first-sync N   0 to 2; default: 0 when the handheld was last synchronised from this\n"
    "                   home; 1 (new desktop) when this home never synchronised this user;\n"
    "                   otherwise 2 (new or reset handheld)\n"
    "  --json           one JSON object per log entry, and nothing else, on standard output\n"
    "  --wait SECONDS   how long to wait for a sync that runs in this home already (default 5)\n"
    "  --dry-run        shows what the sync would do and changes nothing: runs it on copies of\n"
    "                   the device image, the settings, the data folder and the host calendar\n"
    "                   in a temporary folder, then lists the records it would add, change and\n"
    "                   delete on the handheld and on the host, the conflicts its log reports\n"
    "                   and the summary line (--json: one JSON object per line); only with the\n"
    "                   iCalendar driver (its calendar file is copied) or the CalDAV driver\n"
    "                   (its configuration and state are copied; the server is only read)\n"
    "  --fail OP:N:CODE the Nth call of OP answers CODE; OP is any, begin-session, end-session,\n"
    "                   open, create, close, clear-sync-flags, read-at, read-next-changed,\n"
    "                   read-by-id, write, delete, purge, read-app-info, write-app-info,\n"
    "                   change-category, read-system-info or yield, or one of the conduit's file\n"
    "                   operations file-save, file-rename, file-delete or file-copy (28: no\n"
    "                   space left)\n"
    "  --lose-link-after N  after N calls every call answers a communication error\n"
    "  --crash-after OP:N   the Nth call of OP ends hotsync at once with status 86, nothing of\n"
    "                   the call done and nothing flushed, as a crash would; OP as for --fail\n";

// Ids of the sync command's own options, reported back by ParseCommandOptions.
enum {
  kOptionType = kFirstCommandOptionId,
  kOptionFirstSync,
  kOptionJson,
  kOptionWait,
  kOptionFail,
  kOptionLoseLink,
  kOptionCrash,
  kOptionDryRun
};

// Used for both --fail and --crash-after; a crash leaves code at zero.
struct Fault {
  DeviceOp op;
  uint32_t nth;
  int32_t code;
};

// The has_ flags tell an option that was not given apart from one given as 0, so that RunSync can
// fall back to the stored and derived defaults.
struct SyncOptions {
  bool has_type = false;
  int32_t type = 0;
  bool has_first_sync = false;
  int32_t first_sync = 0;
  bool json = false;
  int32_t wait_seconds = kDefaultWaitSeconds;
  std::vector<Fault> faults;
  std::vector<Fault> crashes;
  bool lose_link = false;
  uint32_t lose_link_after = 0;
  bool dry_run = false;
};

// What the host hands the conduit as its context; the conduit only checks that there is one.
struct HostContext {
  // Handed to OpenConduit by address; only its presence matters to the conduit.
  const char* host_name;
};

// OP:N, N from 1.
bool ParseCrash(const std::string& text, Fault* crash) {
  // For example, "write:3" gives the op named write and nth 3. An N below 1 is refused.
  size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  int32_t nth = 0;
  std::string ignored;
  if (!DeviceOpFromName(text.substr(0, colon), &crash->op) ||
      !ParseNumberInRange("N", text.substr(colon + 1), 1, INT32_MAX, &nth, &ignored)) {
    return false;
  }
  crash->nth = static_cast<uint32_t>(nth);
  return true;
}

// OP:N:CODE, N from 1.
bool ParseFault(const std::string& text, Fault* fault) {
  // For example, "read-at:2:28": the first colon is at 7 and the second at 9, so N is substr(8, 1)
  // = "2" and CODE is "28". Without a first colon, second stays npos and the text is refused.
  size_t first = text.find(':');
  size_t second = first == std::string::npos ? first : text.find(':', first + 1);
  if (second == std::string::npos) return false;
  int32_t nth = 0;
  std::string ignored;
  if (!DeviceOpFromName(text.substr(0, first), &fault->op) ||
      !ParseNumberInRange("N", text.substr(first + 1, second - first - 1), 1, INT32_MAX, &nth,
                          &ignored) ||
      !SettingsParseNumber(text.substr(second + 1), &fault->code)) {
    return false;
  }
  fault->nth = static_cast<uint32_t>(nth);
  return true;
}

// A later occurrence of a single-valued option overwrites an earlier one, while --fail and
// --crash-after accumulate in order. Parsing stops at the first bad value, and *error names it.
bool ParseSyncOptions(HotSyncOptions* options, SyncOptions* out, std::string* error) {
  const std::vector<CommandOption> kOwn = {
      {"type", true, kOptionType},         {"first-sync", true, kOptionFirstSync},
      {"json", false, kOptionJson},        {"wait", true, kOptionWait},
      {"fail", true, kOptionFail},         {"lose-link-after", true, kOptionLoseLink},
      {"crash-after", true, kOptionCrash}, {"dry-run", false, kOptionDryRun}};
  std::vector<FoundOption> found;
  std::vector<std::string> positional;
  if (!ParseCommandOptions(options, kOwn, &found, &positional, error)) return false;
  if (!positional.empty()) {
    *error = "sync: unexpected argument " + positional[0];
    return false;
  }
  for (const FoundOption& o : found) {
    std::string name = "sync: " + o.name;
    int32_t count = 0;
    bool ok = true;
    switch (o.id) {
      case kOptionType:
        out->has_type = ok = ParseNumberInRange(name, o.value, 0, kLastSyncType, &out->type, error);
        break;
      case kOptionFirstSync:
        out->has_first_sync = ok = ParseNumberInRange(name, o.value, kFirstSyncNone,
                                                      kFirstSyncNewDevice, &out->first_sync, error);
        break;
      case kOptionJson:
        out->json = true;
        break;
      case kOptionDryRun:
        out->dry_run = true;
        break;
      case kOptionWait:
        ok = ParseNumberInRange(name, o.value, 0, kMaxWaitSeconds, &out->wait_seconds, error);
        break;
      case kOptionFail: {
        Fault fault{};
        ok = ParseFault(o.value, &fault);
        if (!ok) *error = name + ": bad value " + o.value + " (expected OP:N:CODE, see --help)";
        out->faults.push_back(fault);
        break;
      }
      case kOptionCrash: {
        Fault crash{};
        ok = ParseCrash(o.value, &crash);
        if (!ok) *error = name + ": bad value " + o.value + " (expected OP:N, see --help)";
        out->crashes.push_back(crash);
        break;
      }
      default:
        // The only id left is --lose-link-after. N may be 0, which loses the link from the first
        // call on.
        out->lose_link = ok = ParseNumberInRange(name, o.value, 0, INT32_MAX, &count, error);
        out->lose_link_after = static_cast<uint32_t>(count);
        break;
    }
    if (!ok) return false;
  }
  return true;
}

// kPropsTextSize counts the terminator, so a text of exactly kPropsTextSize bytes is refused. The
// copy includes the terminating zero.
bool CopyText(char* field, const std::string& text) {
  if (text.size() >= kPropsTextSize) return false;
  std::memcpy(field, text.c_str(), text.size() + 1);
  return true;
}

// Reads a file that the sync wrote (its modification time not before `since`).
bool ReadFreshFile(const std::string& path, std::filesystem::file_time_type since,
                   std::string* bytes) {
  std::error_code ec;
  // On an error, last_write_time answers the minimum time, so both tests reject the file. Bytes
  // are appended to *bytes.
  if (std::filesystem::last_write_time(path, ec) < since || ec) return false;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  char chunk[65536];
  size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes->append(chunk, n);
  std::fclose(f);
  return true;
}

}  // namespace

// With a rehearsal, the sync runs without printing and hands its result, failure flag and log
// entries back to the rehearsal. Otherwise it prints the log and a summary. The exit status is
// kExitFailed when OpenConduit answered nonzero or the log reports a failure.
int RunSync(HotSyncOptions& options, OpenConduitFn linked_open, CSyncRehearsal* rehearsal) {
  SyncOptions sync;
  std::string error;
  if (!ParseSyncOptions(&options, &sync, &error)) return UsageError(error);
  if (options.help) {
    std::fputs(kSyncUsage, stdout);
    return kExitOk;
  }
  // With a rehearsal, --dry-run is not acted on here, and the sync below runs as given.
  if (sync.dry_run && rehearsal == nullptr) {
    // Faults and crashes rehearse failures of a real sync; a crash would also leave the copies.
    if (!sync.faults.empty() || !sync.crashes.empty() || sync.lose_link) {
      return UsageError("sync: --dry-run does not take --fail, --crash-after or --lose-link-after");
    }
    CPreviewRequest request;
    request.json = sync.json;
    request.has_type = sync.has_type;
    request.type = sync.type;
    request.has_first_sync = sync.has_first_sync;
    request.first_sync = sync.first_sync;
    request.wait_seconds = sync.wait_seconds;
    return RunPreview(options, request, linked_open);
  }
  CConduitLibrary library;
  // A conduit linked into the program is used in place of loading the library.
  if (linked_open != nullptr) {
    library.open = linked_open;
  } else if (!LoadConduit(options, &library)) {
    return kExitUsage;
  }
  CHotSyncHome home;
  if (!OpenHomeSettings(options, &home)) return kExitUsage;
  // Everything after this point, the device image included, belongs to this sync alone.
  CSyncLock lock;
  // The device image is opened only after the lock is held.
  if (!lock.Acquire(home.SyncLockPath(), static_cast<uint32_t>(sync.wait_seconds) * 1000, &error)) {
    return UsageError(error);
  }
  if (!OpenHomeDevice(options, &home)) return kExitUsage;
  const std::string& user = home.user();

  std::string last_desktop;
  DeviceGetLastDesktopId(&last_desktop);
  // An empty last desktop id never counts as a match, even against an empty desktop id.
  bool synced_from_here = !last_desktop.empty() && last_desktop == home.desktop_id();
  int32_t configured = 0;
  int32_t configured_kind = 0;
  bool has_configured = home.GetUserNumber(kNextSyncType, &configured);
  home.GetUserNumber(kNextActionKind, &configured_kind);
  // A stored value outside 0 to 7 is only an error when --type does not override it.
  if (has_configured && !sync.has_type && (configured < 0 || configured > kLastSyncType)) {
    return UsageError("the stored NextSyncType of " + user + " is " + std::to_string(configured) +
                      ", outside 0 to " + std::to_string(kLastSyncType) +
                      "; choose again with hotsync configure, or give --type N");
  }
  // Precedence: --type, then the stored NextSyncType, then fast when the last sync came from this
  // home, else slow.
  int32_t sync_type = sync.has_type      ? sync.type
                      : has_configured   ? configured
                      : synced_from_here ? kSyncFast
                                         : kSyncSlow;
  int32_t first_sync = kFirstSyncNone;
  int32_t synchronised = 0;
  if (sync.has_first_sync) {
    first_sync = sync.first_sync;
  } else if (!synced_from_here) {
    // The handheld was last synced elsewhere. If this home has already synchronised this user, the
    // handheld counts as new or reset; otherwise the desktop counts as new.
    first_sync = home.GetUserNumber(kSynchronised, &synchronised) && synchronised > 0
                     ? kFirstSyncNewDevice
                     : kFirstSyncNewDesktop;
  }

  // props.remote_names[0] stores a pointer to this name, so it is a writable array that lasts for
  // the whole program.
  static char remote_name[] = "DatebookDB";
  HotSyncProps props;
  std::memset(&props, 0, sizeof props);
  std::string folder = home.DataFolder();
  props.sync_type = sync_type;
  // Only the data folder and the user name can be too long; the fixed names copied below are not
  // checked.
  if (!CopyText(props.data_folder, folder) || !CopyText(props.user_name, user)) {
    return UsageError("the data folder " + folder + " or the user name is too long");
  }
  CopyText(props.local_file_name, kLocalFileName);
  CopyText(props.registry_path, kConduitKeyPath);
  props.remote_names[0] = remote_name;
  props.creator = kDatebookCreator;
  props.card_number = 0;
  props.database_type = kDatebookType;
  props.first_sync = first_sync;
  props.registry_root = home.root();
  if (!MakeFolders(folder, &error)) {
    return UsageError("cannot create the data folder " + folder + ": " + error);
  }
  // Done with the lock held and the folder in place, and before the conduit starts writing new
  // copies.
  RemoveLeftoverCopies(folder);

  // The log file gets each entry as it is made, so that a killed sync leaves what it did.
  HsLogStartRun();
  // HsLogStartRun comes first, so that only this run's entries are collected and then returned by
  // HsLogEntries.
  if (HsLogOpenFile(home.LogPath(), &error) != 0) return UsageError(error);

  // Fault, crash and link-loss rules are installed just before the conduit runs.
  for (const Fault& fault : sync.faults) DeviceFailCall(fault.op, fault.nth, fault.code);
  for (const Fault& crash : sync.crashes) DeviceCrashAt(crash.op, crash.nth);
  if (sync.lose_link) DeviceLoseLinkAfter(sync.lose_link_after);

  CRecordSnapshot before;
  const bool before_known = SnapshotRecords(remote_name, &before);
  // Files written by this sync are those modified since now (less the file system's granularity).
  const auto started = std::filesystem::file_time_type::clock::now() - std::chrono::seconds(2);

  HostContext context{"hotsync"};
  int32_t result = library.open(&context, &props);
  // Faults are cleared right after the conduit returns, so the later device reads and bookkeeping
  // run normally.
  DeviceClearFaults();
  std::vector<HsLogEntry> entries = HsLogEntries();
  if (rehearsal == nullptr) PrintLogEntries(entries, sync.json, false);
  if (HsLogCloseFile(&error) != 0) std::fprintf(stderr, "hotsync: %s\n", error.c_str());

  // Bookkeeping for the next run's defaults.
  std::string now_desktop;
  DeviceGetLastDesktopId(&now_desktop);
  // Synchronised is set only when the handheld now names this home's desktop id, whatever the
  // result.
  if (now_desktop == home.desktop_id()) home.SetUserNumber(kSynchronised, 1);
  // A choice that configure made for this time only is removed after the run, successful or not. A
  // run given --type leaves it in place.
  if (!sync.has_type && has_configured && configured_kind == kActionKindThisTime) {
    home.UnsetUserValue(kNextSyncType);
    home.UnsetUserValue(kNextActionKind);
  }

  // Failure is a nonzero OpenConduit result, or any log entry that is the failed-sync line or
  // carries the failed-sync activity.
  bool failed = result != 0;
  for (const HsLogEntry& entry : entries) {
    if (entry.text == DATEBOOK_SYNC_FAILED_LINE || entry.activity == kActivitySyncFailed)
      failed = true;
  }
  if (rehearsal != nullptr) {
    rehearsal->result = result;
    rehearsal->failed = failed;
    rehearsal->entries = std::move(entries);
  } else if (!sync.json) {
    std::printf("OpenConduit answered %d; %s\n", result, failed ? "the sync failed" : "done");
    // The host's side is known only when the update was applied after this sync's extract (no
    // update file is left), also in a run that ended with records the handheld refused. The
    // handheld's side is known when its records could be read before and after.
    CRecordSnapshot after;
    // The handheld's counts are known only when both snapshots could be read.
    const bool handheld_known = before_known && SnapshotRecords(remote_name, &after);
    const CChangeCounts handheld = CompareSnapshots(before, after);
    std::string extract, backup;
    const std::string desktop = folder + kLocalFileName;
    CChangeCounts host;
    std::error_code ec;
    // The backup's name is the local file name without its last three characters, followed by
    // DBC_BACKUP_SUFFIX. The chain stops at the first test that fails, and host then stays
    // unknown.
    const bool host_known = !std::filesystem::exists(folder + DBC_UPDATE_FILE_NAME, ec) &&
                            ReadFreshFile(folder + DBC_EXTRACT_FILE_NAME, started, &extract) &&
                            ReadFreshFile(desktop.substr(0, desktop.size() - 3) + DBC_BACKUP_SUFFIX,
                                          started, &backup) &&
                            CountHostChanges(extract, backup, &host);
    std::printf(
        "%s\n",
        SummaryLine(handheld_known ? &handheld : nullptr, host_known ? &host : nullptr).c_str());
  } else if (failed) {
    std::fprintf(stderr, "hotsync: the sync failed (OpenConduit answered %d)\n", result);
  }
  return failed ? kExitFailed : kExitOk;
}
