#!/usr/bin/env bash
# Builds what it needs and runs a demonstration of the Date Book conduit keeping an emulated
# handheld in step with a calendar on a CalDAV server: a Radicale that this script starts on a
# free loopback port, with its storage and a new home in .demo-caldav/ in the checkout (made anew
# at every run), and stops at the end:
#   1. a calendar on the server as another calendar program leaves it (a meeting, a weekly series
#      with one moved occurrence and one left out, an event with attendees in its own zone) and a
#      handheld with a weekly repeating event and one with an alarm and a note;
#   2. hotsync setup caldav, a first HotSync with its log, then both sides listed;
#   3. an edit on each side, one of them a conflict (the same meeting changed on both), and a
#      second HotSync; both sides again, and what the no-change HotSync after it cost the server.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -G Ninja -DDBC_WERROR=ON >/dev/null
cmake --build build --target hotsync handheld conduit ical_driver caldav_driver
bin="$PWD/build/bin"
demo="$PWD/.demo-caldav"
rm -rf "$demo"
mkdir -p "$demo/server"
home="$demo/home"
hotsync() { "$bin/hotsync" --home "$home" "$@"; }
handheld() { "$bin/handheld" --home "$home" "$@"; }
day() { date -d "today + $1 days" +%Y%m%d; }
iso() { date -d "today + $1 days" +%Y-%m-%d; }
title() { printf '\n=== %s\n' "$*"; }
# The server's times are UTC; the handheld shows them so.
export TZ=UTC

# The server: Radicale with one user, alice, whose password only a file of hers holds.
printf 'alice:demo-password\n' >"$demo/server/users"
printf 'demo-password\n' >"$demo/password"
chmod 600 "$demo/password"
: >"$demo/server/radicale.conf"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
radicale --config "$demo/server/radicale.conf" --server-hosts "127.0.0.1:$port" \
  --storage-filesystem-folder "$demo/server/storage" --auth-type htpasswd \
  --auth-htpasswd-filename "$demo/server/users" --auth-htpasswd-encryption plain \
  >"$demo/server/radicale.log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null' EXIT
url="http://127.0.0.1:$port/alice/work/"
client() { curl -s -u alice:demo-password -H 'Expect:' "$@"; }
for _ in $(seq 100); do client -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done
client -o /dev/null -X MKCALENDAR "$url"

# Another calendar program's events: one resource per event, as CalDAV clients store them.
put() { sed 's/$/\r/' | client -o /dev/null -X PUT -H 'Content-Type: text/calendar' \
  --data-binary @- "$url$1"; }
put meeting.ics <<ICS
BEGIN:VCALENDAR
VERSION:2.0
PRODID:-//another program//EN
BEGIN:VEVENT
UID:meeting@demo
DTSTAMP:20240101T000000Z
DTSTART:$(day 1)T090000Z
DTEND:$(day 1)T100000Z
SUMMARY:Project meeting
DESCRIPTION:Agenda: budget\, plan
END:VEVENT
END:VCALENDAR
ICS
put standup.ics <<ICS
BEGIN:VCALENDAR
VERSION:2.0
PRODID:-//another program//EN
BEGIN:VEVENT
UID:standup@demo
DTSTAMP:20240101T000000Z
DTSTART:$(day 2)T083000Z
DTEND:$(day 2)T084500Z
RRULE:FREQ=WEEKLY;COUNT=4
EXDATE:$(day 16)T083000Z
SUMMARY:Team stand-up
END:VEVENT
BEGIN:VEVENT
UID:standup@demo
DTSTAMP:20240101T000000Z
RECURRENCE-ID:$(day 9)T083000Z
DTSTART:$(day 9)T110000Z
DTEND:$(day 9)T111500Z
SUMMARY:Team stand-up (moved)
END:VEVENT
END:VCALENDAR
ICS
put review.ics <<ICS
BEGIN:VCALENDAR
VERSION:2.0
PRODID:-//another program//EN
BEGIN:VTIMEZONE
TZID:Europe/Berlin
BEGIN:STANDARD
DTSTART:19701025T030000
TZOFFSETFROM:+0200
TZOFFSETTO:+0100
RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU
END:STANDARD
BEGIN:DAYLIGHT
DTSTART:19700329T020000
TZOFFSETFROM:+0100
TZOFFSETTO:+0200
RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU
END:DAYLIGHT
END:VTIMEZONE
BEGIN:VEVENT
UID:review@demo
DTSTAMP:20240101T000000Z
DTSTART;TZID=Europe/Berlin:$(day 5)T140000
DTEND;TZID=Europe/Berlin:$(day 5)T153000
SUMMARY:Design review
LOCATION:Room 4
ATTENDEE;CN=Ann:mailto:ann@example.org
ATTENDEE;CN=Bob:mailto:bob@example.org
END:VEVENT
END:VCALENDAR
ICS

