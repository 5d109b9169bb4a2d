#!/usr/bin/env bash
# wrk against quillo-web and, in the same run, against nginx serving the very same reply bytes
# from static files: the room list (100 rooms), the wall (200 postings), and logins. The anchor
# is nginx as an operator runs it (sendfile and tcp_nopush on, as Debian's stock configuration
# has them, and an open file cache); nginx without them is measured beside it (…_untuned).
# Usage: run.sh PATH/TO/quillo-web. Loopback only; every load runs for a bounded time.
set -euo pipefail
[ -n "${BENCH_TRACE:-}" ] && set -x
web=${1:?usage: run.sh PATH/TO/quillo-web}
duration=${BENCH_SECONDS:-9}
connections=${BENCH_CONNECTIONS:-64}
for tool in wrk nginx curl; do
  command -v "$tool" >/dev/null || { echo "bench-web: $tool is missing (scripts/setup-deps installs it)"; exit 1; }
done

work=$(mktemp -d /tmp/quillo-bench-web-XXXXXX)
chmod 755 "$work" # nginx workers run as an unprivileged user and read www/ from here
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

# Servers share one set of cores, wrk gets others, so both servers get the same CPU budget.
cores=$(nproc)
server_cores=$(( cores >= 8 ? 4 : (cores + 1) / 2 ))
server_set="0-$((server_cores - 1))"
client_set="$server_cores-$((cores - 1))"
[ "$cores" -ge 2 ] || client_set=0
wrk_threads=$(( cores - server_cores < 4 ? (cores - server_cores > 0 ? cores - server_cores : 1) : 4 ))
# (taskset execs its command, so $! of "taskset … &" is the server's own pid.)

db="sqlite:$work/quillo.db"
echo "bench-web: seeding 100 rooms and 200 postings"
for i in $(seq 0 33); do echo "owner password" | "$web" add-user --db "$db" "owner$i" >/dev/null; done
for i in $(seq 0 99); do
  "$web" add-room --db "$db" --owner "owner$((i / 3))" --name "Room $i" \
    --description "A room for talking about things & stuff, number $i" >/dev/null
done

taskset -c "$server_set" "$web" serve --listen 127.0.0.1:0 --db "$db" --secret-file "$work/secret" \
  --io-threads "$server_cores" --workers "$server_cores" --hash-slots "$server_cores" --max-connections-per-address 100000 \
  --login-burst-per-name 1e9 --login-burst-per-address 1e9 --write-burst 1e9 --log-level warn >"$work/web.out" 2>"$work/web.err" &
pids+=($!)
for _ in $(seq 100); do grep -q "listening on" "$work/web.out" && break; sleep 0.1; done
url=$(sed -n 's/.*listening on //p' "$work/web.out")
[ -n "$url" ] || { cat "$work/web.err"; exit 1; }

# A second instance on the same database with the read cache off: the storage path itself.
taskset -c "$server_set" "$web" serve --listen 127.0.0.1:0 --db "$db" --secret-file "$work/secret" --cache-ms 0 \
  --io-threads "$server_cores" --workers "$server_cores" --log-level warn >"$work/web-nocache.out" 2>>"$work/web.err" &
pids+=($!)
for _ in $(seq 100); do grep -q "listening on" "$work/web-nocache.out" && break; sleep 0.1; done
url_nocache=$(sed -n 's/.*listening on //p' "$work/web-nocache.out")

token=$(curl -s --data "pseudo=owner0&pass=owner+password" "${url}api/login" | sed -n 's/.*token=\([^&]*\).*/\1/p')
[ -n "$token" ] || { echo "bench-web: login failed"; exit 1; }
for i in $(seq 0 199); do
  curl -s -o /dev/null --data "roomID=1&user=owner0&nachrichtID=&nachricht=Posting+number+$i+with+some+words&token=$token" "${url}api/wall/add"
done

rooms_body="owner=&searchword=&token=$token"
wall_body="roomID=1&nachrichtID=&searchword=&token=$token"
login_body="pseudo=owner0&pass=owner+password&peerID=bench"
mkdir -p "$work/www/api"
curl -s --data "$rooms_body" "${url}api/rooms" -o "$work/www/api/rooms"
curl -s --data "$wall_body" "${url}api/wall" -o "$work/www/api/wall"
grep -q "cant=101" "$work/www/api/rooms" || { echo "bench-web: unexpected room list"; exit 1; }
grep -q "cant=200" "$work/www/api/wall" || { echo "bench-web: unexpected wall"; exit 1; }

