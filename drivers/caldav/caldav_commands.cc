#include "drivers/caldav/caldav_commands.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <set>

#include "drivers/caldav/local_state.h"
#include "drivers/ical/calendar_props.h"
#include "drivers/ical/local_clock.h"

namespace caldav_driver {
namespace {

using ical_driver::ComponentPtr;
using ical_driver::Fail;

// Hrefs per calendar-multiget request.
constexpr size_t kMultigetBatch = 500;

// The state's lock: one run of the driver at a time on a configuration. Released when the
// process ends, however it ends.
class CStateLock {
 public:
  ~CStateLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Take(const std::string& path, std::string* error) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      *error = "the lock " + path + " cannot be opened: " + std::strerror(errno);
      return false;
    }
    for (int i = 0; i < 100; ++i) {
      if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
      ::usleep(100000);
    }
    *error = "another run of the driver holds " + path;
    return false;
  }

 private:
  int fd_ = -1;
};

struct CSession {
  CConfig config;
  CServer server;
  CStateLock lock;
  std::string state_path;
  std::string config_path;
  std::string command;

  // Leaves the number of requests of the last run of each command in <config>.requests
  // ("extract 1"), so that a person (and the benchmark) can see what a HotSync cost the server.
  ~CSession() {
    if (command.empty()) return;
    const std::string path = config_path + ".requests";
    std::string kept;
    if (std::FILE* in = std::fopen(path.c_str(), "r")) {
      char line[128];
      while (std::fgets(line, sizeof line, in) != nullptr) {
        if (std::strncmp(line, (command + " ").c_str(), command.size() + 1) != 0) kept += line;
      }
      std::fclose(in);
    }
    std::FILE* out = std::fopen(path.c_str(), "w");
    if (out == nullptr) return;
    std::fprintf(out, "%s%s %d\n", kept.c_str(), command.c_str(), server.RequestCount());
    std::fclose(out);
  }
};

bool OpenSession(const CCaldavRequest& request, CSession* session, CDriverFailure* failure) {
  std::string error;
  if (!ReadConfig(request.config_path, &session->config, &error)) {
    return Fail(failure, ical_driver::kExitUsage, error);
  }
  if (!session->server.Open(session->config, failure)) return false;
  session->state_path = StatePath(request.config_path);
  session->config_path = request.config_path;
  if (!session->lock.Take(request.config_path + ".lock", &error)) {
    return Fail(failure, ical_driver::kExitCalendar, error);
  }
  session->command = request.command;
  return true;
}

// Reads the state; a missing one, or one of another URL, is a new, empty state.
bool LoadState(const CSession& session, ComponentPtr* state, bool* fresh, CDriverFailure* failure) {
  std::string bytes;
  std::string error;
  bool missing = false;
  *fresh = false;
  if (!ical_driver::ReadWholeFile(session.state_path, &bytes, &missing, &error)) {
    if (!missing) return Fail(failure, ical_driver::kExitCalendar, error);
  } else {
    *state = ical_driver::ParseCalendarText(bytes, &error, ical_driver::ParseCheck::kTolerantQuiet);
    if (*state == nullptr) {
      return Fail(failure, ical_driver::kExitCalendar,
                  "the driver's state " + session.state_path + " cannot be read: " + error);
    }
    if (ical_driver::GetX(state->get(), kUrlProp).value_or("") == session.config.url) return true;
  }
  *state = NewState(session.config.url);
  *fresh = true;
  return true;
}

bool SaveState(const std::string& path, icalcomponent* state, CDriverFailure* failure) {
  char* text = icalcomponent_as_ical_string_r(state);
  const std::string bytes = text != nullptr ? text : "";
  icalmemory_free_buffer(text);
  std::string error;
  if (!ical_driver::WriteFileAtomically(path, bytes, &error)) {
    return Fail(failure, ical_driver::kExitWrite, error);
  }
  return true;
}

std::string EtagOf(const HrefIndex& index, const std::string& href) {
  auto found = index.find(href);
  if (found == index.end() || found->second.empty()) return "";
  return ical_driver::GetX(found->second.front(), kEtagProp).value_or("");
}

