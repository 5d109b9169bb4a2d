#!/usr/bin/env bash
# make screens: starts both servers on loopback with a throw-away database, then runs the
# client once per screen script (scripts/screens/*.drive) at each size and writes a PNG of
# every screen into var/screens/ (NAME-WIDTHxHEIGHT.png). A screen whose script fails is
# reported with the client's output (and SCRIPT.fail.png beside the script); the others go on.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
sizes=(480x800 1280x800 800x480)
out=$PWD/var/screens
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
user=screens password=screens-pw1
curl -fsS -o /dev/null --data "pseudo=$user&pass=$password&peerID=02:00:00:00:00:51&realname=&tel=&adr=" "${web}api/register"

export QT_QPA_PLATFORM=offscreen
failed=0
for script in scripts/screens/*.drive; do
  name=$(basename "$script" .drive)
  service=$web
  [ "$name" = connect ] && service=http://127.0.0.1:9/ # nothing listens there
  for size in "${sizes[@]}"; do
    run=$work/$name-$size.drive
    sed -e "s|@OUT@|$out|g" -e "s|@SIZE@|$size|g" -e "s|@USER@|$user|g" -e "s|@PASSWORD@|$password|g" \
      -e "s|@SERVICE@|$service|g" "$script" >"$run"
    if timeout 120 "$build/client/app/quillo" --service "$service" --settings-dir "$work/settings-$name-$size" \
        --camera synthetic --microphone synthetic --size "$size" --drive "$run" >"$run.log" 2>&1; then
      echo "screens: $name $size"
    else
      echo "screens: $name $size FAILED:" >&2; grep -E "^drive: (failed|crashed)" "$run.log" >&2 || tail -5 "$run.log" >&2
      cp -f "$run.fail.png" "$out/$name-$size.fail.png" 2>/dev/null || true
      failed=1
    fi
  done
done
echo "screens: written to $out"
exit $failed
