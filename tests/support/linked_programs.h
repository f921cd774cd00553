// hotsync sync and the handheld program run inside the test process (POSIX only): their own
// command code from hotsync_lib and handheld_lib, with the conduit linked in, so that a test can
// run thousands of HotSyncs without starting hotsync each time. What they print is captured as a
// program's output would be; the device image is closed after each command, as the programs'
// exits close it.
#ifndef DBC_TESTS_SUPPORT_LINKED_PROGRAMS_H_
#define DBC_TESTS_SUPPORT_LINKED_PROGRAMS_H_

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "host/device/device_control.h"
#include "host/handheld/handheld_commands.h"
#include "host/hotsync/hotsync_options.h"
#include "tests/support/run_program.h"

namespace test_support {

// Runs `command` with the process's standard output and standard error going to files; answers
// its status and its standard output, and appends its standard error to *errors.
template <typename Command>
ProgramResult RunCaptured(Command command, std::string* errors) {
  fflush(stdout);
  fflush(stderr);
  FILE* out = tmpfile();
  FILE* err = tmpfile();
  const int saved_out = dup(1);
  const int saved_err = dup(2);
  if (out == nullptr || err == nullptr || saved_out < 0 || saved_err < 0) abort();
  dup2(fileno(out), 1);
  dup2(fileno(err), 2);
  ProgramResult result;
  result.status = command();
  fflush(stdout);
  fflush(stderr);
  dup2(saved_out, 1);
  dup2(saved_err, 2);
  close(saved_out);
  close(saved_err);
  for (auto [file, text] : {std::make_pair(out, &result.out), std::make_pair(err, errors)}) {
    rewind(file);
    char chunk[4096];
    size_t n = 0;
    while ((n = fread(chunk, 1, sizeof chunk, file)) > 0) text->append(chunk, n);
    fclose(file);
  }
  return result;
}

// The words of `args`, split at blanks (no quoting: the words themselves hold no blank).
inline std::vector<std::string> Words(const std::string& args) {
  std::vector<std::string> words;
  std::istringstream in(args);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// hotsync <args> with the conduit's entry `open` in place of the library.
inline ProgramResult RunLinkedHotSync(const std::string& args, OpenConduitFn open,
                                      std::string* errors) {
  std::vector<std::string> words = Words("hotsync " + args);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return RunCaptured(
      [&] {
        HotSyncOptions options;
        std::string error;
        if (!ParseGlobalOptions(static_cast<int>(words.size()), argv.data(), &options, &error) ||
            options.command != "sync") {
          fprintf(stderr, "hotsync: %s\n", error.c_str());
          return 2;
        }
        const int status = RunSync(options, open);
        DeviceCloseImage();
        return status;
      },
      errors);
}

// handheld <args>.
inline ProgramResult RunLinkedHandheld(const std::string& args, std::string* errors) {
  return RunCaptured(
      [&] {
        HandheldOptions options;
        std::string error;
        if (!ParseHandheldOptions(Words(args), &options, &error)) {
          fprintf(stderr, "handheld: %s\n", error.c_str());
          return 2;
        }
        const int status = RunHandheld(options);
        DeviceCloseImage();
        return status;
      },
      errors);
}

}  // namespace test_support

#endif  // DBC_TESTS_SUPPORT_LINKED_PROGRAMS_H_
