/*
 * Turns a rehearsal's results into the preview's output, as plain text or as one JSON object per
 * line. PrintPreview counts each side's changes and builds the summary line, prints a failed
 * rehearsal's log, then lists the handheld's changes (record IDs with decoded date-book records)
 * and the host's changes (entry numbers with the extract's day, times and text), then the
 * conflicts found in the log, and ends with the summary. Conflicts are found by matching heading
 * text in the log entries. For a record modified on both sides, the handheld change whose old
 * description begins the log's next line supplies both versions.
 */
#include "host/hotsync/preview_output.h"

#include <cstdio>

#include "host/hotsync/log_output.h"
#include "host/support/json_text.h"
#include "sdk/date_book_record.h"

namespace {

// The log's headings of a record that both sides changed, or one changed and the other deleted.
constexpr const char* kConflictMarks[] = {"modified on both",
                                          "modified on one platform and deleted on the other"};

// Any kind other than kAdded and kChanged is named "deleted".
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
  // False for a record that could not be decoded; then only description holds text, and ShownText
  // and ShownJson show nothing else.
  bool parsed = true;
  std::string date;  // YYYY-MM-DD
  std::string start;
  std::string end;
  std::string description;
  bool repeat = false;
};

// On a parse failure the description notes the byte count, for instance "(malformed record, 7
// bytes)". Untimed records leave start and end empty, which ShownText prints as "untimed".
CShown ShowRecord(const std::vector<uint8_t>& data) {
  CShown shown;
  CRawDateBkRecord raw;
  if (!ParseRawDateBkRecord(data.data(), data.size(), &raw)) {
    shown.parsed = false;
    shown.description = "(malformed record, " + std::to_string(data.size()) + " bytes)";
    return shown;
  }
  // 16 bytes holds "YYYY-MM-DD" or "HH:MM" with the terminator; snprintf cuts anything longer.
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
  // Any nonzero repeat kind counts as repeating; the kind itself is not shown.
  shown.repeat = raw.repeat_kind != 0;
  return shown;
}

