// The HotSync log file reader (HsLogReadFile) on any file:
//  - it reads every file (a line it cannot read is skipped and counted, never fatal), and counts
//    each non-empty line once, as an entry or as skipped;
//  - the entries it read, written again as the log writer writes them (HsLogEntryJson with the
//    time), read back as the same entries with none skipped.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "host/log/log_control.h"

namespace {

size_t NonEmptyLines(const std::string& text) {
  size_t lines = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) ++lines;
    start = end + 1;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz_support::ScratchPath("log.jsonl");
  const std::string text(reinterpret_cast<const char*>(data), size);
  fuzz_support::WriteFile(path, text);
  std::vector<HsLogEntry> entries;
  size_t skipped = 0;
  std::string error;
  FUZZ_CHECK(HsLogReadFile(path, &entries, &skipped, &error) == 0, "a log file was not read");
  FUZZ_CHECK(entries.size() + skipped == NonEmptyLines(text),
             "lines were neither read nor counted as skipped");

  std::string written;
  for (const HsLogEntry& entry : entries) written += HsLogEntryJson(entry, true) + "\n";
  fuzz_support::WriteFile(path, written);
  std::vector<HsLogEntry> back;
  FUZZ_CHECK(HsLogReadFile(path, &back, &skipped, &error) == 0, "a written log was not read");
  FUZZ_CHECK(skipped == 0 && back.size() == entries.size(),
             "entries written by the log writer were skipped");
  for (size_t i = 0; i < back.size(); ++i) {
    FUZZ_CHECK(back[i].activity == entries[i].activity && back[i].text == entries[i].text &&
                   back[i].time == entries[i].time,
               "an entry written again reads back with other values");
  }
  return 0;
}
