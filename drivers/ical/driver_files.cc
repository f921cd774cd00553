/*
 * Reads a host driver's command line, finds the file HLLName names through PATH, and ends a run.
 * ReadCommandLine fills a CCommandLine that DaysFailure and FinishRun read later, and FinishRun
 * reports a failure both on standard error and through WriteErrorFile in the line's data folder.
 */
#include "drivers/ical/driver_files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "sdk/data_folder.h"

namespace ical_driver {
namespace {

constexpr int kFixedWords = 6;  // command, folder, file ... days, screen, hllname
constexpr long kMaxDays = 100000;

}  // namespace

int ReadCommandLine(int argc, char** argv, const char* help, CCommandLine* line) {
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(help, stdout);
    return kExitOk;
  }
  const std::vector<std::string> words(argv + 1, argv + argc);
  // Seven words are the least: the six fixed ones and at least one user word.
  if (words.size() < kFixedWords + 1) {
    std::fputs(help, stderr);
    return kExitUsage;
  }
  line->command = words[0];
  line->folder = words[1];
  if (line->folder.empty() || line->folder.back() != '/') line->folder += '/';
  line->file = words[2];
  // User words can be any number, so days is counted from the end: in "extract f/ x user 7 s h",
  // it is "7".
  line->days_word = words[words.size() - 3];
  line->hll_name = words.back();
  char* end = nullptr;
  const long days = std::strtol(line->days_word.c_str(), &end, 10);
  // strtol must take at least one character and every one, so "", "7x", "-1" and "100001" all fail
  // and leave days at 0.
  line->days_ok = end != line->days_word.c_str() && *end == '\0' && days >= 0 && days <= kMaxDays;
  line->days = line->days_ok ? static_cast<int>(days) : 0;
  return -1;
}

CDriverFailure DaysFailure(const CCommandLine& line) {
  return {kExitUsage, "the number of days \"" + line.days_word + "\" is not a number"};
}

int FinishRun(bool ok, const std::string& driver, const CCommandLine& line,
              const CDriverFailure& failure) {
  if (ok) return kExitOk;
  const std::string message = driver + ", " + line.command + ": " + failure.message;
  std::fprintf(stderr, "%s\n", message.c_str());
  WriteErrorFile(line.folder, message);
  return failure.exit_code;
}

std::string HllFilePath(const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  const char* path = std::getenv("PATH");
  std::string folder = path != nullptr ? path : "";
  // With PATH "/opt/hll;/usr/bin" and name "a.hll", the result is "/opt/hll/a.hll".
  const size_t end = folder.find(';');
  if (end != std::string::npos) folder.resize(end);
  if (folder.empty()) return "";
  if (folder.back() != '/') folder += '/';
  return folder + name;
}

void WriteErrorFile(const std::string& folder, const std::string& message) {
  // A stream that cannot be opened writes nothing, and the message then stays only on standard
  // error.
  std::ofstream out(folder + DBC_ERROR_FILE_NAME, std::ios::binary | std::ios::trunc);
  out << message;
}

}  // namespace ical_driver
