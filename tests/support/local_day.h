// Days relative to today in the machine's local time, as the programs under test see them.
#ifndef DBC_TESTS_SUPPORT_LOCAL_DAY_H_
#define DBC_TESTS_SUPPORT_LOCAL_DAY_H_

#include <time.h>

#include <string>

namespace test_support {

// YYYYMMDD, or YYYY-MM-DD with `dashes`, of today plus `days`, local time.
inline std::string LocalDay(int days, bool dashes) {
  time_t now = time(nullptr) + days * 86400;
  struct tm local {};
  localtime_r(&now, &local);
  char text[16];
  strftime(text, sizeof text, dashes ? "%Y-%m-%d" : "%Y%m%d", &local);
  return text;
}

// The calendar day `days` after `day` (YYYY-MM-DD), as YYYYMMDD or, with dashes, YYYY-MM-DD.
inline std::string DayAfter(const std::string& day, int days, bool dashes) {
  struct tm parts {};
  parts.tm_year = std::stoi(day.substr(0, 4)) - 1900;
  parts.tm_mon = std::stoi(day.substr(5, 2)) - 1;
  parts.tm_mday = std::stoi(day.substr(8, 2)) + days;
  parts.tm_hour = 12;
  time_t t = timegm(&parts);
  gmtime_r(&t, &parts);
  char text[16];
  strftime(text, sizeof text, dashes ? "%Y-%m-%d" : "%Y%m%d", &parts);
  return text;
}

}  // namespace test_support

#endif  // DBC_TESTS_SUPPORT_LOCAL_DAY_H_
