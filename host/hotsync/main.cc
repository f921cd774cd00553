// hotsync: the HotSync host program.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/hotsync/hotsync_options.h"
#include "host/hotsync/hotsync_platform.h"

namespace {

// A command that printed its answer succeeded only if the answer reached its reader.
int FinishOutput(int status) {
  // fflush pushes out what is still buffered, so a failed write (such as a closed pipe or a full
  // disk) shows up here. ferror also catches a failure from an earlier write.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "hotsync: cannot write the output: %s\n", std::strerror(errno));
    // A command that already failed keeps its own exit status. Only a success is turned into
    // kExitFailed.
    return status == kExitOk ? kExitFailed : status;
  }
  return status;
}

// --version wins over any command or --help. --help with no command prints the general usage. With
// a command, --help is left for that command to handle.
int Dispatch(HotSyncOptions& options) {
  if (options.version) {
    std::printf("hotsync %s\n", kHotSyncVersion);
    return kExitOk;
  }
  if (options.command.empty()) {
    if (options.help) {
      std::fputs(kUsage, stdout);
      return kExitOk;
    }
    return UsageError("no command given (see hotsync --help)");
  }
  const std::string& command = options.command;
  if (command == "info") return RunInfo(options);
  if (command == "settings") return RunSettings(options);
  if (command == "configure") return RunConfigure(options);
  if (command == "sync") {
    PrepareHeap();
    return RunSync(options);
  }
  if (command == "log") return RunLog(options);
  if (command == "setup") return RunSetup(options);
  return UsageError("unknown command " + command + " (see hotsync --help)");
}

}  // namespace

// A bad global option returns before any command runs, so FinishOutput is never reached on that
// path.
int main(int argc, char** argv) {
  HotSyncOptions options;
  std::string error;
  if (!ParseGlobalOptions(argc, argv, &options, &error)) {
    return UsageError(error + " (see hotsync --help)");
  }
  return FinishOutput(Dispatch(options));
}
