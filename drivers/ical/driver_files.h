// What every host driver program shares: its command line, the files it finds through the command
// line and environment (the file HLLName names, in the HLLPath folder, and the error file in the
// data folder), and how a run ends.
#ifndef DBC_DRIVERS_ICAL_DRIVER_FILES_H_
#define DBC_DRIVERS_ICAL_DRIVER_FILES_H_

#include <string>

#include "drivers/ical/commands.h"

namespace ical_driver {

// A driver's command line: <command> <folder> <file> <user...> <days> <screen> <hllname>. The
// words are not quoted, so a user ID with blanks arrives as several words: the first three and
// the last three words are taken as they are.
struct CCommandLine {
  std::string command;
  std::string folder;  // the data folder, ending with a separator
  std::string file;
  std::string days_word;
  int days = 0;
  bool days_ok = false;  // days_word is a number of days (0 to 100000)
  std::string hll_name;  // the last word
};

// Reads the command line into *line. Answers -1 when the driver goes on; otherwise the exit code
// after the help: kExitOk for --help or -h (the help on standard output), kExitUsage when words
// are missing (the help on standard error).
int ReadCommandLine(int argc, char** argv, const char* help, CCommandLine* line);

// The usage failure of a days word that is not a number of days.
CDriverFailure DaysFailure(const CCommandLine& line);

// Ends a run: kExitOk when it succeeded; otherwise "<driver>, <command>: <message>" on standard
// error and in the error file, and the failure's exit code.
int FinishRun(bool ok, const std::string& driver, const CCommandLine& line,
              const CDriverFailure& failure);

// The path of the file HLLName names: the name itself when it is absolute, otherwise the name in
// the HLLPath folder, which the conduit passes as the first entry of PATH ("<HLLPath>;"). Empty
// when PATH names no folder.
std::string HllFilePath(const std::string& name);

// Writes the explanation of a failure to <folder>conderr.txt, which the conduit copies into the
// log. `folder` ends with a separator.
void WriteErrorFile(const std::string& folder, const std::string& message);

}  // namespace ical_driver

#endif  // DBC_DRIVERS_ICAL_DRIVER_FILES_H_
