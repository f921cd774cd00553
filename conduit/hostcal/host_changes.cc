/*
 * Works out, from plain values only, what the host did since the last run and returns plans as
 * index lists for the caller to carry out. Single entries are decided by presence in the extract
 * and equal content. For a repeating event, backup occurrences in the window are paired by day
 * with extract occurrences: the unpaired and the changed become exceptions or singles. Records
 * made repeating and desktop overwrites get their own plans. Content is judged only through the
 * caller's same callback.
 */
#include "conduit/hostcal/host_changes.h"

#include <algorithm>

HostChange DecideHostChange(bool in_extract, bool same_content) {
  if (!in_extract) return HostChange::kDeleted;
  return same_content ? HostChange::kUnchanged : HostChange::kChanged;
}

OccurrencePlan PlanOccurrenceGroup(const std::vector<int64_t>& extract_days,
                                   const std::vector<int64_t>& backup_days, int64_t first_day,
                                   int64_t last_day,
                                   const std::function<bool(size_t, size_t)>& same) {
  // The extract's occurrences by day; those of one day keep their table order.
  std::vector<size_t> by_day(extract_days.size());
  for (size_t i = 0; i < by_day.size(); ++i) by_day[i] = i;
  // A stable sort keeps table order among occurrences of one day, so the first unpaired one found
  // is the first in the table. Example: extract days {17, 10} give by_day {1, 0}.
  std::stable_sort(by_day.begin(), by_day.end(),
                   [&](size_t x, size_t y) { return extract_days[x] < extract_days[y]; });
  std::vector<bool> paired(extract_days.size(), false);

  OccurrencePlan plan;
  for (size_t b = 0; b < backup_days.size(); ++b) {
    const int64_t day = backup_days[b];
    // A backup day outside the window is neither paired nor an exception: with window 10 to 20,
    // day 9 simply left the window.
    if (day < first_day || day > last_day) continue;
    auto it = std::lower_bound(by_day.begin(), by_day.end(), day,
                               [&](size_t e, int64_t d) { return extract_days[e] < d; });
    while (it != by_day.end() && extract_days[*it] == day && paired[*it]) ++it;
    if (it != by_day.end() && extract_days[*it] == day) {
      paired[*it] = true;
      if (same(*it, b)) continue;
      // The host changed this occurrence: its version becomes a single event of its own.
      plan.singles.push_back(*it);
    }
    // Reached when no unpaired extract occurrence of the day remains (deleted or moved) or when
    // the pair's content differs (changed).
    plan.exceptions.push_back(b);
  }
  // Worked example: extract {19,12,16,11} "bcaa", backup {15,12,19} "aaa" give exceptions {0,1,2},
  // singles 1 and 0 in backup order, then 3 (day 11) and 2 (day 16) by day.
  for (size_t e : by_day) {
    const int64_t day = extract_days[e];
    if (!paired[e] && day >= first_day && day <= last_day) plan.singles.push_back(e);
  }
  return plan;
}

RetirePlan PlanRetiredSingles(bool gone, bool event_modified, const std::vector<HostCopy>& copies,
                              const std::vector<SingleEntryFacts>& entries) {
  RetirePlan plan;
  // A removed event takes the ordinary rules: the host's version comes back to the handheld.
  if (!gone) {
    for (size_t i = 0; i < copies.size(); ++i) {
      if (copies[i] == HostCopy::kOther) continue;
      plan.copies_withdrawn.push_back(i);
      if (copies[i] == HostCopy::kDeleted && event_modified) ++plan.modified_deleted_lines;
    }
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    // Entries that are repeating or of unknown host part land in neither list.
    if (!entries[i].single_unchanged) continue;
    if (!entries[i].host_version) {
      plan.entries_deleted.push_back(i);
    } else if (!gone) {
      plan.entries_kept.push_back(i);
    }
  }
  return plan;
}

OverwrittenOccurrences PlanOverwrittenOccurrences(const std::vector<int64_t>& host_days,
                                                  const std::vector<int64_t>& expected_days,
                                                  const std::function<bool(size_t, size_t)>& same) {
  OverwrittenOccurrences plan;
  std::vector<bool> taken(host_days.size(), false);
  for (size_t e = 0; e < expected_days.size(); ++e) {
    bool shown = false;
    // The first host occurrence not yet taken, of the same day and the same content, shows the
    // expected one; the scan is over every host occurrence for each expected one.
    for (size_t h = 0; h < host_days.size() && !shown; ++h) {
      if (taken[h] || host_days[h] != expected_days[e] || !same(h, e)) continue;
      taken[h] = true;
      shown = true;
    }
    if (!shown) plan.exceptions.push_back(e);
  }
  for (size_t h = 0; h < host_days.size(); ++h) {
    // Host occurrences that showed no expected occurrence, whatever their day.
    if (!taken[h]) plan.singles.push_back(h);
  }
  return plan;
}