std::string UtcText(time_t t) {
  struct tm utc;
  gmtime_r(&t, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
  return text;
}

// Brings the state up to date with the server. Answers whether the state changed.
bool RefreshState(CSession* session, icalcomponent* state, bool* changed, CDriverFailure* failure) {
  CServer& server = session->server;
  HrefIndex index = EventsByHref(state);
  const std::string token = ical_driver::GetX(state, kSyncTokenProp).value_or("");
  const std::string collection = DecodeHref(server.CollectionPath());
  std::vector<std::string> fetch;
  std::string error;
  bool full = token.empty();
  *changed = false;
  if (!full) {
    CMultistatus ms;
    bool valid = true;
    if (!server.ChangesSince(token, &ms, &valid, failure)) return false;
    full = !valid;
    if (valid) {
      const std::map<std::string, std::string> stored = HrefsByDecoded(index);
      for (const CDavResponse& r : ms.responses) {
        const std::string decoded = DecodeHref(UrlPath(r.href));
        if (decoded == collection) continue;
        auto found = stored.find(decoded);
        if (r.status == 404) {
          if (found != stored.end()) {
            ForgetResource(state, &index, found->second);
            *changed = true;
          }
        } else if (found == stored.end() || EtagOf(index, found->second) != r.etag) {
          fetch.push_back(found != stored.end() ? found->second : UrlPath(r.href));
        }
      }
      if (!ms.sync_token.empty() && ms.sync_token != token) {
        ical_driver::SetX(state, kSyncTokenProp, ms.sync_token);
        *changed = true;
      }
    }
  }
  if (full) {
    // The token is read before the query, so that a change made between the two is seen again by
    // the next run rather than missed.
    CDavResponse properties;
    if (!server.ReadCollection(&properties, failure)) return false;
    // A server without sync-tokens: the same ctag as at the last extract says that nothing in the
    // collection changed, and the state holds every event from that day on.
    const std::string ctag = ical_driver::GetX(state, kCtagProp).value_or("");
    if (properties.sync_token.empty() && !ctag.empty() && ctag == properties.ctag) return true;
    CMultistatus ms;
    if (!server.QueryFrom(UtcText(ical_driver::StartOfToday()), &ms, failure)) return false;
    const std::map<std::string, std::string> stored = HrefsByDecoded(index);
    std::set<std::string> seen;
    for (const CDavResponse& r : ms.responses) {
      const std::string decoded = DecodeHref(UrlPath(r.href));
      if (decoded == collection || r.status == 404) continue;
      seen.insert(decoded);
      auto found = stored.find(decoded);
      const std::string href = found != stored.end() ? found->second : UrlPath(r.href);
      if (found != stored.end() && EtagOf(index, href) == r.etag && !r.etag.empty()) continue;
      if (!r.has_data) {
        fetch.push_back(href);
      } else if (!StoreResource(state, &index, href, r.etag, r.data, &error)) {
        return Fail(failure, ical_driver::kExitCalendar, error);
      }
    }
    for (const auto& kv : stored) {
      if (seen.count(kv.first) == 0) ForgetResource(state, &index, kv.second);
    }
    if (properties.sync_token.empty()) {
      ical_driver::RemoveX(state, kSyncTokenProp);
    } else {
      ical_driver::SetX(state, kSyncTokenProp, properties.sync_token);
    }
    if (properties.ctag.empty()) {
      ical_driver::RemoveX(state, kCtagProp);
    } else {
      ical_driver::SetX(state, kCtagProp, properties.ctag);
    }
    *changed = true;
  }
  for (size_t at = 0; at < fetch.size(); at += kMultigetBatch) {
    const std::vector<std::string> batch(
        fetch.begin() + at, fetch.begin() + std::min(fetch.size(), at + kMultigetBatch));
    CMultistatus ms;
    if (!server.Multiget(batch, &ms, failure)) return false;
    std::map<std::string, std::string> asked;
    for (const std::string& href : batch) asked.emplace(DecodeHref(href), href);
    for (const CDavResponse& r : ms.responses) {
      auto found = asked.find(DecodeHref(UrlPath(r.href)));
      if (found == asked.end()) continue;
      if (r.status == 404 || !r.has_data) {
        ForgetResource(state, &index, found->second);
      } else if (!StoreResource(state, &index, found->second, r.etag, r.data, &error)) {
        return Fail(failure, ical_driver::kExitCalendar, error);
      }
      *changed = true;
    }
  }
  return true;
}

// ---- update -------------------------------------------------------------------------------

std::vector<icalcomponent*> VEvents(icalcomponent* calendar) {
  std::vector<icalcomponent*> events;
  for (icalcomponent* e = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); e;
       e = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
    events.push_back(e);
  }
  return events;
}

