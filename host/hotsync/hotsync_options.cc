/*
 * Turns the hotsync command line into a HotSyncOptions in two passes of getopt_long.
 * ParseGlobalOptions reads the options up to the first other word, which becomes the command, and
 * keeps the remaining words as args. The command then calls ParseCommandOptions with its own
 * option table, which runs getopt_long again over those args, accepts the global options anywhere
 * among them, and sorts the rest into found options and positional words. Both passes reset
 * getopt's global state (optind, opterr) so they can run one after the other in one process. The
 * remaining functions are shared by the commands: they report a usage error with status
 * kExitUsage, check a number against a range, open the home's settings, device image and user, and
 * load the conduit library, each printing its reason and answering false on failure.
 */
#include "host/hotsync/hotsync_options.h"

#include <getopt.h>

#include <cstdio>
#include <cstdlib>

#include "host/device/device_control.h"
#include "host/settings/settings_host.h"

const char kHotSyncVersion[] = "1.1";

// The global help text. Each command prints its own usage for "COMMAND --help". The exit statuses
// listed at its end are kExitOk, kExitFailed and kExitUsage.
const char kUsage[] =
    "usage: hotsync [--home DIR] [--user NAME] [--conduit PATH] COMMAND [ARGS]\n"
    "       hotsync --help | --version\n"
    "\n"
    "Runs the Date Book conduit against an emulated handheld, as a HotSync host does.\n"
    "\n"
    "Commands (hotsync COMMAND --help shows a command's own options):\n"
    "  info        the conduit's name and version, the user's data folder and desktop file\n"
    "  settings    list, get, set and unset the conduit's settings (its registry key)\n"
    "  configure   the conduit's change-action dialog; the choice is used by the next sync\n"
    "              (\"this time only\") or every sync (\"default\")\n"
    "  sync        one HotSync; prints the log (sync --dry-run: what it would do, changing\n"
    "              nothing)\n"
    "  log         prints the log entries of the home's earlier syncs\n"
    "  setup       setup caldav URL ...: the host calendar on a CalDAV server\n"
    "\n"
    "Options (before or after the command; \"--home DIR\" or \"--home=DIR\"):\n"
    "  --home DIR       the home folder (default $HOTSYNC_HOME, else ~/.hotsync); a new home\n"
    "                   gets a device image and working conduit settings. Its path must hold\n"
    "                   no blanks.\n"
    "  --user NAME      the HotSync user (default the handheld's user name; a new device image\n"
    "                   takes NAME, else $USER). The user's data folder is <home>/users/<name>/,\n"
    "                   where <name> is the user name with letters, digits, '-', '_' and '.'\n"
    "                   kept and every other byte (a leading '.' too) written as %XX, so that\n"
    "                   each user has a folder of its own without blanks; at most 100 bytes.\n"
    "  --conduit PATH   the conduit library (default <program folder>/../lib/"
    "libdatebook_conduit.so)\n"
    "  -h, --help       this text\n"
    "  --version        hotsync's version\n"
    "\n"
    "Exit status: 0 success; 1 the sync failed (OpenConduit answered non-zero, the log says\n"
    "\"Datebook Synchronization Failed\" or the closing line has activity 21), settings get/unset\n"
    "found no value, configure was cancelled, or the output could not be written; 2 bad usage, a\n"
    "missing conduit library or export, an unusable or busy home.\n";

