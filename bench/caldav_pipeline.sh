#!/usr/bin/env bash
# CalDAV pipeline benchmark: hotsync, the conduit, the emulated handheld and the CalDAV host
# driver against a Radicale started here, and beside it vdirsyncer syncing the same collection
# with a local folder, each timed for a first sync and a sync with nothing changed.
#
# For each N (default 1000 and 9999) a new Radicale gets a collection of N events (one PUT of the
# whole calendar; a tenth weekly, the rest spread over a year from today) and a new home gets N
# events on its handheld, as bench/hotsync_pipeline.sh makes them. vdirsyncer then syncs the
# collection into an empty folder and again with nothing changed; then the home's first HotSync
# and one with nothing changed. The table gives the seconds, the requests the driver made
# (extract + update, from <config>.requests) and the ratio of the two no-change syncs.
#
# The window is 14 days (NumDays 14), as in bench/hotsync_pipeline.sh.
#
# usage: bench/caldav_pipeline.sh [N...]     (BUILD_DIR, default build, names the build;
#                                             HANDHELD_EVENTS, default N, the handheld's events)
set -euo pipefail
cd "$(dirname "$0")/.."
bin="$(cd "${BUILD_DIR:-build}/bin" && pwd)"
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(1000 9999)
work=$(mktemp -d /dev/shm/caldav-bench.XXXXXX)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }
timed() {  # LOG COMMAND... -> prints seconds, or "failed"
  local log=$1 start end
  shift
  start=$(now)
  if "$@" >"$log" 2>&1; then
    end=$(now)
    elapsed "$start" "$end"
  else
    echo "failed"
  fi
}

mapfile -t days < <(for d in $(seq 0 364); do date -d "today + $d days" +%Y%m%d; done)

host_calendar() {  # N FILE
  local n=$1 i day hour
  {
    printf 'BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\n'
    for ((i = 0; i < n; i++)); do
      if ((i % 10 == 0)); then day=${days[$((i % 7))]}; else day=${days[$((i % 365))]}; fi
      hour=$(printf '%02d' $((7 + i % 12)))
      printf 'BEGIN:VEVENT\r\nUID:host-%d\r\nDTSTAMP:20240101T000000Z\r\n' "$i"
      printf 'DTSTART:%sT%s0000Z\r\nDTEND:%sT%s3000Z\r\n' "$day" "$hour" "$day" "$hour"
      printf 'SUMMARY:Host event %d\r\nLOCATION:Room %d\r\n' "$i" $((i % 40))
      if ((i % 10 == 0)); then printf 'RRULE:FREQ=WEEKLY\r\n'; fi
      printf 'END:VEVENT\r\n'
    done
    printf 'END:VCALENDAR\r\n'
  } >"$2"
}

handheld_events() {  # N HOME
  local n=$1 i day repeat
  for ((i = 0; i < n; i++)); do
    day=${days[$(((i * 7) % 365))]}
    repeat=()
    if ((i % 10 == 0)); then
      day=${days[$((i % 7))]}
      repeat=(--repeat weekly)
    fi
    "$bin/handheld" --home "$2" add --date "${day:0:4}-${day:4:2}-${day:6:2}" \
      --start "$(printf '%02d' $((8 + i % 10))):15" --end "$(printf '%02d' $((8 + i % 10))):45" \
      --description "Handheld event $i" "${repeat[@]}" >/dev/null
  done
}

# The requests of the driver's last extract and update.
requests() { awk '$1 == "extract" || $1 == "update" { s += $2 } END { print s }' "$1/hll/caldav.conf.requests"; }

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

printf '%6s  %15s  %15s  %8s  %8s  %7s  %8s\n' "" "first HotSync" "no-change HS" "vdirsync" \
  "vdirsync" "no-chg" "handheld"
printf '%6s  %9s %5s  %9s %5s  %8s  %8s  %7s  %8s\n' "N" "s" "req" "s" "req" "first s" \
  "again s" "HS/vds" "records"
for n in "${sizes[@]}"; do
  dir="$work/$n"
  mkdir -p "$dir/storage" "$dir/vdir/status" "$dir/vdir/local"
  printf 'alice:secret\n' >"$dir/users"
  printf 'secret\n' >"$dir/password"
  chmod 600 "$dir/password"
  : >"$dir/radicale.conf"
  port=$(free_port)
  radicale --config "$dir/radicale.conf" --server-hosts "127.0.0.1:$port" \
    --storage-filesystem-folder "$dir/storage" --auth-type htpasswd \
    --auth-htpasswd-filename "$dir/users" --auth-htpasswd-encryption plain \
    >"$dir/radicale.log" 2>&1 &
  server_pid=$!
  url="http://127.0.0.1:$port/alice/bench/"
  for _ in $(seq 100); do
    curl -s -o /dev/null -u alice:secret "http://127.0.0.1:$port/" && break
    sleep 0.1
  done
  host_calendar "$n" "$dir/host.ics"
  curl -sf -o /dev/null -u alice:secret -X PUT -H 'Content-Type: text/calendar' \
    --data-binary "@$dir/host.ics" "$url"

  cat >"$dir/vdirsyncer.conf" <<CONF
[general]
status_path = "$dir/vdir/status/"

[pair bench]
a = "server"
b = "local"
collections = null
conflict_resolution = "a wins"

[storage server]
type = "caldav"
url = "$url"
username = "alice"
password = "secret"

[storage local]
type = "filesystem"
path = "$dir/vdir/local/"
fileext = ".ics"
CONF
  vdirsyncer -c "$dir/vdirsyncer.conf" discover >"$dir/vdir-discover.log" 2>&1 </dev/null
  vdir_first=$(timed "$dir/vdir-first.log" vdirsyncer -c "$dir/vdirsyncer.conf" sync)
  vdir_again=$(timed "$dir/vdir-again.log" vdirsyncer -c "$dir/vdirsyncer.conf" sync)

  home="$dir/home"
  "$bin/hotsync" --home "$home" info >/dev/null 2>&1
  "$bin/hotsync" --home "$home" settings set NumDays 14 --number >/dev/null
  "$bin/hotsync" --home "$home" setup caldav "$url" --login alice --password-file "$dir/password" \
    >/dev/null
  handheld_events "${HANDHELD_EVENTS:-$n}" "$home"
  first=$(timed "$dir/first.log" "$bin/hotsync" --home "$home" sync)
  first_requests=$(requests "$home")
  again=$(timed "$dir/again.log" "$bin/hotsync" --home "$home" sync)
  again_requests=$(requests "$home")
  records=$("$bin/handheld" --home "$home" list | wc -l)
  ratio=$(awk -v a="$again" -v b="$vdir_again" \
    'BEGIN { if (a + 0 > 0 && b + 0 > 0) printf "%.2f", a / b; else print "-" }')
  printf '%6d  %9s %5s  %9s %5s  %8s  %8s  %7s  %8s\n' "$n" "$first" "$first_requests" \
    "$again" "$again_requests" "$vdir_first" "$vdir_again" "$ratio" "$records"
  for run in first again; do
    if ! tail -n 3 "$dir/$run.log" | grep -q "Date Book"; then
      echo "N=$n, $run HotSync:" >&2
      tail -n 20 "$dir/$run.log" >&2
    fi
  done
  kill "$server_pid" && wait "$server_pid" 2>/dev/null || true
  server_pid=
done