// A resource name for a new event: its UID with only characters that need no escaping in a URL.
std::string ResourceName(const std::string& uid) {
  std::string name;
  for (char c : uid) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.';
    name += plain ? c : '-';
  }
  return (name.empty() ? std::string("event") : name) + ".ics";
}

icalcomponent* ZoneNamed(icalcomponent* calendar, const std::string& tzid) {
  for (icalcomponent* z = icalcomponent_get_first_component(calendar, ICAL_VTIMEZONE_COMPONENT); z;
       z = icalcomponent_get_next_component(calendar, ICAL_VTIMEZONE_COMPONENT)) {
    icalproperty* p = icalcomponent_get_first_property(z, ICAL_TZID_PROPERTY);
    if (p != nullptr && icalproperty_get_tzid(p) != nullptr && tzid == icalproperty_get_tzid(p)) {
      return z;
    }
  }
  return nullptr;
}

// The text to PUT: the server's resource (`base`, or a new VCALENDAR) with its VEVENTs replaced
// by `events`, without the local properties, and the VTIMEZONEs they name that it lacks.
std::string ResourceText(icalcomponent* base, const std::vector<icalcomponent*>& events,
                         icalcomponent* zones_from) {
  ComponentPtr resource;
  if (base != nullptr) {
    resource.reset(icalcomponent_new_clone(base));
  } else {
    resource.reset(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
    icalcomponent_add_property(resource.get(), icalproperty_new_version("2.0"));
    icalcomponent_add_property(resource.get(),
                               icalproperty_new_prodid("-//datebook-conduit//caldav driver//EN"));
  }
  for (icalcomponent* e : VEvents(resource.get())) {
    icalcomponent_remove_component(resource.get(), e);
    icalcomponent_free(e);
  }
  for (icalcomponent* e : events) {
    icalcomponent* copy = icalcomponent_new_clone(e);
    StripLocal(copy);
    for (icalproperty* p = icalcomponent_get_first_property(copy, ICAL_ANY_PROPERTY); p;
         p = icalcomponent_get_next_property(copy, ICAL_ANY_PROPERTY)) {
      icalparameter* tz = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER);
      const char* tzid = tz != nullptr ? icalparameter_get_tzid(tz) : nullptr;
      if (tzid == nullptr || ZoneNamed(resource.get(), tzid) != nullptr) continue;
      icalcomponent* zone = ZoneNamed(zones_from, tzid);
      if (zone != nullptr)
        icalcomponent_add_component(resource.get(), icalcomponent_new_clone(zone));
    }
    icalcomponent_add_component(resource.get(), copy);
  }
  char* text = icalcomponent_as_ical_string_r(resource.get());
  std::string bytes = text != nullptr ? text : "";
  icalmemory_free_buffer(text);
  return bytes;
}

// Whether a resource holds anything but VEVENTs and VTIMEZONEs, which a DELETE would lose.
bool HoldsOtherComponents(icalcomponent* resource) {
  for (icalcomponent* c = icalcomponent_get_first_component(resource, ICAL_ANY_COMPONENT); c;
       c = icalcomponent_get_next_component(resource, ICAL_ANY_COMPONENT)) {
    const icalcomponent_kind kind = icalcomponent_isa(c);
    if (kind != ICAL_VEVENT_COMPONENT && kind != ICAL_VTIMEZONE_COMPONENT) return true;
  }
  return false;
}