# nginx_start NAME TUNING: an nginx serving www/ on a free port with TUNING in its http block;
# sets ${NAME}_port and ${NAME}_pid.
nginx_start() {
  local name=$1 port
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  cat >"$work/$name.conf" <<CONF
daemon off;
worker_processes $server_cores;
pid $work/$name.pid;
error_log $work/$name.err warn;
events { worker_connections 4096; }
http {
  access_log off;
  keepalive_requests 1000000;
  client_body_temp_path $work/$name-body;
  $2
  server {
    listen 127.0.0.1:$port;
    root $work/www;
    default_type application/x-www-form-urlencoded;
    # Static files answer POST with 405; serve them anyway, as GET, for the same request.
    error_page 405 =200 \$uri;
  }
}
CONF
  taskset -c "$server_set" nginx -c "$work/$name.conf" -p "$work" &
  pids+=($!)
  printf -v "${name}_pid" '%s' "$!"
  printf -v "${name}_port" '%s' "$port"
  for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/api/rooms" && break; sleep 0.1; done
  cmp -s <(curl -s --data "$rooms_body" "http://127.0.0.1:$port/api/rooms") "$work/www/api/rooms" \
    || { echo "bench-web: nginx ($name) does not serve the same bytes"; cat "$work/$name.err"; exit 1; }
}
nginx_start nginx "sendfile on; tcp_nopush on; open_file_cache max=1000 inactive=60s; open_file_cache_valid 60s; open_file_cache_errors on;"
nginx_start plain ""

# run_wrk NAME URL BODY [CONNECTIONS]: prints requests/s and p99 in ms.
run_wrk() {
  local lua="$work/$1.lua" c=${4:-$connections}
  printf 'wrk.method = "POST"\nwrk.body = "%s"\nwrk.headers["Content-Type"] = "application/x-www-form-urlencoded"\n' "$3" >"$lua"
  taskset -c "$client_set" wrk -t"$wrk_threads" -c"$c" -d"${duration}s" --timeout 10s --latency -s "$lua" "$2" >"$work/$1.txt" 2>&1
  local rps p99 errors
  rps=$(awk '/Requests\/sec/ {print $2}' "$work/$1.txt")
  p99=$(awk '$1 == "99%" {v=$2; if (v ~ /us$/) {sub("us","",v); v/=1000} else if (v ~ /ms$/) {sub("ms","",v)} else if (v ~ /s$/) {sub("s","",v); v*=1000}; print v}' "$work/$1.txt")
  errors=$(awk '/Non-2xx/ {print $NF}' "$work/$1.txt")
  [ -z "$errors" ] || echo "bench-web: $1 had $errors non-2xx replies" >&2
  echo "$rps $p99"
}

