// hotsync setup caldav: points the home's conduit at a calendar on a CalDAV server. Writes the
// CalDAV driver's configuration file into the HLLPath folder (mode 0600; it names where the
// password is, never the password), checks the collection with the driver's install command, and
// only then sets DriverPath and HLLName.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/hotsync/hotsync_options.h"

#if defined(_WIN32)

// The CalDAV driver is a POSIX program: the Windows build has none to set up.
int RunSetup(HotSyncOptions& options) {
  (void)options;
  // Every call ends in a usage error, because no CalDAV driver is built for Windows.
  return UsageError("setup caldav: the CalDAV driver is not built on Windows");
}

#else

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/hotsync/hotsync_platform.h"
#include "host/settings/settings_host.h"
#include "host/support/sync_folder.h"

namespace {

// Printed on standard output for --help, before any check of the arguments.
constexpr char kSetupUsage[] =
    "usage: hotsync [OPTIONS] setup caldav URL (--password-file FILE | --netrc FILE)\n"
    "                                    [--login NAME] [--ca-file FILE] [--timeout SECONDS]\n"
    "\n"
    "Makes the home's host calendar the calendar collection at URL on a CalDAV server: writes\n"
    "the CalDAV driver's configuration as caldav.conf in the HLLPath folder (readable only by\n"
    "you), checks with the driver that URL is a calendar of events, and then sets DriverPath to\n"
    "the CalDAV driver and HLLName to caldav.conf. The password is never stored by hotsync:\n"
    "  --password-file FILE  a file only you may read (chmod 600) whose first line is it\n"
    "  --netrc FILE          or a netrc file with the server's machine, login and password\n"
    "  --login NAME          the user name on the server\n"
    "  --ca-file FILE        verify the server's TLS certificate against this CA only\n"
    "  --timeout SECONDS     the time limit of each request (default 60)\n";

// The one name used in three places: the file written into the HLLPath folder, the last argument
// of the driver's install command, and the value stored as HLLName.
constexpr char kConfigName[] = "caldav.conf";

// Ids of this command's own options, numbered from kFirstCommandOptionId; ParseCommandOptions
// hands each one back in FoundOption::id.
enum {
  kOptionLogin = kFirstCommandOptionId,
  kOptionPasswordFile,
  kOptionNetrc,
  kOptionCaFile,
  kOptionTimeout
};

// The configuration keeps these paths for later runs of the driver, which need not start in this
// working folder. For example, "pw/../secret" given in /home/u becomes "/home/u/secret". When
// absolute() fails, the path is kept as given.
std::string Absolute(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return ec ? path : absolute.lexically_normal().string();
}

// Each value is written after "key = " on a line of its own, so a line break would start another
// line of the configuration. Blanks and tabs are refused as well.
bool HasBlankOrNewline(const std::string& text) {
  return text.find_first_of(" \t\r\n") != std::string::npos;
}

// A file of the running user that no one else may read or write.
bool IsPrivateFile(const std::string& path, std::string* why) {
  // stat follows a symbolic link, so the checks apply to the file it points to.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    *why = path + ": " + std::strerror(errno);
    return false;
  }
  // The file must be a regular file owned by the real user id, with no group or other bits set.
  // For example, mode 0640 gives 0640 & 077 = 040, so it is refused.
  if (!S_ISREG(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
    *why =
        path + " must be a regular file of yours that only you may read (chmod 600 " + path + ")";
    return false;
  }
  return true;
}

bool WritePrivateFile(const std::string& path, const std::string& text, std::string* error) {
  // The copy is named with this process's id. It is created with mode 0600, so the configuration
  // never exists with wider access; O_TRUNC empties a copy left by an earlier process that had the
  // same id.
  const std::string temporary = path + ".tmp" + std::to_string(::getpid());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // A short write counts as a failure, just like a failed write.
  bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ok = ok && ::fsync(fd) == 0;
  // close runs whenever the open succeeded, even after a failed write or fsync, so the descriptor
  // is never left open.
  if (fd >= 0) ok = ::close(fd) == 0 && ok;
  // The rename happens only after the data has been synced, so the target is replaced whole or not
  // at all.
  ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    ::unlink(temporary.c_str());
    return false;
  }
  // After a successful rename, the answer is that of SyncFolder on the target's parent folder.
  return SyncFolder(std::filesystem::path(path).parent_path().string(), error);
}

// Runs the driver's install command as the conduit runs it; answers its exit status (-1 when it
// could not be started).
int RunDriverInstall(const std::string& driver, const std::string& hll) {
  // The install command gets a fixed argument list: the HLLPath folder with a trailing slash, and
  // the configuration's name last. Its environment holds only the PATH entry built here, and
  // nothing of hotsync's own environment.
  const std::string folder = hll + "/";
  const std::string path = "PATH=" + hll + ";";
  const char* argv[] = {driver.c_str(), "install",   folder.c_str(), "", "setup", "0",
                        "main",         kConfigName, nullptr};
  const char* envp[] = {path.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, driver.c_str(), nullptr, nullptr, const_cast<char* const*>(argv),
                  const_cast<char* const*>(envp)) != 0) {
    return -1;
  }
  int status = 0;
  // The result is also -1 when waitpid fails or the driver ended by a signal, so only a normal
  // exit yields a status.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Reads the whole file. The result is empty when the file cannot be opened.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// Steps, in order: parse and check the arguments, require a private password or netrc file, read
