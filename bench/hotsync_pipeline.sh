#!/usr/bin/env bash
# Whole-pipeline benchmark: hotsync, the conduit, the emulated handheld and the iCalendar host
# driver, timed end to end, beside vdirsyncer syncing the same number of events.
#
# For each N (default 1000, 3000 and 9999) a new home gets N events in its host calendar and N on
# the handheld, a tenth of each weekly repeating (beginning in the first week), the rest single
# events spread over a year from today. It times a first HotSync (slow: every handheld record is
# read, every host entry is new to the handheld) and a second one with no change (fast). The home
# is built once per N and copied back before each repetition.
#
# vdirsyncer (when installed; scripts/deps.sh --bench installs it) syncs two folders of one-event
# files, N in each, none in common: its first sync copies N files each way, its second finds no
# change. Its runs alternate with hotsync's, so that a change in the machine's load falls on both.
#
# Each time is the median of REPEAT runs (default 3). The table gives the ratio vdirsyncer /
# hotsync, and the exponent of growth between the smallest and the largest N (1 is linear:
# log(t_large / t_small) / log(N_large / N_small)). A run that fails stops the benchmark with its
# log and status 1: a failure is never timed.
#
# The window is 14 days (NumDays 14): an exchange file carries at most 9999 entries, and a
# weekly event is one entry per occurrence in the window, so with 999 weekly events on each side
# a 30-day window would not fit.
#
# The work folder is made in TMPDIR (default /tmp): point it at the disk to be measured.
#
# usage: bench/hotsync_pipeline.sh [N...]     (BUILD_DIR, default build, names the build;
#                                              REPEAT the runs per N; VDIRSYNCER= leaves
#                                              vdirsyncer out)
set -euo pipefail
cd "$(dirname "$0")/.."
bin="${BUILD_DIR:-build}/bin"
bin="$(cd "$bin" && pwd)"
repeat="${REPEAT:-3}"
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(1000 3000 9999)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
vdirsyncer=${VDIRSYNCER-$(command -v vdirsyncer || true)}
eatmydata=$(command -v eatmydata || true)

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'; }
exponent() {  # T_SMALL T_LARGE N_SMALL N_LARGE
  awk -v a="$1" -v b="$2" -v m="$3" -v n="$4" 'BEGIN { printf "%.2f", log(b / a) / log(n / m) }'
}
fail() {  # WHAT LOG
  echo "benchmark run failed: $1" >&2
  tail -n 30 "$2" >&2
  exit 1
}

# The dates of the next 365 days, computed once.
mapfile -t days < <(for d in $(seq 0 364); do date -d "today + $d days" +%Y%m%d; done)

event_text() {  # I UID_PREFIX
  local i=$1 day hour
  # A weekly series begins in the first week, a single event anywhere in the year.
  if ((i % 10 == 0)); then day=${days[$((i % 7))]}; else day=${days[$((i % 365))]}; fi
  printf -v hour '%02d' $((7 + i % 12))
  printf 'BEGIN:VEVENT\r\nUID:%s-%d\r\nDTSTAMP:20240101T000000Z\r\n' "$2" "$i"
  printf 'DTSTART:%sT%s0000Z\r\nDTEND:%sT%s3000Z\r\n' "$day" "$hour" "$day" "$hour"
  printf 'SUMMARY:Event %d\r\nLOCATION:Room %d\r\n' "$i" $((i % 40))
  if ((i % 10 == 0)); then printf 'RRULE:FREQ=WEEKLY\r\n'; fi
  printf 'END:VEVENT\r\n'
}

host_calendar() {  # N FILE
  local n=$1 i
  {
    printf 'BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\n'
    for ((i = 0; i < n; i++)); do event_text "$i" host; done
    printf 'END:VCALENDAR\r\n'
  } >"$2"
}

# N one-event files in FOLDER, their UIDs beginning with PREFIX.
event_files() {  # N FOLDER PREFIX
  local n=$1 i
  mkdir -p "$2"
  for ((i = 0; i < n; i++)); do
    {
      printf 'BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\n'
      event_text "$i" "$3"
      printf 'END:VCALENDAR\r\n'
    } >"$2/$3-$i.ics"
  done
}

# The handheld's events, added in one run of bench's fill_handheld (as `handheld add` would add
# each). Setting up is not timed: it runs under eatmydata, when installed, which skips flushes.
handheld_events() {  # N HOME
  local n=$1 i day start end
  for ((i = 0; i < n; i++)); do
    day=${days[$(((i * 7) % 365))]}
    ((i % 10 == 0)) && day=${days[$((i % 7))]}
    printf -v start '%02d:15' $((8 + i % 10))
    printf -v end '%02d:45' $((8 + i % 10))
    printf -- '--date\t%s\t--start\t%s\t--end\t%s\t--description\tHandheld event %d' \
      "${day:0:4}-${day:4:2}-${day:6:2}" "$start" "$end" "$i"
    if ((i % 10 == 0)); then printf -- '\t--repeat\tweekly'; fi
    printf '\n'
  done | $eatmydata "$bin/fill_handheld" "$2"
}

# Prints the seconds a command took; a failed command stops the benchmark.
timed() {  # WHAT LOG COMMAND...
  local what=$1 log=$2 start end
  shift 2
  start=$(now)
  "$@" >"$log" 2>&1 || fail "$what (status $?)" "$log"
  end=$(now)
  elapsed "$start" "$end"
}

