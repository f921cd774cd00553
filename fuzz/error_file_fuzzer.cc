// The conduit's reader of the driver's error file (CHostDriver::LogErrorFile, through the POSIX
// OS services) on any file content:
//  - an empty file logs nothing; any other logs exactly one entry;
//  - the entry holds the file's text (CR LF read as a line feed) with every control byte but line
//  feed and tab (and 0x7F)
//    shown as "\xHH", so that a NUL cannot cut it and no escape sequence reaches a terminal, and
//    nothing of the text is lost or reordered;
//  - a file longer than the limit is logged as its first kErrorFileLogLimit bytes and a note.
#include <stddef.h>
#include <stdint.h>

#include <cstdio>
#include <string>
#include <vector>

#include "conduit/entry/host_driver.h"
#include "conduit/platform/posix_os_services.h"
#include "fuzz/fuzz_support.h"
#include "host/log/log_control.h"

namespace {

// The text as the log shows it: CR LF read as a line feed, and control bytes as "\xHH".
std::string Shown(const std::string& bytes) {
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    text += bytes[i];
  }
  std::string shown;
  for (unsigned char c : text) {
    if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      shown += hex;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string folder = fuzz_support::ScratchFolder();
  const std::string content(reinterpret_cast<const char*>(data), size);
  fuzz_support::WriteFile(folder + kErrorFileName, content);
  CPosixOsServices os;
  const char environment[] = "\0";
  const HostDriverSetup setup = {"/bin/false", folder.c_str(), environment, "calendar.ics", 0};
  CHostDriver driver(os, setup);
  HsLogStartRun();
  driver.LogErrorFile();
  const std::vector<HsLogEntry> entries = HsLogEntries();
  if (content.empty()) {
    FUZZ_CHECK(entries.empty(), "an empty error file was logged");
    return 0;
  }
  FUZZ_CHECK(entries.size() == 1, "an error file was not logged as one entry");
  const std::string& text = entries[0].text;
  for (unsigned char c : text) {
    FUZZ_CHECK(!((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F),
               "a control byte of the error file reached the log");
  }
  if (size <= kErrorFileLogLimit) {
    FUZZ_CHECK(text == Shown(content), "the logged entry is not the error file's text");
  } else {
    // The last byte within the limit may be the CR of a CR LF that the reader took whole.
    const std::string shown = Shown(content.substr(0, kErrorFileLogLimit - 1));
    FUZZ_CHECK(text.compare(0, shown.size(), shown) == 0 &&
                   text.find("only the first", shown.size()) != std::string::npos,
               "a long error file is not logged as its beginning and a note");
  }
  return 0;
}
