#!/usr/bin/env bash
# make screens: starts both servers on loopback with a throw-away database, then runs the
# client once per screen script (scripts/screens/*.drive) at each size and writes a PNG of
# every screen into var/screens/ (NAME-WIDTHxHEIGHT.png). A screen whose script fails is
# reported with the client's output (and SCRIPT.fail.png beside the script); the others go on.
# NAME.partner.drive, where there is one, runs as a second user (@PARTNER@) beside NAME.drive
# (the call: one calls, the other rings). lost.drive runs last, at all sizes at once: once each
# shows the room, the conference server stops under them. A second argument names the one
# screen to make (scripts/screens.sh build/release call).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
only=${2:-} # one screen's name: only that one
sizes=(480x800 1280x800 800x480 1024x768)
out=$PWD/var/screens
# QUILLO_SCREENS_THEME=standard|high-contrast: the screens in that theme, each PNG with the
# scene dump beside it (for scripts/contrast.py), into var/screens/THEME/.
theme=${QUILLO_SCREENS_THEME:-}
themed=()
if [ -n "$theme" ]; then
  out=$out/$theme
  themed=(--theme "$theme" --dump-with-screenshots)
fi
mkdir -p "$out"
work=$(mktemp -d /tmp/quillo-screens-XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

start() {
  local name=$1; shift
  local bin=$build/servers/${name#quillo-}/$name log=$work/$name.log
  [ -x "$bin" ] || { echo "screens: $bin is not built" >&2; exit 1; }
  "$bin" "$@" >"$log" 2>&1 &
  pids+=($!)
  for _ in $(seq 200); do
    local line; line=$(grep -m1 "listening on " "$log" || true)
    if [ -n "$line" ]; then address=${line##*listening on }; return 0; fi
    sleep 0.05
  done
  echo "screens: $name did not get ready:" >&2; cat "$log" >&2; exit 1
}

address=
start quillo-conference --listen 127.0.0.1:0 --secret-file "$work/secret" --log-level warn
conference=$address
start quillo-web --log-level warn serve --listen 127.0.0.1:0 --db "sqlite:$work/web.db" --secret-file "$work/secret" \
  --rtmp "${conference%/}/quillo" --login-burst-per-address 1000 --login-burst-per-name 1000
web=$address
user=screens partner=screens2 password=screens-pw1
# Twenty characters each, the most the registration screen takes (the widest letters in one).
longuser=Maximiliane-Rosalind longpartner=WMWMWMWMWMWMWMWMWMWM
# A hundred characters, the most the create form takes.
longroom="The Longest Room of All, Named With Every Character That The Create Form Allows: 100 Exactly. .....!"
for name in "$user" "$partner" "$longuser" "$longpartner"; do
  curl -fsS -o /dev/null --data "pseudo=$name&pass=$password&peerID=02:00:00:00:00:51&realname=&tel=&adr=" "${web}api/register"
done

export QT_QPA_PLATFORM=offscreen
failed=0
# client SCRIPT SIZE SERVICE RUN: the script made concrete as RUN.drive, run at SIZE; RUN.drive.log.
client() {
  local script=$1 size=$2 service=$3 run=$work/$4.drive
  sed -e "s|@OUT@|$out|g" -e "s|@SIZE@|$size|g" -e "s|@USER@|$user|g" -e "s|@PARTNER@|$partner|g" \
    -e "s|@PASSWORD@|$password|g" -e "s|@SERVICE@|$service|g" -e "s|@LONGUSER@|$longuser|g" \
    -e "s|@LONGPARTNER@|$longpartner|g" -e "s|@LONGROOM@|$longroom|g" "$script" >"$run"
  timeout 120 "$build/client/app/quillo" --service "$service" --settings-dir "$work/settings-$4" \
    --camera synthetic --microphone synthetic --size "$size" "${themed[@]}" --drive "$run" >"$run.log" 2>&1
}
# report NAME SIZE STATUS: one line per screen; a failure with the client's reason.
report() {
  local run=$work/$1-$2.drive
  if [ "$3" = 0 ]; then echo "screens: $1 $2"; return; fi
  echo "screens: $1 $2 FAILED:" >&2; grep -E "^drive: (failed|crashed)" "$run.log" >&2 || tail -5 "$run.log" >&2
  cp -f "$run.fail.png" "$out/$1-$2.fail.png" 2>/dev/null || true
  failed=1
}

for script in scripts/screens/*.drive; do
  name=$(basename "$script" .drive)
  case $name in *.partner | lost) continue ;; esac
  [ -z "$only" ] || [ "$only" = "$name" ] || continue
  service=$web
  [ "$name" = connect ] && service=http://127.0.0.1:9/ # nothing listens there
  partnerScript=scripts/screens/$name.partner.drive
  for size in "${sizes[@]}"; do
    partnerPid=
    if [ -f "$partnerScript" ]; then
      # The partner's own screen is not shot: it runs at the phone's size whatever the screen's.
      client "$partnerScript" 480x800 "$service" "$name.partner-$size" &
      partnerPid=$!
    fi
    status=0
    client "$script" "$size" "$service" "$name-$size" || status=$?
    report "$name" "$size" "$status"
    if [ -n "$partnerPid" ]; then
      partnerStatus=0
      wait "$partnerPid" || partnerStatus=$?
      [ "$partnerStatus" = 0 ] || report "$name.partner" "$size" "$partnerStatus"
    fi
  done
done

# The server stopped under the room: every size signs in, then the conference server goes.
if [ -n "$only" ] && [ "$only" != lost ]; then echo "screens: written to $out"; exit $failed; fi
lostPids=()
for size in "${sizes[@]}"; do
  client scripts/screens/lost.drive "$size" "$web" "lost-$size" &
  lostPids+=($!)
done
for size in "${sizes[@]}"; do
  for _ in $(seq 600); do
    grep -q "^drive: ok .* wait-shown chat_board" "$work/lost-$size.drive.log" 2>/dev/null && break
    sleep 0.1
  done
done
kill "${pids[0]}" 2>/dev/null || true # the conference server, started first
i=0
for size in "${sizes[@]}"; do
  status=0
  wait "${lostPids[$i]}" || status=$?
  report lost "$size" "$status"
  i=$((i + 1))
done
echo "screens: written to $out"
exit $failed
