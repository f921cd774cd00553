/*
 * Turns the handheld tool's command line into HandheldOptions, keeps its help texts and runs the
 * chosen command. ParseHandheldOptions picks out the global options --home and --help wherever
 * they stand and passes every other word, in order, to the command. RunHandheld then either prints
 * the page HandheldUsage assembles from the kCommands table, or dispatches through
 * RunHandheldCommand and disconnects afterwards. HandheldError, Connect and ParseRecordId are
 * helpers for the command implementations: one-line messages on stderr that hand back an exit
 * status, opening the device image under the home folder, and strict record ID parsing.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/handheld/date_book.h"
#include "host/handheld/handheld_commands.h"

namespace {

// Options of the commands that take a value: the word after them is never a global option.
const char* const kValueOptions[] = {"--date",     "--start", "--end",        "--description",
                                     "--note",     "--alarm", "--repeat",     "--every",
                                     "--days",     "--until", "--week-start", "--except",
                                     "--category", "--id",    "--attributes"};

// Returned by HandheldUsage for an empty command, that is for --help given with no command word.
const char kUsage[] =
    "usage: handheld [--home DIR] COMMAND [ARGS]   (handheld COMMAND --help for more)\n"
    "\n"
    "What a person does on the emulated handheld's Date Book, as hotsync is the desktop's side.\n"
    "It works on the device image of a hotsync home (--home DIR, default $HOTSYNC_HOME, else\n"
    "~/.hotsync) and never sets one up: run hotsync once for that.\n"
    "\n"
    "Commands:\n"
    "  list [--json] [--all]      the Date Book's records in record order\n"
    "  add --date YYYY-MM-DD --description TEXT [OPTIONS]\n"
    "                             adds an event; prints its new ID\n"
    "  edit ID [OPTIONS]          changes only what is given\n"
    "  delete ID                  marks the record deleted; its data is dropped\n"
    "  archive ID                 marks the record deleted and archived, keeping its data\n"
    "  categories [--json]        the categories; also: categories add NAME, categories rename\n"
    "                             OLD NEW, categories delete NAME\n"
    "  raw read ID                a record's attributes, category and data bytes in hex\n"
    "  raw write [--id ID] [--attributes HEX] [--category N] HEX\n"
    "                             stores data bytes as they are\n"
    "  reset                      the state of a hard-reset handheld\n"
    "\n"
    "Exit status: 0 success; 1 not found or refused (also a missing home or device image, or a\n"
    "damaged or foreign one); 2 bad usage.\n";

// Spliced in after the head of add and edit, so both help pages describe the event options from
// one text.
const char kEventOptions[] =
    "  --date YYYY-MM-DD          the event's day (1904 to 2031)\n"
    "  --start HH:MM --end HH:MM  its time; without them an added event is untimed\n"
    "  --description TEXT         UTF-8, stored in Windows-1252 (the handheld's character set):\n"
    "                             at most 4095 bytes there, no NUL and no carriage return\n"
    "  --note TEXT                the same\n"
    "  --alarm N(m|h|d)           N (0 to 255) minutes, hours or days before the start\n"
    "  --repeat KIND              daily, weekly, monthly-by-day, monthly-by-date or yearly; for\n"
    "                             monthly-by-day the week and weekday come from the date (days\n"
    "                             29 to 31 are the last week)\n"
    "  --every N                  every N days, weeks, months or years (1 to 255, default 1)\n"
    "  --days mon,wed,...         weekly: the days (default the date's weekday)\n"
    "  --until YYYY-MM-DD         the last day of the repeat (default none)\n"
    "  --week-start sun|mon       the first day of the week (not for daily; default sun)\n"
    "  --except YYYY-MM-DD        a day on which the event does not occur (repeatable)\n"
    "  --private                  a private record\n"
    "  --category NAME            one of the handheld's categories (default Unfiled)\n";

// One help page: HandheldUsage joins head, then kEventOptions when event_options is set, then
// tail; command is matched exactly against HandheldOptions::command.
struct CCommandUsage {
  const char* command;
  const char* head;
  bool event_options;
  const char* tail;
};

// Searched in order by HandheldUsage; each command RunHandheldCommand dispatches has an entry, so
// each answers --help. Entries with nothing more use an empty tail rather than null, because tail
// is appended to a std::string.
const CCommandUsage kCommands[] = {
    {"list",
     "usage: handheld list [--json] [--all]\n"
     "\n"
     "The Date Book's records in record order; without --all, records marked deleted or archived\n"
     "are left out. One line per record: ID, flags (D dirty, X deleted, A archived), date, time\n"
     "or \"untimed\", description (line breaks as \\n), and [repeat alarm note private] marks.\n"
     "Texts are Windows-1252 on the handheld and are shown in UTF-8 (JSON: \\u escapes).\n"
     "--json: one JSON object per line with the keys id, dirty, deleted, archived, private,\n"
     "category, category_index, date, start, end, alarm, repeat, exceptions, description, note; a\n"
     "deleted record has only id, the flags and category, and a record whose bytes do not parse\n"
     "shows \"malformed\": true in place of its content.\n",
     false, ""},
    {"add",
     "usage: handheld add --date YYYY-MM-DD --description TEXT [OPTIONS]\n"
     "\n"
     "Adds an event as the handheld's own application does (marked dirty, a new ID from the\n"
     "device) and prints the new ID alone on a line.\n"
     "\n",
     true, ""},
    {"edit",
     "usage: handheld edit ID [OPTIONS]\n"
     "\n"
     "Changes only what is given and marks the record dirty. The options of add, and:\n"
     "\n",
     true,
     "  --untimed                  makes the event untimed\n"
     "  --no-alarm, --no-repeat (also drops the exceptions), --no-note, --public,\n"
     "  --clear-exceptions (before the --except days are added)\n"},
    {"delete",
     "usage: handheld delete ID\n"
     "\n"
     "Marks the record deleted and dirty; its data is dropped, as on the device.\n",
     false, ""},
    {"archive",
     "usage: handheld archive ID\n"
     "\n"
     "Marks the record deleted, archived and dirty, keeping its data for the desktop's archive.\n",
     false, ""},
    {"categories",
     "usage: handheld categories [--json]\n"
     "       handheld categories add NAME\n"
     "       handheld categories rename OLD NEW\n"
     "       handheld categories delete NAME\n"
     "\n"
     "The Date Book's categories: index, name, ID and whether the name was changed on the\n"
     "handheld since the last sync (--json: {\"index\",\"name\",\"id\",\"renamed\"} per line).\n"
     "Names have 1 to 15 bytes; 15 categories at most besides Unfiled, which cannot be renamed or\n"
     "deleted. A new category gets a free ID from 128 on. A deleted category's records move to\n"
     "Unfiled and are marked dirty.\n",
     false, ""},
    {"raw",
     "usage: handheld raw read ID\n"
     "       handheld raw write [--id ID] [--attributes HEX] [--category N] HEX\n"
     "\n"
     "read prints \"id: N\", \"attributes: HH\" (hex), \"category: N\" and \"data: HEX\", one per\n"
     "line. write stores the data bytes as they are, for trying malformed records: a new record\n"
     "unless --id names one (which is replaced, or added under that ID), attributes 40 (dirty)\n"
     "and category 0 unless given; it prints the record's ID.\n",
     false, ""},
    {"reset",
     "usage: handheld reset\n"
     "\n"
     "Puts the handheld in the state of a hard reset: an empty Date Book, no categories but\n"
     "Unfiled, and no memory of the desktop it last synchronised with, so that the next HotSync\n"
     "is a first synchronisation from the handheld's side. The user name stays.\n",
     false, ""},
};

}  // namespace

// Walks argv once and rejects no unknown word: anything that is not --home, --help or -h becomes
// the command (the first such word) or one of its args, for the command to judge. Only a --home
// without a non-empty folder fails; a repeated --home keeps the last folder.
bool ParseHandheldOptions(const std::vector<std::string>& argv, HandheldOptions* options,
                          std::string* error) {
  for (size_t i = 0; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    // Recognised before and after the command alike: handheld list --home D sets home to D and
    // leaves args empty.
    if (arg == "--home") {
      if (i + 1 >= argv.size() || argv[i + 1].empty()) {
        *error = "--home needs a folder";
        return false;
      }
      options->home = argv[++i];
      continue;
    }
    // Help is only flagged here; RunHandheld shows the page of whatever command the loop ends
    // with, so handheld --help add and handheld add --help both show add's page.
    if (arg == "--help" || arg == "-h") {
      options->help = true;
      continue;
    }
    // The first remaining word is the command even if it starts with dashes: handheld --json list
    // makes --json the command, which RunHandheldCommand reports as unknown.
    if (options->command.empty()) {
      options->command = arg;
      continue;
    }
    options->args.push_back(arg);
    // A value option carries the next word into args unexamined, so handheld add --description
    // --help stores --help as the text instead of asking for help. A value option as the last word
    // is passed on alone, for the command's parser to refuse.
    for (const char* value_option : kValueOptions) {
      if (arg == value_option && i + 1 < argv.size()) {
        options->args.push_back(argv[++i]);
        break;
      }
    }
  }
  return true;
}

// Answers kUsage for an empty command, null for an unknown one, and otherwise a page built in a
// function-static string; the pointer stays valid until the next call for a known command rebuilds
// it.
const char* HandheldUsage(const std::string& command) {
  if (command.empty()) return kUsage;
  static std::string text;
  for (const CCommandUsage& c : kCommands) {
    if (command != c.command) continue;
    text = std::string(c.head) + (c.event_options ? kEventOptions : "") + c.tail;
    return text.c_str();
  }
  return nullptr;
}

namespace {
// The command itself, connected to the handheld or not as it needs.
int RunHandheldCommand(const HandheldOptions& options);
}  // namespace

// With help set no command runs and the device is never opened: the page goes to stdout with
// success, or an unknown command is a usage error.
int RunHandheld(const HandheldOptions& options) {
  if (options.help) {
    const char* usage = HandheldUsage(options.command);
    if (usage == nullptr)
      return HandheldError(kHandheldUsage, "unknown command " + options.command);
    std::fputs(usage, stdout);
    return kHandheldOk;
  }
  // DisconnectHandheld follows every command whatever status it returns, including commands that
  // stopped before connecting.
  const int status = RunHandheldCommand(options);
  DisconnectHandheld();
  return status;
}

namespace {
// Exact, case-sensitive matches; delete and archive share RunDelete, with false for delete and
// true for archive.
int RunHandheldCommand(const HandheldOptions& options) {
  const std::string& c = options.command;
  if (c.empty()) return HandheldError(kHandheldUsage, "no command given (see handheld --help)");
  if (c == "list") return RunList(options);
  if (c == "add") return RunAdd(options);
  if (c == "edit") return RunEdit(options);
  if (c == "delete") return RunDelete(options, false);
  if (c == "archive") return RunDelete(options, true);
  if (c == "categories") return RunCategories(options);
  if (c == "raw") return RunRaw(options);
  if (c == "reset") return RunReset(options);
  return HandheldError(kHandheldUsage, "unknown command " + c + " (see handheld --help)");
}
}  // namespace

// Writes the message after "handheld: " with a newline to stderr and hands the status back, so
// callers can end with return HandheldError(...).
int HandheldError(int status, const std::string& message) {
  std::fprintf(stderr, "handheld: %s\n", message.c_str());
  return status;
}

// Opens the device image under options.home; on failure the error is printed here with the refused
// status, and the caller gets false and still returns its own status.
bool Connect(const HandheldOptions& options) {
  std::string error;
  if (ConnectHandheld(options.home, &error)) return true;
  HandheldError(kHandheldRefused, error);
  return false;
}

// Accepts 1 to 10 ASCII digits with a value from 1 to 4294967295; leading zeros pass, so 007 gives
// 7. Signs, spaces and hex fail the digit check before strtoull sees them.
bool ParseRecordId(const std::string& text, uint32_t* id) {
  if (text.empty() || text.size() > 10 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  // Ten digits always fit in unsigned long long, so strtoull cannot overflow; 9999999999 parses
  // and is then refused by the range check.
  const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
  // Zero is refused, so handheld delete 0 is bad usage rather than a failed lookup.
  if (value == 0 || value > 0xFFFFFFFFull) return false;
  *id = static_cast<uint32_t>(value);
  return true;
}