hotsync_sync() { "$bin/hotsync" --home "$1" sync; }

# A hotsync run is a success only when its log closes with the Date Book line.
checked_hotsync() {  # WHAT HOME LOG
  local seconds
  seconds=$(timed "$1" "$3" hotsync_sync "$2")
  tail -n 3 "$3" | grep -q "Date Book" || fail "$1 (no closing Date Book line)" "$3"
  echo "$seconds"
}

setup_home() {  # N HOME
  local n=$1 home=$2
  "$bin/hotsync" --home "$home" info >/dev/null
  "$bin/hotsync" --home "$home" settings set NumDays 14 --number >/dev/null
  "$bin/hotsync" --home "$home" settings set DriverPath "$bin/ical_driver" >/dev/null
  "$bin/hotsync" --home "$home" settings set HLLName calendar.ics >/dev/null
  host_calendar "$n" "$work/host-$n.ics"
  "$bin/ical_driver" install "$work/" "$work/host-$n.ics" dummy 0 XXX "$home/hll/calendar.ics"
  handheld_events "$n" "$home"
}

vdir_config() {  # DIR
  cat >"$1/config" <<EOF
[general]
status_path = "$1/status/"

[pair bench]
a = "bench_a"
b = "bench_b"
collections = null

[storage bench_a]
type = "filesystem"
path = "$1/a/"
fileext = ".ics"

[storage bench_b]
type = "filesystem"
path = "$1/b/"
fileext = ".ics"
EOF
}

rows=()
first_times=()
second_times=()
for n in "${sizes[@]}"; do
  echo "N=$n: setting up" >&2
  template="$work/template-$n"
  setup_home "$n" "$template"
  if [ -n "$vdirsyncer" ]; then
    vtemplate="$work/vdir-template-$n"
    event_files "$n" "$vtemplate/a" a
    event_files "$n" "$vtemplate/b" b
  fi
  hs_first=() hs_second=() vd_first=() vd_second=()
  records=0
  for ((r = 1; r <= repeat; r++)); do
    echo "N=$n: run $r of $repeat" >&2
    home="$work/home-$n"
    rm -rf "$home"
    cp -a "$template" "$home"
    # The copy's settings still name the template's calendar folder: each run gets its own, so
    # that every first HotSync starts from the calendar as set up.
    "$bin/hotsync" --home "$home" settings set HLLPath "$home/hll" >/dev/null
    hs_first+=("$(checked_hotsync "first HotSync, N=$n" "$home" "$work/first.log")")
    if [ -n "$vdirsyncer" ]; then
      vdir="$work/vdir-$n"
      rm -rf "$vdir"
      cp -a "$vtemplate" "$vdir"
      vdir_config "$vdir"
      "$vdirsyncer" -c "$vdir/config" discover </dev/null >"$work/vdir.log" 2>&1 ||
        fail "vdirsyncer discover, N=$n" "$work/vdir.log"
      vd_first+=("$(timed "vdirsyncer first, N=$n" "$work/vdir.log" \
        "$vdirsyncer" -c "$vdir/config" sync)")
    fi
    hs_second+=("$(checked_hotsync "no-change HotSync, N=$n" "$home" "$work/second.log")")
    if [ -n "$vdirsyncer" ]; then
      vd_second+=("$(timed "vdirsyncer no-change, N=$n" "$work/vdir.log" \
        "$vdirsyncer" -c "$vdir/config" sync)")
      files=$(find "$vdir/a" "$vdir/b" -name '*.ics' | wc -l)
      [ "$files" -eq $((4 * n)) ] || fail "vdirsyncer left $files files, not $((4 * n))" \
        "$work/vdir.log"
    fi
    records=$("$bin/handheld" --home "$home" list | wc -l)
  done
  f=$(median "${hs_first[@]}")
  s=$(median "${hs_second[@]}")
  first_times+=("$f")
  second_times+=("$s")
  if [ -n "$vdirsyncer" ]; then
    vf=$(median "${vd_first[@]}")
    vs=$(median "${vd_second[@]}")
    rows+=("$(printf '%6d  %9s  %9s  %9s  %9s  %7s  %7s  %8d' "$n" "$f" "$s" "$vf" "$vs" \
      "$(ratio "$vf" "$f")" "$(ratio "$vs" "$s")" "$records")")
  else
    rows+=("$(printf '%6d  %9s  %9s  %9s  %9s  %7s  %7s  %8d' "$n" "$f" "$s" - - - - "$records")")
  fi
done

echo "medians of $repeat runs, seconds; ratio = vdirsyncer / hotsync"
printf '%6s  %9s  %9s  %9s  %9s  %7s  %7s  %8s\n' "N" "first" "no-change" "vd first" \
  "vd no-ch" "ratio 1" "ratio 2" "records"
for row in "${rows[@]}"; do echo "$row"; done
last=$((${#sizes[@]} - 1))
if [ "$last" -gt 0 ]; then
  printf 'growth exponent from N=%d to N=%d: first %s, no-change %s\n' "${sizes[0]}" \
    "${sizes[$last]}" "$(exponent "${first_times[0]}" "${first_times[$last]}" "${sizes[0]}" \
    "${sizes[$last]}")" "$(exponent "${second_times[0]}" "${second_times[$last]}" "${sizes[0]}" \
    "${sizes[$last]}")"
fi