// Strips leading and trailing spaces only, not tabs; empty or all-blank text gives "". For
// instance "  7 " becomes "7".
std::string Trimmed(const std::string& text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The description is the record text up to its first ";" (a line break, or the fold after 60
// bytes, which is as much of it as the handheld takes).
CShown ShowEntry(const CHostEntry& entry) {
  CShown shown;
  // A day of exactly 8 characters is taken as YYYYMMDD and becomes YYYY-MM-DD; any other length is
  // shown as it stands.
  if (entry.day.size() == 8) {
    shown.date = entry.day.substr(0, 4) + "-" + entry.day.substr(4, 2) + "-" + entry.day.substr(6);
  } else {
    shown.date = entry.day;
  }
  shown.start = Trimmed(entry.start);
  shown.end = Trimmed(entry.end);
  // When there is no ";", find returns npos and substr keeps the whole text.
  shown.description = entry.text.substr(0, entry.text.find(';'));
  return shown;
}

// Newlines in the description become a backslash and "n", so each change stays on one line. A
// malformed record shows only its description. Times are "HH:MM-HH:MM" or "untimed" padded to the
// same 11 characters, so the descriptions line up.
std::string ShownText(const CShown& s) {
  std::string description;
  for (char c : s.description) description += c == '\n' ? std::string("\\n") : std::string(1, c);
  if (!s.parsed) return description;
  std::string times = s.start.empty() ? "untimed    " : s.start + "-" + s.end;
  return s.date + "  " + times + "  " + TerminalText(description) + (s.repeat ? "  [repeat]" : "");
}

// Yields object members without braces, so callers wrap it or append it to a line. Untimed start
// and end become JSON null, and "repeat" appears only when true.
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

// In text, prints the side's heading ("nothing to do" when empty) and then one line per change. A
// changed record adds a "was" line with its old version. In JSON, prints one object per change,
// with a nested "was" object for changes.
void PrintSide(const char* side, const std::vector<CListed>& changes, bool json) {
  if (!json) std::printf("%s:%s\n", side, changes.empty() ? " nothing to do" : "");
  for (const CListed& c : changes) {
    // A deleted record has no later version, so its last state is the one before.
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

// Empty bytes, such as the old version of an added record, give a default CShown that counts as
// parsed with empty fields, not a malformed note.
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
    // Only an all-digit number counts; stoi drops leading zeros, so "007" is listed as "entry 7".
    const bool known =
        !number.empty() && number.find_first_not_of("0123456789") == std::string::npos;
    const std::string value = known ? std::to_string(std::stoi(number)) : std::string();
    listed.push_back({c.kind, known ? "entry " + value : "new entry",
                      "\"entry\":" + (known ? value : std::string("null")), ShowEntry(c.before),
                      ShowEntry(c.after)});
  }
  return listed;
}

// Matches either heading anywhere in the entry's text.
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
  // Only "modified on both" groups with at least one explaining line qualify; modified-and-deleted
  // conflicts never get versions.
  if (conflict[0].find(kConflictMarks[0]) == std::string::npos || conflict.size() < 2) {
    return false;
  }
  // The line names a version by its description followed by ", ". A handheld change whose old
  // description "Dentist" matches "Dentist, ..." supplies both versions; the first match wins.
  const std::string named = Trimmed(conflict[1]);
  for (const CRecordChange& c : changes) {
    if (c.kind != CChangeKind::kChanged) continue;
    const CShown before = ShowRecord(c.before);
    // Requiring parsed keeps a malformed record's placeholder text from matching.
    if (before.parsed && named.rfind(before.description + ", ", 0) == 0) {
      *handheld = before;
      *host = ShowRecord(c.after);
      return true;
    }
  }
  return false;
}

// The text heading "conflicts:" is printed only when there are conflicts. In JSON, the heading
// becomes "conflict", the explaining lines become "lines", and the versions are added when
// BothVersions finds them.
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

// Null stands for a side whose changes are unknown.
std::string CountsJson(const CChangeCounts* counts) {
  if (counts == nullptr) return "null";
  return "{\"added\":" + std::to_string(counts->added) +
         ",\"changed\":" + std::to_string(counts->changed) +
         ",\"deleted\":" + std::to_string(counts->deleted) + "}";
}

}  // namespace

void PrintPreview(const std::string& user, const CSyncRehearsal& rehearsal,
                  const std::vector<CRecordChange>* handheld, const std::vector<CHostChange>* host,
                  bool json) {
  // An unknown handheld side is replaced by an empty list, so conflicts are still printed, only
  // without versions.
  const std::vector<CRecordChange> none;
  const std::vector<CRecordChange>& record_changes = handheld != nullptr ? *handheld : none;
  const CChangeCounts handheld_counts = CountChanges(record_changes);
  const CChangeCounts host_counts = host != nullptr ? CountChanges(*host) : CChangeCounts();
  const std::string summary = SummaryLine(handheld != nullptr ? &handheld_counts : nullptr,
                                          host != nullptr ? &host_counts : nullptr);
  if (!json) {
    std::printf("Preview of a HotSync of %s, rehearsed on copies: nothing was changed.\n",
                TerminalText(user).c_str());
  }
  // The log of a failed rehearsal comes first, so the reason precedes the lists.
  if (rehearsal.failed) {
    if (!json) std::printf("The sync would fail; the log of the rehearsal:\n");
    PrintLogEntries(rehearsal.entries, json, false);
  }
  if (handheld != nullptr) PrintSide("handheld", ListHandheld(*handheld), json);
  if (host != nullptr) PrintSide("host", ListHost(*host), json);
  PrintConflicts(Conflicts(rehearsal.entries), record_changes, json);
  // The JSON summary object comes last and carries the failed flag and both sides' counts.
  if (json) {
    std::printf("{\"summary\":%s,\"failed\":%s,\"handheld\":%s,\"host\":%s}\n",
                JsonQuote(summary).c_str(), rehearsal.failed ? "true" : "false",
                CountsJson(handheld != nullptr ? &handheld_counts : nullptr).c_str(),
                CountsJson(host != nullptr ? &host_counts : nullptr).c_str());
  } else {
    std::printf("%s\n", summary.c_str());
  }
}