namespace {

// The global ids start 1000 above kFirstCommandOptionId (256): home is 1256, user 1257, conduit
// 1258, version 1259. This keeps them clear of getopt's single-byte answers ('h', ':', '?', 1) and
// of the ids a command hands to ParseCommandOptions, so one table can hold both kinds.
enum { kOptionHome = kFirstCommandOptionId + 1000, kOptionUser, kOptionConduit, kOptionVersion };
constexpr int kNonOption = 1;  // what getopt_long answers for a word in "-" mode

// A word that getopt would take for options but that is a negative number ("-5").
bool IsNegativeNumber(const std::string& word) {
  // Only a '-' followed by one or more digits counts. "-5" and "-045" are true; "-" is false (size
  // 1); "--" and "-x5" are false because their second byte is not a digit.
  return word.size() > 1 && word[0] == '-' &&
         word.find_first_not_of("0123456789", 1) == std::string::npos;
}

// Every id other than home and user lands in conduit, so callers pass only the three global ids.
// Both a missing value (null optarg) and an empty one ("--home=") are refused, and the message
// names the option.
bool StoreGlobal(HotSyncOptions* options, int id, const char* value, std::string* error) {
  std::string* target = id == kOptionHome   ? &options->home
                        : id == kOptionUser ? &options->user
                                            : &options->conduit;
  if (value == nullptr || *value == '\0') {
    *error = std::string("option --") +
             (id == kOptionHome   ? "home"
              : id == kOptionUser ? "user"
                                  : "conduit") +
             " needs a value";
    return false;
  }
  *target = value;
  return true;
}

// The message for what getopt_long answered ':' or '?' to.
std::string OptionMistake(int answer, char** argv, const std::string& prefix) {
  // After getopt_long answers, optind points past the word it just read, so argv[optind - 1] is
  // the offending word. Cutting at '=' reports "--json=yes" as "--json", as the tests expect.
  std::string word = optind > 0 ? argv[optind - 1] : "";
  std::string name = word.substr(0, word.find('='));
  if (answer == ':') return prefix + "option " + name + " needs a value";
  // A short option such as "-x" leaves its byte in optopt, giving "unknown option -x". A word
  // starting with "--" is reported by its name instead.
  if (optopt != 0 && word.rfind("--", 0) != 0) return prefix + "unknown option -" + char(optopt);
  return prefix + "unknown option " + name;
}

}  // namespace

// Returns kExitUsage so that a command can end with "return UsageError(...)". The Open and Load
// helpers below print through it and ignore the number.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "hotsync: %s\n", message.c_str());
  return kExitUsage;
}

bool ParseGlobalOptions(int argc, char** argv, HotSyncOptions* options, std::string* error) {
  static const struct option kLong[] = {{"home", required_argument, nullptr, kOptionHome},
                                        {"user", required_argument, nullptr, kOptionUser},
                                        {"conduit", required_argument, nullptr, kOptionConduit},
                                        {"help", no_argument, nullptr, 'h'},
                                        {"version", no_argument, nullptr, kOptionVersion},
                                        {nullptr, 0, nullptr, 0}};
  optind = 0;  // a full new start of getopt
  // Silences getopt's own messages, so that every mistake comes out once, as the single line the
  // caller prints from *error.
  opterr = 0;
  int answer = 0;
  // In the option string, '+' stops at the first word that is not an option, so in "hotsync sync
  // --json" the --json is left for the command. The leading ':' makes a missing value answer ':'
  // instead of '?'.
  while ((answer = getopt_long(argc, argv, "+:h", kLong, nullptr)) != -1) {
    if (answer == 'h') {
      options->help = true;
    } else if (answer == kOptionVersion) {
      options->version = true;
    } else if (answer == ':' || answer == '?') {
      *error = OptionMistake(answer, argv, "");
      return false;
    } else if (!StoreGlobal(options, answer, optarg, error)) {
      return false;
    }
  }
  // When the words end before any command, command stays empty and args empty; the caller decides
  // what that means.
  if (optind < argc) {
    options->command = argv[optind];
    for (int i = optind + 1; i < argc; ++i) options->args.push_back(argv[i]);
  }
  return true;
}