# The server's calendar, one line per VEVENT: resource, start, summary and what else it holds.
list_server() {
  client -X REPORT -H 'Depth: 1' -H 'Content-Type: application/xml' --data-binary \
    '<C:calendar-query xmlns:D="DAV:" xmlns:C="urn:ietf:params:xml:ns:caldav"><D:prop><C:calendar-data/></D:prop><C:filter><C:comp-filter name="VCALENDAR"/></C:filter></C:calendar-query>' \
    "$url" | tr -d '\r' | awk '
    /<href>/ { sub(/.*<href>/, ""); sub(/<\/href>.*/, ""); n = split($0, p, "/"); resource = p[n] }
    /^BEGIN:VEVENT/ { start = ""; summary = ""; extra = "" }
    /^DTSTART/ { start = substr($0, index($0, ":") + 1) }
    /^SUMMARY:/ { summary = substr($0, 9) }
    /^(RRULE|RECURRENCE-ID|EXDATE|ATTENDEE)[;:]/ { extra = extra "  " substr($0, 1, 24) }
    /^END:VEVENT/ { printf "%-22.22s %-17s %-27s%s\n", resource, start, summary, extra }'
}

title "A new home, and its host calendar on the server"
hotsync info >/dev/null
hotsync setup caldav "$url" --login alice --password-file "$demo/password"
echo "The driver's configuration ($home/hll/caldav.conf; it names the password file only):"
sed 's/^/  /' "$home/hll/caldav.conf"

handheld add --date "$(iso 1)" --start 07:00 --end 07:45 --description "Swimming" \
  --repeat weekly >/dev/null
handheld add --date "$(iso 4)" --start 12:30 --end 13:30 --description "Lunch with Sam" \
  --alarm 15m --note "Cafe on the corner" >/dev/null

title "The first HotSync"
hotsync sync || true
title "The handheld"
handheld list
title "The calendar on the server ($url)"
list_server

title "An edit on each side, and the same meeting changed on both"
meeting=$(handheld list | awk '/Project meeting/ { print $1; exit }')
lunch=$(handheld list | awk '/Lunch with Sam/ { print $1; exit }')
handheld edit "$lunch" --start 13:00 --end 14:00
[ -n "$meeting" ] && handheld edit "$meeting" --description "Project meeting (handheld)"
client "${url}meeting.ics" | sed 's/^SUMMARY:Project meeting\r$/SUMMARY:Project meeting (server)\r/' \
  | client -o /dev/null -X PUT -H 'Content-Type: text/calendar' --data-binary @- "${url}meeting.ics"
echo "On the handheld: Lunch with Sam moved to 13:00, Project meeting renamed"
echo "On the server (another program): Project meeting renamed"

title "The second HotSync"
hotsync sync || true
title "The handheld"
handheld list
title "The calendar on the server"
list_server

title "A HotSync with nothing changed"
hotsync sync | tail -n 1
echo "Requests to the server (extract, update): $(tr '\n' ' ' <"$home/hll/caldav.conf.requests")"