# The machine is shared and its speed drifts: quillo-web and nginx take turns in short rounds and
# each figure is the median over the rounds, the ratio the median of the rounds' own ratios.
rounds=${BENCH_ROUNDS:-3}
round_seconds=$(( duration / rounds > 1 ? duration / rounds : 2 ))
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
# cpu_ticks PID…: the processes' user + system time so far, in clock ticks.
cpu_ticks() { local p t=0; for p in "$@"; do t=$(( t + $(awk '{ print $14 + $15 }' "/proc/$p/stat") )); done; echo "$t"; }
# nginx_pids PID: an nginx's master and its workers.
nginx_pids() { echo "$1 $(cat "/proc/$1/task/$1/children")"; }
# per_request TICKS REQUESTS: CPU time per request in µs.
per_request() { awk -v t="$1" -v hz="$(getconf CLK_TCK)" -v n="$2" 'BEGIN { printf "%.1f", (n > 0 ? t / hz * 1e6 / n : 0) }'; }
# compare NAME PATH BODY [BASE_URL PID]: prints web rps, web p99, nginx rps, nginx p99, ratio
# (medians of the rounds), then the web server's and nginx's CPU time per request in µs over all
# their rounds (CPU per request does not drop when other work on the machine takes cores away),
# then the untuned nginx's rps, ratio and CPU per request, measured in the same rounds.
compare() {
  local r web_r web_p nginx_r nginx_p plain_r plain_p base=${4:-$url} pid=${5:-${pids[0]}} ticks=0 before requests=0
  local nginx_ticks=0 nginx_requests=0 plain_ticks=0 plain_requests=0
  : >"$work/$1.rounds"
  for r in $(seq "$rounds"); do
    before=$(cpu_ticks "$pid")
    read -r web_r web_p < <(duration=$round_seconds run_wrk "web_$1" "${base}$2" "$3")
    ticks=$(( ticks + $(cpu_ticks "$pid") - before ))
    requests=$(( requests + $(awk '/requests in/ { print $1 }' "$work/web_$1.txt") ))
    before=$(cpu_ticks $(nginx_pids "$nginx_pid"))
    read -r nginx_r nginx_p < <(duration=$round_seconds run_wrk "nginx_$1" "http://127.0.0.1:$nginx_port/$2" "$3")
    nginx_ticks=$(( nginx_ticks + $(cpu_ticks $(nginx_pids "$nginx_pid")) - before ))
    nginx_requests=$(( nginx_requests + $(awk '/requests in/ { print $1 }' "$work/nginx_$1.txt") ))
    before=$(cpu_ticks $(nginx_pids "$plain_pid"))
    read -r plain_r plain_p < <(duration=$round_seconds run_wrk "plain_$1" "http://127.0.0.1:$plain_port/$2" "$3")
    plain_ticks=$(( plain_ticks + $(cpu_ticks $(nginx_pids "$plain_pid")) - before ))
    plain_requests=$(( plain_requests + $(awk '/requests in/ { print $1 }' "$work/plain_$1.txt") ))
    echo "$web_r $web_p $nginx_r $nginx_p $(ratio "$web_r" "$nginx_r") $plain_r $(ratio "$web_r" "$plain_r")" >>"$work/$1.rounds"
  done
  local c out=""
  for c in 1 2 3 4 5; do out="$out $(awk -v c=$c '{ print $c }' "$work/$1.rounds" | median)"; done
  out="$out $(per_request "$ticks" "$requests") $(per_request "$nginx_ticks" "$nginx_requests")"
  for c in 6 7; do out="$out $(awk -v c=$c '{ print $c }' "$work/$1.rounds" | median)"; done
  echo "$out $(per_request "$plain_ticks" "$plain_requests")"
}

echo "bench-web: $rounds rounds of ${round_seconds}s each, $connections connections, servers on cores $server_set, wrk on $client_set"
read -r web_rooms web_rooms_p99 nginx_rooms nginx_rooms_p99 rooms_ratio web_rooms_cpu nginx_rooms_cpu \
  plain_rooms plain_rooms_ratio plain_rooms_cpu < <(compare rooms api/rooms "$rooms_body")
read -r web_wall web_wall_p99 nginx_wall nginx_wall_p99 wall_ratio web_wall_cpu nginx_wall_cpu \
  plain_wall plain_wall_ratio plain_wall_cpu < <(compare wall api/wall "$wall_body")
# The uncached instance takes turns with nginx too, so its figure stands beside nginx's of the same moments.
read -r nocache_rooms nocache_rooms_p99 nocache_nginx_rooms _ nocache_rooms_ratio nocache_rooms_cpu nocache_nginx_cpu \
  _ _ nocache_plain_cpu < <(compare nocache_rooms api/rooms "$rooms_body" "$url_nocache" "${pids[1]}")
read -r nocache_wall nocache_wall_p99 < <(run_wrk nocache_wall "${url_nocache}api/wall" "$wall_body")
# keepalive_kib PORT PID…: opens $keepalive_connections connections to the port, one room-list request
# on each, leaves them open and idle, and prints the growth of the processes' resident memory per
# connection in KiB (one connection served first, so that first-use costs are not counted).
keepalive_connections=${BENCH_KEEPALIVE_CONNECTIONS:-2000}
keepalive_kib() {
  local port=$1
  shift
  python3 - "$port" "$keepalive_connections" "$rooms_body" "$@" <<'PY'
import socket, sys, time
port, count, body, pids = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3].encode(), sys.argv[4:]
def rss():
    total = 0
    for pid in pids:
        with open(f"/proc/{pid}/status") as status:
            total += sum(int(line.split()[1]) for line in status if line.startswith("VmRSS:"))
    return total
request = (b"POST /api/rooms HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
           b"Content-Length: %d\r\n\r\n" % len(body)) + body
def exchange(sock):
    sock.sendall(request)
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(65536)
        if not chunk:
            sys.exit("bench-web: a kept connection was closed")
        data += chunk
    head, rest = data.split(b"\r\n\r\n", 1)
    length = next(int(l.split(b":")[1]) for l in head.split(b"\r\n") if l.lower().startswith(b"content-length:"))
    while len(rest) < length:
        chunk = sock.recv(65536)
        if not chunk:
            sys.exit("bench-web: a kept connection was closed")
        rest += chunk