// HLLPath from the conduit key, write the configuration, run the driver's install command, and
// only after that succeeds store DriverPath and HLLName.
int RunSetup(HotSyncOptions& options) {
  std::vector<FoundOption> found;
  std::vector<std::string> args;
  std::string error;
  if (!ParseCommandOptions(&options,
                           {{"login", true, kOptionLogin},
                            {"password-file", true, kOptionPasswordFile},
                            {"netrc", true, kOptionNetrc},
                            {"ca-file", true, kOptionCaFile},
                            {"timeout", true, kOptionTimeout}},
                           &found, &args, &error)) {
    return UsageError(error);
  }
  if (options.help) {
    std::fputs(kSetupUsage, stdout);
    return kExitOk;
  }
  // Exactly two positional arguments are accepted, the word caldav and the URL.
  if (args.size() != 2 || args[0] != "caldav") {
    return UsageError("setup: give caldav and the calendar's URL (see hotsync setup --help)");
  }
  std::string url = args[1];
  std::string login, password_file, netrc, ca_file;
  // Zero means --timeout was not given; the accepted range of 1 to 3600 keeps 0 free for that.
  int32_t timeout = 0;
  for (const FoundOption& option : found) {
    switch (option.id) {
      case kOptionLogin:
        login = option.value;
        break;
      case kOptionPasswordFile:
        password_file = Absolute(option.value);
        break;
      case kOptionNetrc:
        netrc = Absolute(option.value);
        break;
      case kOptionCaFile:
        ca_file = Absolute(option.value);
        break;
      case kOptionTimeout:
        if (!ParseNumberInRange("setup: --timeout", option.value, 1, 3600, &timeout, &error)) {
          return UsageError(error);
        }
        break;
    }
  }
  // rfind at position 0 is a prefix test: it is 0 only when the URL starts with the scheme.
  if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) {
    return UsageError("setup caldav: the URL must begin with http:// or https://");
  }
  // Both empty and both given compare equal, so this refuses both cases and lets exactly one
  // through.
  if (password_file.empty() == netrc.empty()) {
    return UsageError("setup caldav: give one of --password-file and --netrc");
  }
  // Options that were not given are empty strings, and they pass.
  for (const std::string* value : {&url, &login, &password_file, &netrc, &ca_file}) {
    if (HasBlankOrNewline(*value)) {
      return UsageError("setup caldav: " + *value + " holds a blank or a line break");
    }
  }
  // Only the file holding the password is checked for privacy; the CA file is not.
  const std::string secret = password_file.empty() ? netrc : password_file;
  if (!IsPrivateFile(secret, &error)) return UsageError("setup caldav: " + error);

  CHotSyncHome home;
  if (!OpenHomeSettings(options, &home)) return kExitUsage;
  SettingsKey conduit = nullptr;
  if (SettingsOpenKey(home.root(), kConduitKeyPath, 0, &conduit) != kSettingsOk) {
    return UsageError("setup caldav: the home has no conduit settings");
  }
  // HLLPath is read into 64 bytes; size goes in as the buffer's size.
  char hll[64] = {};
  uint32_t size = sizeof hll;
  // An HLLPath that is missing or an empty string is refused before anything is written.
  if (SettingsQueryValue(conduit, "HLLPath", hll, &size, nullptr) != kSettingsOk || !hll[0]) {
    SettingsCloseKey(conduit);
    return UsageError("setup caldav: the conduit's HLLPath setting is not set");
  }
  std::string config = "# The CalDAV host driver's configuration (caldav_driver --help).\n";
  config += "url = " + url + "\n";
  if (!login.empty()) config += "user = " + login + "\n";
  if (!password_file.empty()) config += "password-file = " + password_file + "\n";
  if (!netrc.empty()) config += "netrc = " + netrc + "\n";
  if (!ca_file.empty()) config += "ca-file = " + ca_file + "\n";
  if (timeout != 0) config += "timeout = " + std::to_string(timeout) + "\n";
  const std::string config_path = std::string(hll) + "/" + kConfigName;
  // The HLLPath folder is created if needed before the configuration is written into it.
  if (!MakeFolders(hll, &error) || !WritePrivateFile(config_path, config, &error)) {
    SettingsCloseKey(conduit);
    std::fprintf(stderr, "hotsync: setup caldav: %s\n", error.c_str());
    return kExitFailed;
  }
  const std::string driver = ProgramFolder() + "/caldav_driver";
  // The install check comes before any setting is changed, so a collection that fails it leaves
  // DriverPath and HLLName as they were.
  const int status = RunDriverInstall(driver, hll);
  if (status != 0) {
    SettingsCloseKey(conduit);
    const std::string why =
        status < 0 ? "cannot run " + driver : ReadText(std::string(hll) + "/conderr.txt");
    std::fprintf(stderr,
                 "hotsync: setup caldav: %s\nhotsync: the settings were left as they were; %s "
                 "holds the configuration\n",
                 why.c_str(), config_path.c_str());
    return kExitFailed;
  }
  // Because of &&, HLLName is written only after DriverPath was written successfully. If HLLName
  // then fails, DriverPath already holds the new driver.
  const bool ok =
      SettingsSetText(conduit, "DriverPath", driver.c_str(),
                      static_cast<uint32_t>(driver.size())) == kSettingsOk &&
      SettingsSetText(conduit, "HLLName", kConfigName, sizeof kConfigName - 1) == kSettingsOk;
  // The key is closed before the error is reported; SettingsLastError reads from the home's root.
  SettingsCloseKey(conduit);
  if (!ok) {
    std::fprintf(stderr, "hotsync: setup caldav: cannot write the settings store: %s\n",
                 SettingsLastError(home.root()).c_str());
    return kExitFailed;
  }
  std::printf("The host calendar is %s (DriverPath %s, HLLName %s)\n", url.c_str(), driver.c_str(),
              kConfigName);
  return kExitOk;
}

#endif  // _WIN32
