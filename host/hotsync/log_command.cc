// hotsync log, and the printing of log entries that hotsync sync shares.
#include <cstdio>

#include "host/hotsync/hotsync_options.h"
#include "host/hotsync/log_output.h"
#include "host/hotsync/sync_lock.h"
#include "host/log/log_control.h"

namespace {

// Each --json line matches a line of log.jsonl, so other programs can read the output the same way
// they read the file.
constexpr char kLogUsage[] =
    "usage: hotsync [OPTIONS] log [--json]\n"
    "\n"
    "Prints the log entries of the home's earlier syncs (<home>/log.jsonl), oldest first, with\n"
    "their time (UTC). A line that a killed sync left cut is skipped, with a note on standard\n"
    "error. After the entries of a sync that did not finish (killed, or the power went) a line\n"
    "says so, since its last entry does not mean that it succeeded.\n"
    "  --json   the entries as JSON objects, one per line, as the log file holds them; a sync\n"
    "           that did not finish is followed by {\"run\":\"unfinished\",\"started\":TIME}\n"
    "           ({\"run\":\"running\",...} while it still runs)\n";

// This is the id that ParseCommandOptions reports in found when --json is given.
enum { kOptionJson = kFirstCommandOptionId };

}  // namespace

// Bytes below 0x20 other than newline and tab, and 0x7F, are written as a four-character \xNN
// escape. For example, ESC (0x1B) becomes \x1B, so an entry's text cannot send control sequences
// to the terminal. Bytes from 0x80 up pass through unchanged.
std::string TerminalText(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) {
      char hex[5];
      // The buffer holds 4 characters plus the terminator.
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void PrintLogEntries(const std::vector<HsLogEntry>& entries, bool json, bool with_time) {
  for (const HsLogEntry& entry : entries) {
    if (json) {
      std::printf("%s\n", HsLogEntryJson(entry, with_time).c_str());
    } else if (with_time) {
      // The activity is right-aligned in 4 columns, so 7 prints as "   7" and the texts line up.
      std::printf("%s %4d  %s\n", HsLogFormatUtc(entry.time).c_str(), entry.activity,
                  TerminalText(entry.text).c_str());
    } else {
      std::printf("%4d  %s\n", entry.activity, TerminalText(entry.text).c_str());
    }
  }
}

int RunLog(HotSyncOptions& options) {
  std::vector<FoundOption> found;
  std::vector<std::string> positional;
  std::string error;
  if (!ParseCommandOptions(&options, {{"json", false, kOptionJson}}, &found, &positional, &error)) {
    return UsageError(error);
  }
  if (options.help) {
    std::fputs(kLogUsage, stdout);
    return kExitOk;
  }
  if (!positional.empty()) return UsageError("log takes no arguments");
  CHotSyncHome home;
  if (!OpenHomeSettings(options, &home)) return kExitUsage;
  std::vector<HsLogEntry> entries;
  std::vector<HsLogRun> runs;
  size_t skipped = 0;
  // A non-zero result is reported with HsLogReadFile's message as a usage error. Cut lines do not
  // fail the read; they are only counted in skipped.
  if (HsLogReadFile(home.LogPath(), &entries, &skipped, &error, &runs) != 0) {
    return UsageError(error);
  }
  // json is the only option this command defines, so any found option is --json.
  const bool json = !found.empty();
  for (size_t i = 0; i < runs.size(); ++i) {
    const HsLogRun& run = runs[i];
    // The entries of this run are the slice that starts at first_entry and is entry_count long.
    PrintLogEntries(std::vector<HsLogEntry>(entries.begin() + run.first_entry,
                                            entries.begin() + run.first_entry + run.entry_count),
                    json, true);
    if (run.finished) continue;
    // Only the last run can be one that still runs; a sync holds the sync lock while it runs.
    std::string busy;
    CSyncLock probe;
    // The lock is probed only for the last run, because the && stops early. A zero wait makes the
    // probe fail at once if the lock is busy. A failure with no named holder counts as unfinished,
    // not running.
    const bool running = i + 1 == runs.size() && !probe.Acquire(home.SyncLockPath(), 0, &busy) &&
                         !probe.Holder().empty();
    const std::string started = HsLogFormatUtc(run.start_time);
    if (json) {
      std::printf("{\"run\":\"%s\",\"started\":\"%s\"}\n", running ? "running" : "unfinished",
                  started.c_str());
    } else if (running) {
      std::printf("%s   --  [the HotSync started at %s is still running (%s)]\n", started.c_str(),
                  started.c_str(), probe.Holder().c_str());
    } else {
      std::printf(
          "%s   --  [the HotSync started at %s did not finish: it was ended (killed, or the "
          "power went) after the entries above, so the last of them does not mean it succeeded; "
          "the next HotSync retries what it left]\n",
          started.c_str(), started.c_str());
    }
  }
  // The note goes to standard error after all entries, so standard output holds only entries. For
  // example, 1 gives "line ... that is" and 3 gives "lines ... that are".
  if (skipped > 0) {
    std::fprintf(stderr, "hotsync: skipped %zu line%s of %s that %s not a whole entry\n", skipped,
                 skipped == 1 ? "" : "s", home.LogPath().c_str(), skipped == 1 ? "is" : "are");
  }
  return kExitOk;
}