bool ParseCommandOptions(HotSyncOptions* options, const std::vector<CommandOption>& own,
                         std::vector<FoundOption>* found, std::vector<std::string>* positional,
                         std::string* error) {
  // The global value options and --help come again so they may follow the command. --version is
  // not among them, so "sync --version" is an unknown option.
  std::vector<struct option> table = {{"home", required_argument, nullptr, kOptionHome},
                                      {"user", required_argument, nullptr, kOptionUser},
                                      {"conduit", required_argument, nullptr, kOptionConduit},
                                      {"help", no_argument, nullptr, 'h'}};
  for (const CommandOption& o : own) {
    // Each command option answers its own id. Its name pointer is copied into the table, so it
    // must stay valid while getopt runs.
    table.push_back({o.name, o.takes_value ? required_argument : no_argument, nullptr, o.id});
  }
  // getopt_long finds the end of the table by this all-zero entry.
  table.push_back({nullptr, 0, nullptr, 0});

  // Negative numbers are values, not options: they pass getopt under a stand-in word.
  std::vector<std::string> words = {"hotsync"};
  std::vector<std::string> negatives;
  for (const std::string& arg : options->args) {
    if (IsNegativeNumber(arg)) {
      // Example: args {"set", "Extra", "-5"} become words {"hotsync", "set", "Extra", "\x01" "0"},
      // with negatives {"-5"}. The number after the 0x01 byte is the index into negatives.
      words.push_back("\x01" + std::to_string(negatives.size()));
      negatives.push_back(arg);
    } else {
      words.push_back(arg);
    }
  }
  auto restore = [&](const char* word) -> std::string {
    if (word[0] != '\x01') return word;
    // Turns a word made above back into its negative number, and returns any other word as it is.
    // This applies to positional words and to option values alike.
    return negatives.at(std::strtoul(word + 1, nullptr, 10));
  };
  std::vector<char*> argv;
  // The pointers reach into the strings of words, which are not resized afterwards, so they stay
  // valid for the whole loop. words[0] fills the program-name slot that getopt skips.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(words.size());

  // For example "sync: ", so errors read "sync: unknown option --bogus".
  std::string prefix = options->command + ": ";
  optind = 0;
  opterr = 0;
  int answer = 0;
  int index = 0;
  // With a leading '-', getopt_long hands each non-option word back in order as answer 1
  // (kNonOption), so positional words and options may interleave. A "--" ends the scan. index is
  // set only for long options.
  while ((answer = getopt_long(argc, argv.data(), "-:h", table.data(), &index)) != -1) {
    if (answer == kNonOption) {
      positional->push_back(restore(optarg));
    } else if (answer == 'h') {
      options->help = true;
    } else if (answer == ':' || answer == '?') {
      *error = OptionMistake(answer, argv.data(), prefix);
      return false;
    } else if (answer == kOptionHome || answer == kOptionUser || answer == kOptionConduit) {
      if (!StoreGlobal(options, answer, optarg, error)) return false;
    } else {
      // The name comes from the table entry getopt matched. A flag gets an empty value.
      // "--first-sync=-1" starts with "--", so it was never replaced, and its optarg is already
      // "-1".
      found->push_back({answer, std::string("--") + table[index].name,
                        optarg != nullptr ? restore(optarg) : std::string()});
    }
  }
  // Words after "--" are all positional. "set Extra --number -- -6" yields "-6" here through
  // restore.
  for (int i = optind; i < argc; ++i) positional->push_back(restore(argv[i]));  // after "--"
  return true;
}

bool ParseNumberInRange(const std::string& option, const std::string& text, int32_t min,
                        int32_t max, int32_t* value, std::string* error) {
  // Both a text SettingsParseNumber refuses (the tests expect "0x1" to be refused) and a number
  // outside [min, max] get the same message. Example: "--type", "8", 0, 7 gives "--type must be a
  // decimal number from 0 to 7, not 8".
  if (!SettingsParseNumber(text, value) || *value < min || *value > max) {
    *error = option + " must be a decimal number from " + std::to_string(min) + " to " +
             std::to_string(max) + ", not " + text;
    return false;
  }
  return true;
}

bool OpenHomeSettings(const HotSyncOptions& options, CHotSyncHome* home) {
  std::string error;
  if (!home->OpenSettings(options.home, &error)) {
    UsageError(error);
    return false;
  }
  return true;
}

bool OpenHome(const HotSyncOptions& options, CHotSyncHome* home) {
  // The device is opened only when the settings opened, since && stops at the first false.
  return OpenHomeSettings(options, home) && OpenHomeDevice(options, home);
}

bool OpenHomeDevice(const HotSyncOptions& options, CHotSyncHome* home) {
  // new_user is only the name a device image takes if OpenDevice has to make one: --user, else
  // $USER, else "HotSyncUser" when $USER is unset or empty.
  std::string new_user = options.user;
  if (new_user.empty()) {
    const char* login = std::getenv("USER");
    new_user = (login != nullptr && *login != '\0') ? login : "HotSyncUser";
  }
  std::string error;
  if (!home->OpenDevice(new_user, &error)) {
    UsageError(error);
    return false;
  }
  std::string user = options.user;
  // Without --user, the user is the name stored in the device image, read only after OpenDevice
  // succeeded.
  if (user.empty() && DeviceGetUserName(&user) != kDeviceOk) {
    UsageError("cannot read the user name of the device image " + home->DevicePath());
    return false;
  }
  if (!home->SetUser(user, &error)) {
    UsageError(error);
    return false;
  }
  return true;
}

bool LoadConduit(const HotSyncOptions& options, CConduitLibrary* library) {
  // An empty --conduit means the default library path.
  std::string path = options.conduit.empty() ? DefaultConduitPath() : options.conduit;
  std::string error;
  if (!library->Load(path, &error)) {
    UsageError(error);
    return false;
  }
  return true;
}
