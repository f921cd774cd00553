// Running the iCalendar driver's commands in the fuzz targets: a fixed today and zone, the
// calendar and exchange files in the scratch folder, and libical's own reading of a calendar text
// as the independent view of what it holds.
#ifndef DBC_FUZZ_ICAL_SUPPORT_H_
#define DBC_FUZZ_ICAL_SUPPORT_H_

#include <libical/ical.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "drivers/ical/commands.h"
#include "fuzz/fuzz_support.h"

namespace fuzz_support {

// Today for the driver, and the window's length: a month, so that a rule with an occurrence a
// second cannot ask for more than the driver's expansion allows.
constexpr char kToday[] = "20240320";
constexpr int kWindowDays = 30;

inline void SetUpDriver() {
  UseZone("Europe/Berlin");
  setenv("DATEBOOK_DRIVER_TODAY", kToday, 1);
  icalerror_set_errors_are_fatal(0);
}

inline ical_driver::CDriverRequest DriverRequest(const std::string& file) {
  ical_driver::CDriverRequest request;
  request.folder = ScratchFolder();
  request.file = file;
  request.days = kWindowDays;
  request.calendar_path = ScratchPath("cal.ics");
  return request;
}

struct CIcalFree {
  void operator()(icalcomponent* c) const {
    if (c != nullptr) icalcomponent_free(c);
  }
};

// The VCALENDARs of a text as libical reads it (several are wrapped in an XROOT).
inline std::vector<icalcomponent*> Calendars(icalcomponent* root) {
  std::vector<icalcomponent*> out;
  if (root == nullptr) return out;
  if (icalcomponent_isa(root) == ICAL_VCALENDAR_COMPONENT) {
    out.push_back(root);
  } else if (icalcomponent_isa(root) == ICAL_XROOT_COMPONENT) {
    for (icalcomponent* c = icalcomponent_get_first_component(root, ICAL_VCALENDAR_COMPONENT); c;
         c = icalcomponent_get_next_component(root, ICAL_VCALENDAR_COMPONENT)) {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace fuzz_support

#endif  // DBC_FUZZ_ICAL_SUPPORT_H_