enum class Action { kPut, kDelete, kDone };

struct CChange {
  std::string href;
  bool existed = false;
  std::string etag;  // the state's, for If-Match
  Action action = Action::kDone;
  ComponentPtr base;  // the server's resource, for a PUT of one that exists
  std::string new_etag;
  bool applied = false;
};

std::string ConflictMessage(const std::string& href, const std::string& what) {
  return "the event " + href + " " + what +
         " on the server since the last extract; this update wrote nothing over it, update.dat "
         "stays, and the next HotSync reads the server's version";
}

// Reads each changed resource back and decides what to send; fails on the first one that changed
// on the server since the extract.
bool CheckChanges(CServer* server, HrefIndex* after, std::vector<CChange>* changes,
                  std::string* conflict, CDriverFailure* failure) {
  for (CChange& change : *changes) {
    const std::vector<icalcomponent*>& wanted = (*after)[change.href];
    CHttpResponse response;
    if (!server->Get(change.href, &response, failure)) return false;
    if (response.status == 404 || response.status == 410) {
      if (wanted.empty()) {
        change.action = Action::kDone;
      } else if (change.existed) {
        *conflict = change.href;
        return Fail(failure, kExitConflict, ConflictMessage(change.href, "was deleted"));
      } else {
        change.action = Action::kPut;
      }
      continue;
    }
    if (response.status != 200) {
      return Fail(failure, ical_driver::kExitCalendar,
                  "the server answered GET " + change.href + " with HTTP " +
                      std::to_string(response.status));
    }
    std::string error;
    ComponentPtr current = ical_driver::ParseCalendarText(response.body, &error,
                                                          ical_driver::ParseCheck::kTolerantQuiet);
    if (current == nullptr) {
      return Fail(failure, ical_driver::kExitCalendar,
                  "the event " + change.href + " on the server cannot be read: " + error);
    }
    if (NormalForm(VEvents(current.get())) == NormalForm(wanted)) {
      // The server holds what this update writes: an update run before got this far.
      change.action = Action::kDone;
      change.new_etag = response.etag;
      continue;
    }
    if (!change.existed || response.etag.empty() || response.etag != change.etag) {
      *conflict = change.href;
      return Fail(failure, kExitConflict, ConflictMessage(change.href, "changed"));
    }
    change.action =
        wanted.empty() && !HoldsOtherComponents(current.get()) ? Action::kDelete : Action::kPut;
    change.base = std::move(current);
  }
  return true;
}

bool SendChanges(CServer* server, HrefIndex* after, icalcomponent* after_calendar,
                 std::vector<CChange>* changes, std::string* conflict, CDriverFailure* failure) {
  for (CChange& change : *changes) {
    CHttpResponse response;
    if (change.action == Action::kPut) {
      const std::string text =
          ResourceText(change.base.get(), (*after)[change.href], after_calendar);
      if (!server->Put(change.href, text, change.existed ? change.etag : "", &response, failure)) {
        return false;
      }
    } else if (change.action == Action::kDelete) {
      if (!server->Delete(change.href, change.etag, &response, failure)) return false;
      if (response.status == 404) response.status = 204;
    } else {
      change.applied = true;
      continue;
    }
    if (response.status == 412) {
      *conflict = change.href;
      return Fail(failure, kExitConflict, ConflictMessage(change.href, "changed"));
    }
    if (response.status / 100 != 2) {
      return Fail(failure, ical_driver::kExitCalendar,
                  "the server refused " +
                      std::string(change.action == Action::kPut ? "PUT " : "DELETE ") +
                      change.href + " with HTTP " + std::to_string(response.status));
    }
    change.new_etag = response.etag;
    change.applied = true;
  }
  return true;
}

