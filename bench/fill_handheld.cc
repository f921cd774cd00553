// Fills a home's handheld with many events in one run, for the benchmarks: each line of the
// standard input holds the options of one `handheld add` (TAB between them), and becomes a Date
// Book record exactly as that command would write it. Setting up 9,999 events this way takes
// seconds instead of 9,999 program starts.
//
// usage: fill_handheld HOME < lines     (exit status 0, or 1 with the failing line named)
#include <stdio.h>

#include <iostream>
#include <string>
#include <vector>

#include "host/device/device_control.h"
#include "host/handheld/date_book.h"
#include "host/handheld/event_options.h"

namespace {

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  size_t from = 0;
  for (size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1) {
    fields.push_back(line.substr(from, tab - from));
  }
  fields.push_back(line.substr(from));
  return fields;
}

int Fail(const std::string& message) {
  fprintf(stderr, "fill_handheld: %s\n", message.c_str());
  DeviceCloseImage();
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return Fail("usage: fill_handheld HOME < lines of add options");
  std::string error;
  if (!ConnectHandheld(argv[1], &error)) return Fail(error);
  CCategoryBlock categories;
  std::vector<uint8_t> app_info;
  if (ReadDateBookCategories(&categories, &app_info, &error) != kDeviceOk) return Fail(error);
  std::string line;
  for (int number = 1; std::getline(std::cin, line); ++number) {
    CEventOptions event;
    if (!ParseEventOptions(SplitTabs(line), true, &event, &error)) {
      return Fail("line " + std::to_string(number) + ": " + error);
    }
    CRawDateBkRecord raw;
    raw.start_hour = raw.start_minute = raw.end_hour = raw.end_minute = kRawUntimed;
    DeviceRecord record;
    if (!ApplyEventOptions(event, categories, &raw, &record, &error)) {
      return Fail("line " + std::to_string(number) + ": " + error);
    }
    const int32_t written = WriteDateBookRecord(&record);
    if (written != kDeviceOk) {
      return Fail("line " + std::to_string(number) + ": " + DeviceErrorText(written));
    }
  }
  DeviceCloseImage();
  return 0;
}