first = socket.create_connection(("127.0.0.1", port))
exchange(first)
time.sleep(0.3)
before = rss()
kept = []
for _ in range(count):
    sock = socket.create_connection(("127.0.0.1", port))
    exchange(sock)
    kept.append(sock)
time.sleep(0.5)
print("%.2f" % ((rss() - before) / count))
PY
}
web_port=${url##*:}
web_keepalive_kib=$(keepalive_kib "${web_port%%/*}" "${pids[0]}")
nginx_keepalive_kib=$(keepalive_kib "$nginx_port" $(nginx_pids "$nginx_pid"))

# Logins queue on the Argon2id slots; a few connections per slot keep the latency meaningful.
read -r web_login web_login_p99 < <(run_wrk web_login "${url}api/login" "$login_body" $((server_cores * 2)))

echo "figure web_rooms_rps $web_rooms req/s"
echo "figure nginx_rooms_rps $nginx_rooms req/s"
echo "figure web_rooms_vs_nginx $rooms_ratio x"
echo "figure web_rooms_p99 $web_rooms_p99 ms"
echo "figure nginx_rooms_p99 $nginx_rooms_p99 ms"
echo "figure web_wall_rps $web_wall req/s"
echo "figure nginx_wall_rps $nginx_wall req/s"
echo "figure web_wall_vs_nginx $wall_ratio x"
echo "figure web_wall_p99 $web_wall_p99 ms"
echo "figure nginx_wall_p99 $nginx_wall_p99 ms"
echo "figure web_rooms_cpu_per_request $web_rooms_cpu us"
echo "figure web_wall_cpu_per_request $web_wall_cpu us"
echo "figure nginx_rooms_cpu_per_request $nginx_rooms_cpu us"
echo "figure nginx_wall_cpu_per_request $nginx_wall_cpu us"
echo "figure nginx_untuned_rooms_rps $plain_rooms req/s"
echo "figure web_rooms_vs_nginx_untuned $plain_rooms_ratio x"
echo "figure nginx_untuned_wall_rps $plain_wall req/s"
echo "figure web_wall_vs_nginx_untuned $plain_wall_ratio x"
echo "figure nginx_untuned_rooms_cpu_per_request $plain_rooms_cpu us"
echo "figure nginx_untuned_wall_cpu_per_request $plain_wall_cpu us"
echo "figure web_rooms_uncached_rps $nocache_rooms req/s"
echo "figure nginx_rooms_rps_beside_uncached $nocache_nginx_rooms req/s"
echo "figure web_rooms_uncached_vs_nginx $nocache_rooms_ratio x"
echo "figure web_rooms_uncached_p99 $nocache_rooms_p99 ms"
echo "figure web_rooms_uncached_cpu_per_request $nocache_rooms_cpu us"
echo "figure nginx_rooms_cpu_per_request_beside_uncached $nocache_nginx_cpu us"
echo "figure web_rooms_uncached_cpu_vs_nginx $(ratio "$nocache_rooms_cpu" "$nocache_nginx_cpu") x"
echo "figure web_rooms_uncached_cpu_vs_nginx_untuned $(ratio "$nocache_rooms_cpu" "$nocache_plain_cpu") x"
echo "figure web_rooms_uncached_rps_per_core $(awk -v c="$nocache_rooms_cpu" 'BEGIN { printf "%.0f", (c > 0 ? 1e6 / c : 0) }') req/s"
echo "figure web_wall_uncached_rps $nocache_wall req/s"
echo "figure web_wall_uncached_p99 $nocache_wall_p99 ms"
echo "figure web_keepalive_memory_per_connection $web_keepalive_kib KiB"
echo "figure nginx_keepalive_memory_per_connection $nginx_keepalive_kib KiB"
echo "figure web_keepalive_memory_vs_nginx $(ratio "$web_keepalive_kib" "$nginx_keepalive_kib") x"
echo "figure web_login_rps $web_login req/s"
echo "figure web_login_p99 $web_login_p99 ms"
echo "bench-web: goal is web/nginx >= 1.0 on the room list and the wall, uncached room list >= 50k req/s on ${server_cores} free cores (CPU per request: ${server_cores} cores / 50k req/s = $(( server_cores * 20 )) us); logins are bound by Argon2id by design"