// An update that an earlier run found in conflict with the server (a resource changed there since
// the extract the update was made from) does not write over that resource: the handheld's
// version becomes a new resource beside it (a new UID, made from the old one and the content, so
// that running the update again makes the same one), and a deletion leaves the server's version.
// The server's version loses its entry number and record ID, so that the next extract gives it to
// the handheld as a new event: both versions reach both sides, as the conduit keeps a conflict.
void KeepServerVersions(icalcomponent* before, icalcomponent* after,
                        const std::set<std::string>& conflicts, const std::string& collection) {
  HrefIndex before_index = EventsByHref(before);
  HrefIndex after_index = EventsByHref(after);
  for (const std::string& href : conflicts) {
    const std::vector<icalcomponent*>& server = before_index[href];
    std::vector<icalcomponent*>& mine = after_index[href];
    if (server.empty() || NormalForm(server) == NormalForm(mine)) continue;
    if (!mine.empty()) {
      const char* old_uid = icalcomponent_get_uid(mine.front());
      char digest[20];
      std::snprintf(digest, sizeof digest, "%08zx",
                    std::hash<std::string>()(NormalForm(mine)) & 0xffffffffu);
      const std::string uid = std::string(old_uid != nullptr ? old_uid : "event") + "-" + digest;
      for (icalcomponent* e : mine) {
        icalcomponent_set_uid(e, uid.c_str());
        ical_driver::SetX(e, kHrefProp, collection + ResourceName(uid));
        ical_driver::RemoveX(e, kEtagProp);
      }
    }
    for (icalcomponent* e : server) {
      icalcomponent* copy = icalcomponent_new_clone(e);
      for (const char* name :
           {ical_driver::kEntryProp, ical_driver::kRecordIdProp, ical_driver::kOccurrenceProp}) {
        ical_driver::RemoveX(copy, name);
      }
      icalcomponent_add_component(after, copy);
    }
  }
}

// The state after an update: the updated calendar, where every resource that was not sent keeps
// the events it had before.
void MergeApplied(icalcomponent* before, icalcomponent* after,
                  const std::vector<CChange>& changes) {
  HrefIndex before_index = EventsByHref(before);
  HrefIndex after_index = EventsByHref(after);
  for (const CChange& change : changes) {
    if (change.applied) {
      for (icalcomponent* e : after_index[change.href]) {
        ical_driver::SetX(e, kEtagProp, change.new_etag);
      }
      continue;
    }
    ForgetResource(after, &after_index, change.href);
    for (icalcomponent* e : before_index[change.href]) {
      icalcomponent_add_component(after, icalcomponent_new_clone(e));
    }
  }
}

}  // namespace

bool RunCaldavExtract(const CCaldavRequest& request, CDriverFailure* failure) {
  CSession session;
  if (!OpenSession(request, &session, failure)) return false;
  ComponentPtr state;
  bool fresh = false;
  if (!LoadState(session, &state, &fresh, failure)) return false;
  bool changed = false;
  if (!RefreshState(&session, state.get(), &changed, failure)) return false;
  if ((changed || fresh) && !SaveState(session.state_path, state.get(), failure)) return false;
  ical_driver::CDriverRequest extract = request.exchange;
  extract.calendar_path = session.state_path;
  return ical_driver::RunExtract(extract, failure);
}

