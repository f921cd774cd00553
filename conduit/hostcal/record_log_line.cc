// The description of a Date Book record in a line of the HotSync log.
#include <stdio.h>

#include <string>

#include "conduit/format/profs_record.h"
#include "conduit/hostcal/profs_monitor.h"
#include "conduit/resources/string_table.h"
#include "tablelib/local_time.h"

namespace {

// Descriptions longer than 40 characters are cut to their first 40 before they enter the line.
constexpr size_t kLogDescriptionLength = 40;
constexpr int32_t kUntimedTextLength = 19;
constexpr int32_t kAmPmTextSize = 3;  // two characters and the terminator
constexpr int32_t kLastAmHour = 12;

}  // namespace

void CProfsMonitor::FormatRecordForLog(CBaseRecord& base, char* buffer) {
  CDateBkRecord* record = dynamic_cast<CDateBkRecord*>(&base);
  // A record that is not a CDateBkRecord, or a null buffer, leaves the buffer untouched.
  if (record == nullptr || buffer == nullptr) return;
  std::string description;
  record->GetDescription(description);
  if (description.size() > kLogDescriptionLength) description.resize(kLogDescriptionLength);
  int32_t start = 0;
  record->GetStartTime(start);
  tablelib::CLocalTime local;
  tablelib::BreakDownLocalTime(start, &local);

  char when[32];
  if (record->IsUnTimed()) {
    char untimed[kUntimedTextLength + 1] = {};
    os_.LoadString(module_, IDS_UNTIMED, untimed, sizeof untimed);
    snprintf(when, sizeof when, "%s", untimed);
  } else {
    char am_pm[kAmPmTextSize] = {};
    // Hours up to 12 keep their value and take the am text; later hours drop 12 and take the pm
    // text, so 15:05 prints as 3:05 followed by the pm text.
    const bool am = local.hour <= kLastAmHour;
    os_.LoadString(module_, am ? IDS_AM : IDS_PM, am_pm, sizeof am_pm);
    // A precision of .1 gives the hour at least one digit, and .2 pads the minute to two digits,
    // as in 9:05.
    snprintf(when, sizeof when, "%.1ld:%.2ld%s",
             static_cast<long>(am ? local.hour : local.hour - kLastAmHour),
             static_cast<long>(local.minute), am_pm);
  }
  char date[48];
  snprintf(date, sizeof date, "%.1ld/%.1ld/%.4ld, ", static_cast<long>(local.month),
           static_cast<long>(local.day), static_cast<long>(local.year));
  const std::string line = "       " + description + ", " + date + when;
  // The line is cut to kLogLineSize bytes with its terminator, so buffer must hold that many.
  snprintf(buffer, kLogLineSize, "%s", line.c_str());
}
