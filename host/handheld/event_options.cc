/*
 * Parses the add and edit command-line options into CEventOptions and applies them to a Date Book
 * record. ParseEventOptions walks the arguments: flag options stand alone, and each other option
 * takes the next argument as its value through ParseValue. Clashing pairs and add's required
 * options are checked after the whole list is read. ApplyEventOptions works on copies of the
 * record's fields and checks every rule and the encoded size. Only then does it write raw and
 * record, so a failure leaves both as they were.
 */
#include "host/handheld/event_options.h"

#include <algorithm>
#include <cstdlib>
#include <set>

#include "host/handheld/date_book.h"
#include "host/handheld/text_charset.h"

namespace {

// Pairs each raw repeat kind with its option word; RepeatKindName reads the table one way and
// ParseValue the other.
struct CKindName {
  int8_t kind;
  const char* name;
};
const CKindName kKindNames[] = {{kRawRepeatDaily, "daily"},
                                {kRawRepeatWeekly, "weekly"},
                                {kRawRepeatMonthlyByDay, "monthly-by-day"},
                                {kRawRepeatMonthlyByDate, "monthly-by-date"},
                                {kRawRepeatYearly, "yearly"}};

// Options that stand alone, and which of them edit alone accepts.
const char* const kFlagOptions[] = {"--private", "--public",           "--no-alarm", "--no-repeat",
                                    "--no-note", "--clear-exceptions", "--untimed"};
// Every flag option except --private is for edit only; add takes --private but refuses --public,
// --untimed and the --no-* flags.
bool EditOnly(const std::string& option) {
  return option != "--private";
}

// Digits only, so signs and spaces fail. At most nine digits keeps strtol's result below 2^31;
// "007" parses as 7.
bool ParseNumber(const std::string& text, int32_t low, int32_t high, int32_t* value) {
  if (text.empty() || text.size() > 9 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  const int32_t n = static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
  if (n < low || n > high) return false;
  *value = n;
  return true;
}

// Checks two things in turn: that the text names a real calendar day, then that its year lies in
// the range a date word holds.
bool ParseHandheldDate(const std::string& option, const std::string& text, CDate* date,
                       std::string* error) {
  if (!ParseDate(text, date)) {
    *error = option + ": " + text + " is not a day of the calendar (YYYY-MM-DD)";
    return false;
  }
  if (date->year < kDateWordFirstYear || date->year > kDateWordLastYear) {
    *error = option + ": " + text + " lies outside 1904 to 2031, the years the handheld holds";
    return false;
  }
  return true;
}

// Called on the converted bytes, so the length limit counts handheld bytes. The first rule broken
// is the one reported.
bool CheckText(const std::string& option, const std::string& text, std::string* error) {
  if (text.find('\0') != std::string::npos) {
    *error = option + ": the text holds a NUL byte, which ends a handheld text";
  } else if (text.find('\r') != std::string::npos) {
    *error = option + ": the text holds a carriage return; handheld lines end with a line feed";
  } else if (text.size() > kRawMaxTextLength) {
    *error = option + ": the text has " + std::to_string(text.size()) + " bytes, more than the " +
             std::to_string(kRawMaxTextLength) + " a handheld text holds";
  } else {
    return true;
  }
  return false;
}

// "N" with a unit m, h or d.
bool ParseAlarm(const std::string& text, uint8_t* advance, uint8_t* unit) {
  // Needs at least one digit and a unit letter: "15m" gives 15 minutes, "m" fails and "256h"
  // fails.
  if (text.size() < 2) return false;
  const char letter = text.back();
  int32_t n = 0;
  if (!ParseNumber(text.substr(0, text.size() - 1), 0, 255, &n)) return false;
  if (letter == 'm') {
    *unit = kRawAlarmMinutes;
  } else if (letter == 'h') {
    *unit = kRawAlarmHours;
  } else if (letter == 'd') {
    *unit = kRawAlarmDays;
  } else {
    return false;
  }
  *advance = static_cast<uint8_t>(n);
  return true;
}

// "mon,wed,..." as week-day bits.
bool ParseDays(const std::string& text, uint8_t* days) {
  // Splits on commas and ORs in one bit per named day; a repeated name sets the same bit again.
  uint8_t bits = 0;
  size_t at = 0;
  while (true) {
    // When no comma is left, comma - at is huge, and substr takes the rest of the text.
    const size_t comma = text.find(',', at);
    int32_t day = 0;
    if (!ParseWeekDayName(text.substr(at, comma - at), &day)) return false;
    bits = static_cast<uint8_t>(bits | (1 << day));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  *days = bits;
  return true;
}

// Parses the value of one option into options; false with *error.
bool ParseValue(const std::string& option, const std::string& value, CEventOptions* o,
                std::string* error) {
  auto bad = [&](const char* what) {
    *error = option + ": " + value + " is not " + what;
    return false;
  };
  if (option == "--date") {
    // The has_ flag is set before the value is checked; on failure the whole parse is abandoned
    // anyway.
    o->has_date = true;
    return ParseHandheldDate(option, value, &o->date, error);
  }
  if (option == "--start" || option == "--end") {
    const bool start = option == "--start";
    (start ? o->has_start : o->has_end) = true;
    if (!ParseTime(value, start ? &o->start_hour : &o->end_hour,
                   start ? &o->start_minute : &o->end_minute)) {
      return bad("a time (HH:MM, 00:00 to 23:59)");
    }
    return true;
  }
  if (option == "--description" || option == "--note") {
    const bool description = option == "--description";
    (description ? o->has_description : o->has_note) = true;
    // Typed as UTF-8, stored as the handheld stores text.
    std::string bytes;
    std::string why;
    // Converted first so CheckText sees the bytes the handheld will store.
    if (!TerminalToHandheld(value, &bytes, &why)) {
      *error = option + ": " + why;
      return false;
    }
    (description ? o->description : o->note) = bytes;
    return CheckText(option, bytes, error);
  }
  if (option == "--alarm") {
    o->has_alarm = true;
    if (!ParseAlarm(value, &o->alarm_advance, &o->alarm_unit)) {
      return bad("an alarm (0 to 255 followed by m, h or d)");
    }
    return true;
  }
  if (option == "--repeat") {
    o->has_repeat = true;
    // Only exact, lowercase names match.
    for (const CKindName& k : kKindNames) {
      if (value == k.name) {
        o->repeat_kind = k.kind;
        return true;
      }
    }
    return bad("a repeat (daily, weekly, monthly-by-day, monthly-by-date or yearly)");
  }
  if (option == "--every") {
    o->has_every = true;
    int32_t n = 0;
    if (!ParseNumber(value, 1, 255, &n)) return bad("an interval (1 to 255)");
    o->every = static_cast<uint8_t>(n);
    return true;
  }
  if (option == "--days") {
    o->has_days = true;
    if (!ParseDays(value, &o->days)) return bad("a list of days (sun,mon,tue,wed,thu,fri,sat)");
    return true;
  }
  if (option == "--until") {
    o->has_until = true;
    return ParseHandheldDate(option, value, &o->until, error);
  }
  if (option == "--week-start") {
    o->has_week_start = true;
    if (value != "sun" && value != "mon") return bad("a first day of the week (sun or mon)");
    // Stored as 0 for Sunday and 1 for Monday.
    o->week_start = value == "mon" ? 1 : 0;
    return true;
  }
  if (option == "--except") {
    // --except may repeat, and each date is appended; ApplyEventOptions merges them with the
    // record's own.
    CDate date;
    if (!ParseHandheldDate(option, value, &date, error)) return false;
    o->exceptions.push_back(date);
    return true;
  }
  if (option == "--category") {
    o->has_category = true;
    // Kept as text; ApplyEventOptions resolves it against the handheld's categories.
    o->category = value;
    return true;
  }
  *error = "unknown option " + option;
  return false;
}

// Both options count only when both appear in `seen`, whatever their order.
bool Clash(const std::set<std::string>& seen, const char* a, const char* b, std::string* error) {
  if (seen.count(a) && seen.count(b)) {
    *error = std::string(a) + " and " + b + " cannot stand together";
    return true;
  }
  return false;
}

// "09:30" becomes 570 minutes since midnight.
int32_t Minutes(int32_t hour, int32_t minute) {
  return hour * 60 + minute;
}

}  // namespace

// Answers "" for an unknown kind, which callers show as the number.
const char* RepeatKindName(int8_t kind) {
  for (const CKindName& k : kKindNames) {
    if (k.kind == kind) return k.name;
  }
  return "";
}

bool ParseEventOptions(const std::vector<std::string>& args, bool for_add, CEventOptions* options,
                       std::string* error) {
  CEventOptions o;
  std::set<std::string> seen;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& option = args[i];
    // `seen` holds option words, not values, so giving an option twice is refused even with equal
    // values; only --except may repeat.
    if (option != "--except" && seen.count(option)) {
      *error = option + " is given twice";
      return false;
    }
    seen.insert(option);
    // Flag options consume no value argument.
    const auto flag = std::find(std::begin(kFlagOptions), std::end(kFlagOptions), option);
    if (flag != std::end(kFlagOptions)) {
      if (for_add && EditOnly(option)) {
        *error = option + " belongs to edit, not to add";
        return false;
      }
      // Flags accumulate across the loop; --public sets has_private while leaving is_private
      // false.
      o.has_private = o.has_private || option == "--private" || option == "--public";
      o.is_private = o.is_private || option == "--private";
      o.no_alarm = o.no_alarm || option == "--no-alarm";
      o.no_repeat = o.no_repeat || option == "--no-repeat";
      o.no_note = o.no_note || option == "--no-note";
      o.clear_exceptions = o.clear_exceptions || option == "--clear-exceptions";
      o.untimed = o.untimed || option == "--untimed";
      continue;
    }
    // Anything not starting with "--" that is not a value is rejected.
    if (option.rfind("--", 0) != 0) {
      *error = "unexpected argument " + option;
      return false;
    }
    // The next argument is taken as the value even if it starts with "--".
    if (i + 1 >= args.size()) {
      *error = option + " needs a value";
      return false;
    }
    if (!ParseValue(option, args[++i], &o, error)) return false;
  }
  // Checked after every argument is read, so a clash is found in any order.
  if (Clash(seen, "--private", "--public", error) || Clash(seen, "--alarm", "--no-alarm", error) ||
      Clash(seen, "--note", "--no-note", error) || Clash(seen, "--repeat", "--no-repeat", error) ||
      Clash(seen, "--untimed", "--start", error) || Clash(seen, "--untimed", "--end", error)) {
    return false;
  }
  if (for_add) {
    // When both are missing, --date is named.
    if (!o.has_date || !o.has_description) {
      *error = std::string("add needs ") + (o.has_date ? "--description" : "--date");
      return false;
    }
    // A new event is either untimed or has both times.
    if (o.has_start != o.has_end) {
      *error = std::string(o.has_start ? "--start" : "--end") + " needs " +
               (o.has_start ? "--end" : "--start");
      return false;
    }
  }
  *options = o;
  // *options changes only on success.
  return true;
}

bool ApplyEventOptions(const CEventOptions& o, const CCategoryBlock& categories,
                       CRawDateBkRecord* raw, DeviceRecord* record, std::string* error) {
  CRawDateBkRecord r = *raw;
  // Every applied edit marks the record dirty so the next HotSync carries it.
  uint8_t attributes = static_cast<uint8_t>(record->attributes | kRecAttrDirty);
  uint8_t category = record->category;
  if (o.has_category) {
    // Matches the name exactly; "Unfiled" finds slot 0.
    const int32_t index = FindCategory(categories, o.category);
    if (index < 0) {
      *error =
          "--category: the handheld has no category " + o.category + " (see handheld categories)";
      return false;
    }
    category = static_cast<uint8_t>(index);
  }
  if (o.has_private) {
    attributes = static_cast<uint8_t>(o.is_private ? attributes | kRecAttrPrivate
                                                   : attributes & ~kRecAttrPrivate);
  }
  // `date` is the event's date after any --date, and later drives the weekday and week of repeat
  // rules.
  if (o.has_date) r.date = DateToWord(o.date);
  const CDate date = WordToDate(r.date);

  // All four time fields become kRawUntimed together.
  if (o.untimed) {
    r.start_hour = r.start_minute = r.end_hour = r.end_minute = kRawUntimed;
  } else if (o.has_start || o.has_end) {
    // An untimed event has no other end to pair with the one given.
    if (r.IsUntimed() && o.has_start != o.has_end) {
      *error = std::string(o.has_start ? "--start" : "--end") + ": the event is untimed; give " +
               (o.has_start ? "--end" : "--start") + " too";
      return false;
    }
    if (o.has_start) {
      r.start_hour = static_cast<uint8_t>(o.start_hour);
      r.start_minute = static_cast<uint8_t>(o.start_minute);
    }
    if (o.has_end) {
      r.end_hour = static_cast<uint8_t>(o.end_hour);
      r.end_minute = static_cast<uint8_t>(o.end_minute);
    }
    // Equal times are allowed. For 10:00 to 09:30, 570 < 600, so the edit is refused.
    if (Minutes(r.end_hour, r.end_minute) < Minutes(r.start_hour, r.start_minute)) {
      *error = std::string(o.has_end ? "--end: " : "--start: ") + "the end " +
               FormatTime(r.end_hour, r.end_minute) + " lies before the start " +
               FormatTime(r.start_hour, r.start_minute);
      return false;
    }
  }

  if (o.has_description) {
    r.flags |= kRawFlagDescription;
    r.description = o.description;
  }
  if (o.has_note) {
    r.flags |= kRawFlagNote;
    r.note = o.note;
  } else if (o.no_note) {
    // --no-note clears the flag and the text.
    r.flags &= static_cast<uint8_t>(~kRawFlagNote);
    r.note.clear();
  }
  if (o.has_alarm) {
    r.flags |= kRawFlagAlarm;
    r.alarm_advance = o.alarm_advance;
    r.alarm_unit = o.alarm_unit;
  } else if (o.no_alarm) {
    // --no-alarm clears only the flag; advance and unit stay in the record.
    r.flags &= static_cast<uint8_t>(~kRawFlagAlarm);
  }

  if (o.no_repeat) {
    // Dropping the repeat drops its exceptions too.
    r.flags &= static_cast<uint8_t>(~(kRawFlagRepeat | kRawFlagExceptions));
    r.exceptions.clear();
  }
  if (o.has_repeat) {
    // A record that did not repeat before gets no end date, an interval of 1 and first day 0.
    const bool repeated = (r.flags & kRawFlagRepeat) != 0;
    if (!repeated) {
      r.repeat_end = kRawNoEndDate;
      r.interval = 1;
      r.first_day_of_week = 0;
    }
    // A new weekly rule repeats on the event's weekday unless --days says otherwise.
    if (!repeated || r.repeat_kind != kRawRepeatWeekly) {
      // r.repeat_kind still holds the old kind here, so an existing weekly rule keeps its days.
      // Otherwise a Wednesday event, for example, gets only Wednesday's bit.
      r.repeat_on = static_cast<uint8_t>(1 << WeekDay(date));
    }
    r.flags |= kRawFlagRepeat;
    r.repeat_kind = o.repeat_kind;
  }
  const bool repeats = (r.flags & kRawFlagRepeat) != 0;
  // When several repeat-only options are given, the first in this order names the error.
  const char* needs_repeat = o.has_every             ? "--every"
                             : o.has_days            ? "--days"
                             : o.has_until           ? "--until"
                             : o.has_week_start      ? "--week-start"
                             : !o.exceptions.empty() ? "--except"
                                                     : nullptr;
  if (!repeats && needs_repeat != nullptr) {
    *error = std::string(needs_repeat) + ": the event does not repeat (give --repeat)";
    return false;
  }
  if (repeats) {
    if (o.has_every) r.interval = o.every;
    if (o.has_until) r.repeat_end = DateToWord(o.until);
    if (o.has_days) {
      if (r.repeat_kind != kRawRepeatWeekly) {
        *error = "--days: only a weekly repeat has days";
        return false;
      }
      r.repeat_on = o.days;
    }
    if (o.has_week_start) {
      if (r.repeat_kind == kRawRepeatDaily) {
        *error = "--week-start: a daily repeat has no first day of the week";
        return false;
      }
      r.first_day_of_week = o.week_start;
    }
    // A daily rule always stores first day 0, even one kept from an older rule.
    if (r.repeat_kind == kRawRepeatDaily) r.first_day_of_week = 0;
    if (r.repeat_kind == kRawRepeatMonthlyByDay) {
      // The week and weekday come from the date; days 29 to 31 lie in the last week.
      const int32_t week = std::min<int32_t>((date.day - 1) / kRawDaysPerWeek, kRawLastWeek);
      r.repeat_on = static_cast<uint8_t>(week * kRawDaysPerWeek + WeekDay(date));
    } else if (r.repeat_kind != kRawRepeatWeekly) {
      // Kinds other than weekly and monthly-by-day keep repeat_on at 0.
      r.repeat_on = 0;
    }
    // The error names --until when given, otherwise --date, since the date may have moved past an
    // end the record already held.
    if (r.repeat_end != kRawNoEndDate && WordToDate(r.repeat_end) < date) {
      *error = std::string(o.has_until ? "--until: " : "--date: ") + "the repeat ends on " +
               FormatDateWord(r.repeat_end) + ", before the event's date " + FormatDateWord(r.date);
      return false;
    }
  }

  // Clearing comes before adding, so --clear-exceptions with --except X leaves only X.
  if (o.clear_exceptions) {
    r.exceptions.clear();
    r.flags &= static_cast<uint8_t>(~kRawFlagExceptions);
  }
  if (!o.exceptions.empty()) {
    // The set merges the old and new days, drops duplicates and sorts them by date word.
    std::set<uint16_t> days(r.exceptions.begin(), r.exceptions.end());
    for (const CDate& d : o.exceptions) days.insert(DateToWord(d));
    r.exceptions.assign(days.begin(), days.end());
    r.flags |= kRawFlagExceptions;
  }

  // The size is known only once encoded. The note is blamed first, then the description, otherwise
  // no option is named.
  std::vector<uint8_t> data = EncodeRawDateBkRecord(r);
  if (data.size() > kRawMaxRecordSize) {
    *error = std::string(o.has_note          ? "--note: "
                         : o.has_description ? "--description: "
                                             : "") +
             "the record would take " + std::to_string(data.size()) + " bytes, more than the " +
             std::to_string(kRawMaxRecordSize) + " a handheld record holds";
    return false;
  }
  *raw = r;
  // Fields are written back only here, after every check has passed.
  record->attributes = attributes;
  record->category = category;
  record->data = std::move(data);
  return true;
}