bool RunCaldavUpdate(const CCaldavRequest& request, CDriverFailure* failure) {
  CSession session;
  if (!OpenSession(request, &session, failure)) return false;
  ComponentPtr before;
  bool fresh = false;
  if (!LoadState(session, &before, &fresh, failure)) return false;
  if (fresh) {
    return Fail(failure, ical_driver::kExitCalendar,
                "the driver has no state of " + session.config.url + " (" + session.state_path +
                    "): an update follows an extract");
  }
  // The iCalendar driver's update runs on a copy, so that the state changes only with the server.
  const std::string working = session.state_path + ".update.ics";
  if (!SaveState(working, before.get(), failure)) return false;
  ical_driver::CDriverRequest update = request.exchange;
  update.calendar_path = working;
  if (!ical_driver::RunUpdate(update, failure)) return false;
  std::string bytes;
  std::string error;
  bool missing = false;
  ComponentPtr after;
  if (ical_driver::ReadWholeFile(working, &bytes, &missing, &error)) {
    after = ical_driver::ParseCalendarText(bytes, &error, ical_driver::ParseCheck::kTolerantQuiet);
  }
  if (after == nullptr) return Fail(failure, ical_driver::kExitCalendar, error);

  // Events the update created belong to their series' resource (an override) or to a new one.
  std::map<std::string, std::string> href_of_uid;
  for (icalcomponent* e : VEvents(before.get())) {
    const char* uid = icalcomponent_get_uid(e);
    if (uid != nullptr) href_of_uid.emplace(uid, HrefOf(e));
  }
  for (icalcomponent* e : VEvents(after.get())) {
    if (!HrefOf(e).empty()) continue;
    const char* uid = icalcomponent_get_uid(e);
    auto found = href_of_uid.find(uid != nullptr ? uid : "");
    ical_driver::SetX(e, kHrefProp,
                      found != href_of_uid.end() ? found->second
                                                 : session.server.CollectionPath() +
                                                       ResourceName(uid != nullptr ? uid : ""));
  }
  std::set<std::string> conflicts;
  for (icalproperty* p : ical_driver::AllX(before.get(), kConflictProp)) {
    const char* href = icalproperty_get_x(p);
    if (href != nullptr) conflicts.insert(href);
  }
  if (!conflicts.empty()) {
    KeepServerVersions(before.get(), after.get(), conflicts, session.server.CollectionPath());
  }
  HrefIndex before_index = EventsByHref(before.get());
  HrefIndex after_index = EventsByHref(after.get());
  std::set<std::string> hrefs;
  for (const auto& kv : before_index) hrefs.insert(kv.first);
  for (const auto& kv : after_index) hrefs.insert(kv.first);
  std::vector<CChange> changes;
  for (const std::string& href : hrefs) {
    if (NormalForm(before_index[href]) == NormalForm(after_index[href])) continue;
    CChange change;
    change.href = href;
    change.existed = !before_index[href].empty();
    change.etag = EtagOf(before_index, href);
    changes.push_back(std::move(change));
  }
  if (session.config.rehearsal) {
    // A rehearsal's update ends here: the state it works on is a copy, and the server is not
    // touched. What the update would send is what the conduit's files already show.
    ::unlink(working.c_str());
    std::fprintf(stderr, "caldav_driver: a rehearsal: %zu resource%s of %s not sent\n",
                 changes.size(), changes.size() == 1 ? "" : "s", session.config.url.c_str());
    return true;
  }
  std::string conflict;
  const bool sent =
      CheckChanges(&session.server, &after_index, &changes, &conflict, failure) &&
      SendChanges(&session.server, &after_index, after.get(), &changes, &conflict, failure);
  MergeApplied(before.get(), after.get(), changes);
  if (sent) {
    ical_driver::RemoveX(after.get(), kConflictProp);
  } else if (!conflict.empty()) {
    // Kept until this update succeeds, however often the conduit runs it again.
    icalproperty* mark = icalproperty_new_x(conflict.c_str());
    icalproperty_set_x_name(mark, kConflictProp);
    icalcomponent_add_property(after.get(), mark);
  }
  CDriverFailure save_failure;
  if (!SaveState(session.state_path, after.get(), &save_failure) && sent) {
    *failure = save_failure;
    return false;
  }
  ::unlink(working.c_str());
  return sent;
}

bool RunCaldavInstall(const CCaldavRequest& request, CDriverFailure* failure) {
  const ical_driver::CDriverRequest& exchange = request.exchange;
  if (!exchange.file.empty() && ::access(exchange.file.c_str(), F_OK) == 0) {
    return Fail(failure, ical_driver::kExitUsage,
                "importing " + exchange.file +
                    " is not done by the CalDAV driver: import it into the calendar with the "
                    "server's own tools, or clear the Install setting");
  }
  CSession session;
  if (!OpenSession(request, &session, failure)) return false;
  CDavResponse collection;
  return session.server.ReadCollection(&collection, failure);
}

}  // namespace caldav_driver
